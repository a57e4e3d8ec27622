#pragma once

// Paints every sidebar row from the model's roles: a heading (title, tag dot) or a cell (icon,
// name truncated at its end, count, eject symbol), over the themed selection and a faint hover
// highlight that share one rounded shape. Buttons are painted, not index widgets, because every
// rebuild resets the model and would destroy them. Main thread only.

#include <QStyledItemDelegate>

class QTreeView;

class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SidebarRowDelegate(QTreeView *view); // the view owns the delegate

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A row's tooltip (a name, a path) shows as written.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The small buttons a row paints; each is hit where it is drawn.
    enum class Button
    {
        none,
        add,   // the tags heading's "create a tag"
        more,  // a heading's or a subsection's menu
        eject, // a volume's
    };

    // Where a row's button is drawn, in viewport coordinates; empty when the row has none.
    QRect buttonRect(const QModelIndex &index, Button button) const;
    // The button under `point` (viewport coordinates), or none.
    Button buttonAt(const QModelIndex &index, const QPoint &point) const;

    // What a row's button tells a pointer resting on it, and assistive technology.
    QString toolTip(const QModelIndex &index, Button button) const;
    QString accessibleName(const QModelIndex &index, Button button) const;
    static QString accessibleDescription(Button button);

    // The row whose context menu is open, drawn with a focus ring; empty for none.
    void setMenuRowID(const QString &id) { m_menuRowID = id; }
    const QString &menuRowID() const { return m_menuRowID; }

private:
    // The width a wrapping row's name has, from its level and the outline's width.
    int wrapWidth(const QModelIndex &index) const;
    // The same, for the row drawn in `row` (the view finds a row's rectangle by a search).
    QRect buttonRect(const QModelIndex &index, Button button, const QRect &row) const;

    QTreeView *m_view; // not owned: the parent
    QString m_menuRowID;
};
