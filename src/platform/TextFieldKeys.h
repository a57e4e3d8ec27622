#pragma once

// A text field being edited keeps its own editing keys. Qt's line edit claims most of them ahead
// of the window's shortcuts, but not all: Ctrl+Backspace and Ctrl+Delete (delete the previous and
// the next word) and a few more would reach the window's commands instead (Ctrl+Backspace is
// Move to Trash), which are disabled while text is edited and only beep. Once kept, every
// editable line edit, text edit and plain text edit of the application takes these keys before
// any shortcut: the rename field, the path entry, the filter, the palette and the dialogs alike.
// Main thread.

namespace TextFieldKeys
{
// Starts keeping the editing keys for the fields; later calls do nothing.
void keep();
} // namespace TextFieldKeys
