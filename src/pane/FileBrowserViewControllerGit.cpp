// The git status of the repository holding the shown folder: read in the background, at most one
// run per pane at a time, requests made during a run folded into one rerun half a second after it.
// A change in the repository's own state folders asks for a run as a change in the shown folders
// does.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "model/GitRepository.h"
#include "platform/DirectoryWatcher.h"
#include "platform/ThreadPools.h"

#include <QTimer>

#include <chrono>

namespace
{
struct RepositoryPlace
{
    std::optional<QUrl> root;
    QStringList stateFolders;
};

RepositoryPlace locateRepository(const QUrl &location)
{
    RepositoryPlace place;
    place.root = GitRepository::root(location);
    if (place.root)
        place.stateFolders = GitRepository::stateFolders(*place.root);
    return place;
}
} // namespace

void FileBrowserViewController::refreshGitStatus()
{
    if (m_gitRefreshInProgress) {
        m_gitRefreshPending = true;
        return;
    }
    m_gitRefreshInProgress = true;
    ++m_gitSnapshotsStarted;
    runGitRefresh(m_state->history().current);
}

QCoro::Task<> FileBrowserViewController::runGitRefresh(QUrl location)
{
    QPointer<FileBrowserViewController> self(this);
    auto locating = ThreadPools::run(ThreadPools::utility(), [location] {
        return locateRepository(location);
    });
    const RepositoryPlace place = co_await locating;
    if (!self)
        co_return;
    // Watched before the status is read, so that no commit can fall between the two.
    if (location.path() == self->m_state->history().current.path())
        self->watchGitState(place.stateFolders);
    auto reading = ThreadPools::run(ThreadPools::utility(), [root = place.root] {
        return root ? GitRepository::snapshot(*root) : std::nullopt;
    });
    const std::optional<GitSnapshot> result = co_await reading;
    if (!self)
        co_return;
    self->m_gitRefreshInProgress = false;
    // A result for a folder the pane has left is dropped; the navigation asked for a new one.
    if (location.path() == self->m_state->history().current.path()
        && result != self->m_gitSnapshot) {
        self->m_gitSnapshot = result;
        self->m_state->setGitBranch(result ? std::optional<QString>(result->branch) : std::nullopt);
        const qint64 count = result ? qint64(result->changeCount()) : 0;
        if (count != self->m_state->gitChangeCount())
            self->m_state->setGitChangeCount(count);
        self->reloadVisibleRows();
    }
    if (!self->m_gitRefreshPending) {
        Q_EMIT self->gitRefreshFinished();
        co_return;
    }
    self->m_gitRefreshPending = false;
    Q_EMIT self->gitRefreshFinished();
    // The rerun waits on a timer of the pane's, not in this coroutine: a wait of its own would
    // outlive the pane, and, once the application has quit, never end.
    if (!self->m_gitRerun) {
        self->m_gitRerun = new QTimer(self);
        self->m_gitRerun->setSingleShot(true);
        // Precise: a coarse timer may end the wait up to 5% early.
        self->m_gitRerun->setTimerType(Qt::PreciseTimer);
        connect(self->m_gitRerun, &QTimer::timeout, self,
                &FileBrowserViewController::refreshGitStatus);
    }
    self->m_gitRerun->start(std::chrono::milliseconds(gitRerunDelayMs));
}

void FileBrowserViewController::watchGitState(const QStringList &folders)
{
    if (folders.isEmpty()) {
        m_gitWatcher.reset();
        return;
    }
    if (!m_gitWatcher) {
        QPointer<FileBrowserViewController> self(this);
        m_gitWatcher = std::make_unique<DirectoryWatcher>(
            QUrl(), watcherLatency, [self](const QStringList &) {
                if (self)
                    self->refreshGitStatus();
            });
        // git's locks come and go with every change it makes (and with every status another
        // program runs): only the files they become are news.
        m_gitWatcher->setEntryFilter(
            [](const QByteArray &name) { return !GitRepository::isLockFile(name); });
    }
    const QStringList watched = m_gitWatcher->watchedFolders();
    for (const QString &folder : watched) {
        if (!folders.contains(folder))
            m_gitWatcher->removeFolder(folder);
    }
    for (const QString &folder : folders)
        m_gitWatcher->addFolder(folder);
}

void FileBrowserViewController::reloadVisibleRows()
{
    if (m_model->rowCount() < 1)
        return;
    // Cells are configured as they are painted: asking for a repaint of the list re-asks every
    // row, in place, keeping expansion and selection.
    ++m_rowReloads;
    m_outlineView->viewport()->update();
}
