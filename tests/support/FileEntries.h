#pragma once

// Listing entries made up for tests of the outline, without touching the disk.

#include "model/FileEntry.h"

#include <QString>
#include <QUrl>

// The entry of the local item at `path`, a folder or a file of no size.
inline FileEntry fileEntry(const QString &path, bool folder = false)
{
    FileEntry e;
    e.url = QUrl::fromLocalFile(path);
    e.name = e.url.fileName();
    e.isFolder = folder;
    return e;
}
