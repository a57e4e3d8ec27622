/*
 * Turns a tag library into JSON text and back. Loading tries QuickReader first and, where that
 * answers nullopt, reads the document again through QJsonDocument; so the quick reader may refuse
 * anything, but must not accept a document the general one would read differently or refuse. Both
 * give a whole library or none. salvage() instead repairs texts, reads up to any damage, keeps the
 * records that hold and counts what it leaves out. Writing runs through encode() alone, into one
 * byte array or in chunks to a device.
 */
#include "TagLibrary.h"

#include "platform/FileSystem.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <array>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{

// QuickReader and encode() spell these names out as literals of their own, so a changed or added
// key has to be changed there too.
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
    // In plain UTF-16 order a surrogate pair sorts before U+E000 and up, though it stands for a
    // higher code point. Units from 0xE000 therefore move down to 0xD800..0xF7FF and surrogates up
    // to 0xF800..0xFFFF: U+FF5E becomes 0xF75E, and 0xD83D, the first unit of U+1F600, becomes
    // 0xF83D and sorts after it.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// Standard Base64 with padding and nothing else, as the reading rules ask.
std::optional<QByteArray> strictBase64(const QString &text)
{
    // An empty text passes and gives an empty array, which is not the same as no bookmark.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // What gets through is ASCII, so toLatin1() below loses nothing. A "=" in the wrong place is
    // left to the decoder, which stops at errors.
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

// The document is built straight into the QByteArray handed back, through appends that inline
// (QByteArray's own cost a call per character); no second copy of several megabytes is made.
//
// With a sink, what is built is handed over in chunks as it goes (at item boundaries), so a large
// library is written through one small buffer: filling megabytes of fresh memory with a copy of
// the document costs more than formatting it.
class Out
{
public:
    explicit Out(QIODevice *sink = nullptr)
        : m_sink(sink)
    {
    }

    // A mark to pass, not a limit: it is tested after a whole item, so the buffer can be larger
    // than this by the rest of that item.
    static constexpr qsizetype chunkSize = 256 * 1024;

    void reserve(qsizetype size)
    {
        if (size > m_bytes.size())
            grow(size - m_used);
    }

    void operator+=(char c)
    {
        if (m_used == m_bytes.size())
            grow(1);
        m_bytes.data()[m_used++] = c;
    }

    void operator+=(std::string_view text) { append(text.data(), qsizetype(text.size())); }

    // The bytes must not lie in m_bytes itself, because grow() can move the buffer before they are
    // copied.
    void append(const char *data, qsizetype size)
    {
        if (m_bytes.size() - m_used < size)
            grow(size);
        std::memcpy(m_bytes.data() + m_used, data, size_t(size));
        m_used += size;
    }

    QByteArray take()
    {
        // Cuts off the room that was never filled. The Out is used up after this, since m_used is
        // not reset.
        m_bytes.truncate(m_used);
        return std::move(m_bytes);
    }

    // Hands the text built so far to the sink once there is a chunk of it.
    void flushIfLarge()
    {
        if (m_sink && m_used >= chunkSize)
            flush();
    }

    // False once any write to the sink failed; nothing more is written after that.
    bool flush()
    {
        // A short write counts as a failure too. The buffer is emptied either way, so that
        // encode() can run on to its end after a failure without piling up the rest of the
        // document.
        if (m_sink && m_ok && m_used > 0)
            m_ok = m_sink->write(m_bytes.constData(), m_used) == m_used;
        m_used = 0;
        return m_ok;
    }

private:
    void grow(qsizetype atLeast)
    {
        // Doubling keeps single-byte appends cheap, and the first argument covers a long append:
        // with 1000 bytes full, one more gives max(1001, 2000) = 2000, while 5000 more give 6000.
        m_bytes.resize(std::max(m_used + atLeast, 2 * m_bytes.size()));
    }

    QIODevice *m_sink;
    // Its size is the room at hand, m_used of it filled; the bytes past m_used mean nothing.
    QByteArray m_bytes;
    qsizetype m_used = 0;
    bool m_ok = true;
};

// A JSON string as QJsonDocument writes it: UTF-8, with quotes, backslashes and control
// characters escaped, "/" as it stands.
void appendJsonBytes(Out &out, const char *data, qsizetype size)
{
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        // Compared unsigned: where char is signed, the bytes of a non-ASCII character are negative
        // and would pass for control characters.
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
        // A lone surrogate stands for a byte of a file name that is not UTF-8; toUtf8 would turn
        // it into "?". It is written as QJsonDocument writes it ("\udcff"), which reads back
        // exactly.
        static const char hex[] = "0123456789abcdef";
        qsizetype run = 0;
        for (qsizetype i = 0; i <= size; ++i) {
            const bool end = i == size;
            if (!end) {
                const char16_t unit = units[i];
                if (!QChar::isSurrogate(unit))
                    continue;
                // A proper pair stays in the stretch; both units have to reach toUtf8() together
                // to become one character.
                if (QChar::isHighSurrogate(unit) && i + 1 < size
                    && QChar::isLowSurrogate(units[i + 1])) {
                    ++i;
                    continue;
                }
            }
            const QByteArray utf8 = QStringView(units + run, i - run).toUtf8();
            appendJsonBytes(out, utf8.constData(), utf8.size());
            if (end)
                break;
            const char16_t lone = units[i];
            const char escape[] = {'\\', 'u', hex[lone >> 12], hex[(lone >> 8) & 0xF],
                                   hex[(lone >> 4) & 0xF], hex[lone & 0xF]};
            out.append(escape, sizeof escape);
            run = i + 1;
        }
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
        // Highest digit first: the eight digits of data1 use the shifts 28, 24 and so on down to
        // 0.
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
        // Three bytes make 24 bits, read as four groups of six: "Man" is 0x4D616E and becomes
        // "TWFu". v >> 18 needs no mask, as nothing lies above bit 23.
        const quint32 v = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8) | data[i + 2];
        const char quad[4] = {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                              alphabet[v & 63]};
        out.append(quad, 4);
    }
    // The last one or two bytes are filled up with zero bits and marked by "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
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
    // All three are required. The name and colour may be any string, even an empty one; the id has
    // to parse.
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
    // A missing bookmark and null both mean none; any other value that is not valid Base64 refuses
    // the item, and with it the whole document.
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
        // Sorts the id in and drops a repeat, so the order and repeats in the file do not matter.
        item.tagIDs.insert(*uuid);
    }
    return item;
}


// hexValue() as a table: -1 for anything but a hexadecimal digit.
constexpr std::array<qint8, 256> hexDigits = [] {
    std::array<qint8, 256> table{};
    table.fill(-1);
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[size_t(c)] = qint8(c - '0');
        else if (c >= 'a' && c <= 'f')
            table[size_t(c)] = qint8(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            table[size_t(c)] = qint8(c - 'A' + 10);
    }
    return table;
}();

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF) that holds no
// noncharacter.
bool isPlainUtf8(const char *begin, const char *end)
{
    const auto *p = reinterpret_cast<const unsigned char *>(begin);
    const auto *e = reinterpret_cast<const unsigned char *>(end);
    const auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p < e) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        char32_t cp = 0;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so the range starts at 0xC2.
        if (c >= 0xC2 && c <= 0xDF) {
            if (e - p < 2 || !cont(p[1]))
                return false;
            cp = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (e - p < 3 || !cont(p[1]) || !cont(p[2]))
                return false;
            cp = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            // Values below 0x800 fit in two bytes, so E0 80 80 is overlong; the second range is
            // the surrogates.
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (e - p < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3]))
                return false;
            cp = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
                | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            // F0 80 80 80 would be overlong, and F4 90 80 80 is 0x110000, one past the last code
            // point.
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;
            p += 4;
        } else {
            return false;
        }
        // The last two code points of each plane are noncharacters as well: 0x1FFFF & 0xFFFE is
        // 0xFFFE.
        if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE)
            return false;
    }
    return true;
}

// Canonical padded Base64 (no stray "=", no bits left over in the last group) decoded; nullopt
// for anything else.
std::optional<QByteArray> canonicalBase64(const char *data, qsizetype size)
{
    static const auto table = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (size % 4 != 0)
        return std::nullopt;
    // Only the last one or two places count as padding. A "=" anywhere else has no entry in the
    // table and refuses the text.
    qsizetype padding = 0;
    if (size > 0 && data[size - 1] == '=')
        padding = (size > 1 && data[size - 2] == '=') ? 2 : 1;
    // Exact, as each group of four gives three bytes, less the padding: "TWE=" gives 4 / 4 * 3 - 1
    // = 2.
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < size; i += 4) {
        const bool last = i + 4 == size;
        int v[4];
        for (int k = 0; k < 4; ++k) {
            if (last && k >= 4 - padding) {
                v[k] = 0;
                continue;
            }
            v[k] = table[static_cast<unsigned char>(data[i + k])];
            if (v[k] < 0)
                return std::nullopt;
        }
        const quint32 group = quint32(v[0]) << 18 | quint32(v[1]) << 12 | quint32(v[2]) << 6
            | quint32(v[3]);
        if (last && padding == 2) {
            // With two "=" only the top 8 of the 24 bits carry data. "TQ==" gives 0x4D0000 and
            // passes; "TR==" gives 0x4D1000, whose spare bits are set, and is refused.
            if (group & 0xFFFF)
                return std::nullopt;
            *o++ = char(group >> 16);
        } else if (last && padding == 1) {
            if (group & 0xFF)
                return std::nullopt;
            *o++ = char(group >> 16);
            *o++ = char(group >> 8);
        } else {
            *o++ = char(group >> 16);
            *o++ = char(group >> 8);
            *o++ = char(group);
        }
    }
    return out;
}

// A quick reader for the documents this program writes. It is not a second set of reading rules:
// it answers nullopt for anything it is not sure of (a malformed document, but also numbers,
// unknown or repeated keys, escaped keys, escapes of surrogates or NUL, control characters,
// noncharacters, a byte order mark, non-canonical Base64), and the general reader then decides.
// What it does accept, it reads exactly as the general reader would.
class QuickReader
{
public:
    // Keeps pointers into the bytes, so the array has to outlive the reader and stay unchanged.
    explicit QuickReader(const QByteArray &bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    std::optional<TagLibrary> read()
    {
        TagLibrary library;
        bool seenTags = false;
        bool seenItems = false;
        bool seenOrder = false;
        if (!eat('{'))
            return std::nullopt;
        // An empty object gets past here but fails at the end, where both lists must have been
        // seen.
        if (!eat('}')) {
            do {
                QByteArrayView name;
                if (!key(name))
                    return std::nullopt;
                // A key seen before falls through to the last branch, so a repeat is refused like
                // an unknown key.
                if (name == "tags" && !seenTags) {
                    seenTags = true;
                    if (!array([&] { return tag(library); }))
                        return std::nullopt;
                } else if (name == "items" && !seenItems) {
                    seenItems = true;
                    if (!array([&] { return item(library); }))
                        return std::nullopt;
                } else if (name == "manualOrder" && !seenOrder) {
                    seenOrder = true;
                    // null leaves the value the library was made with, as the general reader does.
                    if (word("true"))
                        library.manualOrder = true;
                    else if (word("false"))
                        library.manualOrder = false;
                    else if (!word("null"))
                        return std::nullopt;
                } else {
                    return std::nullopt;
                }
            } while (eat(','));
            if (!eat('}'))
                return std::nullopt;
        }
        skipSpace();
        if (m_p != m_end || !seenTags || !seenItems)
            return std::nullopt;
        return library;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool eat(char c)
    {
        // Moves on only when the character is there; otherwise just white space has been passed,
        // so the caller can try something else.
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    bool word(QByteArrayView w)
    {
        skipSpace();
        // Does not look at what follows: "truex" matches here, and the "x" then fails where "," or
        // "}" is expected.
        if (m_end - m_p < w.size() || QByteArrayView(m_p, w.size()) != w)
            return false;
        m_p += w.size();
        return true;
    }

    template<typename Element>
    bool array(Element element)
    {
        if (!eat('['))
            return false;
        if (eat(']'))
            return true;
        // `element` has to consume one element. It is asked for another after each comma, so a
        // trailing comma fails.
        do {
            if (!element())
                return false;
        } while (eat(','));
        return eat(']');
    }

    // A string of printable ASCII without escapes, as ids, Base64 and keys are written.
    bool plainString(QByteArrayView &out)
    {
        if (!eat('"'))
            return false;
        const char *start = m_p;
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            // A backslash ends the attempt, which is how escaped keys reach the general reader.
            if (c < 0x20 || c >= 0x80 || c == '\\')
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        out = QByteArrayView(start, m_p - start);
        ++m_p;
        return true;
    }

    bool key(QByteArrayView &out) { return plainString(out) && eat(':'); }

    bool string(QString &out)
    {
        if (!eat('"'))
            return false;
        const char *start = m_p;
        bool ascii = true;
        // Texts without escapes end this loop at their closing quote and are converted in one go;
        // the loop below is for the others.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c < 0x20)
                return false;
            ascii = ascii && c < 0x80;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        if (*m_p == '"') {
            if (ascii) {
                out = QString::fromLatin1(start, m_p - start);
            } else {
                // Checked first because fromUtf8() would quietly put U+FFFD in place of bad bytes.
                if (!isPlainUtf8(start, m_p))
                    return false;
                out = QString::fromUtf8(start, m_p - start);
            }
            ++m_p;
            return true;
        }
        // With escapes: unescaped into UTF-8 first.
        QByteArray utf8(start, m_p - start);
        // m_p stands on the first backslash here, and what came before it is already in utf8.
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c < 0x20)
                return false;
            if (c != '\\') {
                utf8 += char(c);
                ++m_p;
                continue;
            }
            if (m_end - m_p < 2)
                return false;
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                utf8 += e;
                break;
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                char32_t cp = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_p[i]);
                    if (h < 0)
                        return false;
                    cp = cp << 4 | char32_t(h);
                }
                m_p += 4;
                // Half of a surrogate pair cannot be turned into UTF-8 by itself, so such escapes
                // go to the general reader.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                    return false;
                utf8 += QString(QChar(char16_t(cp))).toUtf8();
                break;
            }
            default:
                return false;
            }
        }
        if (m_p == m_end || !isPlainUtf8(utf8.constBegin(), utf8.constEnd()))
            return false;
        ++m_p;
        out = QString::fromUtf8(utf8);
        return true;
    }

    // Up to the closing quote, unchecked: for texts whose every character the caller checks
    // (a quote or backslash inside fails those checks).
    bool rawString(QByteArrayView &out)
    {
        if (!eat('"'))
            return false;
        const auto *quote = static_cast<const char *>(std::memchr(m_p, '"', size_t(m_end - m_p)));
        if (!quote)
            return false;
        out = QByteArrayView(m_p, quote - m_p);
        m_p = quote + 1;
        return true;
    }

    bool uuid(QUuid &out)
    {
        QByteArrayView text;
        if (!rawString(text) || text.size() != 36)
            return false;
        const char *s = text.data();
        if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
            return false;
        // Every id of every item passes here: a table, and one check for all digits at the end.
        static constexpr int pairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
        quint8 bytes[16];
        int bad = 0;
        for (int k = 0; k < 16; ++k) {
            // Each entry of pairs is the place of a byte's first digit, with the dashes at 8, 13,
            // 18 and 23 left out. Upper and lower case both pass.
            const int high = hexDigits[static_cast<unsigned char>(s[pairs[k]])];
            const int low = hexDigits[static_cast<unsigned char>(s[pairs[k] + 1])];
            // A digit is 0 to 15 and -1 has all bits set, so one bad character makes `bad`
            // negative and it stays so.
            bad |= high | low;
            bytes[k] = quint8(high << 4 | low);
        }
        if (bad < 0)
            return false;
        // fromRfc4122() takes the bytes most significant first, the order in which the text spells
        // them.
        out = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16));
        return true;
    }

    bool tag(TagLibrary &library)
    {
        Tag tag;
        bool seenId = false;
        bool seenName = false;
        bool seenColor = false;
        if (!eat('{'))
            return false;
        // The keys may come in any order. An empty object fails, as a key is asked for at once.
        do {
            QByteArrayView name;
            if (!key(name))
                return false;
            if (name == "id" && !seenId) {
                seenId = true;
                if (!uuid(tag.id))
                    return false;
            } else if (name == "name" && !seenName) {
                seenName = true;
                if (!string(tag.name))
                    return false;
            } else if (name == "color" && !seenColor) {
                seenColor = true;
                if (!string(tag.color))
                    return false;
            } else {
                return false;
            }
        } while (eat(','));
        if (!eat('}') || !seenId || !seenName || !seenColor)
            return false;
        library.tags.append(std::move(tag));
        return true;
    }

    bool item(TagLibrary &library)
    {
        TaggedItem item;
        bool seenPath = false;
        bool seenIDs = false;
        bool seenBookmark = false;
        if (!eat('{'))
            return false;
        do {
            QByteArrayView name;
            if (!key(name))
                return false;
            if (name == "path" && !seenPath) {
                seenPath = true;
                if (!string(item.path))
                    return false;
            } else if (name == "tagIDs" && !seenIDs) {
                seenIDs = true;
                QVarLengthArray<QUuid, 8> ids;
                const bool ok = array([&] {
                    QUuid id;
                    if (!uuid(id))
                        return false;
                    ids.append(id);
                    return true;
                });
                if (!ok)
                    return false;
                item.tagIDs = idSet(ids);
            } else if (name == "bookmark" && !seenBookmark) {
                seenBookmark = true;
                // null counts as no bookmark, but still uses up the key.
                if (!word("null")) {
                    QByteArrayView text;
                    if (!rawString(text))
                        return false;
                    item.bookmark = canonicalBase64(text.data(), text.size());
                    if (!item.bookmark)
                        return false;
                }
            } else {
                return false;
            }
        } while (eat(','));
        if (!eat('}') || !seenPath || !seenIDs)
            return false;
        library.items.append(std::move(item));
        return true;
    }

    // Many items carry the same few tags, and their sets are shared: less memory to fill, and a
    // large library loads faster.
    TagIDSet idSet(QVarLengthArray<QUuid, 8> &ids)
    {
        // Sorting and dropping repeats gives each set one spelling, so B, A, A and A, B lead to
        // the same key.
        std::sort(ids.begin(), ids.end(), TagIDSet::lessThan);
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        SetKey key{};
        // A set of more than four ids does not fit the key and gets a list of its own.
        if (ids.size() > qsizetype(key.ids.size()))
            return TagIDSet(ids.cbegin(), ids.cend());
        key.count = int(ids.size());
        std::copy(ids.cbegin(), ids.cend(), key.ids.begin());
        // The first item with a set makes the entry; later ones copy it and share its list until
        // one of them is changed.
        auto found = m_sets.find(key);
        if (found == m_sets.end())
            found = m_sets.emplace(key, TagIDSet(ids.cbegin(), ids.cend())).first;
        return found->second;
    }

    struct SetKey
    {
        // Part of the key because a null id can be a real member: the count tells a set holding
        // only that from the empty set.
        int count = 0;
        std::array<QUuid, 4> ids; // sorted, the unused places null
        bool operator==(const SetKey &other) const = default;
    };
    struct SetKeyHash
    {
        size_t operator()(const SetKey &key) const
        {
            // All four places are hashed, which works because the unused ones are null in every
            // key.
            return qHashRange(key.ids.cbegin(), key.ids.cend(), size_t(key.count));
        }
    };

    const char *m_p;
    const char *m_end;
    // Needed during one read only; the copies in the items keep their lists alive afterwards.
    std::unordered_map<SetKey, TagIDSet, SetKeyHash> m_sets;
};

} // namespace

QString TagLibrary::uuidText(const QUuid &id)
{
    const UuidChars chars = uuidChars(id);
    return QString::fromLatin1(chars.data(), qsizetype(chars.size()));
}

std::optional<QUuid> TagLibrary::uuidFromText(const QString &text)
{
    // The bare 8-4-4-4-12 form, in either case. QUuid::fromString() alone would also take braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isHexDigit(text[i]))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // fromString() gives a null id both when it fails and for the text of the null id, so the text
    // has to tell them apart.
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

bool TagLibrary::codePointLess(const QString &a, const QString &b)
{
    const auto *x = reinterpret_cast<const char16_t *>(a.utf16());
    const auto *y = reinterpret_cast<const char16_t *>(b.utf16());
    const qsizetype common = std::min(a.size(), b.size());
    // The first differing unit decides, mapped to code point order. Inside a pair with equal first
    // units, both second units shift by the same amount, so their order holds.
    const auto [at, _] = std::mismatch(x, x + common, y);
    if (at != x + common) {
        const qsizetype i = at - x;
        return codePointOrderUnit(x[i]) < codePointOrderUnit(y[i]);
    }
    // One text begins with the other: the shorter comes first, and equal texts are not less, as a
    // sort requires.
    return a.size() < b.size();
}

namespace
{

// The document with each of its texts made valid JSON: bytes that are not UTF-8 become "\udcXX",
// the escape of the character FileSystem::decodePath keeps such a byte as, and control characters
// are escaped. Escapes written in the text stay as they are. `repaired` counts the texts that held
// bytes that are not UTF-8.
QByteArray withReadableTexts(const QByteArray &bytes, qsizetype &repaired)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size() + 64);
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while (p < end) {
        if (*p != '"') {
            out += *p++;
            continue;
        }
        // A text: up to the next quote that no backslash escapes.
        const char *start = ++p;
        // Steps over a backslash together with the byte after it, so \" does not end the text; a
        // backslash as the very last byte moves by one, so p does not pass the end.
        while (p < end && *p != '"')
            p += (*p == '\\' && p + 1 < end) ? 2 : 1;
        const QString text = FileSystem::decodePath(start, p - start);
        bool foreign = false;
        out += '"';
        const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t unit = units[i];
            if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
                && QChar::isLowSurrogate(units[i + 1])) {
                out += QStringView(units + i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(unit) || unit < 0x20) {
                // Escaping a control character is no sign of foreign bytes; only a lone surrogate
                // is counted.
                foreign = foreign || QChar::isSurrogate(unit);
                const char escape[] = {'\\', 'u', hex[unit >> 12], hex[(unit >> 8) & 0xF],
                                       hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
                out.append(escape, sizeof escape);
            } else {
                out += QStringView(units + i, 1).toUtf8();
            }
        }
        // A text the document's end cuts off gets no closing quote, so it still reads as cut off
        // afterwards.
        if (p < end) {
            out += '"';
            ++p;
            // A text the end of the document cuts short belongs to no record that is kept.
            if (foreign)
                ++repaired;
        }
    }
    return out;
}

// One past the closing quote of the JSON text that begins at `p`; nullptr when the document
// ends first.
const char *textEnd(const char *p, const char *end)
{
    // Begins past the opening quote. An escape hides the byte after it, so \" is passed over.
    for (++p; p < end; ++p) {
        if (*p == '\\') {
            if (++p == end)
                break;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return nullptr;
}

// One past the JSON value that begins at `p`, found by its texts and brackets alone (whether it
// is valid is the JSON reader's to say); nullptr when the document ends first. A number or a
// word ends where something else begins.
const char *valueEnd(const char *p, const char *end)
{
    // p has to lie before end: the first byte is read without a test.
    if (*p == '"')
        return textEnd(p, end);
    if (*p != '{' && *p != '[') {
        // May stop at once: for a "," where a value should be, the range is empty and jsonValue()
        // refuses it. strchr() also finds the closing NUL of its list, so a NUL byte ends the word
        // too.
        while (p < end && !std::strchr(",:[]{}\" \t\r\n", *p))
            ++p;
        return p;
    }
    qsizetype depth = 0;
    while (p < end) {
        // Texts are passed over whole, so brackets inside them are not counted.
        if (*p == '"') {
            p = textEnd(p, end);
            if (!p)
                return nullptr;
            continue;
        }
        // One count serves both kinds: "[}" closes here, and the JSON reader then refuses it.
        if (*p == '{' || *p == '[')
            ++depth;
        else if ((*p == '}' || *p == ']') && --depth == 0)
            return p + 1;
        ++p;
    }
    return nullptr;
}

// The one JSON value in [begin, end), read by the JSON reader; nullopt when it is not one.
std::optional<QJsonValue> jsonValue(const char *begin, const char *end)
{
    // Put in brackets because QJsonDocument takes an object or an array at the top level; the
    // single element is taken out again. An empty range gives "[]", which has no element and is
    // refused.
    QByteArray wrapped;
    wrapped.reserve(end - begin + 2);
    wrapped += '[';
    wrapped.append(begin, end - begin);
    wrapped += ']';
    QJsonParseError error;
    const QJsonArray array = QJsonDocument::fromJson(wrapped, &error).array();
    if (error.error != QJsonParseError::NoError || array.size() != 1)
        return std::nullopt;
    return array.first();
}

// The top level of a document that the JSON reader refuses as a whole (cut short, or damaged
// part-way), read as far as it holds together: each value whole before the damage and, of the
// lists of tags and items, each record whole before it.
struct ReadBeforeDamage
{
    bool isObject = false;
    QJsonObject root;
    // Records the damage falls in: begun, but not whole or not JSON.
    qsizetype brokenTags = 0;
    qsizetype brokenItems = 0;
};

ReadBeforeDamage readBeforeDamage(const QByteArray &bytes)
{
    ReadBeforeDamage read;
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    const auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    };
    // The elements of the list that begins at p, up to the damage; false when it came first.
    const auto readList = [&](QJsonArray &elements, qsizetype &broken) {
        ++p;
        skipSpace();
        if (p < end && *p == ']') {
            ++p;
            return true;
        }
        for (;;) {
            skipSpace();
            const char *const stop = p < end ? valueEnd(p, end) : nullptr;
            const std::optional<QJsonValue> element = stop ? jsonValue(p, stop) : std::nullopt;
            if (!element) {
                // Counts a record only when something is there: a document cut right after a comma
                // has no record begun. For [{"a":1}, {"b" the list keeps one element and broken
                // becomes 1.
                if (p < end)
                    ++broken;
                return false;
            }
            elements.append(*element);
            p = stop;
            skipSpace();
            if (p < end && *p == ']') {
                ++p;
                return true;
            }
            if (p == end || *p != ',')
                return false;
            ++p;
        }
    };

    skipSpace();
    if (p == end || *p != '{')
        return read;
    read.isObject = true;
    ++p;
    for (;;) {
        skipSpace();
        const char *const keyStop = p < end && *p == '"' ? textEnd(p, end) : nullptr;
        const std::optional<QJsonValue> key = keyStop ? jsonValue(p, keyStop) : std::nullopt;
        if (!key)
            return read;
        p = keyStop;
        skipSpace();
        if (p == end || *p != ':')
            return read;
        ++p;
        skipSpace();
        if (p == end)
            return read;
        const QString name = key->toString();
        // Only these two lists are read record by record; any other value counts whole or not at
        // all.
        if ((name == keyTags || name == keyItems) && *p == '[') {
            QJsonArray elements;
            const bool whole =
                readList(elements, name == keyTags ? read.brokenTags : read.brokenItems);
            // Put in before the test, so the records ahead of the damage are kept when the list is
            // not whole.
            read.root.insert(name, elements);
            if (!whole)
                return read;
        } else {
            const char *const stop = valueEnd(p, end);
            const std::optional<QJsonValue> value = stop ? jsonValue(p, stop) : std::nullopt;
            if (!value)
                return read;
            read.root.insert(name, *value);
            p = stop;
        }
        skipSpace();
        // A closing brace ends the reading here as well; what follows it is not looked at.
        if (p == end || *p != ',')
            return read;
        ++p;
    }
}

} // namespace

TagLibrary::Salvage TagLibrary::salvage(const QByteArray &bytes)
{
    Salvage salvage;
    // Comes before parsing because a byte that is not UTF-8 would make the JSON reader refuse the
    // document.
    const QByteArray readable = withReadableTexts(bytes, salvage.textsWithForeignBytes);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readable, &error);
    QJsonObject root;
    // A document whose top level is an array counts as damaged; readBeforeDamage() then finds no
    // object and nothing is usable.
    const bool damaged = error.error != QJsonParseError::NoError || !document.isObject();
    if (damaged) {
        // Cut short (a write that never finished, a full disk) or damaged part-way: the records
        // before the damage are whole, and kept.
        const ReadBeforeDamage read = readBeforeDamage(readable);
        if (!read.isObject) {
            salvage.nothingUsable = true;
            return salvage;
        }
        root = read.root;
        // The loops below add to these counts the records that are whole JSON but lack something
        // needed.
        salvage.tagsLeftOut = read.brokenTags;
        salvage.itemsLeftOut = read.brokenItems;
    } else {
        root = document.object();
    }
    TagLibrary &library = salvage.library;

    const QJsonValue manualOrder = root.value(keyManualOrder);
    if (manualOrder.isBool())
        library.manualOrder = manualOrder.toBool();
    else if (!manualOrder.isUndefined() && !manualOrder.isNull())
        ++salvage.valuesLeftOut;

    const QJsonValue tags = root.value(keyTags);
    // A missing list counts as one value left out; toArray() then gives an empty list and the loop
    // does nothing.
    if (!tags.isArray())
        ++salvage.valuesLeftOut;
    for (const QJsonValue &value : tags.toArray()) {
        // For a value that is no object toObject() gives an empty one, so the look-ups below find
        // nothing and the test refuses it.
        const QJsonObject object = value.toObject();
        const auto id = uuidFromText(object.value(keyId).toString());
        const QJsonValue name = object.value(keyName);
        if (!value.isObject() || !object.value(keyId).isString() || !id || !name.isString()) {
            ++salvage.tagsLeftOut;
            continue;
        }
        const QJsonValue color = object.value(keyColor);
        // A tag without a colour is kept, with an empty one; only the id and the name are needed.
        if (!color.isString())
            ++salvage.valuesLeftOut;
        library.tags.append(Tag{*id, name.toString(), color.toString()});
    }

    const QJsonValue items = root.value(keyItems);
    if (!items.isArray())
        ++salvage.valuesLeftOut;
    for (const QJsonValue &value : items.toArray()) {
        const QJsonObject object = value.toObject();
        const QJsonValue path = object.value(keyPath);
        const QJsonValue ids = object.value(keyTagIDs);
        if (!value.isObject() || !path.isString() || !ids.isArray()) {
            ++salvage.itemsLeftOut;
            continue;
        }
        TaggedItem item;
        item.path = path.toString();
        // Each bad id is left out alone. The item stays, even when no id is left.
        for (const QJsonValue &idValue : ids.toArray()) {
            const auto id = idValue.isString() ? uuidFromText(idValue.toString()) : std::nullopt;
            if (id)
                item.tagIDs.insert(*id);
            else
                ++salvage.valuesLeftOut;
        }
        const QJsonValue bookmark = object.value(keyBookmark);
        if (!bookmark.isUndefined() && !bookmark.isNull()) {
            // A bookmark that cannot be read is dropped, and the item keeps its path and tags.
            item.bookmark = bookmark.isString() ? strictBase64(bookmark.toString()) : std::nullopt;
            if (!item.bookmark)
                ++salvage.valuesLeftOut;
        }
        library.items.append(std::move(item));
    }
    // An undamaged document with empty lists is a usable, empty library; only a damaged one that
    // gave nothing is not.
    salvage.nothingUsable = damaged && library.tags.isEmpty() && library.items.isEmpty()
        && !library.manualOrder;
    return salvage;
}

namespace
{

void encode(const TagLibrary &library, Out &out, bool whole)
{
    const QList<Tag> &tags = library.tags;
    const QList<TaggedItem> &items = library.items;
    // Written by hand in the layout of QJsonDocument::Indented (keys sorted, four-space indent):
    // building a QJsonDocument first costs several times as much for a large library, and every
    // change rewrites the whole file.
    std::vector<std::pair<QString, const TaggedItem *>> ordered;
    ordered.reserve(items.size());
    // Sorted by the path in composed form (NFC), but each path is written as the item holds it.
    // The pointers go into library.items, which must not change until the end.
    for (const TaggedItem &item : items)
        ordered.emplace_back(item.path.normalized(QString::NormalizationForm_C), &item);
    // The stable sort below keeps items with equal keys in their order in the library.
    const auto byPath = [](const auto &a, const auto &b) { return TagLibrary::codePointLess(a.first, b.first); };
    // The store hands its items over in this order already.
    if (!std::is_sorted(ordered.begin(), ordered.end(), byPath))
        std::stable_sort(ordered.begin(), ordered.end(), byPath);

    qsizetype estimate = 256 + 160 * tags.size();
    for (const auto &[key, item] : ordered)
        estimate += 120 + 3 * key.size() + item->bookmark.value_or(QByteArray()).size() * 4 / 3
            + 60 * item->tagIDs.size();
    // In chunks, the buffer holds one chunk and the item that passes the mark, with 64 KiB allowed
    // for it.
    out.reserve(whole ? estimate : Out::chunkSize + 64 * 1024);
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
        // Fixes the order by the written text, whatever order the set goes through its ids in.
        std::sort(ids.begin(), ids.end());
        for (size_t j = 0; j < ids.size(); ++j) {
            out += j == 0 ? "\n                \"" : ",\n                \"";
            out.append(ids[j].data(), ids[j].size());
            out += '"';
        }
        out += "\n            ]\n        }";
        out.flushIfLarge();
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
}

} // namespace

QByteArray TagLibrary::toJson() const
{
    // Without a sink flushIfLarge() does nothing, and the whole document stays in the buffer.
    Out out;
    encode(*this, out, true);
    return out.take();
}

bool TagLibrary::writeJson(QIODevice &device) const
{
    Out out(&device);
    encode(*this, out, false);
    // Writes the rest and answers for every write before it, as m_ok stays false once one failed.
    // After a failure the device may hold part of a document.
    return out.flush();
}

std::optional<TagLibrary> TagLibrary::fromJson(const QByteArray &bytes)
{
    // Loading a large library through QJsonDocument costs several times as much; documents the
    // quick reader is not sure of take the general path below.
    if (auto quick = QuickReader(bytes).read())
        return quick;
    return fromJsonGeneral(bytes);
}

std::optional<TagLibrary> TagLibrary::fromJsonGeneral(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // One value out of place refuses the whole document; keeping part of it is left to salvage().
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue tagsValue = root.value(keyTags);
    const QJsonValue itemsValue = root.value(keyItems);
    const QJsonValue manualOrderValue = root.value(keyManualOrder);
    // Both lists must be there, even if empty; only manualOrder may be missing or null.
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
