// The list's own keys: Return starts a rename, "/" and Escape open and end the name filter, and
// with the vimKeyBindings setting on, j k h l G and gg move through the list.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "SelectedRows.h"
#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPointer>

// Connects the list's key callbacks to the pane and turns keys into filter commands, selection
// changes or steps between folders. A key press goes to handleListKey, which returns true for a
// key it used; Return has its own callback, which picks a single or a bulk rename by the number of
// selected items and does nothing for none. The moves take their starting row from the selection
// itself, so m_pendingG, the first half of gg, is the one thing remembered between keys.
void FileBrowserViewController::installListKeys()
{
    QPointer<FileBrowserViewController> self(this);
    m_outlineView->onKeyDown = [self](QKeyEvent *event) { return self && self->handleListKey(event); };
    m_outlineView->onReturn = [self] {
        if (!self)
            return;
        const qsizetype rows = self->selectedNodeCount();
        if (rows >= 2)
            self->bulkRename();
        else if (rows == 1)
            self->beginRename(self->selectedNodes().value(0));
    };
    // Space toggles Quick Look: configureQuickLook() sets onSpace.
}

bool FileBrowserViewController::handleListKey(QKeyEvent *event)
{
    // Shift is not in this mask, since typing G needs it.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        m_pendingG = false;
        return false;
    }
    const QString characters = event->text();
    if (characters.isEmpty()) {
        m_pendingG = false;
        return false;
    }
    // Handled ahead of the vimKeyBindings test, so it works with the setting off. With no filter
    // on, Escape falls through and is returned as unused.
    if (event->key() == Qt::Key_Escape && m_state->isFiltering()) {
        endFilter(true, true);
        return true;
    }
    if (characters == QLatin1String("/")) {
        beginFilter();
        return true;
    }
    if (!AppDefaults::store()->boolForKey(QStringLiteral("vimKeyBindings")))
        return false;
    // Taken and cleared in one step, so a key in between breaks the pair: after g, j, g the last g
    // only starts a new pair.
    const bool completesGG = std::exchange(m_pendingG, false);
    // The keys that move through the rows are the user's choice of a row, as the arrows are.
    static const QStringList moves{"j", "k", "h", "G", "g"};
    if (moves.contains(characters))
        m_outlineView->noteUserChoice();
    if (characters == QLatin1String("j")) {
        const QModelIndex last = lastSelectedRow();
        if (!last.isValid()) {
            selectRow(m_model->index(0, 0));
        } else {
            const QModelIndex below = m_outlineView->indexBelow(last);
            selectRow(below.isValid() ? below : last);
        }
    } else if (characters == QLatin1String("k")) {
        // k also starts from the last selected row, not the first: with rows 3 to 5 selected it
        // leaves row 4 alone selected.
        const QModelIndex last = lastSelectedRow();
        if (!last.isValid()) {
            selectRow(m_outlineView->lastShownRow());
        } else {
            const QModelIndex above = m_outlineView->indexAbove(last);
            selectRow(above.isValid() ? above : last);
        }
    } else if (characters == QLatin1String("h")) {
        collapseOrGoUp();
    } else if (characters == QLatin1String("l")) {
        open(selectedNodes());
    } else if (characters == QLatin1String("G")) {
        selectRow(m_outlineView->lastShownRow());
    } else if (characters == QLatin1String("g")) {
        if (completesGG)
            selectRow(m_model->index(0, 0));
        else
            m_pendingG = true;
    } else {
        return false;
    }
    return true;
}

// Repeated presses climb one step at a time: an expanded folder closes, then its parent row is
// selected, and from the top level the pane goes to the parent folder. Of several selected rows
// just the first counts.
void FileBrowserViewController::collapseOrGoUp()
{
    const QModelIndex first = firstSelectedRow();
    if (!first.isValid()) {
        goToParent();
        return;
    }
    if (m_outlineView->isExpanded(first)) {
        m_outlineView->collapse(first);
        return;
    }
    const QModelIndex parent = first.parent();
    if (parent.isValid())
        selectRow(parent);
    else
        goToParent(); // an item of the top level
}

void FileBrowserViewController::selectRow(const QModelIndex &row)
{
    // Callers may pass the invalid index they get when there is no row to go to; the selection
    // then stays as it was.
    if (!row.isValid())
        return;
    const QModelIndex index = row.siblingAtColumn(0);
    m_outlineView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outlineView->scrollTo(index);
}

QModelIndex FileBrowserViewController::firstSelectedRow() const
{
    // Each selected range lies in one folder, so its ends are enough.
    QModelIndex first;
    QList<int> firstPosition;
    for (const QItemSelectionRange &range : m_outlineView->selectionModel()->selection()) {
        const QModelIndex top = m_model->index(range.top(), 0, range.parent());
        // The ranges come in no tree order, so positions are compared. Lists compare element by
        // element and a prefix sorts first: {2} < {2, 0} < {3}.
        const QList<int> position = SelectedRows::treePosition(top);
        if (!first.isValid() || position < firstPosition) {
            first = top;
            firstPosition = position;
        }
    }
    return first;
}

// Mirrors firstSelectedRow with the bottom end of each range and the greatest position; invalid
// when nothing is selected.
QModelIndex FileBrowserViewController::lastSelectedRow() const
{
    QModelIndex last;
    QList<int> lastPosition;
    for (const QItemSelectionRange &range : m_outlineView->selectionModel()->selection()) {
        const QModelIndex bottom = m_model->index(range.bottom(), 0, range.parent());
        const QList<int> position = SelectedRows::treePosition(bottom);
        if (!last.isValid() || position > lastPosition) {
            last = bottom;
            lastPosition = position;
        }
    }
    return last;
}
