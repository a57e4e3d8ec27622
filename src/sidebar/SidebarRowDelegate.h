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

    // Where a row's eject symbol is drawn, in viewport coordinates; empty when it has none.
    QRect ejectRect(const QModelIndex &index) const;

private:
    QTreeView *m_view; // not owned: the parent
};
