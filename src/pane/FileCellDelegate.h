#pragma once

// Draws the outline's cells: one FileCellView per column, configured afresh for each row drawn
// through the pane's configureCell, so cells are reused by column rather than made per row.

#include "FileCellView.h"

#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class FileCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The row pitch: the row's own 24 plus the 4 between rows.
    static constexpr int rowHeight = 24;
    static constexpr int rowSpacing = 4;

    explicit FileCellDelegate(QObject *parent = nullptr);

    std::function<void(FileCellView &cell, FileNode &node)> configureCell;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The cell of a column after configuring it for the node at `index` (tests, tooltips).
    FileCellView *configuredCell(const QModelIndex &index) const;

private:
    mutable std::vector<FileCellView> m_cells;
};
