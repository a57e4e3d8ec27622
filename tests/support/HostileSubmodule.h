#pragma once

// A repository "super" with a real submodule "sub" whose own configuration names programs git
// would run inside it: filter drivers (clean and smudge on *.txt, a long-running process filter
// on *.dat), a file-system monitor and hooks (through core.hooksPath, and in the top
// repository's own hooks folder). Each program appends its name to one marker file, so a test can
// see whether anything ran. The submodule's files carry a new time stamp, so that a status which
// looks inside it has to read them again, through their filters.
//
// Made with the system's git, in a private HOME (TestEnvironment), so no user configuration
// plays a part.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <utime.h>

namespace HostileSubmodule
{

enum Program
{
    cleanFilter = 1,
    processFilter = 2,
    fileSystemMonitor = 4,
    hooks = 8,
    everything = cleanFilter | fileSystemMonitor | hooks,
};

inline bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("git"),
                  QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c",
                              "init.defaultBranch=main", "-c", "commit.gpgsign=false", "-c",
                              "protocol.file.allow=always", "-c", "core.hooksPath=/dev/null"}
                      + arguments);
    if (!process.waitForFinished(60000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool write(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable || ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// A command that appends `name` to the marker and passes its input through.
inline QString markerCommand(const QString &marker, const QString &name)
{
    return QStringLiteral("sh -c 'echo %1 >> \"%2\"; cat'").arg(name, marker);
}

// Gives the submodule's files a new time stamp, with the same contents: a status that looks
// inside the submodule reads them again.
inline void touchSubmodule(const QString &super)
{
    static time_t stamp = 1000000000;
    stamp += 1000;
    for (const char *name : {"/sub/file.txt", "/sub/file.dat"}) {
        struct utimbuf times = {stamp, stamp};
        ::utime(QFile::encodeName(super + name).constData(), &times);
    }
}

// Makes `folder`/super (returned; empty on failure) with the programs asked for, each writing to
// `marker`. The submodule's checked-out commit is one ahead of the one the top repository
// records, so git reports the submodule itself as changed.
inline QString make(const QString &folder, int programs, const QString &marker)
{
    const QString source = folder + QStringLiteral("/sub-source");
    const QString super = folder + QStringLiteral("/super");
    QDir().mkpath(source);
    QDir().mkpath(super);
    if (!git(source, {"init", "-q"})
        || !write(source + "/.gitattributes", "*.txt filter=evil\n*.dat filter=long\n")
        || !write(source + "/file.txt", "text\n") || !write(source + "/file.dat", "data\n")
        || !git(source, {"add", "-A"}) || !git(source, {"commit", "-qm", "sub"}))
        return QString();
    if (!git(super, {"init", "-q"}) || !write(super + "/top.txt", "top\n")
        || !git(super, {"add", "-A"}) || !git(super, {"commit", "-qm", "top"})
        || !git(super, {"submodule", "add", "-q", source, "sub"})
        || !git(super, {"commit", "-qm", "with sub"}))
        return QString();
    // One commit further inside the submodule than the top repository records.
    const QString sub = super + QStringLiteral("/sub");
    if (!write(sub + "/more.txt", "more\n") || !git(sub, {"add", "more.txt"})
        || !git(sub, {"commit", "-qm", "more"}))
        return QString();

    // Its .gitmodules asks for the submodule's work tree to be looked at, whatever the caller's
    // defaults say.
    if (!git(super, {"config", "-f", ".gitmodules", "submodule.sub.ignore", "none"})
        || !git(super, {"commit", "-qm", "look inside", ".gitmodules"})
        || !git(super, {"config", "diff.ignoreSubmodules", "none"}))
        return QString();
    if (programs & cleanFilter) {
        if (!git(sub, {"config", "filter.evil.clean", markerCommand(marker, "clean")})
            || !git(sub, {"config", "filter.evil.smudge", markerCommand(marker, "smudge")}))
            return QString();
    }
    if (programs & processFilter) {
        if (!git(sub, {"config", "filter.long.process",
                       QStringLiteral("sh -c 'echo process >> \"%1\"'").arg(marker)}))
            return QString();
    }
    if (programs & fileSystemMonitor) {
        const QString monitor = folder + QStringLiteral("/fsmonitor");
        if (!write(monitor, "#!/bin/sh\necho fsmonitor >> \"" + marker.toUtf8() + "\"\n", true)
            || !git(sub, {"config", "core.fsmonitor", monitor}))
            return QString();
    }
    if (programs & hooks) {
        const QString hookFolder = folder + QStringLiteral("/hooks");
        for (const char *hook : {"post-index-change", "reference-transaction", "post-checkout"}) {
            const QByteArray script = "#!/bin/sh\necho hook-" + QByteArray(hook) + " >> \""
                                      + marker.toUtf8() + "\"\n";
            if (!write(hookFolder + u'/' + QLatin1String(hook), script, true)
                || !write(super + "/.git/hooks/" + QLatin1String(hook), script, true))
                return QString();
        }
        if (!git(sub, {"config", "core.hooksPath", hookFolder}))
            return QString();
    }
    touchSubmodule(super);
    return super;
}

} // namespace HostileSubmodule
