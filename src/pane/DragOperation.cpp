/*
 * Translates between Qt's drop actions and the DragOperation mask, in both directions. The way
 * back is not exact: generic is answered as a move, and a move is reported as move.
 */
#include "DragOperation.h"

namespace DragOperationMapping
{

DragOperations sourceMask(Qt::DropActions possible, Qt::KeyboardModifiers modifiers)
{
    DragOperations mask;
    if (possible & Qt::CopyAction)
        mask |= DragOperation::copy;
    // A possible move also offers generic, the bit that Shift selects below.
    if (possible & Qt::MoveAction)
        mask |= DragOperation::move | DragOperation::generic;
    if (possible & Qt::LinkAction)
        mask |= DragOperation::link;
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Both keys are tested first, or Ctrl+Shift would count as Ctrl. A key whose operation the
    // source does not offer leaves none.
    if (control && shift)
        return mask & DragOperation::link;
    if (control)
        return mask & DragOperation::copy;
    if (shift)
        return mask & DragOperation::generic;
    return mask;
}

Qt::DropAction dropAction(DragOperations operation)
{
    // If several bits are set, copy wins over move, and move over link.
    if (operation & DragOperation::copy)
        return Qt::CopyAction;
    if (operation & (DragOperation::move | DragOperation::generic))
        return Qt::MoveAction;
    if (operation & DragOperation::link)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

DragOperations operation(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return DragOperation::copy;
    case Qt::MoveAction:
    case Qt::TargetMoveAction:
        return DragOperation::move;
    case Qt::LinkAction:
        return DragOperation::link;
    default:
        return DragOperation::none;
    }
}

} // namespace DragOperationMapping
