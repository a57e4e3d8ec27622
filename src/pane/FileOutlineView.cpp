#include "FileOutlineView.h"

#include "FileOutlineModel.h"
#include "SelectedRows.h"
#include "ThemedRowView.h"
#include "model/FileClipboard.h"
#include "model/Theme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <functional>

FileOutlineView::FileOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    applyTheme();
    setAccessibleName(QStringLiteral("ファイル一覧"));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    connect(this, &QTreeView::collapsed, this, &FileOutlineView::folderDidCollapse);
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
    // Letters that jump by name are counted where the search runs, Select All where it selects.
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        noteUserChoice();
        break;
    case Qt::Key_Space:
        // With Control or Shift it toggles or extends the selection; alone it is Quick Look's.
        if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
            noteUserChoice();
        break;
    default:
        break;
    }
    // With nothing selected an arrow starts from outside the list, whichever row is current:
    // Down selects the first row and Up the last, Shift or not; Home and End select the first
    // and the last row, also when that row is current already. Control keeps moving the current
    // row alone.
    const bool move = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up
        || event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    const bool held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (move && !held && selectionModel() && !selectionModel()->hasSelection()) {
        const bool first = event->key() == Qt::Key_Down || event->key() == Qt::Key_Home;
        const QModelIndex row = first ? model()->index(0, 0, rootIndex()) : lastShownRow();
        if (row.isValid()) {
            setCurrentRow(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(row);
        }
        event->accept();
        return;
    }
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    // Plain Return and Space belong to their hooks, also while a hook is not set: the list's own
    // handling would activate or toggle the current row instead.
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (onReturn)
            onReturn();
        return;
    }
    if (plain && event->key() == Qt::Key_Space) {
        // Typed in among the letters of a name ("My Files"), the space is part of that name.
        if (isTypeSelecting())
            keyboardSearch(event->text());
        else if (onSpace)
            onSpace();
        return;
    }
    const bool vertical = move || event->key() == Qt::Key_PageUp
        || event->key() == Qt::Key_PageDown;
    QTreeView::keyPressEvent(event);
    // The tree view changes the selection only when the current row moves: at the first row Up
    // and Home, at the last Down and End, would leave every other selected row selected.
    if (vertical && plain)
        selectCurrentRowAlone();
}

void FileOutlineView::selectCurrentRowAlone()
{
    QItemSelectionModel *selection = selectionModel();
    const QModelIndex current = currentIndex();
    if (!selection || !current.isValid())
        return;
    if (SelectedRows::count(selection) == 1
        && selection->isRowSelected(current.row(), current.parent()))
        return;
    setCurrentRow(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(current);
}

void FileOutlineView::mousePressEvent(QMouseEvent *event)
{
    // The middle button opens what it is released on; it neither selects nor starts a drag.
    if (event->button() == Qt::MiddleButton) {
        m_middlePressRow = indexAt(event->position().toPoint()).siblingAtColumn(0);
        event->accept();
        return;
    }
    m_pressedRow = indexAt(event->position().toPoint()).siblingAtColumn(0);
    m_pressedAt = event->timestamp();
    m_pressedPoint = event->globalPosition();
    QTreeView::mousePressEvent(event);
}

void FileOutlineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        const QModelIndex pressed = std::exchange(m_middlePressRow, QPersistentModelIndex());
        const QModelIndex released = indexAt(event->position().toPoint()).siblingAtColumn(0);
        event->accept();
        if (pressed.isValid() && pressed == released && onMiddleClick)
            onMiddleClick(released);
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void FileOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        // The second press of a quick double middle click is a press of its own.
        mousePressEvent(event);
        return;
    }
    // A double click is one gesture: it belongs to the row its first press went down on, also
    // when the rows have moved under the pointer since (that press ended a rename, whose item
    // was sorted into its new place; a folder was read again). The tree view would take the
    // second press for a click on whichever row slid there.
    // Only the press of this gesture: one that came as soon and as near as a double click's
    // first press does. When that press went to another widget (a scroll bar, the header), the
    // press remembered here is an older one, and its row nobody's choice now.
    const QStyleHints *hints = QGuiApplication::styleHints();
    const bool sameGesture = event->timestamp() >= m_pressedAt
        && event->timestamp() - m_pressedAt <= ulong(hints->mouseDoubleClickInterval())
        && (event->globalPosition() - m_pressedPoint).manhattanLength()
            <= hints->mouseDoubleClickDistance();
    const QPersistentModelIndex first = sameGesture ? m_pressedRow : QPersistentModelIndex();
    m_pressedRow = QPersistentModelIndex();
    if (first.isValid() && indexAt(event->position().toPoint()).siblingAtColumn(0) != first) {
        const QRect row = visualRect(first);
        if (!row.isEmpty()) {
            const QPointF onFirst(event->position().x(), row.center().y());
            QMouseEvent again(event->type(), onFirst, viewport()->mapToGlobal(onFirst),
                              event->button(), event->buttons(), event->modifiers());
            QTreeView::mouseDoubleClickEvent(&again);
            event->setAccepted(again.isAccepted());
            return;
        }
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void FileOutlineView::editEnded()
{
    if (state() == EditingState)
        setState(NoState);
}

QModelIndex FileOutlineView::lastShownRow() const
{
    QModelIndex last;
    if (!model())
        return last;
    for (QModelIndex parent = rootIndex();;) {
        const int rows = model()->rowCount(parent);
        if (rows == 0)
            return last;
        last = model()->index(rows - 1, 0, parent);
        if (!isExpanded(last))
            return last;
        parent = last;
    }
}

void FileOutlineView::selectAll()
{
    noteUserChoice();
    QItemSelectionModel *selection = selectionModel();
    const auto *items = qobject_cast<const FileOutlineModel *>(model());
    if (!selection || !items || selectionMode() == SingleSelection
        || selectionMode() == NoSelection) {
        QTreeView::selectAll();
        return;
    }
    // The tree view's own walks every row shown and asks each one for its parent, which a
    // folder of a hundred thousand items feels. The rows of one folder are one range here, and
    // only its folder rows, as the model numbered them, are asked whether they are expanded:
    // the other rows are not visited at all.
    QItemSelection all;
    std::function<void(const QModelIndex &)> addRowsOf = [&](const QModelIndex &parent) {
        const int rows = items->rowCount(parent);
        if (rows == 0)
            return;
        const int lastColumn = items->columnCount(parent) - 1;
        all.append(QItemSelectionRange(items->index(0, 0, parent),
                                       items->index(rows - 1, lastColumn, parent)));
        for (const int row : items->folderRowsBelow(parent)) {
            const QModelIndex index = items->index(row, 0, parent);
            if (isExpanded(index))
                addRowsOf(index);
        }
    };
    addRowsOf(rootIndex());
    selection->select(all, QItemSelectionModel::ClearAndSelect);
}

void FileOutlineView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    QTreeView::setSelectionModel(selectionModel);
    delete m_headerSelection;
    if (selectionModel && header()->model()) {
        m_headerSelection = new QItemSelectionModel(header()->model(), this);
        header()->setSelectionModel(m_headerSelection);
    }
}

QItemSelectionModel::SelectionFlags FileOutlineView::selectionCommand(const QModelIndex &index,
                                                                      const QEvent *event) const
{
    if (m_forcedCommand)
        return *m_forcedCommand;
    // Asked with a press only as the press goes to the rows, before they are selected.
    if (event
        && (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonDblClick))
        ++m_userChoices;
    return QTreeView::selectionCommand(index, event);
}

void FileOutlineView::setCurrentRow(const QModelIndex &row,
                                    QItemSelectionModel::SelectionFlags command)
{
    // The view's own setter is the one that also moves the anchor of Shift+arrow; it asks
    // selectionCommand() what to do with the selection, which would read the keys held now.
    m_forcedCommand = command;
    setCurrentIndex(row.siblingAtColumn(0));
    m_forcedCommand.reset();
}

bool FileOutlineView::isShown(const QModelIndex &row) const
{
    for (QModelIndex up = row.parent(); up.isValid() && up != rootIndex(); up = up.parent()) {
        if (!isExpanded(up))
            return false;
    }
    return true;
}

void FileOutlineView::folderDidCollapse(const QModelIndex &folder)
{
    QItemSelectionModel *selection = selectionModel();
    if (!selection || !folder.isValid())
        return;
    // The row that shows in place of the folder's rows: the folder itself, or the folder above
    // it that is collapsed too (collapseAll() reports its folders in no particular order).
    QModelIndex shown = folder.siblingAtColumn(0);
    for (QModelIndex up = shown.parent(); up.isValid() && up != rootIndex(); up = up.parent()) {
        if (!isExpanded(up))
            shown = up;
    }
    // Each selected range lies in one folder, so its parent tells whether it shows.
    QItemSelection kept;
    bool dropped = false;
    const QItemSelection selected = selection->selection();
    for (const QItemSelectionRange &range : selected) {
        if (isShown(range.topLeft()))
            kept.append(range);
        else
            dropped = true;
    }
    const bool currentHidden = currentIndex().isValid() && !isShown(currentIndex());
    if (dropped && kept.isEmpty()) {
        setCurrentRow(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    if (dropped)
        selection->select(kept, QItemSelectionModel::ClearAndSelect);
    if (currentHidden)
        setCurrentRow(shown, QItemSelectionModel::NoUpdate);
}

void FileOutlineView::keyboardSearch(const QString &search)
{
    // Typing jumps by name, whichever cell of the row was clicked last: the search reads the
    // current cell's column.
    if (!search.isEmpty())
        noteUserChoice();
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != 0)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    QTreeView::keyboardSearch(search);
    // The view goes on collecting the letters while each comes within the input interval of the
    // one before.
    if (search.isEmpty())
        m_typeSelectClock.invalidate();
    else
        m_typeSelectClock.start();
}

bool FileOutlineView::isTypeSelecting() const
{
    return m_typeSelectClock.isValid()
        && !m_typeSelectClock.hasExpired(QApplication::keyboardInputInterval());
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
    if (m_dropRow.isValid() && index.siblingAtColumn(0) == m_dropRow) {
        QColor target = Theme::shared()->accentColor();
        target.setAlphaF(0.3f);
        painter->fillRect(bounds, target);
    }

    // The style would paint the stripes again over the selection, and its own selection besides.
    QStyleOptionViewItem cells = option;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        cells.palette.setBrush(group, QPalette::Highlight, Qt::transparent);
        cells.palette.setBrush(group, QPalette::AlternateBase, Qt::transparent);
    }
    QTreeView::drawRow(painter, cells, index);
}

void FileOutlineView::startDrag(Qt::DropActions)
{
    // The pane writes the files and sees the drag to its end; the list removes no rows.
    if (onStartDrag)
        onStartDrag(SelectedRows::inShownOrder(selectionModel()));
}

Qt::DropAction FileOutlineView::updateDropTarget(QDropEvent *event)
{
    QModelIndex target;
    const Qt::DropAction action = onValidateDrop ? onValidateDrop(event, &target) : Qt::IgnoreAction;
    const QPersistentModelIndex row = action == Qt::IgnoreAction ? QModelIndex() : target;
    const bool onList = action != Qt::IgnoreAction && !target.isValid();
    if (row != m_dropRow || onList != m_dropOnList) {
        m_dropRow = row;
        m_dropOnList = onList;
        viewport()->update();
    }
    return action;
}

void FileOutlineView::clearDropTarget()
{
    if (m_dropRow.isValid() || m_dropOnList) {
        m_dropRow = QPersistentModelIndex();
        m_dropOnList = false;
        viewport()->update();
    }
}

void FileOutlineView::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted wherever it enters when it holds files: the answer comes with each move over the
    // rows. A widget that ignores the enter is sent no move at all until the drag has left it, so
    // a drag that begins on rows of the shown folder (which takes nothing dropped where it already
    // is) would never reach a subfolder row of the same list.
    const Qt::DropAction action = updateDropTarget(event);
    if (action == Qt::IgnoreAction && FileClipboard::fileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FileOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    const Qt::DropAction action = updateDropTarget(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FileOutlineView::dragLeaveEvent(QDragLeaveEvent *event)
{
    clearDropTarget();
    event->accept();
}

void FileOutlineView::dropEvent(QDropEvent *event)
{
    QModelIndex target;
    const Qt::DropAction action = onValidateDrop ? onValidateDrop(event, &target) : Qt::IgnoreAction;
    clearDropTarget();
    if (action == Qt::IgnoreAction || !onAcceptDrop || !onAcceptDrop(event, target)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void FileOutlineView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (!m_dropOnList)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(Theme::shared()->accentColor(), 2));
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
}

QModelIndex FileOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Without a current row (everything selected before any row was current) the tree view
    // starts every move at the first row: End still goes to the last.
    if (cursorAction == MoveEnd && !currentIndex().isValid())
        return lastShownRow();
    QScrollBar *sideways = horizontalScrollBar();
    const int before = sideways->value();
    const QModelIndex result = QTreeView::moveCursor(cursorAction, modifiers);
    if (cursorAction == MoveLeft || cursorAction == MoveRight)
        sideways->setValue(before);
    return result;
}
