#include "FileCellDelegate.h"

#include "FileOutlineModel.h"
#include "ThemedRowView.h"

#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"
#include "platform/ShownText.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace
{

// Where the name starts in its cell: the 5 kept between cells, 2, the 16 px icon and 5.
constexpr int nameInset = 5 + 2 + 16 + 5;
// The field's own frame and margin, so that its text stands where the name stood.
constexpr int fieldInset = 4;

bool isEndingKey(const QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return modifiers == Qt::NoModifier;
    case Qt::Key_Backtab:
        return modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier;
    default:
        return false;
    }
}

} // namespace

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
    // The row has drawn its background and selection (ThemedRowView); the cell draws its content,
    // all of it from the configured cell: the item's text and icon are not asked for here.
    const FileCellView *cell = configuredCell(index);
    if (!cell)
        return;
    const ThemedRowView row(option.state & QStyle::State_Selected,
                            ThemedRowView::isEmphasized(option.widget));
    // The 10 between cells is kept inside each column: 5 on either side.
    const QRect area = option.rect.adjusted(5, rowSpacing / 2, -5, -rowSpacing / 2);
    painter->setFont(option.font);
    cell->paint(painter, area, option.palette,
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
    QToolTip::showText(event->globalPos(), ShownText::toolTip(text), view);
    return true;
}

QWidget *FileCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const auto *model = qobject_cast<const FileOutlineModel *>(index.model());
    const FileNode *node = model ? model->node(index) : nullptr;
    if (!node || index.column() != int(FileColumn::name))
        return nullptr;
    auto *field = new QLineEdit(parent);
    field->setFont(option.font);
    // The text is given once: the outline hands a cell's data to its editor again whenever that
    // cell changes, and what the user typed must stay.
    field->setText(FileSystem::displayName(node->entry.name));
    return field;
}

void FileCellDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
}

void FileCellDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
}

void FileCellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(nameInset - fieldInset, 1, -5, -1));
}

bool FileCellDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (editor && isKey) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEndingKey(key)) {
            if (event->type() == QEvent::ShortcutOverride) {
                // The field takes these keys before any shortcut of the window does.
                event->accept();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Q_EMIT closeEditor(editor, RevertModelCache);
            } else {
                // Tab ends the edit like Return; it does not move on to edit another row.
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, SubmitModelCache);
            }
            return true;
        }
    }
    // Qt's own handling confirms on every focus-out; a menu opening or closing over the field,
    // the menu bar taking the focus meanwhile, or the window losing the activation is not the
    // user leaving the field.
    if (editor && event->type() == QEvent::FocusOut
        && !KeyboardFocus::hasMovedOn(editor, static_cast<QFocusEvent *>(event)))
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}
