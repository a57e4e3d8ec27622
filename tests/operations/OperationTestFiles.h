#pragma once

// Small file helpers shared by the file-operation tests.

#include "operations/FileOperationManager.h"
#include "platform/UndoManager.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QUrl>

namespace
{
inline void writeFile(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

inline QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> list;
    for (const QString &path : paths)
        list.append(url(path));
    return list;
}

inline QStringList names(const QString &folder)
{
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                              | QDir::System);
    list.sort();
    return list;
}

inline QString trashFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

// Another program puts a file of its own under `path`, in place of whatever stands there (a
// folder with its contents included): written beside it first, so that it is another item
// whatever inode numbers the file system hands out, then renamed onto the name.
inline void replaceByAnotherProgram(const QString &path, const QByteArray &content)
{
    QProcess other;
    other.setStandardInputFile(QProcess::nullDevice());
    other.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf %s \"$2\" > \"$1.other\" && rm -rf \"$1\" && "
                                "mv \"$1.other\" \"$1\""),
                 QStringLiteral("sh"), path, QString::fromUtf8(content)});
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 0);
}

inline FileOperationManager *manager()
{
    return FileOperationManager::shared();
}

inline UndoManager *undoManager()
{
    return manager()->undoManager();
}
} // namespace
