#pragma once

// Tovrel's desktop entry, "tovrel.desktop": the identity under which it becomes the default
// application of a document kind or the folder viewer. The build writes it for the installed
// program (share/applications); for the program as it runs, wherever it lies, the user's copy in
// $XDG_DATA_HOME/applications names this very executable, and is written again when the program
// has moved. Both come from one template (tovrel.desktop.in). Main thread only.

#include <QString>

namespace ApplicationEntry
{
// The entry's text for the program at `program`.
QString text(const QString &program);

// Where the user's copy lies.
QString userPath();

// Writes the user's copy for `program` unless it is already there as it should be. False when it
// could not be written (nothing else is changed then).
bool install(const QString &program);
// The same for the running program.
bool install();

// Rewrites the user's copy when one exists and names another program (the program has moved);
// makes none where the user never made Tovrel a default.
void refresh();
} // namespace ApplicationEntry
