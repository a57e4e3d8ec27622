#include "FuzzyMatcher.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>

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

// Whether mapping the case of a character of one code point can change it; when it cannot, its
// lower- and upper-cased forms are itself and no mapping need be made.
bool changesWhenCaseMapped(char32_t cp)
{
    return cp == char32_t(-1) || u_hasBinaryProperty(UChar32(cp), UCHAR_CHANGES_WHEN_CASEMAPPED);
}

bool isLowercase(QStringView character)
{
    const char32_t cp = singleCodePoint(character);
    const bool single = cp != char32_t(-1);
    if (single && u_hasBinaryProperty(UChar32(cp), UCHAR_LOWERCASE))
        return true;
    if (!changesWhenCaseMapped(cp))
        return u_hasBinaryProperty(UChar32(cp), UCHAR_CASED);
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
    if (!changesWhenCaseMapped(cp))
        return u_hasBinaryProperty(UChar32(cp), UCHAR_CASED);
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

// A word starts after a separator, and at a camel-case hump (lower case, then upper case), read
// on the unfolded characters.
bool startsWord(QStringView before, QStringView at)
{
    if (isSeparator(before))
        return true;
    if (before.size() == 1 && at.size() == 1 && before.at(0).unicode() < 0x80
        && at.at(0).unicode() < 0x80) {
        const char16_t b = before.at(0).unicode();
        const char16_t a = at.at(0).unicode();
        return b >= u'a' && b <= u'z' && a >= u'A' && a <= u'Z';
    }
    return isLowercase(before) && isUppercase(at);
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

// Below U+0300, and but for a carriage return (which a line feed joins), every unit is a
// character of its own: no combining mark, no surrogate, no jamo.
bool isOneUnitPerCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300 || c.unicode() == u'\r')
            return false;
    }
    return true;
}

// What a candidate's unit compares as against a plain ASCII query character: the lower-cased
// ASCII character itself, or for the three other characters whose folded form is one ASCII
// character (KELVIN SIGN, GREEK QUESTION MARK, GREEK VARIA) that character; noUnit for every
// other unit. A character of several units never folds to one ASCII character: neither
// lower-casing nor decomposing drops a code point, and no character outside the Basic
// Multilingual Plane decomposes to one inside the ASCII range.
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
        return noUnit;
    }
}

using Keys = QVarLengthArray<char16_t, 32>;

// A typed text of plain ASCII as the characters it is matched by: lower-cased, whitespace
// dropped. Nothing when it holds anything else.
std::optional<Keys> asciiKeys(const QString &query)
{
    if (!isPlainAscii(query))
        return std::nullopt;
    Keys keys;
    for (const QChar c : query) {
        if (!u_isUWhiteSpace(c.unicode()))
            keys.append(asciiLower(c.unicode()));
    }
    return keys;
}

// Whether `m` query characters can occur in order among the candidate's units, `mayEqual`
// telling whether a unit can stand for the query's character j. Every character that equals a
// query character of one unit is one unit itself, or starts with a unit `mayEqual` lets pass:
// a candidate that fails here cannot match, and is rejected before anything is folded.
template <typename MayEqual>
bool mayMatch(const QString &candidate, qsizetype m, MayEqual mayEqual)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(candidate.utf16());
    const qsizetype n = candidate.size();
    if (n < m)
        return false;
    qsizetype found = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (mayEqual(units[i], found) && ++found == m)
            return true;
    }
    return false;
}

// A plain ASCII query in a candidate of plain ASCII: each unit is a character and its own
// folded form.
std::optional<FuzzyMatch> matchPlain(const Keys &keys, const QString &candidate)
{
    const char16_t *c = reinterpret_cast<const char16_t *>(candidate.utf16());
    const qsizetype n = candidate.size();
    auto positions = align(n, keys.size(),
                           [&](qsizetype i, qsizetype j) { return asciiLower(c[i]) == keys[j]; });
    if (!positions)
        return std::nullopt;
    const qsizetype total = score(*positions, n, [&](qsizetype p) {
        return startsWord(QStringView(c + p - 1, 1), QStringView(c + p, 1));
    });
    return FuzzyMatch{total, std::move(*positions)};
}

// A plain ASCII query in a candidate with other characters. Only characters of one unit can
// equal its characters, so the candidate is split into characters but none of them is folded,
// and word starts are read only where the query matched.
std::optional<FuzzyMatch> matchAsciiQuery(const Keys &keys, const QString &candidate)
{
    QVarLengthArray<Span, 128> characters;
    if (isOneUnitPerCharacter(candidate)) {
        for (qsizetype i = 0; i < candidate.size(); ++i)
            characters.append(Span{i, 1});
    } else {
        forEachGrapheme(candidate, [&](Span span) { characters.append(span); });
    }
    const char16_t *c = reinterpret_cast<const char16_t *>(candidate.utf16());
    auto positions = align(characters.size(), keys.size(), [&](qsizetype i, qsizetype j) {
        const Span span = characters[i];
        return span.length == 1 && asciiEquivalent(c[span.start]) == keys[j];
    });
    if (!positions)
        return std::nullopt;
    const auto character = [&](qsizetype i) {
        return QStringView(candidate).mid(characters[i].start, characters[i].length);
    };
    const qsizetype total = score(*positions, characters.size(), [&](qsizetype p) {
        return startsWord(character(p - 1), character(p));
    });
    return FuzzyMatch{total, std::move(*positions)};
}

std::atomic<qint64> candidatesFoldedCount{0};

} // namespace

namespace FuzzyMatcher
{

Query::Query(const QString &text)
{
    if (isPlainAscii(text)) {
        // Typed queries are nearly always plain ASCII: every unit is a character of its own.
        m_characters.reserve(text.size());
        for (const QChar c : text) {
            if (!u_isUWhiteSpace(c.unicode()))
                m_characters.append(QChar(asciiLower(c.unicode())));
        }
    } else {
        // Lower-cased as one text, so context-dependent mappings (a final sigma) apply.
        const QString loweredText = lowered(text);
        forEachGrapheme(loweredText, [&](Span span) {
            const QStringView character = QStringView(loweredText).mid(span.start, span.length);
            if (!isWhiteSpace(character))
                m_characters.append(comparable(character.toString()));
        });
    }
    m_units.reserve(m_characters.size());
    for (const QString &character : std::as_const(m_characters))
        m_units.append(character.size() == 1 ? character.at(0).unicode() : noUnit);
}

bool Query::extends(const Query &shorter) const
{
    return shorter.m_characters.size() <= m_characters.size()
        && std::equal(shorter.m_characters.cbegin(), shorter.m_characters.cend(),
                      m_characters.cbegin());
}

Candidate::Candidate(const QString &text)
{
    candidatesFoldedCount.fetch_add(1, std::memory_order_relaxed);
    QList<Span> characters;
    characters.reserve(text.size());
    if (isOneUnitPerCharacter(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            characters.append(Span{i, 1});
    } else {
        forEachGrapheme(text, [&](Span span) { characters.append(span); });
    }
    const qsizetype n = characters.size();
    const auto character = [&](qsizetype i) {
        return QStringView(text).mid(characters.at(i).start, characters.at(i).length);
    };

    // Most characters fold to one unit: those compare as units, without a string each.
    m_units.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView c = character(i);
        char16_t unit = c.size() == 1 ? foldedUnit(c.at(0).unicode()) : noUnit;
        if (unit == noUnit) {
            QString folded = comparable(lowered(c));
            if (folded.size() == 1 && folded.at(0).unicode() != noUnit)
                unit = folded.at(0).unicode();
            else
                m_texts.insert(i, std::move(folded));
        }
        m_units[i] = unit;
    }

    m_wordStarts.resize(n);
    for (qsizetype p = 1; p < n; ++p) {
        if (startsWord(character(p - 1), character(p)))
            m_wordStarts.setBit(p);
    }
}

std::optional<FuzzyMatch> match(const Query &query, const Candidate &candidate)
{
    const qsizetype m = query.m_units.size();
    if (m == 0)
        return FuzzyMatch{};
    const qsizetype n = candidate.m_units.size();
    const char16_t *units = candidate.m_units.constData();
    const char16_t *queryUnits = query.m_units.constData();
    auto positions = align(n, m, [&](qsizetype i, qsizetype j) {
        if (units[i] != noUnit)
            return units[i] == queryUnits[j];
        return queryUnits[j] == noUnit && candidate.m_texts.value(i) == query.m_characters.at(j);
    });
    if (!positions)
        return std::nullopt;
    const qsizetype total =
        score(*positions, n, [&](qsizetype p) { return candidate.m_wordStarts.testBit(p); });
    return FuzzyMatch{total, std::move(*positions)};
}

std::optional<FuzzyMatch> match(const QString &query, const QString &candidate)
{
    // Typed queries are nearly always plain ASCII, and most candidates of a long list cannot
    // hold them: those are told by their units, without folding them.
    if (const std::optional<Keys> keys = asciiKeys(query)) {
        const qsizetype m = keys->size();
        if (m == 0)
            return FuzzyMatch{};
        if (!mayMatch(candidate, m, [&](char16_t unit, qsizetype j) {
                return asciiEquivalent(unit) == (*keys)[j];
            }))
            return std::nullopt;
        return isPlainAscii(candidate) ? matchPlain(*keys, candidate)
                                       : matchAsciiQuery(*keys, candidate);
    }
    const Query typed(query);
    const qsizetype m = typed.m_units.size();
    if (m == 0)
        return FuzzyMatch{};
    // A unit whose folded form is not told at once may be anything, and so may a query
    // character of several units.
    const char16_t *queryUnits = typed.m_units.constData();
    if (!mayMatch(candidate, m, [&](char16_t unit, qsizetype j) {
            const char16_t wanted = queryUnits[j];
            if (wanted == noUnit || unit == wanted)
                return true;
            const char16_t folded = foldedUnit(unit);
            return folded == wanted || folded == noUnit;
        }))
        return std::nullopt;
    return match(typed, Candidate(candidate));
}

qint64 candidatesFolded()
{
    return candidatesFoldedCount.load(std::memory_order_relaxed);
}

} // namespace FuzzyMatcher
