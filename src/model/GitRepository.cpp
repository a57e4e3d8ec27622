#include "GitRepository.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

namespace
{

const QString gitExecutable = QStringLiteral("/usr/bin/git");

// Runs git and gives its standard output as text, or nothing when git could not start, exited
// with a non-zero status or printed something that is not UTF-8.
std::optional<QString> run(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without optional locks a status run does not rewrite the index.
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(gitExecutable, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return std::nullopt;
    // QProcess drains the pipe while it waits, so a large status cannot stall git.
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    const QStringList arguments = neutralOptions()
        + QStringList{QStringLiteral("-C"), rootPath, QStringLiteral("config"), QStringLiteral("-z"),
                      QStringLiteral("--name-only"), QStringLiteral("--get-regexp"),
                      QStringLiteral("^filter\\.")};
    process.start(gitExecutable, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1)
        || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // Exit status 1 means no such keys; anything else besides 0 is a failure.
    if (process.exitCode() == 1)
        return QStringList();
    if (process.exitCode() != 0)
        return std::nullopt;

    QStringList names;
    const QList<QByteArray> keys = process.readAllStandardOutput().split('\0');
    for (const QByteArray &rawKey : keys) {
        const QString key = QString::fromUtf8(rawKey).trimmed();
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
    arguments << QStringLiteral("-C") << rootPath << QStringLiteral("status")
              << QStringLiteral("--porcelain=v1") << QStringLiteral("-z") << QStringLiteral("--branch")
              << QStringLiteral("--ignored");
    const std::optional<QString> output = run(arguments);
    if (!output)
        return std::nullopt;
    return GitSnapshot::parse(*output, root);
}

} // namespace GitRepository
