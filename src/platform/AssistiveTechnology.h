#pragma once

// Whether an assistive technology (a screen reader, a magnifier that follows the focus) is in use
// on this desktop, decided as Qt decides it for its own widgets: Qt's switch
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON, or the desktop's accessibility bus (org.a11y.Bus on the
// session bus) saying that accessibility or a screen reader is enabled.
//
// Asks the session bus, with a short bound on each answer: call it where a moment's wait is
// acceptable, once.

class QDBusConnection;

namespace AssistiveTechnology
{

bool isInUse();
// The same, asking `bus` for the accessibility bus's state.
bool isInUse(const QDBusConnection &bus);

} // namespace AssistiveTechnology
