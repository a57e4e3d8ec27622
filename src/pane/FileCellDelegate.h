#pragma once

// Draws the outline's cells: one FileCellView per column, configured afresh for each row drawn
// through the pane's configureCell, so cells are reused by column rather than made per row.
//
// It also makes the editor of an inline rename: a plain text field over the name (where the model
// lets the name cell be edited). Return and Tab confirm, Escape cancels (the outline's
// closeEditor with RevertModelCache), and the focus moving on to another widget confirms too; a
// menu opened over the field is not that (KeyboardFocus::hasMovedOn). Nothing is written into
// the model: the pane reads the field when the outline closes it.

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

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The cell of a column after configuring it for the node at `index` (tests, tooltips).
    FileCellView *configuredCell(const QModelIndex &index) const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    mutable std::vector<FileCellView> m_cells;
};
