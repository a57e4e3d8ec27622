/*
 * Stands in for a full pane: it shows the name of its current location in a header and as the
 * single row of a list, without reading the folder. Location, history and the active and split
 * flags live in one state object, which emits a change signal for whoever watches it. After
 * construction every change of location goes through navigate(), which updates the state, redraws
 * through refresh() and then tells the delegate. Going back or forward moves entries between two
 * stacks before calling it.
 */
#include "PlaceholderPane.h"

#include "model/PathCopier.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

PlaceholderPane::PlaceholderPane(const QUrl &location, QWidget *parent)
    : PaneWidget(parent)
    , m_state(new PlaceholderPaneState(this))
    , m_header(new QLabel(this))
    , m_closeButton(new QToolButton(this))
    , m_list(new QListWidget(this))
{
    // Stored in the same standardized form navigate() gives its target, so that comparing the two
    // there is meaningful.
    m_state->current = FileSystem::standardizedUrl(location);
    m_closeButton->setText(QStringLiteral("×"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setVisible(false);
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (onClosePane)
            onClosePane();
    });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 4, 4);
    header->addWidget(m_header, 1);
    header->addWidget(m_closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_list, 1);

    m_list->setFocusPolicy(Qt::StrongFocus);
    // Focus and key events go to the list, not to the pane around it, so eventFilter() has to
    // watch them there.
    m_list->installEventFilter(this);
    setMinimumSize(0, 0);
    refresh();
}

PlaceholderPane::~PlaceholderPane() = default;

PaneWidget::Factory PlaceholderPane::factory()
{
    return [](const QUrl &location) { return new PlaceholderPane(location); };
}

QUrl PlaceholderPane::currentLocation() const
{
    return m_state->current;
}

QObject *PlaceholderPane::state() const
{
    return m_state;
}

bool PlaceholderPane::isActivePane() const
{
    return m_state->isActive;
}

void PlaceholderPane::setActivePane(bool active)
{
    m_state->isActive = active;
    refresh();
    Q_EMIT m_state->changed();
}

bool PlaceholderPane::isInSplit() const
{
    return m_state->isInSplit;
}

void PlaceholderPane::setInSplit(bool inSplit)
{
    m_state->isInSplit = inSplit;
    refresh();
    Q_EMIT m_state->changed();
}

namespace
{
QUrl standardized(const QUrl &url)
{
    return FileSystem::standardizedUrl(url);
}
} // namespace

void PlaceholderPane::navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory)
{
    const QUrl target = standardized(to);
    // Going to the location already shown adds no history and keeps the forward stack. From /a to
    // /b the back stack holds /a; going back and then to /c leaves /a on it and drops /b from the
    // forward stack.
    if (recordHistory && target != m_state->current) {
        m_state->backStack.append(m_state->current);
        m_state->forwardStack.clear();
    }
    m_state->current = target;
    m_selection.clear();
    // The wished selection is only recorded; m_selection stays empty after a navigation.
    m_lastSelecting = selecting;
    refresh();
    Q_EMIT m_state->changed();
    if (delegate)
        delegate->fileBrowserDidNavigateTo(this, m_state->current);
}

QList<PaneWidget::SelectedItem> PlaceholderPane::selectedItems() const
{
    return m_selection;
}

void PlaceholderPane::refreshAfterChange(const QList<QUrl> &selecting, const SelectionBaseline &)
{
    // Only notes the request: neither the list nor the selection changes.
    m_refreshes.append(selecting);
}

bool PlaceholderPane::canGoBack() const
{
    return !m_state->backStack.isEmpty();
}

bool PlaceholderPane::canGoForward() const
{
    return !m_state->forwardStack.isEmpty();
}

void PlaceholderPane::goBack()
{
    if (m_state->backStack.isEmpty())
        return;
    m_state->forwardStack.append(m_state->current);
    const QUrl target = m_state->backStack.takeLast();
    // History is not recorded here, since navigate() would push the location being left onto the
    // back stack and clear the forward entry just added.
    navigate(target, {}, false);
}

void PlaceholderPane::goForward()
{
    if (m_state->forwardStack.isEmpty())
        return;
    m_state->backStack.append(m_state->current);
    const QUrl target = m_state->forwardStack.takeLast();
    navigate(target, {}, false);
}

bool PlaceholderPane::canGoToParent() const
{
    return m_state->current.isLocalFile() && m_state->current.path() != QLatin1String("/");
}

void PlaceholderPane::goToParent()
{
    if (!canGoToParent())
        return;
    const QUrl left = m_state->current;
    // The folder being left is passed as the one to select: from /a/b this goes to /a with /a/b
    // selected for the caller's record, and /a/b joins the back stack.
    navigate(FileSystem::parentUrl(left), {left}, true);
}

void PlaceholderPane::openSelection()
{
    // Only what needs no application: one folder opens in place.
    if (m_selection.size() == 1 && m_selection.first().isFolder)
        navigate(m_selection.first().url, {}, true);
}

QWidget *PlaceholderPane::outlineView() const
{
    return m_list;
}

void PlaceholderPane::tearDown()
{
    m_tornDown = true;
}

bool PlaceholderPane::respondsToAction(const QString &action) const
{
    return action == QLatin1String("copyPath:");
}

void PlaceholderPane::performAction(const QString &action, QAction *)
{
    if (action == QLatin1String("copyPath:")) {
        if (!m_state->current.isLocalFile()) {
            Beep::play();
            return;
        }
        QApplication::clipboard()->setText(
            PathCopier::text({m_state->current}, PathCopier::Style::absolute).value_or(QString()));
    }
}

bool PlaceholderPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::FocusIn && onActivate)
            onActivate();
        // Plain Tab is consumed, or Qt would also move the focus. With a modifier held, or no
        // callback set, it keeps its usual meaning.
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab
            && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && onSwitchPane) {
            onSwitchPane();
            return true;
        }
    }
    return PaneWidget::eventFilter(watched, event);
}

void PlaceholderPane::refresh()
{
    const QString text = m_state->current.isLocalFile()
        ? FileSystem::displayName(m_state->current.toLocalFile())
        : m_state->current.toString();
    m_header->setText(text);
    QFont font = m_header->font();
    font.setBold(m_state->isActive);
    m_header->setFont(font);
    m_closeButton->setVisible(m_state->isInSplit);
    auto *list = static_cast<QListWidget *>(m_list);
    list->clear();
    list->addItem(text);
}
