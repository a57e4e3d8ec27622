#pragma once

// Where a top-level window may stand: whole inside the available area of one screen (the area
// without panels and docks), so that its title bar and its buttons can always be reached. A
// window's frame from another run (another screen, another size, another scale factor) and a
// window grown by its content both go through here. All sizes are device-independent pixels, as
// Qt gives them. Main thread only.

#include <QList>
#include <QRect>

class QScreen;
class QWidget;

namespace WindowPlacement
{

// The outer frame (decorations included) that `frame` becomes among screens whose available
// areas are `areas`: on the screen the frame covers most, or on `primary` when it covers none
// (the screen it was on is gone); at least `minimum` large and otherwise no larger than that
// area, moved inside it. A minimum larger than the area keeps the top left corner, where the
// title bar starts, on the screen.
QRect placed(const QRect &frame, const QSize &minimum, const QList<QRect> &areas,
             qsizetype primary);

// The screen placed() puts `frame` on, among the screens there are now.
QScreen *screenFor(const QRect &frame);

// Sets the top-level `window` where placed() puts its frame (decorations as the window manager
// reports them now) when its content takes `geometry`.
void place(QWidget *window, const QRect &geometry);

// Places `window` now, and again whenever its frame changes during the next `milliseconds`: a
// window manager gives a window its size and its decorations some time after they are asked for.
// Changes of the frame meanwhile are taken for the program's own, not the user's.
void keepOnScreen(QWidget *window, int milliseconds = 2000);

// Whether `window` is being kept on screen now.
bool isKeptOnScreen(QWidget *window);

// Remembers where `window` stands before its content grows it (a split that needs more room
// than the window has), unless an earlier growth is remembered already. The memory goes when the
// user resizes the window: the size is theirs from then on.
void rememberGeometryBeforeGrowth(QWidget *window);
// Gives back what growing took once the content needs less: the window shrinks towards the
// geometry remembered, as far as its minimum allows now, and once it has all of it back it
// returns to where it stood (unless the user moved it meanwhile) and the memory goes.
void giveBackGrowth(QWidget *window);

} // namespace WindowPlacement
