#pragma once

// A window draws its widgets either into plain memory or, when it holds a widget that renders
// into a texture (the web view does, where the platform has OpenGL), through the GPU; which of
// the two is decided when the window is made. A web view that appears later in a window made the plain way makes Qt make the
// window again: a new native window, a black flash while the engine starts, and the key presses
// of that moment lost. prepare() gives the window of `inside` the texture surface from the start,
// provided it runs before that window is made (the widgets are built before they are shown).
// Main thread only.

class QWidget;

namespace WebSurface
{

void prepare(QWidget *inside);

} // namespace WebSurface
