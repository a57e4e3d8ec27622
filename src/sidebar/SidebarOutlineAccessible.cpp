/*
 * Presents the sidebar outline to assistive technology as a tree whose children are a hidden
 * heading and then the shown rows, with the buttons each row draws. Qt calls factory() to get an
 * OutlineAccessible for the view; that makes a RowItem per row, and a RowItem its ButtonItems, on
 * first request, registered with QAccessible and later fetched by id. A row's text, state and
 * geometry are not stored but read from the view and model at each call. Presses go back through
 * the view's onPressRow and onPressButton. A changed rowsGeneration() tells that the rows kept are
 * out of date.
 */
#include "SidebarOutlineAccessible.h"

#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarOutlineView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace
{

using Button = SidebarRowDelegate::Button;

class RowItem;

// The outline's one column heading. The view is never shown with it, but it counts in the
// places the view's events name, so it is there, hidden and without a name.
class HeadingItem : public QAccessibleInterface
{
public:
    explicit HeadingItem(SidebarOutlineView *view)
        : m_view(view)
    {
    }

    bool isValid() const override { return m_view; }
    // No QObject stands behind the heading, nor behind rows and buttons, so Qt cannot tie their
    // lives to one: whoever registers such an interface has to delete it by its id.
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text) const override { return {}; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = true;
        return state;
    }

private:
    QPointer<SidebarOutlineView> m_view;
};

// A button a row draws.
class ButtonItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ButtonItem(const RowItem *row, Button button)
        : m_row(row)
        , m_button(button)
    {
    }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    Button button() const { return m_button; }

private:
    const RowItem *m_row; // not owned: the row owns its buttons
    Button m_button;
};

// A row of the outline, with its buttons as children.
class RowItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowItem(SidebarOutlineView *view, const QModelIndex &index)
        : m_view(view)
        , m_index(index)
    {
    }

    // Deleting by id removes a button from the registry and frees it. The buttons hold a plain
    // pointer to this row, so they must not outlive it.
    ~RowItem() override
    {
        for (const QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    SidebarOutlineView *view() const { return m_view; }
    QModelIndex index() const { return m_index; }
    QList<Button> buttons() const { return isValid() ? m_view->buttons(m_index) : QList<Button>(); }

    bool isValid() const override { return m_view && m_index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_view ? m_view->window()->windowHandle() : nullptr;
    }

    // x and y are global, like the rectangles of the buttons. A point on no button gives null, so
    // the row itself is what was hit.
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
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }

    // The index counts the buttons drawn now, while the interfaces are kept by button. If a row
    // drew two buttons and then only the second, that one moves from index 1 to 0 and still gets
    // the interface it had. An entry is not removed when its button stops being drawn;
    // ButtonItem::isValid() turns false instead.
    QAccessibleInterface *child(int index) const override
    {
        const QList<Button> shown = buttons();
        if (index < 0 || index >= shown.size())
            return nullptr;
        const Button button = shown.at(index);
        const auto known = m_buttons.constFind(int(button));
        if (known != m_buttons.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto *made = new ButtonItem(this, button);
        m_buttons.insert(int(button), QAccessible::registerAccessibleInterface(made));
        return made;
    }

    int childCount() const override { return int(buttons().size()); }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The cast gives null for a null child or another class, and indexOf() gives -1 for a
        // button the row no longer draws.
        const auto *button = dynamic_cast<const ButtonItem *>(child);
        return button && button->parent() == this ? int(buttons().indexOf(button->button())) : -1;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_index.data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return m_index.data(Qt::ToolTipRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_view->visualRect(m_index);
        if (row.isEmpty())
            return {};
        // The row spans the outline's width, under its indentation too.
        QWidget *viewport = m_view->viewport();
        return QRect(viewport->mapToGlobal(QPoint(0, row.top())),
                     QSize(viewport->width(), row.height()));
    }

    QAccessible::Role role() const override { return QAccessible::TreeItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // A row inside a collapsed one has an empty rectangle, which intersects nothing, so it is
        // reported as hidden just like one scrolled out of view.
        const QRect row = m_view->visualRect(m_index);
        if (!m_view->isVisible() || !m_view->viewport()->rect().intersects(row)) {
            state.invisible = true;
            state.offscreen = true;
        }
        const Qt::ItemFlags flags = m_index.flags();
        if (flags.testFlag(Qt::ItemIsSelectable)) {
            state.selectable = true;
            state.focusable = true;
            state.selected = m_view->selectionModel()
                && m_view->selectionModel()->isSelected(m_index);
            state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        }
        if (m_index.model()->hasChildren(m_index)) {
            state.expandable = true;
            state.expanded = m_view->isExpanded(m_index);
            state.collapsed = !state.expanded;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    // A row that a click opens or toggles can be pressed; a heading or a hint cannot.
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        // A selectable row opens. One that is not selectable counts if it is no heading and has
        // children, which fits a subsection row and leaves out a hint.
        const bool opens = m_index.flags().testFlag(Qt::ItemIsSelectable)
            || (!m_index.data(SidebarModel::HeaderRole).toBool()
                && m_index.model()->hasChildren(m_index));
        return opens ? QStringList{pressAction()} : QStringList();
    }

    // What the row offers is worked out anew at the moment of the press, since it may have changed
    // after the names were read, and an unset onPressRow is passed over.
    void doAction(const QString &actionName) override
    {
        // A row inside a collapsed one is out of the user's sight: it is not acted on.
        if (actionName == pressAction() && actionNames().contains(actionName)
            && m_view->placeOf(m_index) >= 0 && m_view->onPressRow)
            m_view->onPressRow(m_index);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<SidebarOutlineView> m_view;
    // A model reset makes this index invalid, and with it isValid(), so an old row answers with
    // empty values instead of reading a node that is gone.
    QPersistentModelIndex m_index;
    mutable QHash<int, QAccessible::Id> m_buttons; // by Button
};

bool ButtonItem::isValid() const
{
    // The buttons are asked for each time, so a button turns invalid as soon as its row stops
    // drawing it, even while the row lives on.
    return m_row->isValid() && m_row->buttons().contains(m_button);
}

QWindow *ButtonItem::window() const
{
    return m_row->window();
}

QAccessibleInterface *ButtonItem::parent() const
{
    return const_cast<RowItem *>(m_row);
}

QString ButtonItem::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    SidebarRowDelegate *delegate = m_row->view()->rowDelegate();
    switch (t) {
    case QAccessible::Name:
        return delegate ? delegate->accessibleName(m_row->index(), m_button) : QString();
    case QAccessible::Description:
        return SidebarRowDelegate::accessibleDescription(m_button);
    default:
        return {};
    }
}

QRect ButtonItem::rect() const
{
    if (!isValid())
        return {};
    SidebarRowDelegate *delegate = m_row->view()->rowDelegate();
    const QRect drawn = delegate ? delegate->buttonRect(m_row->index(), m_button) : QRect();
    if (drawn.isEmpty())
        return {};
    return QRect(m_row->view()->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
}

QAccessible::State ButtonItem::state() const
{
    // Only validity and visibility pass from the row to the button. Copied whole, the state would
    // make the button selectable or expandable like its row.
    QAccessible::State state = m_row->state();
    QAccessible::State own;
    own.invalid = state.invalid;
    own.invisible = state.invisible;
    own.offscreen = state.offscreen;
    return own;
}

void ButtonItem::doAction(const QString &actionName)
{
    SidebarOutlineView *view = m_row->view();
    // view may be null here; isValid() fails in that case and comes before the first use of it.
    if (actionName == pressAction() && isValid() && view->onPressButton)
        view->onPressButton(m_row->index(), m_button);
}

// The outline is flat to assistive technology: a nested row is a child of the outline, not of the
// row it stands under, whose children are its buttons alone. Child 0 is the heading, so the row at
// place 0 is child 1, and 12 shown rows make 13 children.
class OutlineAccessible : public QAccessibleWidget
{
public:
    explicit OutlineAccessible(SidebarOutlineView *view)
        : QAccessibleWidget(view, QAccessible::Tree)
    {
    }

    ~OutlineAccessible() override
    {
        forgetRows();
        if (m_heading)
            QAccessible::deleteAccessibleInterface(m_heading);
    }

    SidebarOutlineView *view() const { return static_cast<SidebarOutlineView *>(widget()); }

    int childCount() const override
    {
        return isValid() ? 1 + int(view()->rowsShown().size()) : 0;
    }

    QAccessibleInterface *child(int index) const override
    {
        if (!isValid() || index < 0)
            return nullptr;
        if (index == 0) {
            if (!m_heading)
                m_heading = QAccessible::registerAccessibleInterface(new HeadingItem(view()));
            return QAccessible::accessibleInterface(m_heading);
        }
        const QList<QPersistentModelIndex> &rows = view()->rowsShown();
        if (index - 1 >= rows.size())
            return nullptr;
        return rowItem(rows.at(index - 1));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !isValid())
            return -1;
        if (child->role() == QAccessible::ColumnHeader && m_heading
            && QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)) == m_heading)
            return 0;
        const auto *row = dynamic_cast<const RowItem *>(child);
        if (!row || row->view() != view() || !row->isValid())
            return -1;
        const int place = view()->placeOf(row->index());
        // A place of -1 is passed on as it is; adding 1 would turn it into 0, the heading's index.
        return place < 0 ? -1 : place + 1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!isValid())
            return nullptr;
        // indexAt() expects viewport coordinates, and x and y are global. The hit is the row; its
        // own childAt() finds a button under the point.
        const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(point);
        return index.isValid() ? rowItem(index) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        if (!isValid() || !view()->hasFocus() || !view()->currentIndex().isValid())
            return nullptr;
        return rowItem(view()->currentIndex());
    }

private:
    // The interface of a row, made once per row while the rows stay the same.
    QAccessibleInterface *rowItem(const QModelIndex &index) const
    {
        // A change of the rows (a rebuild resets the model) leaves the interfaces of the old
        // ones pointing at nothing: they go, and new ones are made as they are asked for.
        if (view()->rowsGeneration() != m_generation) {
            // This has to come before the lookup. A node keeps its address across a rebuild, so a
            // new row's index can equal an old key in m_rows, which holds plain indexes; the
            // lookup would then return a RowItem whose persistent index the reset has made
            // invalid.
            forgetRows();
            m_generation = view()->rowsGeneration();
        }
        const QModelIndex row = index.siblingAtColumn(0);
        const auto known = m_rows.constFind(row);
        if (known != m_rows.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto *made = new RowItem(view(), row);
        m_rows.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    void forgetRows() const
    {
        // Each row takes its buttons with it in its destructor. The ids are dropped afterwards, so
        // none is looked up once its interface is deleted.
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    mutable QHash<QModelIndex, QAccessible::Id> m_rows;
    mutable QAccessible::Id m_heading = 0;
    mutable quint64 m_generation = 0;
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Qt offers the factory the class names of an object one after another; null leaves the choice
    // to other factories or to the base class's name. The widget test comes before the cast that
    // relies on it.
    if (className == QLatin1String("SidebarOutlineView") && object && object->isWidgetType())
        return new OutlineAccessible(static_cast<SidebarOutlineView *>(object));
    return nullptr;
}

} // namespace

namespace SidebarOutlineAccessible
{

void install()
{
    // A static's initialiser runs once, so further calls of install() do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace SidebarOutlineAccessible
