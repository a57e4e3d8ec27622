#include "TabGroupWindow.h"

#include "ActionRouter.h"
#include "ShownText.h"
#include "TabBarAccessible.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{
std::function<QMenuBar *(QWidget *)> &menuBarFactory()
{
    static std::function<QMenuBar *(QWidget *)> factory;
    return factory;
}

QList<TabGroupWindow *> &groups()
{
    static QList<TabGroupWindow *> list;
    return list;
}

// Kept apart from the groups so an accessory follows its page wherever the page goes.
QHash<const QWidget *, QPointer<QWidget>> &accessories()
{
    static QHash<const QWidget *, QPointer<QWidget>> map;
    return map;
}
} // namespace

TabGroupWindow::TabGroupWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_tabBar(new QTabBar)
    , m_tabStrip(new QWidget)
    , m_newTabButton(new QToolButton)
    , m_newTabAction(new QAction(QStringLiteral("新規タブ"), this))
    , m_stack(new QStackedWidget)
{
    // Before anything about the bar reaches assistive technology, which keeps the first
    // interface it is given.
    TabBarAccessible::install(m_tabBar);
    m_tabBar->setAccessibleName(QStringLiteral("タブ"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setMovable(true);
    m_tabBar->setExpanding(true);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    m_tabBar->installEventFilter(this);

    // The "+" sends the same action as the File menu's new tab, to the selected page's owner.
    ActionRouter::setActionName(m_newTabAction, QStringLiteral("newWindowForTab:"));
    connect(m_newTabAction, &QAction::triggered, this, [this] {
        if (QWidget *page = selectedPage())
            ActionRouter::send(m_newTabAction, page);
    });
    m_newTabButton->setObjectName(QStringLiteral("newTabButton"));
    m_newTabButton->setText(QStringLiteral("+"));
    m_newTabButton->setToolTip(m_newTabAction->text());
    m_newTabButton->setAccessibleName(m_newTabAction->text());
    m_newTabButton->setAutoRaise(true);
    m_newTabButton->setFocusPolicy(Qt::NoFocus);
    connect(m_newTabButton, &QToolButton::clicked, m_newTabAction, &QAction::trigger);

    auto *strip = new QHBoxLayout(m_tabStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(m_tabBar, 1);
    strip->addWidget(m_newTabButton);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabStrip);
    layout->addWidget(m_stack, 1);
    setCentralWidget(central);

    if (menuBarFactory())
        setMenuBar(menuBarFactory()(this));

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0 || index >= m_pages.size())
            return;
        m_stack->setCurrentWidget(m_pages.at(index));
        updateChrome();
        Q_EMIT selectedPageChanged(m_pages.at(index));
    });
    connect(m_tabBar, &QTabBar::tabMoved, this, [this](int from, int to) { m_pages.move(from, to); });
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (index >= 0 && index < m_pages.size())
            Q_EMIT pageCloseRequested(m_pages.at(index));
    });
    groups().prepend(this);
    updateChrome();
}

TabGroupWindow::~TabGroupWindow()
{
    groups().removeAll(this);
    delete m_dragImage;
}

void TabGroupWindow::setMenuBarFactory(std::function<QMenuBar *(QWidget *)> factory)
{
    menuBarFactory() = std::move(factory);
}

QList<TabGroupWindow *> TabGroupWindow::groupsFrontToBack()
{
    return groups();
}

TabGroupWindow *TabGroupWindow::groupOf(const QWidget *page)
{
    for (TabGroupWindow *group : groups()) {
        for (const QPointer<QWidget> &candidate : group->m_pages) {
            if (candidate == page)
                return group;
        }
    }
    return nullptr;
}

void TabGroupWindow::addPage(QWidget *page, const QString &title, QWidget *after)
{
    if (TabGroupWindow *former = groupOf(page))
        former->removePage(page);
    int index = int(m_pages.size());
    for (int i = 0; i < m_pages.size(); ++i) {
        if (after && m_pages.at(i) == after)
            index = i + 1;
    }
    insertPage(index, page, title);
}

void TabGroupWindow::insertPage(int index, QWidget *page, const QString &title)
{
    if (TabGroupWindow *former = groupOf(page))
        former->removePage(page);
    index = std::clamp(index, 0, int(m_pages.size()));
    m_pages.insert(index, page);
    m_stack->addWidget(page);
    m_tabBar->insertTab(index, ShownText::menuText(title));
    m_tabBar->setTabData(index, title);
    installAccessory(index);
    m_tabBar->setCurrentIndex(index);
    m_stack->setCurrentWidget(page);
    updateChrome();
    // A tab that needs more room than the window has grows it (its panes keep their minimum):
    // the window stays whole on its screen meanwhile. One that fits leaves the window where the
    // user put it, also partly off the screen.
    const QSize needed = page->minimumSizeHint().expandedTo(page->minimumSize());
    if (isVisible() && (needed.width() > m_stack->width() || needed.height() > m_stack->height()))
        WindowPlacement::keepOnScreen(this);
}

void TabGroupWindow::removePage(QWidget *page)
{
    takeOut(page, false);
}

void TabGroupWindow::discardPage(QWidget *page)
{
    takeOut(page, true);
}

void TabGroupWindow::takeOut(QWidget *page, bool discard)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i) != page)
            continue;
        // Before the tab goes: the tab bar deletes the buttons of a removed tab. A discarded
        // page's accessory goes with its tab (taking it off lays the whole bar out again).
        if (!discard)
            detachAccessory(i);
        m_pages.removeAt(i);
        m_stack->removeWidget(page);
        if (discard) {
            // The keyboard focus goes with the page, as it goes with a page that leaves its
            // window: an edit in it ends as a click elsewhere ends it.
            if (QWidget *focus = page->focusWidget())
                focus->clearFocus();
            page->deleteLater();
        } else {
            page->setParent(nullptr);
        }
        m_tabBar->removeTab(i);
        break;
    }
    updateChrome();
    if (m_pages.isEmpty())
        close();
}

QList<QWidget *> TabGroupWindow::pages() const
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &page : m_pages)
        result.append(page);
    return result;
}

QWidget *TabGroupWindow::selectedPage() const
{
    const int index = m_tabBar->currentIndex();
    return index >= 0 && index < m_pages.size() ? m_pages.at(index).data() : nullptr;
}

void TabGroupWindow::selectPage(QWidget *page)
{
    const qsizetype index = pages().indexOf(page);
    if (index >= 0)
        m_tabBar->setCurrentIndex(int(index));
}

void TabGroupWindow::setPageTitle(QWidget *page, const QString &title)
{
    const qsizetype index = pages().indexOf(page);
    if (index < 0)
        return;
    m_tabBar->setTabText(int(index), ShownText::menuText(title));
    m_tabBar->setTabData(int(index), title);
    m_tabBar->setTabToolTip(int(index), ShownText::toolTip(title));
    updateChrome();
}

QString TabGroupWindow::pageTitle(const QWidget *page) const
{
    const qsizetype index = pages().indexOf(const_cast<QWidget *>(page));
    // The title as given: the tab's text is its form for the bar.
    return index < 0 ? QString() : m_tabBar->tabData(int(index)).toString();
}

void TabGroupWindow::setTabAccessory(QWidget *page, QWidget *accessory)
{
    if (!page)
        return;
    TabGroupWindow *group = groupOf(page);
    const int index = group ? int(group->pages().indexOf(page)) : -1;
    if (group)
        group->detachAccessory(index);
    const QPointer<QWidget> former = accessories().value(page);
    if (!accessories().contains(page))
        connect(page, &QObject::destroyed, page, [page] { accessories().remove(page); });
    accessories().insert(page, accessory);
    // The page owns what it no longer shows.
    if (former && former != accessory)
        delete former;
    if (accessory) {
        accessory->setParent(page);
        accessory->hide();
    }
    if (group)
        group->installAccessory(index);
}

QWidget *TabGroupWindow::tabAccessory(const QWidget *page)
{
    return accessories().value(page);
}

QWidget *TabGroupWindow::tabButton(const QWidget *page) const
{
    const qsizetype index = pages().indexOf(const_cast<QWidget *>(page));
    if (index < 0)
        return nullptr;
    if (QWidget *right = m_tabBar->tabButton(int(index), QTabBar::RightSide))
        return right;
    return m_tabBar->tabButton(int(index), QTabBar::LeftSide);
}

void TabGroupWindow::installAccessory(int index)
{
    QWidget *accessory = tabAccessory(m_pages.at(index));
    if (!accessory)
        return;
    // The accessory closes its tab itself; the tab bar's stock close button would be a second one.
    const auto closeSide = QTabBar::ButtonPosition(
        m_tabBar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, m_tabBar));
    QWidget *stock = m_tabBar->tabButton(index, closeSide);
    if (stock && stock != accessory) {
        m_tabBar->setTabButton(index, closeSide, nullptr);
        stock->deleteLater();
    }
    m_tabBar->setTabButton(index, QTabBar::RightSide, accessory);
}

void TabGroupWindow::detachAccessory(int index)
{
    QWidget *page = m_pages.at(index);
    QWidget *accessory = tabAccessory(page);
    if (!accessory || m_tabBar->tabButton(index, QTabBar::RightSide) != accessory)
        return;
    m_tabBar->setTabButton(index, QTabBar::RightSide, nullptr);
    accessory->setParent(page);
    accessory->hide();
}

void TabGroupWindow::bringToFront()
{
    // show() alone leaves a minimised window where it is, and showNormal() would undo maximising.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TabGroupWindow::mergeAllWindows()
{
    const QList<TabGroupWindow *> others = groups();
    for (TabGroupWindow *other : others) {
        if (other == this)
            continue;
        for (QWidget *page : other->pages()) {
            const QString title = other->pageTitle(page);
            addPage(page, title);
        }
    }
}

TabGroupWindow *TabGroupWindow::moveTabToNewWindow(QWidget *page,
                                                   const std::optional<QPoint> &topLeft)
{
    if (!pages().contains(page))
        return nullptr;
    const QString title = pageTitle(page);
    auto *group = new TabGroupWindow;
    group->resize(size());
    group->addPage(page, title);
    if (topLeft)
        WindowPlacement::placeNewWindowAt(group, *topLeft);
    else
        WindowPlacement::placeNewWindow(group, this);
    group->show();
    return group;
}

QAbstractButton *TabGroupWindow::newTabButton() const
{
    return m_newTabButton;
}

QRect TabGroupWindow::tabDropArea() const
{
    // The window's top from its title bar down to the bottom of its tab bar, or of the place the
    // bar takes when it shows (one tab: the bar is hidden).
    const QRect frame = frameGeometry();
    const QWidget *content = centralWidget();
    const int barBottom = m_tabStrip->isVisible()
                            ? m_tabBar->mapToGlobal(QPoint(0, m_tabBar->height())).y()
                            : content->mapToGlobal(QPoint(0, m_tabBar->sizeHint().height())).y();
    return QRect(QPoint(frame.left(), frame.top()), QPoint(frame.right(), barBottom - 1));
}

bool TabGroupWindow::isOutsideTabBar(const QPoint &globalPos) const
{
    // A little slack around it, so that a tab moved along the bar with an unsteady hand stays.
    const int slack = m_tabBar->sizeHint().height();
    return !tabDropArea().adjusted(-slack, -slack, slack, slack).contains(globalPos);
}

TabGroupWindow *TabGroupWindow::dropTab(QWidget *page, const QPoint &globalPos)
{
    if (!pages().contains(page))
        return nullptr;
    // Only the frontmost window under the pointer can take the tab.
    TabGroupWindow *target = nullptr;
    const QList<TabGroupWindow *> front = groups();
    for (TabGroupWindow *group : front) {
        if (!group->isVisible() || group->isMinimized()
            || !group->frameGeometry().contains(globalPos))
            continue;
        if (group != this && group->tabDropArea().contains(globalPos))
            target = group;
        break;
    }
    if (TabGroupWindow *group = target) {
        // Before the tab under the pointer, or after it past its middle.
        int index = int(group->m_pages.size());
        if (group->m_tabStrip->isVisible()) {
            // Over the title bar, at the height of the tab it is over.
            QPoint local = group->m_tabBar->mapFromGlobal(globalPos);
            local.setY(group->m_tabBar->height() / 2);
            const int at = group->m_tabBar->tabAt(local);
            if (at >= 0)
                index = local.x() < group->m_tabBar->tabRect(at).center().x() ? at : at + 1;
        }
        const QString title = pageTitle(page);
        group->insertPage(index, page, title);
        group->raise();
        group->activateWindow();
        return group;
    }
    // A lone tab is its window already.
    if (!isOutsideTabBar(globalPos) || m_pages.size() < 2)
        return this;
    // The new window comes up with its tab bar's place under the pointer, as far as the screen
    // lets it.
    const QPoint grip = tabDropArea().topLeft() - frameGeometry().topLeft()
                      + QPoint(m_tabBar->sizeHint().height(), m_tabBar->sizeHint().height() / 2);
    TabGroupWindow *group = moveTabToNewWindow(page, globalPos - grip);
    group->raise();
    group->activateWindow();
    return group;
}

bool TabGroupWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tabBar)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const int index = m_tabBar->tabAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index >= 0 && index < m_pages.size())
            m_draggedPage = m_pages.at(index);
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_draggedPage || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPoint global = mouse->globalPosition().toPoint();
        if (isOutsideTabBar(global))
            showDragImage(global);
        else
            delete m_dragImage;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_draggedPage)
            break;
        const QPointer<QWidget> page = m_draggedPage;
        const QPoint global = mouse->globalPosition().toPoint();
        endTabDrag();
        // The bar finishes its own drag with this release first; the tab leaves it afterwards.
        QTimer::singleShot(0, this, [this, page, global] {
            if (page && pages().contains(page))
                dropTab(page, global);
        });
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TabGroupWindow::showDragImage(const QPoint &globalPos)
{
    if (!m_dragImage) {
        auto *image = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        image->setAttribute(Qt::WA_ShowWithoutActivating);
        image->setFrameShape(QFrame::Box);
        const QPixmap picture = m_draggedPage->grab();
        image->setPixmap(picture.scaledToWidth(std::min(240, std::max(1, picture.width())),
                                               Qt::SmoothTransformation));
        image->adjustSize();
        m_dragImage = image;
    }
    m_dragImage->move(globalPos + QPoint(12, 12));
    m_dragImage->show();
}

void TabGroupWindow::endTabDrag()
{
    m_draggedPage = nullptr;
    delete m_dragImage;
}

QString TabGroupWindow::frameText() const
{
    const QRect frame = geometry();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 0;
    const int y = screenHeight - frame.y() - frame.height();
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(frame.x())
        .arg(y)
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> TabGroupWindow::frameFromText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?[\d.]+)\s*,\s*(-?[\d.]+)\s*\}\s*,\s*\{\s*([\d.]+)\s*,\s*([\d.]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Whatever is stored stays a rectangle that can be computed with: no screen is a million
    // points away or across.
    constexpr double reach = 1'000'000;
    bool ok[4] = {};
    double numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        numbers[i] = match.captured(i + 1).toDouble(&ok[i]);
        if (!ok[i] || !std::isfinite(numbers[i]))
            return std::nullopt;
        numbers[i] = std::clamp(numbers[i], -reach, reach);
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 0;
    const int width = qRound(std::max(0.0, numbers[2]));
    const int height = qRound(std::max(0.0, numbers[3]));
    const int x = qRound(numbers[0]);
    const int y = screenHeight - qRound(numbers[1]) - height;
    return QRect(x, y, width, height);
}

bool TabGroupWindow::setFrameText(const QString &text)
{
    const std::optional<QRect> frame = frameFromText(text);
    if (!frame)
        return false;
    // A frame from another run may stand on a screen that is gone, or be larger than the screen
    // now (another monitor, another scale factor): the window comes whole onto a screen, and
    // stays there while the window manager decorates it.
    WindowPlacement::placeRestoredWindow(this, *frame);
    return true;
}

bool TabGroupWindow::respondsToAction(const QString &action) const
{
    static const QStringList own{"performClose:",       "performMiniaturize:", "performZoom:",
                                 "toggleFullScreen:",   "selectPreviousTab:",  "selectNextTab:",
                                 "moveTabToNewWindow:", "mergeAllWindows:"};
    return own.contains(action);
}

bool TabGroupWindow::validateAction(const QString &action, QAction *item)
{
    if (action == QLatin1String("toggleFullScreen:") && item)
        item->setText(item->text()); // the title stays; the state shows as the window's own
    if (action == QLatin1String("selectPreviousTab:") || action == QLatin1String("selectNextTab:")
        || action == QLatin1String("moveTabToNewWindow:"))
        return m_pages.size() >= 2;
    if (action == QLatin1String("mergeAllWindows:")) {
        const QList<TabGroupWindow *> all = groups();
        return std::any_of(all.cbegin(), all.cend(), [this](const TabGroupWindow *group) {
            return group != this && group->isVisible() && !group->m_pages.isEmpty();
        });
    }
    return true;
}

void TabGroupWindow::selectNeighbourTab(int step)
{
    const int count = int(m_pages.size());
    if (count < 2)
        return;
    // Round the ends: after the last tab comes the first.
    const int index = ((m_tabBar->currentIndex() + step) % count + count) % count;
    m_tabBar->setCurrentIndex(index);
}

void TabGroupWindow::performAction(const QString &action, QAction *)
{
    if (action == QLatin1String("performClose:")) {
        if (QWidget *page = selectedPage())
            Q_EMIT pageCloseRequested(page);
        else
            close();
    } else if (action == QLatin1String("performMiniaturize:")) {
        showMinimized();
    } else if (action == QLatin1String("performZoom:")) {
        isMaximized() ? showNormal() : showMaximized();
    } else if (action == QLatin1String("toggleFullScreen:")) {
        isFullScreen() ? showNormal() : showFullScreen();
    } else if (action == QLatin1String("selectPreviousTab:")) {
        selectNeighbourTab(-1);
    } else if (action == QLatin1String("selectNextTab:")) {
        selectNeighbourTab(1);
    } else if (action == QLatin1String("moveTabToNewWindow:")) {
        if (m_pages.size() < 2)
            return;
        if (TabGroupWindow *group = moveTabToNewWindow(selectedPage())) {
            group->raise();
            group->activateWindow();
        }
    } else if (action == QLatin1String("mergeAllWindows:")) {
        // The tab shown stays the one shown, with the others' tabs after this window's own.
        QWidget *shown = selectedPage();
        mergeAllWindows();
        if (shown)
            selectPage(shown);
    }
}

ActionResponder *TabGroupWindow::supplementalTarget(const QString &action)
{
    // With the focus outside the selected page (on the tab bar, or nowhere), the page's owner
    // still answers for the window.
    QWidget *page = selectedPage();
    ActionResponder *owner = page ? ActionRouter::responderFor(page) : nullptr;
    if (!owner)
        return nullptr;
    if (owner->respondsToAction(action))
        return owner;
    return owner->supplementalTarget(action);
}

void TabGroupWindow::closeEvent(QCloseEvent *event)
{
    // Closing the group closes every tab; each owner takes its page out, or discards it where it
    // stands (discardPage()). They go from the last to the first and the selected one last, so
    // that each costs its own page only: the selected page taken out first would make the next
    // one selected and shown (laid out, polished, its views filled) only for that one to go too,
    // and so on through every tab kept.
    QList<QWidget *> remaining = pages();
    std::reverse(remaining.begin(), remaining.end());
    if (QWidget *selected = selectedPage(); remaining.removeOne(selected))
        remaining.append(selected);
    // Qt 6.4's tab bar lays every tab out again, shaping and eliding its text, at each tab
    // button taken off (and, while it shows, at each tab removed): the strip is hidden and the
    // tabs going lose their texts first, so that those layouts cost next to nothing.
    m_closingAll = true;
    updateChrome();
    for (int index = 0; index < m_tabBar->count(); ++index)
        m_tabBar->setTabText(index, QString());
    for (QWidget *page : std::as_const(remaining))
        Q_EMIT pageCloseRequested(page);
    m_closingAll = false;
    for (int index = 0; index < m_tabBar->count(); ++index)
        m_tabBar->setTabText(index, ShownText::menuText(m_tabBar->tabData(index).toString()));
    updateChrome();
    if (!m_pages.isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TabGroupWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        groups().removeAll(this);
        groups().prepend(this);
    }
}

void TabGroupWindow::updateChrome()
{
    m_tabStrip->setVisible(m_pages.size() >= 2 && !m_closingAll);
    QWidget *page = selectedPage();
    setWindowTitle(page ? ShownText::windowTitle(pageTitle(page)) : QString());
}
