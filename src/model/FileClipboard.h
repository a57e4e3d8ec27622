#pragma once

// The file URLs on the system clipboard, for the panes' paste commands. Reads text/uri-list and,
// when another Linux file manager put only its own format there, x-special/gnome-copied-files.
// Web addresses and plain text give nothing. Main thread only (QGuiApplication's clipboard).

#include <QList>
#include <QUrl>

class QMimeData;

namespace FileClipboard
{

// The clipboard holds at least one file URL.
bool hasFiles();
// The file URLs on the clipboard, in clipboard order; empty when there are none.
QList<QUrl> fileURLs();

// The same reading of any mime data (a drop, a test).
QList<QUrl> fileURLs(const QMimeData *data);

} // namespace FileClipboard
