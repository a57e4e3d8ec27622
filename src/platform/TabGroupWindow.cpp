#include "TabGroupWindow.h"

#include "ActionRouter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QRegularExpression>
#include <QHash>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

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
    , m_stack(new QStackedWidget)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabBar->setTabsClosable(true);
    m_tabBar->setMovable(true);
    m_tabBar->setExpanding(true);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setFocusPolicy(Qt::NoFocus);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabBar);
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
    m_pages.insert(index, page);
    m_stack->addWidget(page);
    m_tabBar->insertTab(index, title);
    installAccessory(index);
    m_tabBar->setCurrentIndex(index);
    m_stack->setCurrentWidget(page);
    updateChrome();
}

void TabGroupWindow::removePage(QWidget *page)
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i) != page)
            continue;
        // Before the tab goes: the tab bar deletes the buttons of a removed tab.
        detachAccessory(i);
        m_pages.removeAt(i);
        m_stack->removeWidget(page);
        page->setParent(nullptr);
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
    m_tabBar->setTabText(int(index), title);
    m_tabBar->setTabToolTip(int(index), title);
    updateChrome();
}

QString TabGroupWindow::pageTitle(const QWidget *page) const
{
    const qsizetype index = pages().indexOf(const_cast<QWidget *>(page));
    return index < 0 ? QString() : m_tabBar->tabText(int(index));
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

TabGroupWindow *TabGroupWindow::moveTabToNewWindow(QWidget *page)
{
    if (!pages().contains(page))
        return nullptr;
    const QString title = pageTitle(page);
    auto *group = new TabGroupWindow;
    group->resize(size());
    group->move(pos() + QPoint(22, 22));
    group->addPage(page, title);
    group->show();
    return group;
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

bool TabGroupWindow::setFrameText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?[\d.]+)\s*,\s*(-?[\d.]+)\s*\}\s*,\s*\{\s*([\d.]+)\s*,\s*([\d.]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 0;
    const int width = qRound(match.captured(3).toDouble());
    const int height = qRound(match.captured(4).toDouble());
    const int x = qRound(match.captured(1).toDouble());
    const int y = screenHeight - qRound(match.captured(2).toDouble()) - height;
    setGeometry(x, y, width, height);
    return true;
}

bool TabGroupWindow::respondsToAction(const QString &action) const
{
    static const QStringList own{"performClose:", "performMiniaturize:", "performZoom:",
                                 "toggleFullScreen:"};
    return own.contains(action);
}

bool TabGroupWindow::validateAction(const QString &action, QAction *item)
{
    if (action == QLatin1String("toggleFullScreen:"))
        item->setText(item->text()); // the title stays; the state shows as the window's own
    return true;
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
    // Closing the group closes every tab; each owner takes its page out.
    const QList<QWidget *> remaining = pages();
    for (QWidget *page : remaining)
        Q_EMIT pageCloseRequested(page);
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
    m_tabBar->setVisible(m_pages.size() >= 2);
    QWidget *page = selectedPage();
    setWindowTitle(page ? pageTitle(page) : QString());
}
