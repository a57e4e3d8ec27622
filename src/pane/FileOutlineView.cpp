#include "FileOutlineView.h"

#include "ThemedRowView.h"
#include "model/Theme.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>

FileOutlineView::FileOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    applyTheme();
}

void FileOutlineView::applyTheme()
{
    QPalette palette = this->palette();
    const QColor accent = Theme::shared()->accentColor();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, accent);
    setPalette(palette);
}

bool FileOutlineView::event(QEvent *event)
{
    // Tab goes to the window's next pane, not along the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            if (onKeyDown && onKeyDown(key))
                return true;
            if (onTab) {
                onTab();
                return true;
            }
        }
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (onKeyDown && onKeyDown(event))
        return;
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    // Plain Return and Space belong to their hooks, also while a hook is not set: the list's own
    // handling would activate or toggle the current row instead.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (onReturn)
            onReturn();
        return;
    }
    if (plain && event->key() == Qt::Key_Space) {
        if (onSpace)
            onSpace();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileOutlineView::keyboardSearch(const QString &search)
{
    // Typing jumps by name, whichever cell of the row was clicked last: the search reads the
    // current cell's column.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != 0)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    QTreeView::keyboardSearch(search);
}

void FileOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    viewport()->update(); // the selection becomes opaque
    if (onFocus)
        onFocus();
}

void FileOutlineView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void FileOutlineView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        viewport()->update();
}

void FileOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // The row spans the list's whole width, also where no column reaches.
    QRect bounds = option.rect;
    bounds.setRight(std::max(bounds.right(), viewport()->width() - 1));
    if (alternatingRowColors()) {
        // Rows have one height, so the row's place from the top gives its stripe, as the list
        // counts the stripes of the empty space below the last row.
        const int pitch = std::max(1, option.rect.height());
        const int visualRow = (option.rect.top() + verticalOffset()) / pitch;
        if (visualRow % 2)
            painter->fillRect(bounds, option.palette.brush(QPalette::AlternateBase));
    }
    const bool selected =
        selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    const auto style = selectionMode() == NoSelection ? ThemedRowView::HighlightStyle::none
                                                      : ThemedRowView::HighlightStyle::regular;
    const ThemedRowView row(selected, ThemedRowView::isEmphasized(this), style);
    row.drawSelection(painter, bounds);

    // The style would paint the stripes again over the selection, and its own selection besides.
    QStyleOptionViewItem cells = option;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        cells.palette.setBrush(group, QPalette::Highlight, Qt::transparent);
        cells.palette.setBrush(group, QPalette::AlternateBase, Qt::transparent);
    }
    QTreeView::drawRow(painter, cells, index);
}
