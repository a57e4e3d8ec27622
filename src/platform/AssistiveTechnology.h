#pragma once

// Whether an assistive technology (a screen reader, a magnifier that follows the focus) is in use
// on this desktop: Qt's switch QT_LINUX_ACCESSIBILITY_ALWAYS_ON, or the desktop's accessibility
// bus (org.a11y.Bus on the session bus) saying that accessibility or a screen reader is enabled,
// the state Qt's own bridge follows for its widgets.
//
// Asks the session bus, with a short bound (half a second) on each of its three answers: call it
// where a moment's wait is acceptable, once.

class QDBusConnection;

namespace AssistiveTechnology
{

bool isInUse();
// The same, asking `bus` for the accessibility bus's state.
bool isInUse(const QDBusConnection &bus);

} // namespace AssistiveTechnology
