#include "FileTransfer.h"

#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <cerrno>

namespace
{

// Status reports of the engine, counted into the shared progress under its lock.
class ProgressObserver final : public CopyEngine::Observer
{
public:
    explicit ProgressObserver(TransferProgress &progress)
        : m_progress(progress)
    {
    }

    void itemStarted(const QString &name) override { m_progress.beginFile(name); }
    void dataCopied(qint64 bytes) override { m_progress.setCurrentFileBytes(bytes); }
    void itemFinished() override { m_progress.finishCurrentFile(); }
    bool cancelled() override { return m_progress.isCancelled(); }

private:
    TransferProgress &m_progress;
};

QString pathOf(const QUrl &url)
{
    return url.toLocalFile();
}

} // namespace

namespace FileTransfer
{

void copyItem(const QUrl &from, const QUrl &to, TransferProgress &progress)
{
    ProgressObserver observer(progress);
    const CopyEngine::Report report = CopyEngine::copyItem(pathOf(from), pathOf(to), observer);
    // The bytes of a file whose finish was never reported (an interrupted one) still count.
    progress.finishCurrentFile();
    switch (report.outcome) {
    case CopyEngine::Outcome::Done:
        return;
    case CopyEngine::Outcome::DestinationExists:
        throw TransferError(TransferError::Kind::FileExists, EEXIST, pathOf(to));
    case CopyEngine::Outcome::Cancelled:
        throw TransferError(TransferError::Kind::Cancelled, ECANCELED, pathOf(from));
    case CopyEngine::Outcome::Failed:
        throw TransferError(TransferError::Kind::Posix, report.error != 0 ? report.error : EIO,
                            report.path);
    }
}

void moveItem(const QUrl &from, const QUrl &to, bool sameVolume, TransferProgress &progress)
{
    const QString source = pathOf(from);
    const QString destination = pathOf(to);
    if (FileSystem::itemExists(destination))
        throw TransferError(TransferError::Kind::FileExists, EEXIST, destination);
    if (sameVolume) {
        const int error = CopyEngine::renameNoReplace(source, destination);
        if (error == 0)
            return;
        if (error == EEXIST)
            throw TransferError(TransferError::Kind::FileExists, EEXIST, destination);
        if (error != EXDEV)
            throw TransferError(TransferError::Kind::Posix, error, source);
    }
    copyItem(from, to, progress);
    QString failedPath;
    if (const int error = CopyEngine::removeItem(source, &failedPath))
        throw TransferError(TransferError::Kind::Posix, error, failedPath);
}

qint64 totalSize(const QList<QUrl> &urls)
{
    qint64 total = 0;
    for (const QUrl &url : urls)
        total += CopyEngine::totalSize(pathOf(url));
    return total;
}

std::optional<qint64> knownSize(const QUrl &url)
{
    return CopyEngine::knownSize(pathOf(url));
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

} // namespace FileTransfer
