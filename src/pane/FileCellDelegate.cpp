#include "FileCellDelegate.h"

#include "FileOutlineModel.h"
#include "ThemedRowView.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

FileCellDelegate::FileCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
    for (FileColumn column : allFileColumns())
        m_cells.emplace_back(column);
}

FileCellView *FileCellDelegate::configuredCell(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FileOutlineModel *>(index.model());
    FileNode *node = model ? model->node(index) : nullptr;
    if (!node || index.column() < 0 || size_t(index.column()) >= m_cells.size())
        return nullptr;
    FileCellView &cell = m_cells[size_t(index.column())];
    if (configureCell)
        configureCell(cell, *node);
    else
        cell.configure(*node, std::nullopt, {}, std::nullopt, false);
    return &cell;
}

void FileCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // The row has drawn its background and selection (ThemedRowView); the cell draws its content.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const FileCellView *cell = configuredCell(index);
    if (!cell)
        return;
    const ThemedRowView row(opt.state & QStyle::State_Selected,
                            ThemedRowView::isEmphasized(opt.widget));
    // The 10 between cells is kept inside each column: 5 on either side.
    const QRect area = opt.rect.adjusted(5, rowSpacing / 2, -5, -rowSpacing / 2);
    painter->setFont(opt.font);
    cell->paint(painter, area, opt.palette,
                row.interiorBackgroundStyle() == ThemedRowView::BackgroundStyle::emphasized);
}

QSize FileCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight + rowSpacing);
}

bool FileCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const FileCellView *cell = configuredCell(index);
    if (!cell)
        return false;
    QString text = cell->toolTip.value_or(QString());
    // Over the badge, the badge's own tooltip.
    if (cell->badgeToolTip && event->pos().x() > option.rect.right() - 24)
        text = *cell->badgeToolTip;
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}
