#include "TagLocation.h"

#include "tags/TagStore.h"

#include <QStorageInfo>

namespace TagLocation
{

std::optional<QUuid> tagID(const QUrl &url)
{
    if (url.scheme() != scheme)
        return std::nullopt;
    const QUuid id = QUuid::fromString(url.adjusted(QUrl::StripTrailingSlash).fileName());
    if (id.isNull())
        return std::nullopt;
    return id;
}

QUrl url(const QUuid &tagID)
{
    return QUrl(scheme + QStringLiteral(":///") + tagID.toString(QUuid::WithoutBraces).toUpper());
}

QString displayName(const QUrl &url)
{
    if (const auto id = tagID(url)) {
        const auto tag = TagStore::shared()->tag(*id);
        return QStringLiteral("タグ: ") + (tag ? tag->name : QStringLiteral("（削除済み）"));
    }
    if (url.path() == QLatin1String("/")) {
        const QString volume = QStorageInfo::root().displayName();
        return volume.isEmpty() ? QStringLiteral("/") : volume;
    }
    return url.adjusted(QUrl::StripTrailingSlash).fileName();
}

} // namespace TagLocation
