#pragma once

// The freedesktop association between MIME types and applications: the mimeapps.list files of
// the XDG config and data folders ([Default Applications], [Added Associations],
// [Removed Associations], desktop-specific files for $XDG_CURRENT_DESKTOP), the MimeType= lines
// of the .desktop files and the mimeinfo.cache beside them. Applications are desktop ids.
// Changes go to the user's $XDG_CONFIG_HOME/mimeapps.list only, written atomically, every other
// line of it (groups, keys, comments) kept as it was. Any thread; changes are serialised.

#include "WorkspaceError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace MimeApps
{

// The application that opens the type: the first installed application associated with the type
// among its [Default Applications] entries in the most important list file that has one, else
// the most preferred associated application; when the type has none, the same for its parent
// types, most specific first.
std::optional<QString> defaultApplication(const QString &mimeType);

// Every installed application that can open the type, the default application first, then the
// type's associations in preference order, then those of its parent types.
QStringList applications(const QString &mimeType);

// The installed applications associated with exactly this type, most preferred first.
QStringList associatedApplications(const QString &mimeType);

// Makes the application the type's default in the user's list, adding the association when the
// application does not declare the type. Fails, changing nothing, when the application is not
// installed, when a desktop-specific user list names another default for the type, or when the
// list cannot be written.
std::optional<WorkspaceError> setDefaultApplication(const QString &mimeType,
                                                    const QString &desktopId);

// Removes the type's entry from the user list's [Default Applications], whatever it names.
std::optional<WorkspaceError> removeDefaultApplication(const QString &mimeType);

// $XDG_CONFIG_HOME/mimeapps.list.
QString userListPath();

} // namespace MimeApps
