#include "FuzzyMatcher.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

namespace
{

constexpr qsizetype matchBonus = 16;
constexpr qsizetype candidateStartBonus = 12;
constexpr qsizetype wordStartBonus = 10;
constexpr qsizetype adjacentBonus = 15;
constexpr qsizetype maxGapPenalty = 8;
constexpr qsizetype lengthPenaltyDivisor = 8;
constexpr qsizetype maxLengthPenalty = 10;

// The characters after which a character starts a word. Every one is a single UTF-16 unit.
const std::array<char16_t, 9> &separators()
{
    static const std::array<char16_t, 9> set = {u' ', u'/', u'-', u'_', u'.',
                                                u'\u203A', u'\u3000', u'\uFF08', u'('};
    return set;
}

bool isSeparator(QStringView character)
{
    if (character.size() != 1)
        return false;
    const auto &set = separators();
    return std::find(set.begin(), set.end(), character.at(0).unicode()) != set.end();
}

// Default (root locale) full case mappings, as ICU gives them.
QString mapCase(QStringView text, bool upper)
{
    if (text.isEmpty())
        return QString();
    QString result(text.size() + 4, Qt::Uninitialized);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const auto *source = reinterpret_cast<const UChar *>(text.utf16());
        auto *target = reinterpret_cast<UChar *>(result.data());
        const int32_t length =
            upper ? u_strToUpper(target, int32_t(result.size()), source, int32_t(text.size()), "",
                                 &status)
                  : u_strToLower(target, int32_t(result.size()), source, int32_t(text.size()), "",
                                 &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(length);
            continue;
        }
        if (U_FAILURE(status))
            return text.toString();
        result.resize(length);
        return result;
    }
    return text.toString();
}

QString lowered(QStringView text)
{
    return mapCase(text, false);
}

QString uppered(QStringView text)
{
    return mapCase(text, true);
}

// The one code point of a character, or -1 when it has several.
char32_t singleCodePoint(QStringView character)
{
    if (character.size() == 1)
        return character.at(0).unicode();
    if (character.size() == 2 && character.at(0).isHighSurrogate()
        && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return char32_t(-1);
}

bool isLowercase(QStringView character)
{
    const char32_t cp = singleCodePoint(character);
    const bool single = cp != char32_t(-1);
    if (single && u_hasBinaryProperty(UChar32(cp), UCHAR_LOWERCASE))
        return true;
    if (lowered(character) != character)
        return false;
    return (single && u_hasBinaryProperty(UChar32(cp), UCHAR_CASED))
        || uppered(character) != character;
}

bool isUppercase(QStringView character)
{
    const char32_t cp = singleCodePoint(character);
    const bool single = cp != char32_t(-1);
    if (single && u_hasBinaryProperty(UChar32(cp), UCHAR_UPPERCASE))
        return true;
    if (uppered(character) != character)
        return false;
    return (single && u_hasBinaryProperty(UChar32(cp), UCHAR_CASED))
        || lowered(character) != character;
}

// Canonically equivalent characters have the same decomposed form. Nothing below U+00C0 has a
// canonical decomposition, so plain text skips the normaliser.
QString comparable(QString character)
{
    for (const QChar c : std::as_const(character)) {
        if (c.unicode() >= 0xC0)
            return character.normalized(QString::NormalizationForm_D);
    }
    return character;
}

bool isWhiteSpace(QStringView character)
{
    const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character.at(0), character.at(1))
        : character.at(0).unicode();
    return u_isUWhiteSpace(UChar32(first));
}

struct Span
{
    qsizetype start;
    qsizetype length;
};

template <typename Function>
void forEachGrapheme(const QString &text, Function function)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            function(Span{start, end - start});
        start = end;
    }
}

// Steps 7 to 9: the bonuses and penalties of the chosen positions.
template <typename IsWordStart>
qsizetype score(const QList<qsizetype> &positions, qsizetype n, IsWordStart isWordStart)
{
    qsizetype total = 0;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const qsizetype p = positions.at(i);
        total += matchBonus;
        if (p == 0)
            total += candidateStartBonus + wordStartBonus;
        else if (isWordStart(p))
            total += wordStartBonus;
        if (i > 0) {
            const qsizetype gap = p - positions.at(i - 1) - 1;
            total += gap == 0 ? adjacentBonus : -std::min(gap, maxGapPenalty);
        }
    }
    return total - std::min(n / lengthPenaltyDivisor, maxLengthPenalty);
}

// Forward pass to the earliest end, then backward to the latest start before that end.
template <typename Equal>
std::optional<QList<qsizetype>> align(qsizetype n, qsizetype m, Equal equal)
{
    if (n < m)
        return std::nullopt;
    qsizetype j = 0;
    qsizetype end = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (equal(i, j) && ++j == m) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    QList<qsizetype> positions(m);
    qsizetype k = m - 1;
    for (qsizetype i = end; i >= 0; --i) {
        if (equal(i, k)) {
            positions[k] = i;
            if (k == 0)
                break;
            --k;
        }
    }
    return positions;
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text) {
        // A carriage return followed by a line feed is one character.
        if (c.unicode() >= 0x80 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

inline char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

std::optional<FuzzyMatch> matchAscii(const QList<QString> &query, const QString &candidate)
{
    const qsizetype m = query.size();
    QVarLengthArray<char16_t, 32> keys;
    for (const QString &q : query) {
        // A query character that is not a plain ASCII character can equal none of these.
        if (q.size() != 1 || q.at(0).unicode() >= 0x80)
            return std::nullopt;
        keys.append(q.at(0).unicode());
    }
    const char16_t *c = reinterpret_cast<const char16_t *>(candidate.utf16());
    const qsizetype n = candidate.size();
    auto positions =
        align(n, m, [&](qsizetype i, qsizetype j) { return asciiLower(c[i]) == keys[j]; });
    if (!positions)
        return std::nullopt;
    const auto isWordStart = [&](qsizetype p) {
        const char16_t before = c[p - 1];
        if (isSeparator(QStringView(&before, 1)))
            return true;
        return before >= u'a' && before <= u'z' && c[p] >= u'A' && c[p] <= u'Z';
    };
    const qsizetype total = score(*positions, n, isWordStart);
    return FuzzyMatch{total, std::move(*positions)};
}

// What a candidate's character compares as against a plain ASCII query character: the
// lower-cased ASCII character itself, or for the three other characters whose lower-cased,
// decomposed form is one ASCII character (KELVIN SIGN, GREEK QUESTION MARK, GREEK VARIA) that
// character; noAscii for every other one. Every other character, and every character of
// several code points, differs from each ASCII query character.
constexpr char16_t noAscii = 0xFFFF;

inline char16_t asciiEquivalent(char16_t c)
{
    if (c < 0x80)
        return asciiLower(c);
    switch (c) {
    case 0x212A:
        return u'k';
    case 0x037E:
        return u';';
    case 0x1FEF:
        return u'`';
    default:
        return noAscii;
    }
}

// The folded form (lower-cased, then decomposed) of a character of one unit, when it is one unit
// and can be told without ICU; noUnit otherwise. The same answer as comparable(lowered(c)): the
// root locale's full lower-case mapping of a lone character is its simple mapping but for U+0130
// (a lone capital sigma is not final), and a character without a canonical decomposition is its
// own decomposed form. Hangul syllables decompose by rule, so they take the long way.
constexpr char16_t noUnit = 0xFFFF;

char16_t foldedUnit(char16_t c)
{
    if (c < 0x80)
        return asciiLower(c);
    if (QChar::isSurrogate(c) || c == 0x0130 || (c >= 0xAC00 && c <= 0xD7A3) || c == noUnit)
        return noUnit;
    const UChar32 lower = u_tolower(UChar32(c));
    if (lower > 0xFFFF || lower == noUnit)
        return noUnit;
    if (lower < 0xC0 || QChar::decompositionTag(char32_t(lower)) != QChar::Canonical)
        return char16_t(lower);
    return noUnit;
}

// A plain ASCII query in a candidate that is not: the same answer as the general path, without
// folding every character of the candidate. Only single-unit characters can equal an ASCII
// query character, so the units decide early whether there can be a match at all.
std::optional<FuzzyMatch> matchAsciiQuery(const QVarLengthArray<char16_t, 32> &keys,
                                          const QString &candidate)
{
    const qsizetype m = keys.size();
    const char16_t *c = reinterpret_cast<const char16_t *>(candidate.utf16());
    const qsizetype units = candidate.size();
    qsizetype found = 0;
    for (qsizetype i = 0; i < units && found < m; ++i) {
        if (asciiEquivalent(c[i]) == keys[found])
            ++found;
    }
    if (found < m)
        return std::nullopt;

    QList<Span> characters;
    characters.reserve(units);
    forEachGrapheme(candidate, [&](Span span) { characters.append(span); });
    const qsizetype n = characters.size();
    auto positions = align(n, m, [&](qsizetype i, qsizetype j) {
        const Span span = characters.at(i);
        return span.length == 1 && asciiEquivalent(c[span.start]) == keys[j];
    });
    if (!positions)
        return std::nullopt;
    const auto character = [&](qsizetype i) {
        return QStringView(candidate).mid(characters.at(i).start, characters.at(i).length);
    };
    const auto isWordStart = [&](qsizetype p) {
        const QStringView before = character(p - 1);
        if (isSeparator(before))
            return true;
        return isLowercase(before) && isUppercase(character(p));
    };
    const qsizetype total = score(*positions, n, isWordStart);
    return FuzzyMatch{total, std::move(*positions)};
}

} // namespace

namespace FuzzyMatcher
{

std::optional<FuzzyMatch> match(const QString &query, const QString &candidate)
{
    QList<QString> q;
    if (isPlainAscii(query)) {
        // Typed queries are nearly always plain ASCII: every unit is a character of its own.
        q.reserve(query.size());
        for (const QChar c : query) {
            if (!u_isUWhiteSpace(c.unicode()))
                q.append(QChar(asciiLower(c.unicode())));
        }
    } else {
        // Lower-cased as one text, so context-dependent mappings (a final sigma) apply.
        const QString loweredQuery = lowered(query);
        forEachGrapheme(loweredQuery, [&](Span span) {
            const QStringView character = QStringView(loweredQuery).mid(span.start, span.length);
            if (!isWhiteSpace(character))
                q.append(comparable(character.toString()));
        });
    }
    const qsizetype m = q.size();
    if (m == 0)
        return FuzzyMatch{};
    if (isPlainAscii(candidate))
        return matchAscii(q, candidate);
    QVarLengthArray<char16_t, 32> keys;
    for (const QString &character : std::as_const(q)) {
        if (character.size() != 1 || character.at(0).unicode() >= 0x80)
            break;
        keys.append(character.at(0).unicode());
    }
    if (keys.size() == m)
        return matchAsciiQuery(keys, candidate);

    QList<Span> characters;
    characters.reserve(candidate.size());
    forEachGrapheme(candidate, [&](Span span) { characters.append(span); });
    const qsizetype n = characters.size();
    if (n < m)
        return std::nullopt;
    const auto character = [&](qsizetype i) {
        return QStringView(candidate).mid(characters.at(i).start, characters.at(i).length);
    };
    // Most characters fold to one unit: those compare as units, without a string each.
    QVarLengthArray<char16_t, 32> queryUnits;
    for (const QString &c : std::as_const(q))
        queryUnits.append(c.size() == 1 ? c.at(0).unicode() : noUnit);
    QVarLengthArray<char16_t, 128> foldedUnits(n);
    QHash<qsizetype, QString> foldedTexts; // the characters that fold to several units
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView c = character(i);
        char16_t unit = c.size() == 1 ? foldedUnit(c.at(0).unicode()) : noUnit;
        if (unit == noUnit) {
            QString text = comparable(lowered(c));
            if (text.size() == 1 && text.at(0).unicode() != noUnit)
                unit = text.at(0).unicode();
            else
                foldedTexts.insert(i, std::move(text));
        }
        foldedUnits[i] = unit;
    }

    auto positions = align(n, m, [&](qsizetype i, qsizetype j) {
        if (foldedUnits[i] != noUnit)
            return foldedUnits[i] == queryUnits[j];
        return queryUnits[j] == noUnit && foldedTexts.value(i) == q.at(j);
    });
    if (!positions)
        return std::nullopt;
    const auto isWordStart = [&](qsizetype p) {
        const QStringView before = character(p - 1);
        if (isSeparator(before))
            return true;
        return isLowercase(before) && isUppercase(character(p));
    };
    const qsizetype total = score(*positions, n, isWordStart);
    return FuzzyMatch{total, std::move(*positions)};
}

} // namespace FuzzyMatcher
