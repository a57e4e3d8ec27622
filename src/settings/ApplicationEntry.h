#pragma once

// Tovrel's desktop entry, "tovrel.desktop": the identity under which it becomes the default
// application of a document kind or the folder viewer. The build writes it for the installed
// program (share/applications); for the program as it runs, wherever it lies, the user's copy in
// $XDG_DATA_HOME/applications names this very executable, and is written again when the program
// has moved. Both come from one template (tovrel.desktop.in).
//
// The entry offers Tovrel only for the types it opens by the user's choice (MimeType=): xdg-mime,
// where no default is set, takes any entry whose MimeType= names the type, so an entry that listed
// every type the preview shows would become the default of types the user never gave it, while
// gio still named another application. The build's entry lists none; the user's copy lists the
// types whose default application is Tovrel now, and those being switched to it. Every change
// of a switch ends by writing it again.
//
// The functions read the MIME associations of every applications folder: call them on a pool,
// not on the main thread. Writes are serialised.

#include <QString>
#include <QStringList>

namespace ApplicationEntry
{
// The entry's text for the program at `program`, offered for exactly `mimeTypes`.
QString text(const QString &program, const QStringList &mimeTypes = {});

// Where the user's copy lies.
QString userPath();

// The types the entry can offer Tovrel for: folders and the types of the preview's kinds.
QStringList offerableTypes();
// Those of them whose default application is Tovrel now.
QStringList openedTypes();

// Writes the user's copy for `program` offered for `mimeTypes` unless it is already there as it
// should be. False when it could not be written (nothing else is changed then).
bool write(const QString &program, const QStringList &mimeTypes);

// Before Tovrel is made the default of `mimeTypes`: writes the user's copy naming the running
// program, offered for what it opens now and for these types, which stay offered until
// release() (a default whose entry does not list its type would be recorded as an added
// association, outliving the switch). False when the copy could not be written.
bool claim(const QStringList &mimeTypes);
// After the change: the types are no longer kept, and the copy offers what Tovrel opens now.
void release(const QStringList &mimeTypes);

// Rewrites the user's copy when one exists, for the running program (it may have moved) and the
// types it opens now; makes none where the user never made Tovrel a default.
void refresh();
} // namespace ApplicationEntry
