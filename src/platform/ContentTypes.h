#pragma once

// The content-type identifiers the settings store (uniform type identifiers such as
// "public.png") and the MIME types that stand for them here. The table is the one place where an
// identifier meets its MIME types; every answer uses the shared MIME database's canonical names,
// so an alias in the table and the name other programs write agree.

#include <QString>
#include <QStringList>

#include <optional>

namespace ContentTypes
{

// The canonical MIME types of an identifier that the MIME database knows; empty when the
// identifier is not in the table or the database knows none of its types.
QStringList mimeTypes(const QString &identifier);

// The identifier whose MIME types include this one (aliases resolved), or nothing.
std::optional<QString> identifier(const QString &mimeType);

// The canonical MIME type for a file-name extension ("PNG" or "png"), or nothing when the
// database has no type for it.
std::optional<QString> mimeTypeForExtension(const QString &extension);

} // namespace ContentTypes
