#include "Workspace.h"

#include "DesktopEntry.h"
#include "FileSystem.h"
#include "MimeApps.h"
#include "RegularFile.h"
#include "ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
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

// The type of a file by its name and its first bytes. QMimeDatabase::mimeTypeForFile opens the
// file through QFile, which can reach another file when the name is not UTF-8: the file is opened
// here by its exact bytes. Only regular files are read (a pipe would block).
QString mimeTypeOfFile(const QString &filePath)
{
    QMimeDatabase database;
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(filePath);
    if (status && (status->isDirectory || status->targetIsDirectory))
        return QStringLiteral("inode/directory");
    const QString name = filePath.mid(filePath.lastIndexOf(u'/') + 1);
    const RegularFile opened = RegularFile::open(filePath);
    QFile file;
    if (!opened.isOpen()
        || !file.open(opened.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    return database.mimeTypeForFileNameAndData(name, &file).name();
}

QMutex &terminalMutex()
{
    static QMutex mutex;
    return mutex;
}

Workspace::TerminalCommand &terminalCommand()
{
    static Workspace::TerminalCommand command;
    return command;
}

// Starts the entry's command lines in `folder`; an entry that asks for a terminal runs each
// inside one, and none at all when no terminal can (its program would write into whatever
// output this process has, and wait for input that never comes).
bool startCommandLines(const DesktopEntry &entry, const QList<QStringList> &lines,
                       const QString &folder)
{
    Workspace::TerminalCommand inTerminal;
    if (entry.terminal) {
        const QMutexLocker locker(&terminalMutex());
        inTerminal = terminalCommand();
    }
    bool started = !lines.isEmpty();
    for (const QStringList &line : lines) {
        std::optional<QStringList> command = line;
        if (entry.terminal)
            command = inTerminal ? inTerminal(line, folder) : Workspace::systemTerminalCommand(line);
        started = command && !command->isEmpty()
            && Workspace::run(command->first(), command->mid(1), folder) && started;
    }
    return started;
}

} // namespace

namespace Workspace
{

void setTerminalCommand(TerminalCommand command)
{
    const QMutexLocker locker(&terminalMutex());
    terminalCommand() = std::move(command);
}

std::optional<QStringList> systemTerminalCommand(const QStringList &command)
{
    // Debian's x-terminal-emulator runs what follows -e as the command and its arguments.
    const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty())
        return std::nullopt;
    return QStringList{terminal, QStringLiteral("-e")} + command;
}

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
    if (!application.desktopEntryPath.isEmpty()) {
        const std::optional<DesktopEntry> entry =
            DesktopEntry::load(application.desktopEntryPath, application.identifier);
        return entry && startCommandLines(*entry, entry->commandLines(paths), workingDirectory);
    }
    return run(application.executable, paths, workingDirectory);
}

bool run(const QString &executable, const QStringList &arguments,
         const QString &workingDirectory)
{
    // QProcess hands arguments over as UTF-8, which turns a byte of a name that is not UTF-8 into
    // "?": the program would be given another file. Here each argument keeps its bytes.
    QList<QByteArray> encoded;
    encoded.reserve(arguments.size() + 1);
    const QString program =
        executable.contains(u'/') ? executable : QStandardPaths::findExecutable(executable);
    if (program.isEmpty())
        return false;
    encoded.append(FileSystem::encodePath(program));
    for (const QString &argument : arguments)
        encoded.append(FileSystem::encodePath(argument));
    std::vector<char *> argv;
    argv.reserve(size_t(encoded.size()) + 1);
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray directory = FileSystem::encodePath(workingDirectory);

    // Everything the children use is made before fork: after it, only async-signal-safe calls.
    // The grandchild runs the program; the child ends at once and is reaped here, so nothing is
    // left to wait for. The grandchild reports a failed exec through a pipe closed on exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            if (null != STDIN_FILENO)
                ::close(null);
        }
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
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
    return defaultApplicationForType(mimeTypeOfFile(filePath));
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
    return applicationsForType(mimeTypeOfFile(filePath));
}

std::optional<WorkspaceError> preferApplication(const QString &applicationPath,
                                                const QString &mimeType)
{
    const QString id = DesktopEntry::idForPath(applicationPath);
    if (!QFileInfo(applicationPath).isFile() || !DesktopEntry::load(applicationPath, id))
        return WorkspaceError(applicationPath + QStringLiteral(" はアプリケーションではありません"));
    return MimeApps::preferApplication(mimeType, id);
}

std::optional<WorkspaceError> withdrawApplication(const QString &applicationPath,
                                                  const QString &mimeType)
{
    return MimeApps::withdrawApplication(mimeType, DesktopEntry::idForPath(applicationPath));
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
    return startCommandLines(*entry, entry->commandLines(filePaths), entry->workingDirectory);
}

bool openWithDefault(const QString &filePath)
{
    const std::optional<QString> application = defaultApplicationForFile(filePath);
    return application && openWith({filePath}, *application);
}

void openAddress(const QUrl &address, QObject *context,
                 std::function<void(const WorkspaceError &error)> failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // The opener's exit status is its answer: 2 the item does not exist, 3 nothing here opens
    // it, 4 the application it chose failed. In a desktop without an opener of its own it runs
    // the application and ends with it, so its end is awaited by ToolRunner's watcher, not here.
    ToolRunner::startWatched(
        opener.isEmpty() ? QStringLiteral("xdg-open") : opener,
        {QString::fromLatin1(address.toEncoded())}, {}, context,
        [failed](const ToolRunner::Result &result) {
            if (result.succeeded() || !failed)
                return;
            QString reason;
            if (result.outcome == ToolRunner::Outcome::notStarted)
                reason = QStringLiteral("アドレスを開く xdg-open がありません（xdg-utils が入っていません）。");
            else if (result.exitedWith(2))
                reason = QStringLiteral("その場所が見つかりません。");
            else if (result.exitedWith(3))
                reason = QStringLiteral("このアドレスを開けるアプリケーションがありません。");
            else
                reason = QStringLiteral("開こうとしたアプリケーションが失敗しました。");
            failed(WorkspaceError(reason));
        });
}

} // namespace Workspace
