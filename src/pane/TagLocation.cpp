/*
 * Converts between tag identifiers, location URLs and stored texts, and answers for existence and
 * title. tagID() makes the choice for the others: with an identifier they ask the tag store,
 * without one they treat the URL as a path.
 */
#include "TagLocation.h"

#include "platform/FileSystem.h"
#include "tags/TagStore.h"

#include <QDir>

#include <QStorageInfo>

namespace TagLocation
{

std::optional<QUuid> tagID(const QUrl &url)
{
    if (url.scheme() != scheme)
        return std::nullopt;
    // Without the strip, a URL ending in "/" would have an empty file name. Text that is no UUID
    // parses to the null one, which is therefore never a tag.
    const QUuid id = QUuid::fromString(url.adjusted(QUrl::StripTrailingSlash).fileName());
    if (id.isNull())
        return std::nullopt;
    return id;
}

QUrl url(const QUuid &tagID)
{
    return QUrl(scheme + QStringLiteral(":///") + tagID.toString(QUuid::WithoutBraces).toUpper());
}

QUrl location(const QString &text)
{
    if (text.startsWith(QLatin1String("tovrel-tag:"))) {
        // Strict parsing makes a malformed text invalid instead of repairing it into some other
        // location.
        const QUrl url(text, QUrl::StrictMode);
        return url.isValid() ? url : QUrl::fromLocalFile(QDir::homePath());
    }
    return QUrl::fromLocalFile(text);
}

bool exists(const QString &text)
{
    const QUrl url = location(text);
    if (const auto id = tagID(url))
        return TagStore::shared()->tag(*id).has_value();
    // A "tovrel-tag" URL without a tag identifier stands for its path, like a file URL.
    return FileSystem::itemExists(url.isLocalFile() ? url.toLocalFile() : url.path());
}

QString displayName(const QUrl &url)
{
    if (const auto id = tagID(url)) {
        // A tag gone from the store still gets a title, so an open view of it stays labelled.
        const auto tag = TagStore::shared()->tag(*id);
        return QStringLiteral("タグ: ") + (tag ? tag->name : QStringLiteral("（削除済み）"));
    }
    if (url.path() == QLatin1String("/")) {
        const QString volume = QStorageInfo::root().displayName();
        return volume.isEmpty() ? QStringLiteral("/") : volume;
    }
    return FileSystem::displayName(FileSystem::lastComponent(url));
}

} // namespace TagLocation
