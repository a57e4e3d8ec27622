#pragma once

// The freedesktop association between MIME types and applications: the mimeapps.list files of
// the XDG config and data folders ([Default Applications], [Added Associations],
// [Removed Associations], desktop-specific files for $XDG_CURRENT_DESKTOP) and the mimeinfo.cache
// of each applications folder. Applications are desktop ids.
//
// The answers are the desktop's own: those of GLib's lookup (`gio mime`, and `xdg-open` on GNOME,
// Xfce, MATE, Cinnamon and LXDE), which on Debian 12 differs from the letter of the rules in that
// it reads the MimeType= lines only through each folder's mimeinfo.cache, honours a listed default
// whether or not it is associated with the type, and falls back to parent types the shared MIME
// database declares (not to text/plain or application/octet-stream by themselves). xdg-mime's
// generic reader agrees wherever it looks at all; it reads only the first entry of a default
// line and neither added nor removed associations.
//
// Changes go to the user's $XDG_CONFIG_HOME/mimeapps.list only, written atomically, every other
// line of it (groups, keys, comments) kept as it was. Every file is read whole through the
// bounded regular-file reader (StoredFile): a FIFO, a device or a file beyond the cap in a list's
// or an entry's place counts as absent, and the user's list in such a state is not written.
// Blocking (a slow mount holds the caller): call it on a pool, not on the main thread. Any
// thread; changes are serialised.

#include "WorkspaceError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace MimeApps
{

// The cap on an association file (a list, a cache) or a file of the shared MIME database, read
// whole: far above any real one, so that only what is no such file at all is refused.
constexpr qint64 fileSizeLimit = 16 * 1024 * 1024;

// The application that opens the type: the first installed application among its
// [Default Applications] entries, the list files taken most important first, else the most
// preferred installed associated application; when the type has none, the same for its parent
// types, nearest first.
std::optional<QString> defaultApplication(const QString &mimeType);

// Every installed application that can open the type, the default application first, then the
// type's associations in preference order, then those of its parent types.
QStringList applications(const QString &mimeType);

// The installed applications associated with exactly this type, most preferred first (the
// defaults not among them).
QStringList associatedApplications(const QString &mimeType);

// Makes the application the type's default in the user's list, adding the association when the
// application's entry does not list the type. Fails, changing nothing, when the application is not
// installed, when a desktop-specific user list names another default for the type, when the
// type's default is another application all the same (something outside the user's list decides),
// or when the list cannot be written.
std::optional<WorkspaceError> setDefaultApplication(const QString &mimeType,
                                                    const QString &desktopId);

// The same, but the applications the user's list named as the type's defaults stay listed after
// the application: withdrawApplication() then hands the type back to them as they were.
std::optional<WorkspaceError> preferApplication(const QString &mimeType, const QString &desktopId);

// Takes the application out of the type's entries in the user list's [Default Applications] and
// [Added Associations]: what the user had listed there besides it is the type's setting again,
// and an entry that named only the application goes, so that the system chooses. Nothing else is
// written; no other application is made the default. Judged as a change to a default is: fails,
// changing nothing, when a desktop-specific user list names the application for the type, when
// the application is the type's default all the same, or when the list cannot be written.
std::optional<WorkspaceError> withdrawApplication(const QString &mimeType,
                                                  const QString &desktopId);

// Removes the type's entry from the user list's [Default Applications], whatever it names.
std::optional<WorkspaceError> removeDefaultApplication(const QString &mimeType);

// $XDG_CONFIG_HOME/mimeapps.list.
QString userListPath();

} // namespace MimeApps
