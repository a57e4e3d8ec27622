#pragma once

// What assistive technology sees of the sidebar's outline: the outline (a tree), its rows (tree
// items named as they read, with their tooltip as description) and, inside each row, the buttons
// the row draws ("タグを作る", "取り出す", "「…」のメニュー"), each pressable as a click on it is.
//
// The outline's children are numbered as the tree view numbers them in the events it sends:
// first one column heading, then the rows shown, top to bottom. The heading is hidden and has no
// name. Row and button interfaces are made when first asked for and kept until the rows change;
// a row's buttons live as long as the row's interface. Main thread only.

namespace SidebarOutlineAccessible
{

// Makes SidebarOutlineView answer with these interfaces; once per process is enough, more is
// harmless.
void install();

} // namespace SidebarOutlineAccessible
