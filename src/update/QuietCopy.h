#pragma once

// Copies one item, a folder with all it holds, the way the program's own moves and updates need
// it: without progress or cancelling, never over an existing item. Blocking. `made`, when given,
// receives the copy's report (what a move removes and puts back from).

#include "platform/CopyEngine.h"
#include "platform/FileError.h"

#include <QString>

#include <optional>

std::optional<FileError> copyQuietly(const QString &from, const QString &to,
                                     CopyEngine::Report *made = nullptr);
