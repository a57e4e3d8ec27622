#pragma once

// The pane's list. Keys it does not handle itself go to the pane first through the hooks. Each
// row draws its own background and selection (ThemedRowView) under its cells, across the list's
// whole width; the style draws neither, nor a focus mark on the current row. Each hook is set by
// the pane and holds it weakly.
//
// The selection is made of rows on screen only. A folder that collapses, in whatever way (its
// triangle, a key, collapse() or collapseAll()), takes the rows below it out of the selection,
// and selects itself when nothing else stays selected; the tree view alone would keep them
// selected out of sight, and every command would act on them. With nothing selected, Down
// selects the first row and Up the last shown one, whichever row is current (the view makes the
// first row current as it takes the focus). A plain Up, Down, Home, End, Page Up or Page Down
// leaves exactly one row selected, also when the current row is already at the end it moves
// toward. A double click belongs to the row its first press went down on, also when the rows
// moved under the pointer before the second.
//
// The list counts the user's choices of rows (userChoices()): every press that reaches the rows
// (any button but the middle one, on a row or below them; not a press on a folder's arrow) and
// every key that moves through them or selects them (the arrows, Home, End, Page Up and Down, Space
// with Control or Shift, letters typed to jump by name, Select All, the text typed into the pane's
// name filter), counted before the gesture acts. A choice counts also when it leaves the selection
// as it was: a file operation that lands afterwards leaves it alone (SelectionBaseline).

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <optional>

class FileOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileOutlineView(QWidget *parent = nullptr);

    void keyboardSearch(const QString &search) override;
    // Whether typing is jumping by name: the last letter came within the application's keyboard
    // input interval. A Space then is part of the name, not Quick Look's key.
    bool isTypeSelecting() const;
    // Every row shown: one range per folder shown, instead of a step per row.
    void selectAll() override;
    // The header gets a selection of its own, always empty: drawing its sections asks whether
    // a whole column is selected, which the list's selection answers a row at a time.
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

    // How many choices of rows the user has made on the list so far.
    quint64 userChoices() const { return m_userChoices; }
    // A key that the pane handles itself and that moves through the rows counts as one too, and
    // so does an edit of the pane's name filter, which selects the first row it keeps.
    void noteUserChoice() { ++m_userChoices; }

    std::function<void()> onReturn;
    std::function<void()> onSpace;
    std::function<void()> onFocus;
    std::function<void()> onTab;
    // A middle click on a row (pressed and released on it); the selection stays as it was.
    std::function<void(const QModelIndex &row)> onMiddleClick;
    // Answers whether the pane took the key.
    std::function<bool(QKeyEvent *event)> onKeyDown;
    // Drags: the selected rows begin one; a drop over the list asks the pane for its action and
    // the folder row it lands on (invalid: the whole list), which is highlighted meanwhile.
    std::function<void(const QModelIndexList &rows)> onStartDrag;
    std::function<Qt::DropAction(const QDropEvent *event, QModelIndex *target)> onValidateDrop;
    std::function<bool(const QDropEvent *event, const QModelIndex &target)> onAcceptDrop;

    // Takes the theme's accent colour for the highlight of its text editors (again after a
    // theme change); the rows read the theme themselves when they draw.
    void applyTheme();

    // The pane's edit of a row has ended. The view leaves its editing state also where Qt does
    // not: Qt lets go of the editor of a row that a layout change took out of the model (and
    // refuses to close it meanwhile), but stays in that state and refuses every later edit until
    // the model is reset.
    void editEnded();

    // The last row on screen: the top level's last row, or the last row of the expanded folders
    // below it; invalid for an empty list.
    QModelIndex lastShownRow() const;
    // Where a drag over the list would land now, as it is highlighted: a folder row, or the whole
    // list (dropsOnList()); neither while nothing would be dropped.
    QModelIndex dropRow() const { return m_dropRow; }
    bool dropsOnList() const { return m_dropOnList; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    // Left and Right open and close folders and go between a folder and its rows; they never
    // scroll the list sideways, which takes the names out of sight.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    // Makes `row` the current row and the one a Shift+arrow grows the selection from, changing
    // the selection by `command`.
    void setCurrentRow(const QModelIndex &row, QItemSelectionModel::SelectionFlags command);
    // After a plain move: the current row becomes the only selected one, unless it is already.
    void selectCurrentRowAlone();
    // Whether every folder above the row is expanded.
    bool isShown(const QModelIndex &row) const;
    // A folder collapsed: the rows out of sight leave the selection.
    void folderDidCollapse(const QModelIndex &folder);
    std::optional<QItemSelectionModel::SelectionFlags> m_forcedCommand;
    // What a drag over the list would do now; shows where it lands.
    Qt::DropAction updateDropTarget(QDropEvent *event);
    void clearDropTarget();
    QPersistentModelIndex m_dropRow;
    QPersistentModelIndex m_middlePressRow;
    QPersistentModelIndex m_pressedRow; // the row of the last left or right press, column 0
    ulong m_pressedAt = 0;              // that press's time stamp and place on the screen
    QPointF m_pressedPoint;
    QPointer<QItemSelectionModel> m_headerSelection;
    QElapsedTimer m_typeSelectClock; // since the last letter typed to jump by name
    // Counted in selectionCommand() too, a const function: the tree view tells that a press
    // reaches the rows (and is not one on a folder's arrow) only by asking it with that press.
    mutable quint64 m_userChoices = 0;
    bool m_dropOnList = false;
};
