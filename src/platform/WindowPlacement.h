#pragma once

// Where a top-level window may stand: whole inside the available area of one screen (the area
// without panels and docks), so that its title bar and its buttons can always be reached. Every
// window goes through here: a new one (the first of a start, another beside the one in front, a
// tab moved out into a window of its own), one with a frame from another run (another screen,
// another size, another scale factor) and one grown by its content. All sizes are
// device-independent pixels, as Qt gives them.
//
// The frame a window manager adds (title bar, borders) counts, as far as it is known: once the
// window is framed, its own; before that, the frame of another window of ours. A window is set
// by its content's geometry, before it is framed as after: a window set by its frame's top left
// before it has a frame is mapped with those numbers as the frame's corner, and a correction that
// gives the same numbers as the content's corner afterwards is no move to a window manager that
// compares the numbers (openbox). Main thread only.

#include <QList>
#include <QRect>

#include <optional>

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

// The outer frame a new window whose frame is `size` large takes among screens whose available
// areas are `areas`: a step down and right from `inFront` (the frame of the window in front), so
// that both title bars show, or at the top left of that window's screen when the step would leave
// it; centred on `primary` when no window is in front. Then as placed() puts it.
QRect newFrame(const QSize &size, const QSize &minimum, const std::optional<QRect> &inFront,
               const QList<QRect> &areas, qsizetype primary);

// The decorations the window manager puts around `window`: its own once it has framed the window,
// until then those of another framed window of ours, else none.
QMargins frameMargins(const QWidget *window);

// The screen placed() puts `frame` on, among the screens there are now.
QScreen *screenFor(const QRect &frame);

// Each sets `window`, a top-level not shown yet, where its frame goes whole on a screen, and keeps
// it there while the window manager frames it (keepOnScreen):
// - a new window beside `inFront` (none: the first window), as newFrame() has it;
void placeNewWindow(QWidget *window, const QWidget *inFront);
// - a new window whose frame's top left was chosen (a tab let go there);
void placeNewWindowAt(QWidget *window, const QPoint &frameTopLeft);
// - a window whose content had `geometry` in an earlier run.
void placeRestoredWindow(QWidget *window, const QRect &geometry);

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
