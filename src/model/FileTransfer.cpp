#include "FileTransfer.h"

#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/KnownItem.h"

#include <cerrno>
#include <utility>

namespace
{

std::function<void(TransferProgress &)> &reportHook()
{
    static std::function<void(TransferProgress &)> hook;
    return hook;
}

// Status reports of the engine, counted into the shared progress under its lock.
class ProgressObserver final : public CopyEngine::Observer
{
public:
    explicit ProgressObserver(TransferProgress &progress)
        : m_progress(progress)
    {
    }

    // The name is only ever shown: bytes that are not UTF-8 appear escaped.
    void itemStarted(const QString &name) override
    {
        m_progress.beginFile(FileSystem::displayName(name));
    }
    void dataCopied(qint64 bytes) override
    {
        m_progress.setCurrentFileBytes(bytes);
        if (reportHook())
            reportHook()(m_progress);
    }
    void itemFinished() override { m_progress.finishCurrentFile(); }
    bool cancelled() override { return m_progress.isCancelled(); }

private:
    TransferProgress &m_progress;
};

QString pathOf(const QUrl &url)
{
    return url.toLocalFile();
}

// FileTransfer::copyItem, telling what was read and made when it is done.
CopyEngine::Report copyReporting(const QUrl &from, const QUrl &to, TransferProgress &progress,
                                 const CopyEngine::NameClaim &claim = {}, int toFolder = -1)
{
    ProgressObserver observer(progress);
    const CopyEngine::Report report =
        CopyEngine::copyItem(pathOf(from), pathOf(to), observer, claim, toFolder);
    // The bytes of a file whose finish was never reported (an interrupted one) still count.
    progress.finishCurrentFile();
    switch (report.outcome) {
    case CopyEngine::Outcome::Done:
        return report;
    case CopyEngine::Outcome::DestinationExists:
        throw TransferError(TransferError::Kind::FileExists, EEXIST, report.path);
    case CopyEngine::Outcome::Cancelled:
        throw TransferError(TransferError::Kind::Cancelled, ECANCELED, pathOf(from));
    case CopyEngine::Outcome::Failed:
        throw TransferError(TransferError::Kind::Posix, report.error != 0 ? report.error : EIO,
                            report.path);
    }
    return report;
}

} // namespace

namespace FileTransfer
{

FileIdentity copyItem(const QUrl &from, const QUrl &to, TransferProgress &progress)
{
    return copyReporting(from, to, progress).made;
}

Copied copyInto(const QUrl &from, const QUrl &folder, const FileNaming::Series &names,
                TransferProgress &progress, int intoFolder)
{
    QString to = pathOf(folder);
    if (!to.endsWith(u'/'))
        to += u'/';
    to += FileNaming::seriesName(names.name, names.isDirectory, names.style, names.first);
    const CopyEngine::Report report = copyReporting(
        from, QUrl::fromLocalFile(to), progress,
        [&names](const auto &take) { FileNaming::land(names, take); }, intoFolder);
    return {QUrl::fromLocalFile(report.landed), report.made};
}

// moveItem, throwing what stopped it as it stands.
static FileIdentity moveOrThrow(const QUrl &from, const QUrl &to, bool sameVolume,
                                TransferProgress &progress,
                                const std::optional<FileIdentity> &expected, int toFolder)
{
    const QString source = pathOf(from);
    const QString destination = pathOf(to);
    // Into a folder held, the name is looked up there; the rename and the copy refuse it too.
    if (toFolder < 0 && FileSystem::itemExists(destination))
        throw TransferError(TransferError::Kind::FileExists, EEXIST, destination);
    const auto otherItem = [&] {
        return TransferError(TransferError::Kind::OtherItem, ESTALE, source);
    };
    if (sameVolume) {
        const KnownItem::Move moved = KnownItem::rename(source, destination, expected, toFolder);
        const int error = moved.error;
        if (moved.renamed)
            return moved.moved;
        if (moved.other)
            throw otherItem();
        if (error == EEXIST)
            throw TransferError(TransferError::Kind::FileExists, EEXIST, destination);
        if (error != EXDEV)
            throw TransferError(TransferError::Kind::Posix, error, source);
    }
    // Across volumes the item is read by its name; it is looked at just before.
    if (expected
        && KnownItem::presence(source, *expected).value_or(KnownItem::Presence::same)
               == KnownItem::Presence::other)
        throw otherItem();
    const CopyEngine::Report copied = copyReporting(from, to, progress, {}, toFolder);
    const CopyEngine::SourceRemoval removal =
        CopyEngine::removeMovedSource(source, destination, copied, toFolder);
    if (removal.error != 0) {
        TransferError error(TransferError::Kind::Posix, removal.error, removal.failedPath);
        error.copyKept = true;
        error.sourceWhole = removal.sourceWhole;
        error.copy = copied.made;
        throw error;
    }
    return copied.made;
}

FileIdentity moveItem(const QUrl &from, const QUrl &to, bool sameVolume,
                      TransferProgress &progress, const std::optional<FileIdentity> &expected,
                      int toFolder)
{
    try {
        return moveOrThrow(from, to, sameVolume, progress, expected, toFolder);
    } catch (TransferError &error) {
        // Up to the removal of its source a move has only renamed it or copied it, and a failed
        // copy is removed: the item is where it was. After that, its copy stays (copyKept).
        error.sourceStays = !error.copyKept && error.kind != TransferError::Kind::OtherItem;
        throw;
    }
}

bool isWithin(const QUrl &folder, const QUrl &item)
{
    return CopyEngine::isWithin(pathOf(folder), pathOf(item));
}

qint64 totalSize(const QList<QUrl> &urls)
{
    qint64 total = 0;
    for (const QUrl &url : urls)
        total += CopyEngine::totalSize(pathOf(url));
    return total;
}

std::optional<qint64> knownSize(const QUrl &url, const std::function<void(int folder)> &enterFolder)
{
    return CopyEngine::knownSize(pathOf(url), enterFolder);
}

bool isDirectory(const QUrl &url)
{
    const auto status = FileSystem::status(pathOf(url));
    return status && status->isDirectory;
}

bool isSameFile(const QUrl &a, const QUrl &b)
{
    const auto first = CopyEngine::identity(pathOf(a));
    const auto second = CopyEngine::identity(pathOf(b));
    return first && second && first->device == second->device && first->inode == second->inode;
}

bool isSameVolume(const QUrl &a, const QUrl &b)
{
    const auto first = CopyEngine::identity(pathOf(a));
    const auto second = CopyEngine::identity(pathOf(b));
    return first && second && first->device == second->device;
}

void setReportHookForTesting(std::function<void(TransferProgress &)> hook)
{
    reportHook() = std::move(hook);
}

} // namespace FileTransfer
