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

// A JSON string as QJsonDocument writes it: UTF-8, with quotes, backslashes and control
// characters escaped, "/" as it stands.
void appendJsonString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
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
    // Written by hand in the layout of QJsonDocument::Indented (keys sorted, four-space indent):
    // building a QJsonDocument first costs several times as much for a large library, and every
    // change rewrites the whole file.
    std::vector<std::pair<QString, const TaggedItem *>> ordered;
    ordered.reserve(items.size());
    for (const TaggedItem &item : items)
        ordered.emplace_back(item.path.normalized(QString::NormalizationForm_C), &item);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) {
        return codePointLess(a.first, b.first);
    });

    QByteArray out;
    out.reserve(256 + 200 * qsizetype(ordered.size()) + 120 * tags.size());
    out += "{\n    \"items\": [";
    for (size_t i = 0; i < ordered.size(); ++i) {
        const TaggedItem &item = *ordered[i].second;
        out += i == 0 ? "\n        {\n" : ",\n        {\n";
        if (item.bookmark) {
            out += "            \"bookmark\": \"";
            out += item.bookmark->toBase64();
            out += "\",\n";
        }
        out += "            \"path\": ";
        appendJsonString(out, item.path);
        out += ",\n            \"tagIDs\": [";
        QStringList ids;
        ids.reserve(item.tagIDs.size());
        for (const QUuid &id : item.tagIDs)
            ids.append(uuidText(id));
        ids.sort();
        for (qsizetype j = 0; j < ids.size(); ++j) {
            out += j == 0 ? "\n                \"" : ",\n                \"";
            out += ids[j].toLatin1();
            out += '"';
        }
        out += "\n            ]\n        }";
    }
    out += "\n    ],\n    \"manualOrder\": true,\n    \"tags\": [";
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const Tag &tag = tags[i];
        out += i == 0 ? "\n        {\n" : ",\n        {\n";
        out += "            \"color\": ";
        appendJsonString(out, tag.color);
        out += ",\n            \"id\": \"";
        out += uuidText(tag.id).toLatin1();
        out += "\",\n            \"name\": ";
        appendJsonString(out, tag.name);
        out += "\n        }";
    }
    out += "\n    ]\n}\n";
    return out;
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
