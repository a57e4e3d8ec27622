#pragma once

// Making this application the default application of the document kinds its preview shows,
// giving that role back to the applications that had it, and handing a document it opens by
// default to another application. An application is the path of its desktop entry file; this
// application is the entry whose desktop id is "tovrel.desktop". setOpensFiles() and
// openOutside() belong to the main thread and do their reading on a pool; opensFiles() and
// isTovrel() read the desktop's files themselves: call them on a pool.

#include "model/PreviewFileKind.h"
#include "platform/WorkspaceError.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace DefaultFileApps
{

// The desktop id that identifies this application.
QString identity();

// Makes this application the default application of every content type of the kind (on), or
// gives each content type it handles back (off): to what the user had set for it in the user's
// associations before, which stays there behind this application while it is on, or, where the
// user had set nothing, to the system's choice (this application's setting is removed; no other
// application is ever written as a default). The applications that were the types' defaults when
// they were taken over are kept in "previousFileHandlers", for openOutside(). Throws the
// WorkspaceError of the first content type that could not be changed; the changes made before it
// are recorded first.
QCoro::Task<> setOpensFiles(bool on, PreviewFileKind kind);

// What switching one content type did.
struct TypeSwitch
{
    bool switched = false;
    std::optional<QString> recorded; // switching on: the application that had the type
    std::optional<WorkspaceError> error;
};

// Switches one content type (its MIME type names) as setOpensFiles() switches each of a kind's,
// and as the folder viewer switches folders: on, this application goes first on the type's line
// of the user's associations, what the user had set there staying after it; off, it takes itself
// out of that line again, and leaves the type alone when another application has taken it over
// meanwhile. Fails, changing nothing, where a desktop-specific list names another default for
// the type. Reads and writes the desktop's files: call it on a pool.
TypeSwitch switchType(bool on, const QStringList &mimeTypes);

// Opens the file with another application when this application is its default application,
// else with its default application.
void openOutside(const QUrl &url);

// Whether this application is the default application of the kind's first content type.
bool opensFiles(PreviewFileKind kind);

// Whether the URL names a desktop entry that is this application.
bool isTovrel(const std::optional<QUrl> &url);

} // namespace DefaultFileApps
