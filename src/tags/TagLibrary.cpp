#include "TagLibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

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

// The document is built in a std::string: its appends are inlined, where QByteArray's cost a call
// per character.
using Out = std::string;

// A JSON string as QJsonDocument writes it: UTF-8, with quotes, backslashes and control
// characters escaped, "/" as it stands.
void appendJsonBytes(Out &out, const char *data, qsizetype size)
{
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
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
}

void appendJsonString(Out &out, const QString &text)
{
    out += '"';
    // Most texts are ASCII: narrowed in place, without going through a UTF-8 copy.
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    char ascii[256];
    if (size <= qsizetype(sizeof ascii)
        && std::all_of(units, units + size, [](char16_t u) { return u < 0x80; })) {
        std::copy(units, units + size, ascii);
        appendJsonBytes(out, ascii, size);
    } else {
        const QByteArray utf8 = text.toUtf8();
        appendJsonBytes(out, utf8.constData(), utf8.size());
    }
    out += '"';
}

// The upper-case 8-4-4-4-12 text of an id, as QUuid::toString(WithoutBraces).toUpper() spells it.
using UuidChars = std::array<char, 36>;

UuidChars uuidChars(const QUuid &id)
{
    static const char hex[] = "0123456789ABCDEF";
    UuidChars chars;
    char *p = chars.data();
    const auto put = [&p](quint64 value, int digits) {
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            *p++ = hex[(value >> shift) & 0xF];
    };
    put(id.data1, 8);
    *p++ = '-';
    put(id.data2, 4);
    *p++ = '-';
    put(id.data3, 4);
    *p++ = '-';
    put(id.data4[0], 2);
    put(id.data4[1], 2);
    *p++ = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    return chars;
}

// Standard Base64 with padding, as QByteArray::toBase64() writes it.
void appendBase64(Out &out, const QByteArray &bytes)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 v = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8) | data[i + 2];
        const char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                              alphabet[v & 63]};
        out.append(quad, 4);
    }
    if (i + 1 == size) {
        const quint32 v = quint32(data[i]) << 16;
        const char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
        out.append(quad, 4);
    } else if (i + 2 == size) {
        const quint32 v = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8);
        const char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                              '='};
        out.append(quad, 4);
    }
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
    const UuidChars chars = uuidChars(id);
    return QString::fromLatin1(chars.data(), qsizetype(chars.size()));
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
    const auto *x = reinterpret_cast<const char16_t *>(a.utf16());
    const auto *y = reinterpret_cast<const char16_t *>(b.utf16());
    const qsizetype common = std::min(a.size(), b.size());
    const auto [at, _] = std::mismatch(x, x + common, y);
    if (at != x + common) {
        const qsizetype i = at - x;
        return codePointOrderUnit(x[i]) < codePointOrderUnit(y[i]);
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
    const auto byPath = [](const auto &a, const auto &b) { return codePointLess(a.first, b.first); };
    // The store hands its items over in this order already.
    if (!std::is_sorted(ordered.begin(), ordered.end(), byPath))
        std::stable_sort(ordered.begin(), ordered.end(), byPath);

    qsizetype estimate = 256 + 160 * tags.size();
    for (const auto &[key, item] : ordered)
        estimate += 120 + 3 * key.size() + item->bookmark.value_or(QByteArray()).size() * 4 / 3
            + 60 * item->tagIDs.size();
    Out out;
    out.reserve(size_t(estimate));
    out += "{\n    \"items\": [";
    std::vector<UuidChars> ids;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const TaggedItem &item = *ordered[i].second;
        out += i == 0 ? "\n        {\n" : ",\n        {\n";
        if (item.bookmark) {
            out += "            \"bookmark\": \"";
            appendBase64(out, *item.bookmark);
            out += "\",\n";
        }
        out += "            \"path\": ";
        appendJsonString(out, item.path);
        out += ",\n            \"tagIDs\": [";
        ids.clear();
        for (const QUuid &id : item.tagIDs)
            ids.push_back(uuidChars(id));
        std::sort(ids.begin(), ids.end());
        for (size_t j = 0; j < ids.size(); ++j) {
            out += j == 0 ? "\n                \"" : ",\n                \"";
            out.append(ids[j].data(), ids[j].size());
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
        const UuidChars id = uuidChars(tag.id);
        out.append(id.data(), id.size());
        out += "\",\n            \"name\": ";
        appendJsonString(out, tag.name);
        out += "\n        }";
    }
    out += "\n    ]\n}\n";
    return QByteArray(out.data(), qsizetype(out.size()));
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
