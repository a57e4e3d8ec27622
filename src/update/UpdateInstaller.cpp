/*
 * Replaces the running program with a downloaded release. install() drives the progress panel,
 * while prepare() makes a private folder, downloads and unpacks the archive there, and has the
 * program verified both before and after it is copied out. relaunch() then hands over to a shell
 * script that waits for this process to end, swaps the programs and starts the result; until then
 * the installed program is untouched. Blocking file work goes to thread pools, and the coroutines
 * await it. Failures travel as Outcome values and end in an offer to download through the browser,
 * whereas a cancel only cleans up.
 */
#include "UpdateInstaller.h"

#include "RelaunchHost.h"
#include "ReleaseArchive.h"
#include "ReleaseKey.h"
#include "UpdateProgressPanel.h"

#include "QuietCopy.h"
#include "platform/AddressOpener.h"
#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/NetworkError.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UserProxy.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Limits how long the transfer may go without data, not its total length: a large archive may take
// as long as it needs while bytes keep arriving.
constexpr int requestTimeoutMilliseconds = 60000;
constexpr int pauseMilliseconds = 400;
// A manifest and a signature are a few dozen bytes; anything far larger is not one.
constexpr qint64 smallFileLimit = 64 * 1024;

// These entries share the installation's folder with the copied program, manifest and signature,
// so their names must stay different from the ones in ReleaseArchive.
const QString downloadName = QStringLiteral("Tovrel.tar.gz");
const QString mountName = QStringLiteral("mount");
const QString backupName = QStringLiteral("previous");
const QString debugStepsPrefix = QStringLiteral("TOVREL_DEBUG_STEPS");

// An empty optional means the real answer is used. No lock guards these values; the code here
// reads them outside its pool tasks, which get copies of what they need.
struct Hooks
{
    std::optional<bool> canInstall;
    std::optional<QString> runningProgram;
    std::optional<qint64> processId;
    std::optional<int> pause;
    RelaunchHost *host = nullptr; // not owned
};

Hooks &hooks()
{
    static Hooks value;
    return value;
}

// Names new folders and also recognises old ones in removeLeftovers(), so folders made under a
// different prefix would no longer be cleared.
const QString installationPrefix = QStringLiteral("tovrel-update-");

// The installations' folders this process has made: never taken for an earlier run's leftovers,
// whichever thread looks.
struct OwnFolders
{
    QMutex mutex;
    QSet<QString> names;
};

OwnFolders &ownFolders()
{
    static OwnFolders value;
    return value;
}

// Names are added by prepare() and stay for the life of the process. A folder whose removal failed
// is therefore left for a later run to clear.
bool isOwnFolder(const QString &name)
{
    OwnFolders &own = ownFolders();
    const QMutexLocker lock(&own.mutex);
    return own.names.contains(name);
}

using Failure = UpdateInstaller::Failure;
using Outcome = UpdateInstaller::Outcome;

// Works on the text alone: "/opt/app/Tovrel" gives "/opt/app". A slash at position 0, as in
// "/Tovrel", and no slash at all both give "/".
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The folder is tested and not the program file, because the swap renames entries, and renaming
// needs write permission on the folder that holds them.
bool isWritableFolder(const QString &folder)
{
    return ::access(FileSystem::encodePath(folder).constData(), W_OK) == 0;
}

// Makes the private folder `folder` (0700, failing when anything is there already) inside `base`,
// which is made with its parents when missing.
std::optional<FileError> makePrivateFolder(const QString &base, const QString &folder)
{
    QString made;
    const QStringList steps = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Builds the path from the root down: "/home/a/.cache" tries "/home", "/home/a" and
    // "/home/a/.cache", and a step that exists already is no failure. `base` must be absolute,
    // since a relative path would be taken from the root.
    for (const QString &step : steps) {
        made += QLatin1Char('/') + step;
        if (::mkdir(FileSystem::encodePath(made).constData(), 0700) != 0 && errno != EEXIST)
            return FileError(errno, made);
    }
    if (::mkdir(FileSystem::encodePath(folder).constData(), 0700) != 0)
        return FileError(errno, folder);
    return std::nullopt;
}

// Callers are not told whether the removal worked, so a failed cleanup never replaces the outcome
// they report. What stays in the installations' folder is picked up by removeLeftovers() in a
// later run.
void removeQuietly(const QString &path)
{
    CopyEngine::removeItem(path);
}

// A regular file's contents, read without following a link; absent when it is anything else,
// cannot be read, or is larger than `limit`.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer. The type is then
    // checked on the open descriptor, so the file that was checked is the one that is read.
    const int fd = ::open(FileSystem::encodePath(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status = {};
    QByteArray contents;
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit;
    while (ok) {
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            contents.append(buffer, got);
            // Checked again while reading, because the file may grow after fstat() gave its size.
            // At most one buffer beyond `limit` is ever held.
            ok = contents.size() <= limit;
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            // An interrupted read (EINTR) does not come here and simply goes round again; any
            // other error makes the whole result absent, never a partial one.
            ok = false;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return contents;
}

// The SHA-256 of a regular file (not followed when it is a link), in lower-case hexadecimal.
std::optional<QByteArray> fileDigest(const QString &path)
{
    // Opened as in readRegularFile(), but without a size limit: the contents pass through the hash
    // 64 KiB at a time, so memory use does not grow with the program.
    const int fd = ::open(FileSystem::encodePath(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (ok) {
        char buffer[1 << 16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            hash.addData(QByteArrayView(buffer, got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            ok = false;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return hash.result().toHex();
}

// After the download: finds the program in the unpacked archive, checks it, copies it out with
// its manifest and signature, takes the unpacked archive and the download away and checks the
// copy. Blocking.
Outcome checkAndCopy(const QString &folder, const QString &team, const QString &version)
{
    const QString mount = folder + QLatin1Char('/') + mountName;
    const QString copy = folder + QLatin1Char('/') + ReleaseArchive::programName;
    // Keeps the first failure instead of returning it at once, so that each later step is skipped
    // and the cleanup below still runs.
    std::optional<Outcome> held;

    QList<FileSystem::ListedItem> items;
    try {
        items = FileSystem::list(mount);
    } catch (const FileError &) {
        // Counts as an empty listing.
    }
    QString found;
    for (const FileSystem::ListedItem &item : std::as_const(items)) {
        if (item.name == ReleaseArchive::programName) {
            found = mount + QLatin1Char('/') + item.name;
            break;
        }
    }
    // verify() looks for the manifest and signature beside the program it is given, so this first
    // check reads the ones that came out of the archive.
    if (found.isEmpty())
        held = Outcome::failedWith(Failure{Failure::Kind::noApp, {}});
    else if (const std::optional<Failure> failure = UpdateInstaller::verify(found, team, version))
        held = Outcome::failedWith(*failure);

    if (!held) {
        // All three files have to end up side by side, because the second verify() reads the
        // manifest and signature from the copy's own folder.
        for (const QString &name : {ReleaseArchive::manifestName, ReleaseArchive::signatureName,
                                    ReleaseArchive::programName}) {
            const std::optional<FileError> failed =
                copyQuietly(mount + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
            if (failed) {
                held = Outcome::failedWith(Failure{Failure::Kind::copy, failed->description()});
                break;
            }
        }
    }
    if (!held) {
        // The owner's and others' rights are kept, no set-user-ID, set-group-ID or sticky bit.
        struct stat status = {};
        const QByteArray native = FileSystem::encodePath(copy);
        // For example, mode 04755 becomes 0755. When lstat() fails, chmod() is not tried, so errno
        // belongs to the call that failed.
        if (::lstat(native.constData(), &status) != 0
            || ::chmod(native.constData(), status.st_mode & 0777) != 0) {
            held = Outcome::failedWith(
                Failure{Failure::Kind::copy, FileError(errno, copy).description()});
        }
    }

    // Done on success and failure alike: from here on only the three copied files are needed, and
    // the archive and its unpacked contents take up the most room.
    removeQuietly(mount);
    removeQuietly(folder + QLatin1Char('/') + downloadName);
    if (held) {
        removeQuietly(folder);
        return *held;
    }
    // The copy is what will be installed, so the earlier verdict on the unpacked file is not
    // enough: a copy that was damaged or changed on the way is refused here.
    if (const std::optional<Failure> failure = UpdateInstaller::verify(copy, team, version)) {
        removeQuietly(folder);
        return Outcome::failedWith(*failure);
    }
    // The folder stays, holding the program, its manifest and its signature. Removing it now falls
    // to install() or to the relaunch script.
    return Outcome::made(copy);
}

// Writes the chunks of a download in order on a pool, so that no write holds up the main thread.
class ChunkWriter
{
public:
    // Takes over `fd`, which finish() closes. The chain starts with a finished future holding 0,
    // meaning no error, so the first chunk is attached just like the later ones.
    explicit ChunkWriter(int fd)
        : m_fd(fd)
        , m_pending(QtFuture::makeReadyFuture(0))
    {
    }

    // Each write is a continuation of the one before, which keeps the chunks in order even on a
    // pool with several threads. The task holds its own copies of the descriptor and the chunk and
    // does not touch the writer.
    void append(const QByteArray &chunk)
    {
        if (chunk.isEmpty())
            return;
        const int fd = m_fd;
        m_pending = m_pending.then(ThreadPools::userInitiated(), [fd, chunk](int failed) {
            qsizetype done = 0;
            // write() may take only part of a chunk: after 4096 of 10000 bytes the next round
            // offers the remaining 5904. An error from an earlier chunk comes in as `failed` and
            // skips the loop, so nothing is written after a gap.
            while (failed == 0 && done < chunk.size()) {
                const ssize_t wrote = ::write(fd, chunk.constData() + done, chunk.size() - done);
                if (wrote > 0)
                    done += wrote;
                else if (errno != EINTR)
                    failed = errno;
            }
            return failed;
        });
    }

    // The errno of the first failure, or 0, once every chunk is written and the file closed.
    QFuture<int> finish()
    {
        // Call once, after the last append(): the descriptor is gone afterwards. It is closed even
        // when a write failed, and an error from close() counts only if there was none before it.
        const int fd = m_fd;
        return m_pending.then(ThreadPools::userInitiated(), [fd](int failed) {
            if (::close(fd) != 0 && failed == 0)
                failed = errno;
            return failed;
        });
    }

private:
    int m_fd;
    QFuture<int> m_pending;
};

// The signal is not sent again for a reply that has already ended, for instance one aborted before
// the wait, so waiting without the test could last forever.
QCoro::Task<> finished(QNetworkReply *reply)
{
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
}

// QCoro tasks start at once, so the removal is queued even when the caller drops the task, as
// install() does for a late cancel. The path is taken by value because the work may outlast the
// caller.
QCoro::Task<> removeInBackground(QString path)
{
    auto removing = ThreadPools::run(ThreadPools::utility(), [path] { removeQuietly(path); });
    co_await removing;
}

// The pause before the relaunch; a cancel ends it at once.
QCoro::Task<> pause(QPointer<UpdateInstaller::Cancellation> cancellation)
{
    // A cancel is announced only once, so one that came earlier has to be noticed here; the signal
    // would not come again to shorten the wait.
    if (!cancellation || cancellation->isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    // The timer is restarted with 0 and not stopped: a stopped timer would never fire, and the
    // coroutine awaiting it would never go on.
    QObject::connect(cancellation, &UpdateInstaller::Cancellation::cancelled, &timer,
                     [&timer] { timer.start(0); });
    timer.start(hooks().pause.value_or(pauseMilliseconds));
    // The timer itself is awaited, not its timeout signal: QCoro hands a queued private signal's
    // arguments on as a reference to nothing.
    co_await timer;
}

// The process the relaunch script waits for before it swaps the programs.
qint64 processId()
{
    return hooks().processId.value_or(QCoreApplication::applicationPid());
}
} // namespace

namespace UpdateInstaller
{

// `payload` appears only in the texts for download, untrusted, mismatch and copy; the other kinds
// have fixed sentences and ignore it.
QString Failure::errorDescription() const
{
    switch (kind) {
    case Kind::download:
        return QStringLiteral("ダウンロードできませんでした（") + payload + QStringLiteral("）");
    case Kind::untrusted:
        return QStringLiteral("ダウンロードした Tovrel の署名を確かめられませんでした（") + payload
               + QStringLiteral("）");
    case Kind::mismatch:
        return QStringLiteral("ダウンロードしたものが、知らされた版と違います（") + payload
               + QStringLiteral("）");
    case Kind::copy:
        return QStringLiteral("新しい版を用意できませんでした（") + payload + QStringLiteral("）");
    case Kind::noSignature:
        return QStringLiteral("このビルドは配布用の署名がないため、自動では更新できません");
    case Kind::notWritable:
        return QStringLiteral("Tovrel のある場所に書き込めません（「~/Applications」以外から開いて"
                              "いるかもしれません）");
    case Kind::mount:
        return QStringLiteral("ダウンロードしたアーカイブを開けませんでした");
    case Kind::noApp:
        return QStringLiteral("ダウンロードしたアーカイブに Tovrel が入っていませんでした");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can point out a kind that was added without a text.
    return QString();
}

Outcome Outcome::made(const QString &path)
{
    Outcome outcome;
    outcome.kind = Kind::done;
    outcome.path = path;
    return outcome;
}

Outcome Outcome::failedWith(const Failure &failure)
{
    // `kind` is left at its default here and in the overload below, while made() and
    // cancelledByUser() set theirs.
    Outcome outcome;
    outcome.failure = failure;
    outcome.description = failure.errorDescription();
    return outcome;
}

// For errors that are already worded, such as those of files and the network; `failure` stays
// unset, so callers must rely on `description`.
Outcome Outcome::failedWith(const QString &description)
{
    Outcome outcome;
    outcome.description = description;
    return outcome;
}

Outcome Outcome::cancelledByUser()
{
    Outcome outcome;
    outcome.kind = Kind::cancelled;
    return outcome;
}

void Cancellation::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so that a handler asking isCancelled() gets true. The flag is never
    // cleared, which makes the signal a one-time event: whoever connects later must ask for the
    // state as well.
    m_cancelled = true;
    Q_EMIT cancelled();
}

// The fingerprint of the trusted key stands for the signer. Without a usable key there is none,
// and prepare() then stops before it touches the disk or the network.
std::optional<QString> ownTeamIdentifier()
{
    return ReleaseKey::fingerprint(ReleaseKey::trusted());
}

bool canInstall()
{
    // A set answer skips both real checks. It does not reach prepare(), which looks at the key and
    // the folder for itself.
    if (const std::optional<bool> answer = hooks().canInstall)
        return *answer;
    // One look at the running program's own folder, which is at hand while it runs.
    return ownTeamIdentifier().has_value() && isWritableFolder(folderOf(runningProgram()));
}

QString runningProgram()
{
    return hooks().runningProgram.value_or(QCoreApplication::applicationFilePath());
}

QString ownIdentifier()
{
    return QGuiApplication::desktopFileName();
}

// prepare() creates its folders here and removeLeftovers() clears the same place, so both must go
// on using this one path.
QString installationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/Tovrel");
}

// The path is worked out on the calling thread and the rest runs on a pool. A missing or
// unreadable folder ends the work quietly, since there is then nothing to clear.
QFuture<void> removeLeftovers()
{
    const QString base = installationsFolder();
    return ThreadPools::run(ThreadPools::utility(), [base] {
        // The cache folder itself is ours only when it is a folder: a link there is not followed.
        const std::optional<FileSystem::ItemStatus> folder = FileSystem::status(base);
        if (!folder || folder->isSymbolicLink || !folder->isDirectory)
            return;
        QList<FileSystem::ListedItem> items;
        try {
            items = FileSystem::list(base);
        } catch (const FileError &) {
            return;
        }
        for (const FileSystem::ListedItem &item : std::as_const(items)) {
            // Only what an installation makes: its folder (or a file of that name); a link is
            // left, and so is what an installation of this process is using.
            if (!item.name.startsWith(installationPrefix) || !item.status
                || item.status->isSymbolicLink || isOwnFolder(item.name))
                continue;
            removeQuietly(base + QLatin1Char('/') + item.name);
        }
    });
}

// Runs the steps in order and stops at the first failure. Once the installation's folder has been
// made, each failing or cancelled path has it removed again; a `done` outcome leaves it to the
// caller, with the verified program at `path`. The parameters are taken by value because the
// coroutine outlives the call that starts it.
QCoro::Task<Outcome> prepare(ReleaseInfo info, std::function<void(double)> progress,
                             QPointer<Cancellation> cancellation)
{
    const std::optional<QString> team = ownTeamIdentifier();
    if (!team)
        co_return Outcome::failedWith(Failure{Failure::Kind::noSignature, {}});
    const QString programFolder = folderOf(runningProgram());
    auto looking = ThreadPools::run(ThreadPools::userInitiated(),
                                    [programFolder] { return isWritableFolder(programFolder); });
    if (!co_await looking)
        co_return Outcome::failedWith(Failure{Failure::Kind::notWritable, {}});

    const QString base = installationsFolder();
    // A fresh UUID keeps installations apart: the name is the prefix followed by 36 upper-case
    // characters, hyphens included.
    const QString name =
        installationPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = base + QLatin1Char('/') + name;
    {
        // Entered before the folder exists. Otherwise a removeLeftovers() running on a pool could
        // find the new folder and take it for an old one. The block ends the lock before the next
        // co_await, so the mutex is not held while the coroutine is suspended.
        OwnFolders &own = ownFolders();
        const QMutexLocker lock(&own.mutex);
        own.names.insert(name);
    }
    auto making = ThreadPools::run(ThreadPools::userInitiated(),
                                   [base, folder] { return makePrivateFolder(base, folder); });
    if (const std::optional<FileError> failed = co_await making)
        co_return Outcome::failedWith(failed->description());

    // Every task below is named before it is awaited: g++ 12 destroys the temporaries of a
    // co_await expression twice.
    auto downloading = download(info.download, folder + QLatin1Char('/') + downloadName, progress,
                                cancellation);
    Outcome downloaded = co_await downloading;
    // A cancel can arrive too late for download() to act on it, during the last writes for
    // example, and copying a local file does not watch for one at all. Asking again turns such a
    // finished download into a cancelled one.
    if (downloaded.kind == Outcome::Kind::done && cancellation && cancellation->isCancelled())
        downloaded = Outcome::cancelledByUser();
    if (downloaded.kind != Outcome::Kind::done) {
        auto removing = removeInBackground(folder);
        co_await removing;
        co_return downloaded;
    }

    const QString archive = downloaded.path;
    const QString mount = folder + QLatin1Char('/') + mountName;
    auto unpacking = ThreadPools::run(ThreadPools::userInitiated(),
                                      [archive, mount]() -> std::optional<Outcome> {
        // The unpacking folder is made new inside the private folder, so the archive's contents
        // are not mixed with the download lying beside it.
        if (::mkdir(FileSystem::encodePath(mount).constData(), 0700) != 0)
            return Outcome::failedWith(FileError(errno, mount).description());
        if (!ReleaseArchive::extract(archive, mount))
            return Outcome::failedWith(Failure{Failure::Kind::mount, {}});
        return std::nullopt;
    });
    if (const std::optional<Outcome> failed = co_await unpacking) {
        // Nothing of a refused release stays: neither what tar unpacked before it stopped nor
        // the download, which is the size of a whole release.
        auto removing = removeInBackground(folder);
        co_await removing;
        co_return *failed;
    }

    const QString version = info.version;
    const QString signer = *team;
    // A cancel during unpacking or checking does not interrupt the work and is not looked at here;
    // install() asks for it after its pause. The task captures copies, since it runs on another
    // thread.
    auto checking = ThreadPools::run(ThreadPools::userInitiated(), [folder, signer, version] {
        return checkAndCopy(folder, signer, version);
    });
    co_return co_await checking;
}

// Fetches `source` into `destination`, which must not exist yet on the network path. A local file
// is simply copied and reports its progress once, as 1.0. A partly written file is not removed
// here on failure; prepare() deletes the whole folder instead.
QCoro::Task<Outcome> download(QUrl source, QString destination,
                              std::function<void(double)> progress,
                              QPointer<Cancellation> cancellation)
{
    if (source.isLocalFile()) {
        // The URL's own bytes: a name that is not UTF-8 still names the same file.
        const QString from = FileSystem::pathFromEncodedFileUrl(source.toEncoded());
        auto copying = ThreadPools::run(ThreadPools::userInitiated(), [from, destination] {
            return copyQuietly(from, destination);
        });
        if (const std::optional<FileError> failed = co_await copying)
            co_return Outcome::failedWith(failed->description());
        if (progress)
            progress(1.0);
        co_return Outcome::made(destination);
    }

    auto opening = ThreadPools::run(ThreadPools::userInitiated(), [destination] {
        // O_EXCL refuses anything already at that name, links included. errno belongs to the
        // thread that made the call, so it is returned together with the descriptor and not read
        // after the wait.
        const int fd = ::open(FileSystem::encodePath(destination).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd >= 0 ? std::pair(fd, 0) : std::pair(-1, errno);
    });
    const auto [fd, openError] = co_await opening;
    if (fd < 0)
        co_return Outcome::failedWith(FileError(openError, destination).description());

    QNetworkRequest request(source);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    QNetworkAccessManager manager;
    // Through the proxy the user set, or not at all (Qt's own lookup would go direct).
    manager.setProxyFactory(new UserProxy::Factory);
    ChunkWriter writer(fd);
    bool aborted = false;
    // Declared after the manager, so that it is destroyed first; the manager is its parent and
    // would otherwise delete it a second time. The writer and `aborted` also come earlier, because
    // the handlers below refer to them.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *const downloading = reply.get();
    // Emptying the reply whenever data arrives hands the archive over in pieces, so the reply does
    // not gather the whole of it before the first write.
    QObject::connect(downloading, &QNetworkReply::readyRead, downloading,
                     [&writer, downloading] { writer.append(downloading->readAll()); });
    QObject::connect(downloading, &QNetworkReply::downloadProgress, downloading,
                     [progress, downloading](qint64 received, qint64 total) {
                         // Without an announced size there is no fraction to show. (At its end
                         // Qt reports such a download as received of received all the same.)
                         const bool announced =
                             downloading->header(QNetworkRequest::ContentLengthHeader).isValid();
                         // For example, 5000000 bytes received of 20000000 report 0.25.
                         if (announced && total > 0 && progress)
                             progress(double(received) / double(total));
                     });
    if (cancellation) {
        QObject::connect(cancellation, &Cancellation::cancelled, downloading,
                         [&aborted, downloading] {
                             // Set before abort(), which can end the reply within the call. The
                             // flag is what tells the user's cancel from a transfer that broke off
                             // by itself.
                             aborted = true;
                             downloading->abort();
                         });
        // The cancel may have come while the file was being opened, before the handler was
        // connected. Since the signal is sent only once, the state is asked for after connecting.
        if (cancellation->isCancelled()) {
            aborted = true;
            downloading->abort();
        }
    }
    auto ending = finished(downloading);
    co_await ending;
    // An aborted reply is closed: nothing is left to read.
    if (downloading->isOpen())
        writer.append(downloading->readAll());
    // Awaited before any result is judged: each path below then returns with the file closed and
    // no write under way, and the caller may delete the folder.
    auto closing = writer.finish();
    const int writeError = co_await closing;

    // The order decides which reason the user reads. A cancel also leaves an error on the reply,
    // so it is asked for first; a status such as 404 counts as an error for Qt too, so the number
    // is reported before the general error text.
    if (aborted)
        co_return Outcome::cancelledByUser();
    const QVariant status = downloading->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        // The body of an error page has been written to the file like any other, so only a status
        // from 200 to 299 lets it pass as the archive.
        if (code < 200 || code > 299) {
            co_return Outcome::failedWith(
                Failure{Failure::Kind::download, QStringLiteral("サーバーが ")
                                                     + QString::number(code)
                                                     + QStringLiteral(" を返しました")});
        }
    }
    if (downloading->error() != QNetworkReply::NoError) {
        co_return Outcome::failedWith(NetworkError::text(
            downloading->error(), downloading->url().host(), downloading->errorString()));
    }
    if (writeError != 0)
        co_return Outcome::failedWith(FileError(writeError, destination).description());
    co_return Outcome::made(destination);
}

// Checks the program at `app` against the manifest and signature in the same folder and returns
// the first objection, or nothing when all checks pass. Identity and version come before the
// signature, so a wrong release is reported as a mismatch even if its signature is bad too. It
// reads files and hashes the whole program, so it belongs on a pool.
std::optional<Failure> verify(const QString &app, const QString &team, const QString &version)
{
    const QString folder = folderOf(app);
    const std::optional<QByteArray> manifest =
        readRegularFile(folder + QLatin1Char('/') + ReleaseArchive::manifestName, smallFileLimit);
    // Stays empty when the manifest is missing or is not a JSON object, and its values then read
    // as absent. A missing manifest that still passes the two comparisons is refused with the
    // signature below.
    QJsonObject information;
    if (manifest)
        information = QJsonDocument::fromJson(*manifest).object();

    // Identity: two absent identifiers are the same.
    const QJsonValue identifier = information.value(QStringLiteral("identifier"));
    const QString foundIdentifier = identifier.isString() ? identifier.toString() : QString();
    if (foundIdentifier != ownIdentifier()) {
        return Failure{Failure::Kind::mismatch,
                       QStringLiteral("アプリの ID が ")
                           + (identifier.isString() ? foundIdentifier : QStringLiteral("不明"))};
    }

    const QJsonValue versionValue = information.value(QStringLiteral("version"));
    const QString foundVersion =
        versionValue.isString() ? versionValue.toString() : QStringLiteral("不明");
    // Compared as text, not as numbers: "1.2" and "1.2.0" are different here. This also refuses a
    // correctly signed older release that was announced under a newer version.
    if (foundVersion != version)
        return Failure{Failure::Kind::mismatch,
                       QStringLiteral("版が ") + ReleaseInfo::shownVersion(foundVersion)};

    const std::optional<QByteArray> signature =
        readRegularFile(folder + QLatin1Char('/') + ReleaseArchive::signatureName, smallFileLimit);
    const std::optional<QByteArray> programDigest = fileDigest(app);
    if (!manifest || !signature || !programDigest)
        return Failure{Failure::Kind::untrusted, QStringLiteral("署名を読めません")};

    const QByteArray key = ReleaseKey::trusted();
    // The key is read again here, so it has to be the one whose fingerprint was taken when the
    // installation began. An unusable key has no fingerprint and is unequal too.
    if (ReleaseKey::fingerprint(key) != team)
        return Failure{Failure::Kind::untrusted, QStringLiteral("条件を作れません")};

    // The signed text is built from the digests of both files, so one signature ties the manifest
    // to this very program: changing either file, or pairing it with one from another release,
    // makes verification fail.
    const QByteArray manifestDigest =
        QCryptographicHash::hash(*manifest, QCryptographicHash::Sha256).toHex();
    const ReleaseKey::Verdict verdict =
        ReleaseKey::verify(key, ReleaseArchive::signedText(manifestDigest, *programDigest),
                           *signature);
    if (!verdict.valid)
        return Failure{Failure::Kind::untrusted, verdict.problem};
    return std::nullopt;
}

// The task is dropped on purpose: it starts within this call, runs to its first wait and then goes
// on by itself from the event loop.
void start(const ReleaseInfo &info)
{
    install(info);
}

QCoro::Task<> install(ReleaseInfo info)
{
    // Held through a QPointer because the panel may be destroyed during any of the waits below;
    // the callbacks test it before each use.
    const QPointer<UpdateProgressPanel> panel = new UpdateProgressPanel(info.version);
    // Goes with the panel: the application's end takes both.
    const QPointer<Cancellation> cancellation = new Cancellation(panel);
    panel->onCancel = [cancellation] {
        if (cancellation)
            cancellation->cancel();
    };
    panel->present();
    // Deleted later and not at once, because a cancel reaches this through the panel's own
    // callback, and the panel must survive until that returns. The cancellation is its child and
    // goes with it.
    const auto close = [panel] {
        if (panel) {
            panel->hide();
            panel->deleteLater();
        }
    };

    // Named before it is awaited: g++ 12 destroys the temporaries of a co_await expression (the
    // callback here) twice.
    const std::function<void(double)> progress = [panel](double fraction) {
        if (panel)
            panel->setFraction(fraction);
    };
    auto preparing = prepare(info, progress, cancellation);
    const Outcome prepared = co_await preparing;
    // No message follows, since the user asked for this, and prepare() has already had the folder
    // removed.
    if (prepared.kind == Outcome::Kind::cancelled) {
        close();
        co_return;
    }
    // The panel is closed before the alert opens, so the two are not on screen together.
    if (prepared.kind == Outcome::Kind::failed) {
        close();
        auto offering = offerBrowser(info, prepared.description);
        co_await offering;
        co_return;
    }

    const QString folder = folderOf(prepared.path);
    if (panel)
        panel->showBusy(UpdateProgressPanel::relaunchingText());
    auto pausing = pause(cancellation);
    co_await pausing;
    // A cancel that came after the download (while the archive was checked, during the pause)
    // still stops the update: nothing has been swapped yet.
    if (!panel || !cancellation || cancellation->isCancelled()) {
        close();
        auto removing = removeInBackground(folder);
        co_await removing;
        co_return;
    }

    const bool waits = relaunch(runningProgram(), prepared.path,
                                [folder] { removeQuietly(folder); });
    // The application is about to end, and the folder must stay: the script still needs the new
    // program in it and removes the folder as its last step.
    if (!waits)
        co_return;
    panel->showBusy(UpdateProgressPanel::waitingText());
    // The quit is still waiting, so the update can be taken back: the host gives up the quit, the
    // panel closes and the prepared folder is removed.
    QObject::connect(cancellation, &Cancellation::cancelled, panel, [folder, close] {
        if (RelaunchHost *host = hooks().host)
            host->withdrawQuit();
        close();
        removeInBackground(folder);
    });
}

QList<std::pair<QString, QString>> passedEnvironment()
{
    // The test is on the beginning of the name, so a variable that continues after the prefix is
    // accepted as well.
    return Relaunch::passedEnvironment(
        [](const QString &name) { return name.startsWith(debugStepsPrefix); });
}

// With `old` "/opt/Tovrel" and `copy` "/c/u/Tovrel", the script waits for `pid`, moves
// "/opt/Tovrel" to "/c/u/previous" and "/c/u/Tovrel" to "/opt/Tovrel", then deletes the backup. If
// the first move fails, the second is not tried; if the second fails, the backup is moved back.
// The last two lines run in each case, so `old` is started whether or not the swap took place, and
// then "/c/u" is deleted.
QString relaunchScript(const QString &old, const QString &copy, qint64 pid,
                       const QList<std::pair<QString, QString>> &environment)
{
    // Each path is quoted for the shell, because folders may have spaces or other characters that
    // the shell would interpret.
    const QString quotedOld = Text::shellQuoted(old);
    const QString quotedNew = Text::shellQuoted(copy);
    const QString quotedBackup = Text::shellQuoted(folderOf(copy) + QLatin1Char('/') + backupName);
    const QStringList lines = {
        Relaunch::waitLine(pid),
        QStringLiteral("if /bin/mv ") + quotedOld + QLatin1Char(' ') + quotedBackup
            + QStringLiteral("; then"),
        QStringLiteral("  if /bin/mv ") + quotedNew + QLatin1Char(' ') + quotedOld
            + QStringLiteral("; then"),
        QStringLiteral("    /bin/rm -rf ") + quotedBackup,
        QStringLiteral("  else"),
        QStringLiteral("    /bin/mv ") + quotedBackup + QLatin1Char(' ') + quotedOld,
        QStringLiteral("  fi"),
        QStringLiteral("fi"),
        Relaunch::startLine(old, environment),
        QStringLiteral("/bin/rm -rf ") + Text::shellQuoted(folderOf(copy)),
    };
    return lines.join(QLatin1Char('\n'));
}

// The process number and the environment are read when the script starts, not when the update was
// prepared.
bool startRelaunchScript(const QString &old, const QString &copy)
{
    return Relaunch::startScript(relaunchScript(old, copy, processId(), passedEnvironment()));
}

// Returns whether the quit is still waiting, in which case install() keeps its panel open for a
// cancel. `abandon` is only handed on to a host; without one it is never called.
bool relaunch(const QString &old, const QString &copy, std::function<void()> abandon)
{
    // A failure to start the script is not reported: the application ends all the same, and the
    // program stays as it was.
    auto relaunching = [old, copy] { startRelaunchScript(old, copy); };
    // The host is given the start of the script as a callback, so the script is not launched here.
    // An empty `abandon` is replaced by one that does nothing, since calling an empty
    // std::function throws.
    if (RelaunchHost *host = hooks().host)
        return host->quitAfterOperations(relaunching, abandon ? abandon : [] {});
    // The script may start before the quit because it waits for this process to end. The quit
    // itself is queued, so the calling coroutine can return first.
    relaunching();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return false;
}

AlertPresenter::Alert browserAlert(const QString &reason)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = QStringLiteral("自動では更新できませんでした");
    // The download is an archive; the copy to replace is the one running now.
    alert.message = reason
                    + QStringLiteral("\nブラウザからアーカイブをダウンロードして展開し、中の Tovrel "
                                     "を今の Tovrel（")
                    + Text::homeAbbreviated(runningProgram(), QDir::homePath())
                    + QStringLiteral("）と入れ替えてください。");
    // The order matters: offerBrowser() takes the first button's response as the wish to download.
    alert.buttons = {{QStringLiteral("ブラウザでダウンロード")},
                     {QStringLiteral("閉じる"), AlertPresenter::Button::Role::cancel}};
    return alert;
}

// Shown without a parent window, as the progress panel is already closed. Any answer but the first
// button ends the update with nothing opened.
QCoro::Task<> offerBrowser(ReleaseInfo info, QString reason)
{
    auto asking = AlertPresenter::presentAsync(browserAlert(reason), nullptr);
    const AlertPresenter::Response response = co_await asking;
    if (response.response == AlertPresenter::firstButtonResponse)
        AddressOpener::open(info.download, nullptr);
}

// The host stays the caller's: it must outlive its use here or be taken back by passing null,
// after which relaunch() quits the application directly.
void setRelaunchHost(RelaunchHost *host)
{
    hooks().host = host;
}

// As with the three setters below, nullopt brings back the real value.
void setCanInstallForTesting(std::optional<bool> answer)
{
    hooks().canInstall = answer;
}

void setRunningProgramForTesting(std::optional<QString> program)
{
    hooks().runningProgram = std::move(program);
}

// Lets the script wait for a process other than the running one, which a test cannot end without
// ending itself.
void setProcessIdForTesting(std::optional<qint64> pid)
{
    hooks().processId = pid;
}

void setPauseForTesting(std::optional<int> milliseconds)
{
    hooks().pause = milliseconds;
}

} // namespace UpdateInstaller
