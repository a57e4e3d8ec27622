#include "DirectoryReader.h"

#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QArrayDataPointer>

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace
{

FileEntry makeEntry(EntryURL url, QString name, const std::optional<FileSystem::ItemStatus> &status)
{
    FileEntry entry;
    entry.url = std::move(url);
    entry.name = std::move(name);
    // This platform has no hidden flag of its own: a leading "." hides a name.
    entry.isHidden = entry.name.startsWith(u'.');
    if (!status)
        return entry;

    entry.isSymbolicLink = status->isSymbolicLink;
    const bool folder = status->isSymbolicLink ? status->targetIsDirectory : status->isDirectory;
    entry.isPackage = false;
    entry.isFolder = folder;
    if (!folder)
        entry.size = status->size;
    entry.dateModified = QDateTime::fromMSecsSinceEpoch(
        status->modifiedSeconds * 1000 + status->modifiedNanoseconds / 1000000, Qt::UTC);
    entry.kind = folder ? FileKinds::kindForFolder() : FileKinds::kindForFileName(entry.name);
    return entry;
}

} // namespace

namespace DirectoryReader
{

const QSet<QString> &alwaysHiddenNames()
{
    static const QSet<QString> names = {QStringLiteral(".DS_Store"), QStringLiteral(".localized")};
    return names;
}

FileEntry entry(const QUrl &url)
{
    const QString path = url.toLocalFile();
    QString name;
    if (url.path() == QLatin1String("/")) {
        name = QStringLiteral("/");
    } else {
        name = FileSystem::lastComponent(url);
    }
    return makeEntry(url, std::move(name), FileSystem::status(path));
}

QList<FileEntry> read(const QUrl &folder, bool includeHidden)
{
    const QString folderPath = folder.toLocalFile();
    // Names are dropped by their bytes, before anything is made of them: a decoded name starts
    // with "." exactly when its bytes do, and equals a skipped name exactly when its bytes equal
    // that name's encoding (decoding is one-to-one).
    std::vector<QByteArray> skipped;
    for (const QString &name : alwaysHiddenNames())
        skipped.push_back(FileSystem::encodePath(name));
    const auto keep = [&skipped, includeHidden](QByteArrayView name) {
        if (!name.startsWith('.'))
            return true;
        return includeHidden && std::find(skipped.cbegin(), skipped.cend(), name) == skipped.cend();
    };
    const FileSystem::FolderNames names(folderPath, keep);

    // One text for every entry's folder part.
    const QString head = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    if (names.size() == 0)
        return {};

    // Each entry is built in its slot by the thread that examined it. A list made with its size
    // would first construct every entry on this thread, and for a large folder touching that
    // fresh memory alone took as long as the parallel pass: so the slots are raw storage, and the
    // list takes it over once all of them are built.
    auto [header, slots] = QTypedArrayData<FileEntry>::allocate(names.size());
    if (!header)
        throw std::bad_alloc();
    QArrayDataPointer<FileEntry> storage(header, slots, 0);
    // Every slot must hold an entry when the list takes it over: a failure leaves a bare one and
    // is rethrown once the pass is over.
    std::mutex failureMutex;
    std::exception_ptr failure;
    names.examine([slots = slots, &head, &failureMutex, &failure](
                      qsizetype index, QByteArrayView bytes,
                      const std::optional<FileSystem::ItemStatus> &status) {
        try {
            const QString name = FileSystem::decodePath(bytes.data(), bytes.size());
            new (slots + index) FileEntry(makeEntry(EntryURL(head, name), name, status));
        } catch (...) {
            new (slots + index) FileEntry();
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    });
    storage.size = names.size();
    QList<FileEntry> entries(std::move(storage));
    if (failure)
        std::rethrow_exception(failure);
    return entries;
}

QFuture<Result<QList<FileEntry>>> readInBackground(const QUrl &folder, bool includeHidden,
                                                   QFuture<void> after)
{
    return ThreadPools::run(
        ThreadPools::userInitiated(), [folder, includeHidden, after]() mutable -> Result<QList<FileEntry>> {
            after.waitForFinished();
            try {
                return read(folder, includeHidden);
            } catch (const FileError &error) {
                return error;
            }
        });
}

QFuture<std::optional<qint64>> availableCapacity(const QUrl &url)
{
    return ThreadPools::run(ThreadPools::utility(), [url] {
        return FileSystem::availableCapacity(url.toLocalFile());
    });
}

} // namespace DirectoryReader
