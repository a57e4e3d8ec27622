#include "KeyboardFocus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace
{

// Kept by each menu bar: the widget of its window that last had the focus, other than the bar,
// and the panel its menus are lent to.
class MenuBarFocus final : public QObject
{
public:
    explicit MenuBarFocus(QMenuBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
        if (QWidget *focus = bar->window()->focusWidget(); focus != bar)
            m_before = focus;
        // Qt moves the focus onto the bar for a moment, without a signal, as the next menu of the
        // bar opens; the widget recorded before stays the one the user is in.
        connect(qApp, &QApplication::focusChanged, this, &MenuBarFocus::focusChanged);
        for (QMenu *menu : menus())
            menu->installEventFilter(this);
    }

    QWidget *before() const { return m_before; }
    QWidget *panel() const { return m_panel && m_panel->isVisible() ? m_panel : nullptr; }

    void lend(QWidget *panel, std::function<void(bool)> done)
    {
        endLending(false);
        m_panel = panel;
        m_done = std::move(done);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *asMenu = qobject_cast<QMenu *>(watched);
        const bool menu = asMenu && menus().contains(asMenu);
        if (menu && event->type() == QEvent::Hide) {
            checkLendingLater();
        } else if (menu && event->type() == QEvent::KeyPress) {
            // Escape closes the bar's menu as a click outside it does, with the focus back where
            // it was; Qt would leave it on the bar, which then takes the keys typed next for its
            // own.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                asMenu->hide();
                return true;
            }
        } else if (m_done && watched->isWidgetType()
                   && (event->type() == QEvent::MouseButtonPress
                       || event->type() == QEvent::KeyPress)) {
            // A press or a key in the window itself, rather than in its menus, is the user going
            // on there.
            const auto *target = static_cast<QWidget *>(watched);
            if (target->window() == m_bar->window() && target != m_bar
                && !m_bar->isAncestorOf(target))
                endLending(false);
        }
        return false;
    }

private:
    QList<QMenu *> menus() const
    {
        QList<QMenu *> list;
        const QList<QAction *> titles = m_bar->actions();
        for (QAction *title : titles) {
            if (QMenu *menu = title->menu())
                list.append(menu);
        }
        return list;
    }

    void focusChanged(QWidget *old, QWidget *now)
    {
        if (!now || now == m_bar || m_bar->isAncestorOf(now) || now->window() != m_bar->window())
            return;
        const QPointer<QWidget> was = std::exchange(m_before, now);
        // The bar had taken the focus from `was`, which kept its edit meanwhile; the focus going
        // on elsewhere is the user moving on from it.
        if (old == m_bar && was && was != now) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(was, &out);
        }
    }

    // The menus are done with once none of them is open after one has closed: when the user
    // moves across, the next one opens before this runs. A command chosen has run by then.
    void checkLendingLater()
    {
        if (!m_done)
            return;
        QTimer::singleShot(0, this, [this] {
            const QList<QMenu *> open = menus();
            if (std::none_of(open.begin(), open.end(),
                             [](const QMenu *menu) { return menu->isVisible(); }))
                endLending(true);
        });
    }

    void endLending(bool used)
    {
        if (!m_done)
            return;
        qApp->removeEventFilter(this);
        m_panel.clear();
        std::exchange(m_done, {})(used);
    }

    QMenuBar *m_bar; // the parent
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_panel;
    std::function<void(bool used)> m_done;
};

QMenuBar *menuBarOf(const QWidget *window)
{
    return window->window()->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
}

// F10 opens the first menu of the window's bar, and Shift+F10 the menu of what has the keyboard
// (the selected item in a list), as on every Linux desktop. Only a press that no shortcut took
// comes this far, so a command the user gave either key keeps it.
class MenuBarKey final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() != Qt::Key_F10 || (modifiers != Qt::NoModifier && modifiers != Qt::SHIFT)
            || key->isAutoRepeat())
            return false;
        const auto *widget = static_cast<QWidget *>(watched);
        if (widget->window()->windowType() == Qt::Popup)
            return false;
        if (modifiers == Qt::SHIFT)
            return openContextMenu(widget, key->modifiers());
        QMenuBar *bar = menuBarOf(widget);
        if (!bar || !bar->isVisible() || !bar->isEnabled())
            return false;
        const QList<QAction *> titles = bar->actions();
        const auto first = std::find_if(titles.begin(), titles.end(), [](const QAction *title) {
            return title->menu() && title->isVisible() && title->isEnabled();
        });
        if (first == titles.end())
            return false;
        bar->setActiveAction(*first);
        return true;
    }

private:
    // The request the platform makes for the Menu key, made to the same window: Qt hands it to
    // the focus widget at its current item, so both keys take one path.
    static bool openContextMenu(const QWidget *widget, Qt::KeyboardModifiers modifiers)
    {
        QWindow *window = widget->window()->windowHandle();
        if (!window)
            return false;
        const QPoint global = QCursor::pos();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, window->mapFromGlobal(global),
                                  global, modifiers);
        QCoreApplication::sendEvent(window, &request);
        return true;
    }
};

MenuBarFocus *followerOf(const QMenuBar *bar)
{
    const QObjectList children = bar->children();
    for (QObject *child : children) {
        if (auto *follower = dynamic_cast<MenuBarFocus *>(child))
            return follower;
    }
    return nullptr;
}

// Whether a child widget has no room on screen: no size, or put wholly outside its parent, where a
// splitter puts a side it collapses (keeping its minimum size, and visible).
bool isCollapsed(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    return widget->width() <= 0 || widget->height() <= 0
        || (parent && !widget->isWindow() && !parent->rect().intersects(widget->geometry()));
}

// Watches, for every page with a home, the view that holds its window's keyboard. When that view,
// or a widget above it, is hidden or collapsed, or when Qt takes the focus out of it on its own
// (to the next widget in the tab order, as it does from a widget hidden or disabled), the window
// is looked at again once the events of the moment are done. By then whoever hid the view has
// had its say: a focus it gave on purpose to a widget on screen stays; one left off screen, or
// moved on by Qt, goes to the home the page named when the view went (a move of Qt's may have
// made another pane the active one on its way).
class KeyboardHomes final : public QObject
{
public:
    using QObject::QObject;

    static KeyboardHomes *shared()
    {
        static QPointer<KeyboardHomes> homes;
        if (!homes && qApp) {
            homes = new KeyboardHomes(qApp);
            qApp->installEventFilter(homes);
        }
        return homes;
    }

    void set(QWidget *page, std::function<QWidget *()> home)
    {
        if (!home) {
            m_homes.remove(page);
            return;
        }
        if (!m_homes.contains(page))
            connect(page, &QObject::destroyed, this, [this, page] { m_homes.remove(page); });
        m_homes.insert(page, std::move(home));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Hide && type != QEvent::Resize && type != QEvent::Move
            && type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        if (m_homes.isEmpty())
            return false;
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            // The web engine's Qt Quick items hear focus events too, and are not asked anything
            // (their classes carry no type information for the sanitizers' checks, and hold no
            // keyboard of a page): the widget is known by the application's own focus widget,
            // which has the focus as it comes in and, as it goes, has it still (the window
            // deactivated) or has just had it.
            QWidget *focus = QApplication::focusWidget();
            QWidget *widget = static_cast<QObject *>(focus) == watched ? focus : nullptr;
            if (!widget && type == QEvent::FocusOut && m_focus
                && static_cast<QObject *>(m_focus.data()) == watched)
                widget = m_focus;
            if (type == QEvent::FocusIn && widget)
                m_focus = widget;
            if (!widget)
                return false;
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            const bool moved = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            if (type == QEvent::FocusOut && moved)
                watch(widget->window(), widget);
            else if (Pending *pending = type == QEvent::FocusIn ? pendingFor(widget->window())
                                                                : nullptr)
                pending->chosen = moved ? nullptr : widget;
            return false;
        }
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if ((type == QEvent::Resize || type == QEvent::Move) && !isCollapsed(widget))
            return false;
        // A window minimised, or hidden as a whole, takes its keyboard along.
        if (widget->isWindow() || event->spontaneous())
            return false;
        // A popup that holds the keys over the view (the tag editor over its list) goes with it.
        if (QWidget *popup = QApplication::activePopupWidget(); popup && isAnchoredIn(popup, widget)
            && !m_popups.contains(popup)) {
            m_popups.append(popup);
            handOnLater();
        }
        QWidget *window = widget->window();
        QWidget *holder = window->focusWidget();
        if (qobject_cast<QMenuBar *>(holder))
            holder = KeyboardFocus::focusWidget(window);
        if (holder && (holder == widget || widget->isAncestorOf(holder)))
            watch(window, holder);
        return false;
    }

private:
    struct Pending
    {
        QPointer<QWidget> window;
        QPointer<QWidget> holder; // the widget that held the keyboard
        QPointer<QWidget> home;   // the page's home then
        QPointer<QWidget> chosen; // a widget given the focus on purpose since
    };

    static bool isAnchoredIn(const QWidget *popup, const QWidget *view)
    {
        for (const QWidget *above = popup->parentWidget(); above; above = above->parentWidget()) {
            if (above == view)
                return true;
        }
        return false;
    }

    void watch(QWidget *window, QWidget *holder)
    {
        if (pendingFor(window))
            return;
        m_pending.append({window, holder, homeIn(window), nullptr});
        handOnLater();
    }

    void handOnLater()
    {
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(0, this, &KeyboardHomes::handOn);
        }
    }

    Pending *pendingFor(const QWidget *window)
    {
        for (Pending &pending : m_pending) {
            if (pending.window == window)
                return &pending;
        }
        return nullptr;
    }

    QWidget *homeIn(const QWidget *window) const
    {
        for (auto it = m_homes.cbegin(); it != m_homes.cend(); ++it) {
            if (it.key()->window() == window && it.key()->isVisible())
                return it.value()();
        }
        return nullptr;
    }

    void handOn()
    {
        m_scheduled = false;
        const QList<QPointer<QWidget>> popups = std::exchange(m_popups, {});
        for (const QPointer<QWidget> &popup : popups) {
            if (popup && popup->isVisible())
                popup->close();
        }
        const QList<Pending> pending = std::exchange(m_pending, {});
        for (const Pending &each : pending) {
            if (!each.window || !each.window->isVisible())
                continue;
            // Still on screen, the view was left by the user's own Tab.
            if (KeyboardFocus::canTake(each.holder))
                continue;
            QWidget *now = KeyboardFocus::focusWidget(each.window);
            if (now && now == each.chosen && KeyboardFocus::canTake(now))
                continue;
            if (!KeyboardFocus::give(each.home))
                KeyboardFocus::give(homeIn(each.window));
        }
    }

    QHash<const QWidget *, std::function<QWidget *()>> m_homes;
    QList<Pending> m_pending;
    QList<QPointer<QWidget>> m_popups;
    QPointer<QWidget> m_focus; // the widget that had the focus last
    bool m_scheduled = false;
};

} // namespace

void KeyboardFocus::setHome(QWidget *page, std::function<QWidget *()> home)
{
    if (KeyboardHomes *homes = page ? KeyboardHomes::shared() : nullptr)
        homes->set(page, std::move(home));
}

bool KeyboardFocus::canTake(const QWidget *widget)
{
    return widget && widget->isEnabled() && isOnScreen(widget);
}

bool KeyboardFocus::isOnScreen(const QWidget *widget)
{
    // isVisible() holds only while every widget above is shown too: a page behind its tab bar's
    // selected one, or a pane hidden from a narrow window, is not visible. A splitter collapses a
    // side (the sidebar hidden) and leaves it visible.
    if (!widget || !widget->isVisible())
        return false;
    for (const QWidget *above = widget; above && !above->isWindow(); above = above->parentWidget()) {
        if (isCollapsed(above))
            return false;
    }
    return true;
}

bool KeyboardFocus::give(QWidget *widget, const std::function<bool()> &wanted)
{
    if (!canTake(widget) || (wanted && !wanted()))
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void KeyboardFocus::giveLater(QWidget *widget, std::function<bool()> wanted)
{
    if (!widget)
        return;
    QTimer::singleShot(0, widget, [target = QPointer<QWidget>(widget), wanted = std::move(wanted)] {
        give(target, wanted);
    });
}

bool KeyboardFocus::hasMovedOn(const QWidget *widget, const QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return false;
    case Qt::ActiveWindowFocusReason:
        // Another window or application taking the activation leaves the field as it is; its
        // own window closing does not.
        return !widget->window()->isVisible();
    default:
        return !qobject_cast<QMenuBar *>(QApplication::focusWidget());
    }
}

QWidget *KeyboardFocus::focusWidget(const QWidget *window)
{
    if (!window)
        return nullptr;
    if (const QMenuBar *own = menuBarOf(window)) {
        if (const MenuBarFocus *followed = followerOf(own); followed && followed->panel())
            return followed->panel()->focusWidget();
    }
    QWidget *focus = window->window()->focusWidget();
    auto *bar = qobject_cast<QMenuBar *>(focus);
    if (!bar)
        return focus;
    const MenuBarFocus *followed = followerOf(bar);
    QWidget *before = followed ? followed->before() : nullptr;
    if (!before || before->window() != bar->window() || !before->isVisible())
        return nullptr;
    return before;
}

void KeyboardFocus::followMenuBar(QMenuBar *bar)
{
    if (bar && !followerOf(bar))
        new MenuBarFocus(bar);
    static MenuBarKey *f10 = nullptr;
    if (!f10 && qApp) {
        f10 = new MenuBarKey(qApp);
        qApp->installEventFilter(f10);
    }
}

bool KeyboardFocus::passPressToMenuBar(const QWidget *popup, const QMouseEvent *press)
{
    const QWidget *owner = popup->parentWidget();
    QMenuBar *bar = owner ? menuBarOf(owner) : nullptr;
    if (!bar || !bar->isVisible())
        return false;
    const QPointF local = bar->mapFromGlobal(press->globalPosition());
    if (!bar->rect().contains(local.toPoint()))
        return false;
    QMouseEvent forwarded(press->type(), local, local, press->globalPosition(), press->button(),
                          press->buttons(), press->modifiers(), press->pointingDevice());
    QCoreApplication::sendEvent(bar, &forwarded);
    return true;
}

bool KeyboardFocus::isPointerOnMenuBar(const QWidget *window)
{
    const QMenuBar *bar = window ? menuBarOf(window) : nullptr;
    return bar && bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(QCursor::pos()));
}

void KeyboardFocus::lendMenus(QWidget *window, QWidget *panel, std::function<void(bool)> done)
{
    const QMenuBar *bar = window ? menuBarOf(window) : nullptr;
    MenuBarFocus *followed = bar ? followerOf(bar) : nullptr;
    if (!followed) {
        if (done)
            done(false);
        return;
    }
    followed->lend(panel, done ? std::move(done) : [](bool) {});
}
