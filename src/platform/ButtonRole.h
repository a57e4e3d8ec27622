#pragma once

// The look of a button by what it does. A destructive button (one that deletes or clears what
// the user cannot get back) draws its title in red, in alerts and in forms alike.
// Main thread only.

class QAbstractButton;

namespace ButtonRole
{

void makeDestructive(QAbstractButton *button);

} // namespace ButtonRole
