#pragma once

// Copies one item, a folder with all it holds, the way the program's own moves and updates need
// it: without progress or cancelling, never over an existing item. Blocking.

#include "platform/FileError.h"

#include <QString>

#include <optional>

std::optional<FileError> copyQuietly(const QString &from, const QString &to);
