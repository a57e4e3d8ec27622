#include "TagLibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace
{

const QString keyTags = QStringLiteral("tags");
const QString keyItems = QStringLiteral("items");
const QString keyManualOrder = QStringLiteral("manualOrder");
const QString keyId = QStringLiteral("id");
const QString keyName = QStringLiteral("name");
const QString keyColor = QStringLiteral("color");
const QString keyPath = QStringLiteral("path");
const QString keyBookmark = QStringLiteral("bookmark");
const QString keyTagIDs = QStringLiteral("tagIDs");

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Maps a UTF-16 unit so that comparing mapped units orders by code point.
char16_t codePointOrderUnit(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// Standard Base64 with padding and nothing else, as the reading rules ask.
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || (u >= u'0' && u <= u'9') || u == u'+' || u == u'/' || u == u'=';
        if (!ok)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<Tag> tagFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(keyId);
    const QJsonValue name = object.value(keyName);
    const QJsonValue color = object.value(keyColor);
    if (!id.isString() || !name.isString() || !color.isString())
        return std::nullopt;
    const auto uuid = TagLibrary::uuidFromText(id.toString());
    if (!uuid)
        return std::nullopt;
    return Tag{*uuid, name.toString(), color.toString()};
}

std::optional<TaggedItem> itemFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue path = object.value(keyPath);
    const QJsonValue ids = object.value(keyTagIDs);
    if (!path.isString() || !ids.isArray())
        return std::nullopt;
    TaggedItem item;
    item.path = path.toString();
    const QJsonValue bookmark = object.value(keyBookmark);
    if (!bookmark.isUndefined() && !bookmark.isNull()) {
        if (!bookmark.isString())
            return std::nullopt;
        item.bookmark = strictBase64(bookmark.toString());
        if (!item.bookmark)
            return std::nullopt;
    }
    for (const QJsonValue &idValue : ids.toArray()) {
        if (!idValue.isString())
            return std::nullopt;
        const auto uuid = TagLibrary::uuidFromText(idValue.toString());
        if (!uuid)
            return std::nullopt;
        item.tagIDs.insert(*uuid);
    }
    return item;
}

} // namespace

QString TagLibrary::uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> TagLibrary::uuidFromText(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

bool TagLibrary::codePointLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointOrderUnit(x) < codePointOrderUnit(y);
    }
    return a.size() < b.size();
}

QByteArray TagLibrary::toJson() const
{
    QJsonArray tagArray;
    for (const Tag &tag : tags)
        tagArray.append(QJsonObject{{keyId, uuidText(tag.id)}, {keyName, tag.name},
                                    {keyColor, tag.color}});

    // Sort once on precomputed keys: a large library is rewritten on every change.
    std::vector<std::pair<QString, const TaggedItem *>> ordered;
    ordered.reserve(items.size());
    for (const TaggedItem &item : items)
        ordered.emplace_back(item.path.normalized(QString::NormalizationForm_C), &item);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return codePointLess(a.first, b.first);
    });

    QJsonArray itemArray;
    for (const auto &[key, item] : ordered) {
        QStringList ids;
        ids.reserve(item->tagIDs.size());
        for (const QUuid &id : item->tagIDs)
            ids.append(uuidText(id));
        ids.sort();
        QJsonObject object{{keyPath, item->path}, {keyTagIDs, QJsonArray::fromStringList(ids)}};
        if (item->bookmark)
            object.insert(keyBookmark, QString::fromLatin1(item->bookmark->toBase64()));
        itemArray.append(object);
    }

    // QJsonObject keeps its keys sorted, which gives the sorted-keys layout.
    const QJsonObject root{{keyTags, tagArray}, {keyItems, itemArray}, {keyManualOrder, true}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<TagLibrary> TagLibrary::fromJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue tagsValue = root.value(keyTags);
    const QJsonValue itemsValue = root.value(keyItems);
    const QJsonValue manualOrderValue = root.value(keyManualOrder);
    if (!tagsValue.isArray() || !itemsValue.isArray())
        return std::nullopt;

    TagLibrary library;
    if (!manualOrderValue.isUndefined() && !manualOrderValue.isNull()) {
        if (!manualOrderValue.isBool())
            return std::nullopt;
        library.manualOrder = manualOrderValue.toBool();
    }
    const QJsonArray tagArray = tagsValue.toArray();
    library.tags.reserve(tagArray.size());
    for (const QJsonValue &value : tagArray) {
        auto tag = tagFromJson(value);
        if (!tag)
            return std::nullopt;
        library.tags.append(std::move(*tag));
    }
    const QJsonArray itemArray = itemsValue.toArray();
    library.items.reserve(itemArray.size());
    for (const QJsonValue &value : itemArray) {
        auto item = itemFromJson(value);
        if (!item)
            return std::nullopt;
        library.items.append(std::move(*item));
    }
    return library;
}
