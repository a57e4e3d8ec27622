#pragma once

// Opening a folder in the terminal chosen in the settings ("terminalBundleIdentifier",
// "openTerminalInNewTab", read at each use). Beeps when no terminal can be found. Main thread.

#include "model/ExternalApp.h"

#include <QStringList>
#include <QUrl>

#include <optional>

namespace TerminalLauncher
{

std::optional<ExternalApp> selected();
void open(const QUrl &folder);

// Whether the terminal `bundleIdentifier` can open a folder in a new tab of its running window
// (what "openTerminalInNewTab" asks for): WezTerm. iTerm2's scripting does not exist here.
bool opensNewTabs(const QString &bundleIdentifier);

// The command line that runs `command` in a window of the selected terminal, in `folder` (may be
// empty), for programs whose desktop entry asks for a terminal (see
// Workspace::setTerminalCommand). A terminal that cannot be given a command to run (Warp, one
// outside the list) leaves it to the system terminal; nothing when there is none either. Any
// thread.
std::optional<QStringList> commandLine(const QStringList &command, const QString &folder);

} // namespace TerminalLauncher
