#pragma once

// Making this application the default application of the document kinds its preview shows,
// giving that role back to the applications that had it, and handing a document it opens by
// default to another application. An application is the path of its desktop entry file; this
// application is the entry whose desktop id is "tovrel.desktop". Main thread only.

#include "model/PreviewFileKind.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace DefaultFileApps
{

// The desktop id that identifies this application.
QString identity();

// Makes this application the default application of every content type of the kind (on), or
// gives each content type it handles back (off): to the application recorded when it was taken
// over, else to another application that can open it (a system one first). The handlers taken
// over are kept in "previousFileHandlers". Throws the WorkspaceError of the first content type
// that could not be changed; the changes made before it are recorded first, so switching off
// can still give those types back.
QCoro::Task<> setOpensFiles(bool on, PreviewFileKind kind);

// Opens the file with another application when this application is its default application,
// else with its default application.
void openOutside(const QUrl &url);

// Whether this application is the default application of the kind's first content type.
bool opensFiles(PreviewFileKind kind);

// Whether the URL names a desktop entry that is this application.
bool isTovrel(const std::optional<QUrl> &url);

} // namespace DefaultFileApps
