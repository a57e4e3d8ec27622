// The git status of the repository holding the shown folder: read in the background, at most one
// run per pane at a time, requests made during a run folded into one rerun half a second after it.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "model/GitRepository.h"
#include "platform/ThreadPools.h"

#include <QTimer>

#include <chrono>

namespace
{
std::optional<GitSnapshot> readGitSnapshot(const QUrl &location)
{
    const std::optional<QUrl> root = GitRepository::root(location);
    if (!root)
        return std::nullopt;
    return GitRepository::snapshot(*root);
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
    auto reading = ThreadPools::run(ThreadPools::utility(), [location] {
        return readGitSnapshot(location);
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

void FileBrowserViewController::reloadVisibleRows()
{
    if (m_model->rowCount() < 1)
        return;
    // Cells are configured as they are painted: asking for a repaint of the list re-asks every
    // row, in place, keeping expansion and selection.
    ++m_rowReloads;
    m_outlineView->viewport()->update();
}
