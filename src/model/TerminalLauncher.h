#pragma once

// Opening a folder in the terminal chosen in the settings ("terminalBundleIdentifier",
// "openTerminalInNewTab", read at each use). Beeps when no terminal can be found. Main thread.

#include "model/ExternalApp.h"

#include <QUrl>

#include <optional>

namespace TerminalLauncher
{

std::optional<ExternalApp> selected();
void open(const QUrl &folder);

} // namespace TerminalLauncher
