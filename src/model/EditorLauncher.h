#pragma once

// Opening files and folders in the editor chosen in the settings ("editorBundleIdentifier",
// read at each use). Beeps when there is nothing to open or no editor. Main thread.

#include "model/ExternalApp.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace EditorLauncher
{

std::optional<ExternalApp> selected();
void open(const QList<QUrl> &urls);

} // namespace EditorLauncher
