#pragma once

// The file URLs on the system clipboard, for the panes' copy and paste commands. Writes and reads
// text/uri-list and x-special/gnome-copied-files (the form other Linux file managers use); web
// addresses and plain text give nothing. File URLs are written and read as the names' bytes,
// percent-encoded: QMimeData::setUrls and urls() go through UTF-8 and would turn a byte that is
// not UTF-8 into another name. Main thread only (QGuiApplication's clipboard).
//
// A cut is remembered by the clipboard's change count right after it was written (the cut marker):
// the clipboard holds a cut only while nothing, in this program or another, has written to it
// since. The count is this process's tally of the clipboard's change signals, kept from the first
// call of any function below that writes or asks about a cut. Another file manager's cut is a cut
// too: it says so in what it writes (x-special/gnome-copied-files beginning with "cut", or
// application/x-kde-cutselection "1"), and is pasted once like this program's own.

#include <QList>
#include <QUrl>

#include <optional>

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
// Puts `files` on the clipboard; a cut sets the cut marker, a copy clears it.
void setFileURLs(const QList<QUrl> &files, bool cut = false);

// How often the clipboard has changed since this process began counting.
quint64 changeCount();
// The change count right after the last cut was written; none after a copy, or once forgotten.
std::optional<quint64> cutChangeCount();
// Whether `data` marks its files as cut, as file managers write it.
bool isCut(const QMimeData *data);
// The clipboard holds a cut: the marker is set and the clipboard has not changed since, or
// another program wrote its files there as cut.
bool holdsCut();
// Called when the cut read at change count `marker` (changeCount() as the paste began) has been
// pasted (its items moved): empties the clipboard if it still holds that very cut, and forgets the
// marker. Anything written to the clipboard meanwhile is left as it is; a newer cut keeps its own
// marker.
void finishCut(quint64 marker);

} // namespace FileClipboard
