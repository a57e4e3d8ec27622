// Handing the pane's items to other tools: the terminal, the editor, and the clipboard as paths
// in four forms. The launchers and the path forms are the model's; the pane only decides what
// the items are and whether a command can run.

#include "FileBrowserViewController.h"

#include "model/EditorLauncher.h"
#include "model/GitRepository.h"
#include "model/TerminalLauncher.h"
#include "platform/Beep.h"
#include "platform/ThreadPools.h"

#include <QClipboard>
#include <QGuiApplication>

namespace
{
const QString openInTerminalAction = QStringLiteral("openInTerminal:");
const QString openInEditorAction = QStringLiteral("openInEditor:");
const QString openRepositoryAction = QStringLiteral("openRepositoryInEditor:");
const QString copyPathAction = QStringLiteral("copyPath:");
const QString copyTildePathAction = QStringLiteral("copyTildePath:");
const QString copyRelativePathAction = QStringLiteral("copyRelativePath:");
const QString copyShellQuotedPathAction = QStringLiteral("copyShellQuotedPath:");
} // namespace

const QStringList &FileBrowserViewController::integrationActions()
{
    static const QStringList actions{openInTerminalAction, openInEditorAction,
                                     openRepositoryAction, copyPathAction,
                                     copyTildePathAction,  copyRelativePathAction,
                                     copyShellQuotedPathAction};
    return actions;
}

QList<QUrl> FileBrowserViewController::commandTargets() const
{
    const QList<QUrl> selected = selectedURLs();
    if (!selected.isEmpty())
        return selected;
    // A tag view has no folder of its own to fall back on.
    if (isTagView())
        return {};
    return {m_state->history().current};
}

bool FileBrowserViewController::hasCommandTargets() const
{
    return selectedNodeCount() > 0 || !isTagView();
}

QUrl FileBrowserViewController::terminalFolder() const
{
    // One selected folder opens there; anything else opens at the pane's location, also a file
    // inside an expanded subfolder.
    if (selectedNodeCount() == 1) {
        if (const FileNode *node = selectedNodes().value(0); node && node->entry.isFolder)
            return node->entry.url;
    }
    return m_state->history().current;
}

std::optional<bool> FileBrowserViewController::validateIntegrationMenuItem(const QString &action) const
{
    if (action == openInTerminalAction)
        return TerminalLauncher::selected().has_value() && terminalFolder().isLocalFile();
    if (action == openInEditorAction)
        return EditorLauncher::selected().has_value() && hasCommandTargets();
    if (action == openRepositoryAction || action == copyRelativePathAction)
        return m_gitSnapshot.has_value();
    if (action == copyPathAction || action == copyTildePathAction
        || action == copyShellQuotedPathAction)
        return !isEditingText() && hasCommandTargets();
    return std::nullopt;
}

void FileBrowserViewController::performIntegrationAction(const QString &action)
{
    if (action == openInTerminalAction)
        TerminalLauncher::open(terminalFolder());
    else if (action == openInEditorAction)
        EditorLauncher::open(commandTargets());
    else if (action == openRepositoryAction)
        openRepositoryInEditor();
    else if (action == copyPathAction)
        copyPaths(PathCopier::Style::absolute);
    else if (action == copyTildePathAction)
        copyPaths(PathCopier::Style::tilde);
    else if (action == copyRelativePathAction)
        copyPaths(PathCopier::Style::relative);
    else if (action == copyShellQuotedPathAction)
        copyPaths(PathCopier::Style::shellQuoted);
}

QCoro::Task<> FileBrowserViewController::openRepositoryInEditor()
{
    QPointer<FileBrowserViewController> self(this);
    std::optional<QUrl> root;
    if (m_gitSnapshot) {
        root = m_gitSnapshot->root;
    } else if (const QUrl location = m_state->history().current; location.isLocalFile()) {
        // Right after a navigation the snapshot may not be in yet. The walk up stats every
        // folder above, which a slow mount must not make the window wait for.
        auto finding = ThreadPools::run(ThreadPools::utility(),
                                        [location] { return GitRepository::root(location); });
        root = co_await finding;
    }
    if (!self)
        co_return;
    if (!root) {
        Beep::play();
        co_return;
    }
    EditorLauncher::open({*root});
}

QCoro::Task<> FileBrowserViewController::copyPaths(PathCopier::Style style)
{
    QPointer<FileBrowserViewController> self(this);
    const QList<QUrl> targets = commandTargets();
    std::optional<QString> text;
    if (style == PathCopier::Style::relative) {
        // The relative form looks for each item's repository on disk.
        auto writing = ThreadPools::run(ThreadPools::utility(),
                                        [targets] { return PathCopier::text(targets, PathCopier::Style::relative); });
        text = co_await writing;
        if (!self)
            co_return;
    } else {
        text = PathCopier::text(targets, style);
    }
    if (!text) {
        Beep::play(); // the clipboard keeps what it held
        co_return;
    }
    QGuiApplication::clipboard()->setText(*text);
}
