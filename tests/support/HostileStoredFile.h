#pragma once

// What may stand in the place of a file the program keeps (settings, tags, a journal, the folder
// history): a FIFO with no writer, which holds a plain read for good; a link to /dev/zero, which
// feeds a plain read without end; and a file larger than its reader's cap that is otherwise
// well-formed, so that only the cap refuses it. Each row of a test's table names one by its kind.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

namespace HostileStoredFile
{

inline const QString fifo = QStringLiteral("FIFO");
inline const QString endless = QStringLiteral("link to /dev/zero");
inline const QString oversized = QStringLiteral("larger than the cap");

// The three kinds as rows of a `kind` column (a QString).
inline void addRows()
{
    QTest::addColumn<QString>("kind");
    for (const QString &kind : {fifo, endless, oversized})
        QTest::newRow(qPrintable(kind)) << kind;
}

// Makes `kind` at `path`. For `oversized`, `document` followed by blanks up to `limit` + 1
// bytes: what a reader without a cap would take in as it is.
inline bool make(const QString &kind, const QString &path, qint64 limit = 0,
                 const QByteArray &document = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (kind == fifo)
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == endless)
        return QFile::link(QStringLiteral("/dev/zero"), path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 blanks = limit + 1 - document.size();
    if (blanks < 0 || file.write(document) != document.size())
        return false;
    const QByteArray chunk(1 << 20, ' ');
    for (qint64 left = blanks; left > 0; left -= chunk.size()) {
        const qint64 piece = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), piece) != piece)
            return false;
    }
    return true;
}

// Whether what was made is still in place (moved aside or not): a FIFO is still a FIFO, the link
// still leads to /dev/zero, the large file keeps its size.
inline bool isIntact(const QString &kind, const QString &path, qint64 limit = 0)
{
    const QFileInfo info(path);
    if (kind == endless)
        return info.isSymLink() && info.symLinkTarget() == QLatin1String("/dev/zero");
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    if (kind == fifo)
        return S_ISFIFO(status.st_mode);
    return S_ISREG(status.st_mode) && status.st_size == limit + 1;
}

} // namespace HostileStoredFile
