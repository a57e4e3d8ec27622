#pragma once

// A private world of applications for the MIME-association tests: "system" desktop entries in
// a temporary $XDG_DATA_DIRS, the user's own in $XDG_DATA_HOME/applications, each running a
// recorder that writes its arguments to logs/<name>, and xdg-mime and gio as independent readers
// of the association files.

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class MimeFixture
{
public:
    MimeFixture()
    {
        QDir().mkpath(systemApplications());
        QDir().mkpath(logs());
        QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
        QFile script(recorder());
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nname=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"" +
                         QFile::encodeName(logs()) + "/$name.tmp\"\nmv \"" +
                         QFile::encodeName(logs()) + "/$name.tmp\" \"" + QFile::encodeName(logs()) +
                         "/$name\"\n");
            script.close();
        }
        QFile::setPermissions(recorder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The shared MIME database stays the tests' own: only the applications are private.
        QFile::link(TestEnvironment::mimeDatabase(), m_dir.filePath(QStringLiteral("share/mime")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("share"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("etc"))));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    QString systemApplications() const { return m_dir.filePath(QStringLiteral("share/applications")); }
    static QString userApplications()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    }
    static QString configHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
    static QString userList() { return configHome() + QStringLiteral("/mimeapps.list"); }
    QString logs() const { return m_dir.filePath(QStringLiteral("logs")); }
    QString recorder() const { return m_dir.filePath(QStringLiteral("bin/record")); }

    // Removes every association file and application made by an earlier case.
    void reset()
    {
        QDir(systemApplications()).removeRecursively();
        QDir(userApplications()).removeRecursively();
        QDir(logs()).removeRecursively();
        QDir(m_dir.filePath(QStringLiteral("etc"))).removeRecursively();
        QDir().mkpath(systemApplications());
        QDir().mkpath(userApplications());
        QDir().mkpath(logs());
        const QStringList lists =
            QDir(configHome()).entryList({QStringLiteral("*mimeapps.list")},
                                         QDir::AllEntries | QDir::System);
        for (const QString &name : lists) {
            const QString path = configHome() + u'/' + name;
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    // A desktop entry running the recorder under the entry's own name; returns its path.
    QString addApplication(const QString &folder, const QString &id, const QStringList &mimeTypes,
                           const QByteArray &extra = QByteArray()) const
    {
        const QString path = folder + u'/' + id;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write("[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" +
                   QFile::encodeName(recorder()) + ' ' + QFileInfo(id).completeBaseName().toUtf8() +
                   " %F\nMimeType=" + mimeTypes.join(u';').toUtf8() + ";\n" + extra);
        return path;
    }

    static void writeFile(const QString &path, const QByteArray &body)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(body);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Writes the folder's mimeinfo.cache from the MimeType= lines of its entries, as a package's
    // install does for the system's folder.
    static void index(const QString &folder)
    {
        QProcess process;
        process.start(QStringLiteral("update-desktop-database"), {QStringLiteral("-q"), folder});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }

    // What xdg-mime, reading the same files, says the type's default application is.
    static QString xdgMimeDefault(const QString &mimeType)
    {
        QProcessEnvironment environment = readerEnvironment();
        if (!environment.contains(QStringLiteral("XDG_CURRENT_DESKTOP")))
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        return run(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), mimeType}, environment);
    }

    // What gio (GLib's lookup, which GTK applications and xdg-open on most desktops use) says the
    // type's default application is; empty when it names none.
    static QString gioDefault(const QString &mimeType)
    {
        QProcessEnvironment environment = readerEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        const QString output =
            run(QStringLiteral("gio"), {QStringLiteral("mime"), mimeType}, environment);
        const QString firstLine = output.section(u'\n', 0, 0);
        if (!firstLine.startsWith(QLatin1String("Default application for")))
            return firstLine.startsWith(QLatin1String("No default applications")) ? QString() : output;
        return firstLine.section(QStringLiteral(": "), -1).trimmed();
    }

    // The arguments the named application's recorder was started with, once it has run.
    QStringList recorded(const QString &name) const
    {
        QFile file(logs() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The same as the bytes the recorder was given, one argument each.
    QList<QByteArray> recordedBytes(const QString &name) const
    {
        QFile file(logs() + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> arguments = file.readAll().split('\n');
        arguments.removeLast(); // after the last line feed
        return arguments;
    }

private:
    // This process's environment without what would make a reader ask a running desktop.
    static QProcessEnvironment readerEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
                                 "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    static QString run(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return QStringLiteral("<") + program + QStringLiteral(" did not finish>");
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_dir;
};
