#pragma once

// The operations of a drag as the drop rule reasons about them: what the source allows, and the
// one operation a drop performs. Qt reports only copy, move and link, and what the user's keys
// leave of them; sourceMask() makes that the mask the rule reads, with the desktop's keys: Ctrl
// copies, Shift moves (also across volumes), Ctrl+Shift links (no drop into a folder).

#include <QFlags>
#include <Qt>

enum class DragOperation : unsigned
{
    none = 0,
    copy = 1,
    link = 2,
    generic = 4, // the destination picks; a forced move here
    move = 16,
    deleteItems = 32, // asked of a source whose items went to the Trash; no Linux target asks it
};
Q_DECLARE_FLAGS(DragOperations, DragOperation)
Q_DECLARE_OPERATORS_FOR_FLAGS(DragOperations)

namespace DragOperationMapping
{

// The mask a drop offering `possible` stands for while `modifiers` are held.
DragOperations sourceMask(Qt::DropActions possible, Qt::KeyboardModifiers modifiers);
// The drop action to answer for one operation; Qt::IgnoreAction for none.
Qt::DropAction dropAction(DragOperations operation);
// The operation a finished drag reports to its source. A move is a move: the receiver has moved
// the items, the source removes nothing.
DragOperations operation(Qt::DropAction action);

} // namespace DragOperationMapping
