#pragma once

// The file URLs on the system clipboard, for the panes' copy and paste commands. Writes and reads
// text/uri-list and x-special/gnome-copied-files (the form other Linux file managers use); web
// addresses and plain text give nothing. File URLs are written and read as the names' bytes,
// percent-encoded: QMimeData::setUrls and urls() go through UTF-8 and would turn a byte that is
// not UTF-8 into another name. Main thread only (QGuiApplication's clipboard).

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

// Mime data naming `files` (file URLs; others are left out), for the clipboard or a drag.
// `cut` marks them to be moved by the one who pastes, in the format that carries it.
QMimeData *mimeData(const QList<QUrl> &files, bool cut = false);
// Puts `files` on the clipboard.
void setFileURLs(const QList<QUrl> &files, bool cut = false);

} // namespace FileClipboard
