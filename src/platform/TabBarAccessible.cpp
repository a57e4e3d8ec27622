/*
 * Gives a marked tab bar its own accessibility tree: the bar as a page tab list, its tabs, and the
 * widgets beside the tab titles as children of their tab. install() marks the bar and registers
 * the factory with Qt, which then builds the bar's interface on the first query. It has to come
 * before that query, because Qt keeps the interface it first gets for an object. The bar's
 * interface makes tab items on demand and keeps their ids by index, while tabOf() goes the other
 * way, from a widget beside a title to its tab. Tab items store no titles or states but read them
 * from the bar at each call.
 */
#include "TabBarAccessible.h"

#include "ShownText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

namespace
{

// Set on a bar by install(); factory() and tabOf() leave bars without it alone.
const char *const installedProperty = "tovrelAccessibleTabs";

QList<QWidget *> tabButtons(const QTabBar *bar, int index)
{
    QList<QWidget *> buttons;
    for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        QWidget *button = bar->tabButton(index, side);
        // Visibility is asked relative to the bar, so a button still counts while the bar itself
        // is hidden. A button hidden on its own drops out, and the one after it moves up an index.
        if (button && button->isVisibleTo(bar))
            buttons.append(button);
    }
    return buttons;
}

// The bar's own scroll buttons (shown when the tabs do not fit), in their order.
QList<QToolButton *> scrollButtons(const QTabBar *bar)
{
    return bar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
}

// A title as read: a single "&" marks a mnemonic, "&&" is an ampersand.
QString readable(const QString &title)
{
    QString text;
    text.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        // Skips the "&" and takes the next character as it is: "&File" gives "File" and "A && B"
        // gives "A & B". An "&" at the very end has nothing to mark and is kept.
        if (title.at(i) == u'&' && i + 1 < title.size())
            ++i;
        text.append(title.at(i));
    }
    return text;
}

class TabItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabItem(QTabBar *bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    // The item can outlast its tab or the whole bar, so the other methods check this before they
    // ask the bar about the index.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_bar ? m_bar->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *button = child(i);
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }

    QAccessibleInterface *parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar) : nullptr;
    }

    QAccessibleInterface *child(int index) const override
    {
        // Built afresh at each call from the same list as childCount() and indexOfChild(), so the
        // indexes of the three agree as long as no button is shown, hidden or replaced in between.
        const QList<QWidget *> buttons = isValid() ? tabButtons(m_bar, m_index) : QList<QWidget *>();
        return index >= 0 && index < buttons.size()
            ? QAccessible::queryAccessibleInterface(buttons.at(index))
            : nullptr;
    }

    int childCount() const override
    {
        return isValid() ? int(tabButtons(m_bar, m_index).size()) : 0;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !isValid())
            return -1;
        return int(tabButtons(m_bar, m_index).indexOf(qobject_cast<QWidget *>(child->object())));
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? readable(m_bar->tabText(m_index)) : name;
        }
        case QAccessible::Description:
            // As the tooltip reads: a name that looks like markup is escaped there.
            return ShownText::toolTipText(m_bar->tabToolTip(m_index));
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // tabRect() is in the bar's coordinates, while assistive technology expects screen
        // coordinates; only the corner needs mapping.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }

    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.selected = m_bar->currentIndex() == m_index;
        // A tab scrolled out of the bar's visible part stays in the tree and is only flagged, as
        // are all tabs while the bar is hidden.
        if (!m_bar->isVisible() || !m_bar->rect().intersects(m_bar->tabRect(m_index))) {
            state.invisible = true;
            state.offscreen = true;
        }
        state.disabled = !m_bar->isTabEnabled(m_index);
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override
    {
        // Goes through the bar's current index, so its currentChanged signal fires and the window
        // shows the page just as after a click.
        if (actionName == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Turns null when the bar is destroyed, which makes isValid() false.
    QPointer<QTabBar> m_bar;
    int m_index;
};

class BarAccessible : public QAccessibleWidget
{
public:
    explicit BarAccessible(QTabBar *bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }

    ~BarAccessible() override
    {
        // The tab items have no QObject whose destruction would make Qt drop them, so they are
        // released here by id.
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    QTabBar *bar() const { return static_cast<QTabBar *>(widget()); }

    int childCount() const override
    {
        return isValid() ? bar()->count() + int(scrollButtons(bar()).size()) : 0;
    }

    QAccessibleInterface *child(int index) const override
    {
        if (!isValid() || index < 0)
            return nullptr;
        if (index < bar()->count())
            return tab(index);
        const QList<QToolButton *> scrolls = scrollButtons(bar());
        // The scroll buttons are numbered after the tabs: with 3 tabs, child 4 is scroll button 1,
        // the second one.
        index -= bar()->count();
        return index < scrolls.size() ? QAccessible::queryAccessibleInterface(scrolls.at(index))
                                      : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !isValid())
            return -1;
        // A tab item has no object() to look up, so it is found by comparing interfaces. Searching
        // the items already made is enough, since tab() is the only place that makes them. Entries
        // past the current tab count are left over from removed tabs and are passed over.
        for (auto it = m_tabs.constBegin(); it != m_tabs.constEnd(); ++it) {
            if (it.key() < bar()->count() && QAccessible::accessibleInterface(*it) == child)
                return it.key();
        }
        const int scroll = int(scrollButtons(bar()).indexOf(qobject_cast<QToolButton *>(child->object())));
        return scroll < 0 ? -1 : bar()->count() + scroll;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!isValid())
            return nullptr;
        const QPoint point = bar()->mapFromGlobal(QPoint(x, y));
        // Scroll buttons are tried first because they can lie over a tab, which tabAt() would
        // report instead.
        for (QToolButton *scroll : scrollButtons(bar())) {
            if (scroll->isVisible() && scroll->geometry().contains(point))
                return QAccessible::queryAccessibleInterface(scroll);
        }
        const int index = bar()->tabAt(point);
        return index < 0 ? nullptr : tab(index);
    }

    // Returns the one item for an index, making and registering it on first use. After tabs are
    // moved, the item at index 0 describes whichever tab is now first.
    QAccessibleInterface *tab(int index) const
    {
        const auto known = m_tabs.constFind(index);
        if (known != m_tabs.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto *made = new TabItem(bar(), index);
        // Registering hands the item to Qt's cache, which owns it from then on; the id kept here
        // is what finds and deletes it later.
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    mutable QHash<int, QAccessible::Id> m_tabs; // by place
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Returning null for any other object lets Qt go on to its other factories.
    if (className == QLatin1String("QTabBar") && object && object->isWidgetType()
        && object->property(installedProperty).toBool())
        return new BarAccessible(static_cast<QTabBar *>(object));
    return nullptr;
}

} // namespace

namespace TabBarAccessible
{

void install(QTabBar *bar)
{
    // The static initialiser runs once, so installing on several bars registers the factory a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    bar->setProperty(installedProperty, true);
}

QAccessibleInterface *tabOf(QWidget *button)
{
    auto *bar = button ? qobject_cast<QTabBar *>(button->parentWidget()) : nullptr;
    if (!bar || !bar->property(installedProperty).toBool())
        return nullptr;
    // The cast fails when the bar already had another interface before it was marked.
    auto *barInterface = dynamic_cast<BarAccessible *>(QAccessible::queryAccessibleInterface(bar));
    if (!barInterface)
        return nullptr;
    // Asks the bar directly rather than tabButtons(), so a hidden button finds its tab too.
    for (int index = 0; index < bar->count(); ++index) {
        if (bar->tabButton(index, QTabBar::LeftSide) == button
            || bar->tabButton(index, QTabBar::RightSide) == button)
            return barInterface->tab(index);
    }
    return nullptr;
}

} // namespace TabBarAccessible
