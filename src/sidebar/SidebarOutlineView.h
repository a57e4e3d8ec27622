#pragma once

// The sidebar's outline. Its rows draw their small buttons themselves (SidebarRowDelegate), so
// no widget stands for them: this view hands assistive technology an outline of its own
// (SidebarOutlineAccessible) in which each row carries its buttons as accessible buttons that can
// be pressed. A press from there goes through the same hooks as a click, set by the controller.
//
// The rows shown (those whose parents are all expanded) are kept in order for assistive
// technology, which reaches rows by their place on screen; the list is made again after any
// change of the model or of a row's expansion. Main thread only.

#include "sidebar/SidebarRowDelegate.h"

#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>

class SidebarOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit SidebarOutlineView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

    // What a press of a row's button does, and what a press of the row itself does (as a click).
    std::function<void(const QModelIndex &row, SidebarRowDelegate::Button button)> onPressButton;
    std::function<void(const QModelIndex &row)> onPressRow;

    SidebarRowDelegate *rowDelegate() const;
    // The buttons a row shows, in reading order.
    QList<SidebarRowDelegate::Button> buttons(const QModelIndex &row) const;

    // Every row on screen or scrolled out of it, top to bottom: the rows whose parents are all
    // expanded. The place of a row in it is the one the view's accessibility events name.
    const QList<QPersistentModelIndex> &rowsShown() const;
    // The place of a row in rowsShown(), or -1.
    int placeOf(const QModelIndex &row) const;
    // Moves whenever the model's rows change (not when a row expands or collapses): model
    // indexes taken before are not to be used after.
    quint64 rowsGeneration() const { return m_rowsGeneration; }

private:
    void forgetRowsShown() { m_rowsShownValid = false; }
    void rowsChanged()
    {
        ++m_rowsGeneration;
        forgetRowsShown();
    }

    mutable QList<QPersistentModelIndex> m_rowsShown;
    mutable QHash<QModelIndex, int> m_places;
    mutable bool m_rowsShownValid = false;
    quint64 m_rowsGeneration = 0;
};
