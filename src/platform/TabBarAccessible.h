#pragma once

// What assistive technology sees of a window's tab bar: a page tab list whose tabs are page tabs
// named by their titles, each pressable to show it and holding the widgets set beside its title
// (the close button) as its children, followed by the bar's scroll buttons. Qt's own view of a tab
// bar lists the tabs without those widgets, so no tab could be closed from a screen reader.
//
// A tab's interface stands for the tab at its place, as Qt's own does; the interfaces are made
// when first asked for and go with the bar's interface. Main thread only.

class QAccessibleInterface;
class QTabBar;
class QWidget;

namespace TabBarAccessible
{

// Makes `bar` answer with these interfaces.
void install(QTabBar *bar);

// For a widget set beside a tab's title: the interface of its tab, which is its parent for a
// screen reader; nullptr for any other widget.
QAccessibleInterface *tabOf(QWidget *button);

} // namespace TabBarAccessible
