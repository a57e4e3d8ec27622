#pragma once

// Tag locations: "tovrel-tag:///<UUID>" names the items that carry one tag. A URL of that scheme
// whose last component is not a UUID is an ordinary location.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace TagLocation
{

inline const QString scheme = QStringLiteral("tovrel-tag");

// The tag identifier of a location, or nothing for every other URL.
std::optional<QUuid> tagID(const QUrl &url);
QUrl url(const QUuid &tagID);
// A stored location text as a location: a "tovrel-tag:" text is the URL it spells (the home
// folder when it is no URL), any other text a file path.
QUrl location(const QString &text);
// Whether a stored location is still there: a tag view while its tag is in the tag store, any
// other location while something exists at its path (links not followed).
bool exists(const QString &text);
// The title of a location: "タグ: " and the tag's name for a tag view, else the folder's name.
QString displayName(const QUrl &url);

} // namespace TagLocation
