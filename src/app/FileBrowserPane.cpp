/*
 * Links the window shell and one FileBrowserViewController in both directions. Calls from the
 * shell go down to m_browser or its state(), and events come back up through the callbacks and the
 * delegate set in the constructor. The pane keeps no copy of location, flags or selection, so a
 * query reads what the browser holds at that moment. Menu commands arrive by name: the preview
 * commands are asked first, then the browser, then the few names handled here.
 */
#include "FileBrowserPane.h"

#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineView.h"

#include <QVBoxLayout>

namespace
{
// These have to equal the action names MainMenu gives its items, colon included; a differing name
// would leave the menu item without an answer here.
const QString goBackAction = QStringLiteral("goBack:");
const QString goForwardAction = QStringLiteral("goForward:");
const QString goToParentAction = QStringLiteral("goToParent:");
const QString beginFilterAction = QStringLiteral("beginFilter:");
} // namespace

// The browser is created as a child of the pane, so Qt deletes it together with the pane.
FileBrowserPane::FileBrowserPane(const QUrl &location, QWidget *parent)
    : PaneWidget(parent)
    , m_browser(new FileBrowserViewController(location, {}, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    setMinimumSize(0, 0);

    // The shell decides which pane takes the focus when it first appears.
    m_browser->focusesOnFirstAppear = false;
    m_browser->setDelegate(this);
    // The lambdas look at the pane's own callbacks when they fire, so the shell may set or replace
    // those after construction; an unset one is passed over.
    m_browser->onActivate = [this] {
        if (onActivate)
            onActivate();
    };
    m_browser->onSwitchPane = [this] {
        if (onSwitchPane)
            onSwitchPane();
    };
    m_browser->onClosePane = [this] {
        if (onClosePane)
            onClosePane();
    };
}

// The child browser is deleted later, by the QWidget base, when the delegate part of this object
// is already gone. Clearing the pointer first keeps the browser from calling into it.
FileBrowserPane::~FileBrowserPane()
{
    m_browser->setDelegate(nullptr);
}

QUrl FileBrowserPane::currentLocation() const
{
    return m_browser->state()->history().current;
}

QObject *FileBrowserPane::state() const
{
    return m_browser->state();
}

bool FileBrowserPane::isActivePane() const
{
    return m_browser->state()->isActive();
}

void FileBrowserPane::setActivePane(bool active)
{
    m_browser->state()->setIsActive(active);
}

bool FileBrowserPane::isInSplit() const
{
    return m_browser->state()->isInSplit();
}

void FileBrowserPane::setInSplit(bool inSplit)
{
    m_browser->state()->setIsInSplit(inSplit);
}

void FileBrowserPane::navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory)
{
    m_browser->navigate(to, selecting, recordHistory);
}

void FileBrowserPane::setPinnedPreviewURL(const std::optional<QUrl> &url)
{
    m_browser->setPinnedPreviewURL(url);
}

// Reduces each node to its URL and folder flag, so the shell needs to know nothing of FileNode.
QList<PaneWidget::SelectedItem> FileBrowserPane::selectedItems() const
{
    QList<SelectedItem> items;
    for (FileNode *node : m_browser->selectedNodes())
        items.append({node->entry.url, node->entry.isFolder});
    return items;
}

// Takes the count from the state instead of building the list that selectedItems returns.
int FileBrowserPane::selectedCount() const
{
    return int(m_browser->state()->selectedCount());
}

// Every item passes when no item fails, so the test is negated inside and the answer outside. If b
// fails among a and b, the lambda gives true for b and the result is false. An empty selection has
// no failing item and gives true; a caller that needs an item checks the count as well.
bool FileBrowserPane::everySelectedItem(const std::function<bool(const SelectedItem &)> &test) const
{
    return !m_browser->anySelectedNode([&test](const FileNode *node) {
        return !test(SelectedItem{node->entry.url, node->entry.isFolder});
    });
}

void FileBrowserPane::refreshAfterChange(const QList<QUrl> &selecting,
                                         const SelectionBaseline &since)
{
    m_browser->refreshAfterChange(selecting, since);
}

SelectionBaseline FileBrowserPane::selectionBaseline(const QList<QUrl> &consumed) const
{
    return m_browser->selectionBaseline(consumed);
}

bool FileBrowserPane::canGoBack() const
{
    return !m_browser->state()->history().backStack.isEmpty();
}

bool FileBrowserPane::canGoForward() const
{
    return !m_browser->state()->history().forwardStack.isEmpty();
}

void FileBrowserPane::goBack()
{
    m_browser->goBack();
}

void FileBrowserPane::goForward()
{
    m_browser->goForward();
}

bool FileBrowserPane::canGoToParent() const
{
    return m_browser->canGoToParent();
}

void FileBrowserPane::goToParent()
{
    m_browser->goToParent();
}

// Hands over the whole selection in one call rather than item by item.
void FileBrowserPane::openSelection()
{
    m_browser->open(m_browser->selectedNodes());
}

void FileBrowserPane::beginEditingPath()
{
    m_browser->beginEditingPath();
}

void FileBrowserPane::refreshGitStatus()
{
    m_browser->refreshGitStatus();
}

QWidget *FileBrowserPane::outlineView() const
{
    return m_browser->outlineView();
}

void FileBrowserPane::tearDown()
{
    m_browser->tearDown();
}

// Says only that the command is known here, not that it can run now: "goBack:" is answered with
// true even when the back stack is empty, and validateAction then refuses it.
bool FileBrowserPane::respondsToAction(const QString &action) const
{
    return action == goBackAction || action == goForwardAction || action == goToParentAction
        || action == beginFilterAction
        || m_browser->respondsToAction(action) || m_browser->previewCommands()->respondsToAction(action);
}

bool FileBrowserPane::validateAction(const QString &action, QAction *item)
{
    // Asked in the same order as in performAction, so the part that validates a command is also
    // the part that runs it.
    if (m_browser->previewCommands()->respondsToAction(action))
        return m_browser->previewCommands()->validateAction(action, item);
    // The browser's own commands, for a chain that reaches this pane from outside it (the
    // window's offer of its active pane).
    if (m_browser->respondsToAction(action))
        return m_browser->validateAction(action, item);
    if (action == goBackAction)
        return canGoBack();
    if (action == goForwardAction)
        return canGoForward();
    if (action == goToParentAction)
        return canGoToParent();
    // Reached by "beginFilter:", which has no condition of its own. An unknown name would get true
    // as well, so respondsToAction is to be asked before.
    return true;
}

const QWidget *FileBrowserPane::itemView(const QString &action) const
{
    // The browser's own say, whichever of its parts answers for it.
    if (m_browser->previewCommands()->respondsToAction(action))
        return m_browser->previewCommands()->itemView(action);
    return m_browser->itemView(action);
}

// Does not validate again: the caller is expected to have done so. A name that nobody claims has
// no effect.
void FileBrowserPane::performAction(const QString &action, QAction *sender)
{
    if (m_browser->previewCommands()->respondsToAction(action)) {
        m_browser->previewCommands()->performAction(action, sender);
    } else if (m_browser->respondsToAction(action)) {
        m_browser->performAction(action, sender);
    } else if (action == goBackAction) {
        m_browser->goBack();
    } else if (action == goForwardAction) {
        m_browser->goForward();
    } else if (action == goToParentAction) {
        m_browser->goToParent();
    } else if (action == beginFilterAction) {
        m_browser->beginFilter();
    }
}

// The browser reports itself, but the shell deals in panes, so the pane passes itself on in its
// place. Without a delegate the event is dropped.
void FileBrowserPane::fileBrowserDidNavigateTo(FileBrowserViewController *, const QUrl &url)
{
    if (delegate)
        delegate->fileBrowserDidNavigateTo(this, url);
}

void FileBrowserPane::fileBrowserOpenFolderInNewTab(FileBrowserViewController *, const QUrl &folder)
{
    if (delegate)
        delegate->fileBrowserOpenFolderInNewTab(this, folder);
}
