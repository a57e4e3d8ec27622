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
// The title of a location: "タグ: " and the tag's name for a tag view, else the folder's name.
QString displayName(const QUrl &url);

} // namespace TagLocation
