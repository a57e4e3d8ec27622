#include "Workspace.h"

#include "DesktopEntry.h"
#include "MimeApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace
{

struct Known
{
    const char *identifier;
    QStringList desktopIds;
    QStringList programs;
    QStringList processNames; // what /proc/<pid>/comm shows while it runs
};

// iTerm2 and Xcode have no Linux build: they are never installed here.
const QList<Known> &knownApplications()
{
    static const QList<Known> table = {
        {"com.apple.Terminal", {}, {QStringLiteral("x-terminal-emulator")}, {}},
        {"com.googlecode.iterm2", {}, {}, {}},
        {"com.mitchellh.ghostty", {QStringLiteral("com.mitchellh.ghostty.desktop")},
         {QStringLiteral("ghostty")}, {QStringLiteral("ghostty")}},
        {"com.github.wez.wezterm", {QStringLiteral("org.wezfurlong.wezterm.desktop")},
         {QStringLiteral("wezterm")}, {QStringLiteral("wezterm-gui")}},
        {"dev.warp.Warp-Stable", {QStringLiteral("dev.warp.Warp.desktop")},
         {QStringLiteral("warp-terminal")}, {QStringLiteral("warp")}},
        {"com.microsoft.VSCode", {QStringLiteral("code.desktop")}, {QStringLiteral("code")}, {}},
        {"com.todesktop.230313mzl4w4u92", {QStringLiteral("cursor.desktop")},
         {QStringLiteral("cursor")}, {}},
        {"dev.zed.Zed", {QStringLiteral("dev.zed.Zed.desktop")},
         {QStringLiteral("zeditor"), QStringLiteral("zed")}, {}},
        {"com.apple.dt.Xcode", {}, {}, {}},
    };
    return table;
}

const Known *known(const QString &identifier)
{
    for (const Known &entry : knownApplications()) {
        if (identifier == QLatin1String(entry.identifier))
            return &entry;
    }
    return nullptr;
}

std::optional<Workspace::Application> fromDesktopEntry(const QString &identifier,
                                                       const QString &desktopId)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(desktopId);
    if (!entry || !entry->isInstalled())
        return std::nullopt;
    const QList<QStringList> lines = entry->commandLines({});
    if (lines.isEmpty())
        return std::nullopt;
    return Workspace::Application{identifier, entry->name.isEmpty() ? desktopId : entry->name,
                                  entry->path, lines.first().first()};
}

} // namespace

namespace Workspace
{

std::optional<Application> application(const QString &identifier)
{
    if (identifier.isEmpty())
        return std::nullopt;
    if (const Known *entry = known(identifier)) {
        for (const QString &desktopId : entry->desktopIds) {
            if (auto found = fromDesktopEntry(identifier, desktopId))
                return found;
        }
        for (const QString &program : entry->programs) {
            const QString path = QStandardPaths::findExecutable(program);
            if (!path.isEmpty())
                return Application{identifier, QFileInfo(path).fileName(), QString(), path};
        }
        return std::nullopt;
    }
    const QString desktopId = identifier.endsWith(QLatin1String(".desktop"))
        ? identifier
        : identifier + QStringLiteral(".desktop");
    return fromDesktopEntry(identifier, desktopId);
}

bool open(const Application &application, const QStringList &paths,
          const QString &workingDirectory)
{
    QList<QStringList> lines;
    if (!application.desktopEntryPath.isEmpty()) {
        const std::optional<DesktopEntry> entry =
            DesktopEntry::load(application.desktopEntryPath, application.identifier);
        if (entry)
            lines = entry->commandLines(paths);
    } else {
        lines.append(QStringList{application.executable} + paths);
    }
    bool started = !lines.isEmpty();
    for (const QStringList &line : lines)
        started = run(line.first(), line.mid(1), workingDirectory) && started;
    return started;
}

bool run(const QString &executable, const QStringList &arguments,
         const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

bool isRunning(const QString &identifier)
{
    const Known *entry = known(identifier);
    if (!entry || entry->processNames.isEmpty())
        return false;
    const uid_t me = getuid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QFileInfo info(QStringLiteral("/proc/") + pid);
        if (info.ownerId() != me)
            continue;
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (entry->processNames.contains(name))
            return true;
    }
    return false;
}

std::optional<QString> applicationPath(const QString &desktopId)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(desktopId);
    if (!entry || !entry->isInstalled())
        return std::nullopt;
    return entry->path;
}

std::optional<QString> defaultApplicationForType(const QString &mimeType)
{
    const std::optional<QString> id = MimeApps::defaultApplication(mimeType);
    return id ? applicationPath(*id) : std::nullopt;
}

std::optional<QString> defaultApplicationForFile(const QString &filePath)
{
    return defaultApplicationForType(QMimeDatabase().mimeTypeForFile(filePath).name());
}

QStringList applicationsForType(const QString &mimeType)
{
    QStringList paths;
    for (const QString &id : MimeApps::applications(mimeType)) {
        if (const std::optional<QString> path = applicationPath(id))
            paths.append(*path);
    }
    return paths;
}

QStringList applicationsForFile(const QString &filePath)
{
    return applicationsForType(QMimeDatabase().mimeTypeForFile(filePath).name());
}

std::optional<WorkspaceError> setDefaultApplication(const QString &applicationPath,
                                                    const QString &mimeType)
{
    if (applicationPath.isEmpty())
        return MimeApps::removeDefaultApplication(mimeType);
    const QString id = DesktopEntry::idForPath(applicationPath);
    if (!QFileInfo(applicationPath).isFile() || !DesktopEntry::load(applicationPath, id))
        return WorkspaceError(applicationPath + QStringLiteral(" はアプリケーションではありません"));
    return MimeApps::setDefaultApplication(mimeType, id);
}

bool isSystemApplication(const QString &applicationPath)
{
    const QString path = QDir::cleanPath(applicationPath);
    const QStringList folders = DesktopEntry::applicationFolders();
    // The first folder is the user's own ($XDG_DATA_HOME).
    for (qsizetype i = 1; i < folders.size(); ++i) {
        if (path.startsWith(QDir::cleanPath(folders.at(i)) + u'/'))
            return true;
    }
    return false;
}

std::optional<QString> webBrowser()
{
    return defaultApplicationForType(QStringLiteral("x-scheme-handler/https"));
}

bool openWith(const QStringList &filePaths, const QString &applicationPath)
{
    const std::optional<DesktopEntry> entry =
        DesktopEntry::load(applicationPath, DesktopEntry::idForPath(applicationPath));
    if (!entry)
        return false;
    const QList<QStringList> lines = entry->commandLines(filePaths);
    const QString folder = entry->workingDirectory;
    bool started = !lines.isEmpty();
    for (const QStringList &line : lines)
        started = run(line.first(), line.mid(1), folder) && started;
    return started;
}

bool openWithDefault(const QString &filePath)
{
    const std::optional<QString> application = defaultApplicationForFile(filePath);
    return application && openWith({filePath}, *application);
}

} // namespace Workspace
