#include "GitRepository.h"

#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/ToolRunner.h"

#include <atomic>

namespace
{

const QString gitExecutable = QStringLiteral("/usr/bin/git");

// Long enough for the status of a very large work tree on a cold disk; a run still going then is
// waiting on something a repository named (a configuration include that is a FIFO, a network
// file system that stopped answering), and would hold a pool thread for good.
constexpr std::chrono::milliseconds defaultTimeLimit{60000};
std::atomic<qint64> timeLimitMs{defaultTimeLimit.count()};

// Runs git with its output captured. Without optional locks a status run does not rewrite the
// index (so no hook that watches the index runs either). None of this process's own GIT_
// variables reach git: GIT_DIR, GIT_WORK_TREE or GIT_INDEX_FILE inherited from whatever started
// Tovrel would make git read another repository than the shown folder's.
ToolRunner::Result runGit(const QStringList &arguments)
{
    ToolRunner::Options options;
    options.capturesOutput = true;
    options.removedPrefixes = {QByteArrayLiteral("GIT_")};
    options.environment = {{QByteArrayLiteral("GIT_OPTIONAL_LOCKS"), QByteArrayLiteral("0")}};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs.load());
    options.cancelled = [deadline] { return std::chrono::steady_clock::now() >= deadline; };
    return ToolRunner::run(gitExecutable, arguments, options);
}

// git's standard output as text, or nothing when git could not start or did not exit with
// status 0. Paths in it are bytes: they decode as every file name does, so a name that is not
// UTF-8 keeps its identity instead of spoiling the whole output.
std::optional<QString> run(const QStringList &arguments)
{
    const ToolRunner::Result result = runGit(arguments);
    if (!result.succeeded())
        return std::nullopt;
    return FileSystem::decodePath(result.output);
}

const QStringList &neutralOptions()
{
    static const QStringList options = {QStringLiteral("-c"),
                                        QStringLiteral("core.fsmonitor=false")};
    return options;
}

// The filter drivers the repository's configuration (with its includes) declares. Listing
// configuration runs nothing. Nothing when a name cannot be overridden on git's command line:
// "-c" splits at the first "=", so such a driver would slip through.
std::optional<QStringList> declaredFilters(const QString &rootPath)
{
    const QStringList arguments = neutralOptions()
        + QStringList{QStringLiteral("-C"), rootPath, QStringLiteral("config"), QStringLiteral("-z"),
                      QStringLiteral("--name-only"), QStringLiteral("--get-regexp"),
                      QStringLiteral("^filter\\.")};
    const ToolRunner::Result result = runGit(arguments);
    // Exit status 1 means no such keys; anything else besides 0 is a failure.
    if (result.exitedWith(1))
        return QStringList();
    if (!result.succeeded())
        return std::nullopt;

    QStringList names;
    const QList<QByteArray> keys = result.output.split('\0');
    for (const QByteArray &rawKey : keys) {
        // Decoded as the arguments are encoded: a name that is not UTF-8 must reach git as the
        // very bytes it declared, or the override would miss it.
        const QString key = FileSystem::decodePath(rawKey).trimmed();
        const qsizetype lastDot = key.lastIndexOf(u'.');
        if (!key.startsWith(QLatin1String("filter.")) || lastDot <= 7)
            continue; // "filter.x" alone names no driver
        const QString name = key.mid(7, lastDot - 7);
        if (name.contains(u'=') || name.contains(u'\n'))
            return std::nullopt;
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

bool isFolder(const QString &path)
{
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
    return status && (status->isDirectory || status->targetIsDirectory);
}

// A path a git file names ("gitdir: …" in a ".git" file, the whole of a "commondir" file), taken
// from `base` when relative; nothing when the file cannot be read or names nothing. Such a file
// holds one short line: one larger than this is not git's.
std::optional<QString> pathNamedIn(const QString &file, const QByteArray &prefix,
                                   const QString &base)
{
    constexpr qint64 limit = 4096;
    const std::optional<RegularFile::Contents> contents = RegularFile::read(file, limit);
    if (!contents || contents->cut || !contents->bytes.startsWith(prefix))
        return std::nullopt;
    QByteArray named = contents->bytes.mid(prefix.size());
    while (!named.isEmpty() && (named.endsWith('\n') || named.endsWith('\r')))
        named.chop(1);
    if (named.isEmpty() || named.contains('\0') || named.contains('\n'))
        return std::nullopt;
    const QString path = FileSystem::decodePath(named);
    return Text::standardizedPath(path.startsWith(u'/') ? path : base + u'/' + path);
}

} // namespace

namespace GitRepository
{

std::optional<QUrl> root(const QUrl &containing)
{
    const QString path = Text::standardizedPath(containing.toLocalFile());
    if (path.isEmpty())
        return std::nullopt;
    QString folder = path;
    if (!isFolder(path)) {
        const qsizetype slash = path.lastIndexOf(u'/');
        folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    while (true) {
        const QString marker =
            folder == u'/' ? QStringLiteral("/.git") : folder + QStringLiteral("/.git");
        if (FileSystem::itemExists(marker))
            return QUrl::fromLocalFile(folder);
        if (folder == u'/')
            return std::nullopt;
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
}

std::optional<GitSnapshot> snapshot(const QUrl &root)
{
    const QString rootPath = root.toLocalFile();
    const std::optional<QStringList> filters = declaredFilters(rootPath);
    if (!filters)
        return std::nullopt;
    QStringList arguments = neutralOptions();
    for (const QString &name : *filters) {
        for (const char *command : {"clean", "smudge", "process"}) {
            arguments << QStringLiteral("-c")
                      << QStringLiteral("filter.") + name + u'.' + QLatin1String(command)
                    + u'=';
        }
        // An emptied driver that is marked required would make git fail instead of skipping it.
        arguments << QStringLiteral("-c") << QStringLiteral("filter.") + name
                + QStringLiteral(".required=false");
    }
    // git tells whether a submodule has changes by running git inside it, with the submodule's
    // own configuration: its filters, its file-system monitor and its hooks, which the overrides
    // above do not reach. With its work tree left out, a submodule is reported only when the
    // commit it has checked out is not the one recorded, which git reads from the submodule's
    // files without running anything there.
    arguments << QStringLiteral("-C") << rootPath << QStringLiteral("status")
              << QStringLiteral("--porcelain=v1") << QStringLiteral("-z") << QStringLiteral("--branch")
              << QStringLiteral("--ignored") << QStringLiteral("--ignore-submodules=dirty");
    const std::optional<QString> output = run(arguments);
    if (!output)
        return std::nullopt;
    return GitSnapshot::parse(*output, root);
}

QStringList stateFolders(const QUrl &root)
{
    const QString rootPath = Text::standardizedPath(root.toLocalFile());
    if (rootPath.isEmpty())
        return {};
    const QString marker =
        rootPath == u'/' ? QStringLiteral("/.git") : rootPath + QStringLiteral("/.git");
    std::optional<QString> gitDirectory;
    if (isFolder(marker))
        gitDirectory = marker;
    else
        gitDirectory = pathNamedIn(marker, QByteArrayLiteral("gitdir: "), rootPath);
    if (!gitDirectory || !isFolder(*gitDirectory))
        return {};
    const QString common =
        pathNamedIn(*gitDirectory + QStringLiteral("/commondir"), QByteArray(), *gitDirectory)
            .value_or(*gitDirectory);
    const QStringList candidates = {*gitDirectory, *gitDirectory + QStringLiteral("/logs"),
                                    common, common + QStringLiteral("/refs/heads")};
    QStringList folders;
    for (const QString &folder : candidates) {
        if (!folders.contains(folder) && isFolder(folder))
            folders.append(folder);
    }
    return folders;
}

bool isLockFile(const QByteArray &name)
{
    return name.endsWith(".lock");
}

void setTimeLimit(std::chrono::milliseconds limit)
{
    timeLimitMs = limit.count() > 0 ? limit.count() : defaultTimeLimit.count();
}

} // namespace GitRepository
