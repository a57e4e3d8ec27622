#include "NameFilter.h"

#include <algorithm>
#include <utility>

namespace
{

bool isDiacritic(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F)    // Combining Diacritical Marks
        || (c >= 0x1AB0 && c <= 0x1AFF)    // ... Extended
        || (c >= 0x1DC0 && c <= 0x1DFF)    // ... Supplement
        || (c >= 0x20D0 && c <= 0x20FF)    // ... for Symbols
        || (c >= 0xFE20 && c <= 0xFE2F)    // Combining Half Marks
        || c == 0x3099 || c == 0x309A;     // kana voiced and semi-voiced sound marks
}

// The code point at `i` and the number of UTF-16 units it takes; an unpaired surrogate stands for
// itself.
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Whether normalizing can change the text: a character that decomposes, a mark, or a Hangul jamo
// that composes with its neighbours. Most names outside ASCII (kanji, kana without voicing marks)
// have none, and skipping the normalizations makes folding a long folder several times faster.
bool needsNormalizing(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        i += units;
        if (c < 0x80)
            continue;
        if (QChar::isSurrogate(c) || QChar::decompositionTag(c) != QChar::NoDecomposition
            || QChar::combiningClass(c) != 0 || QChar::isMark(c)
            || (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F)
            || (c >= 0xD7B0 && c <= 0xD7FF))
            return true;
    }
    return false;
}

QString foldNormalizing(const QString &text)
{
    QString narrowed;
    narrowed.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [c, units] = codePointAt(text, i);
        const QChar::Decomposition tag = QChar::decompositionTag(c);
        if (tag == QChar::Wide || tag == QChar::Narrow) {
            // Each such form decomposes to the one character it stands for; a half-width voicing
            // mark becomes the combining mark, dropped below with the others.
            narrowed += QChar::decomposition(c);
        } else {
            narrowed += QStringView(text).mid(i, units);
        }
        i += units;
    }

    const QString decomposed = narrowed.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size();) {
        const auto [c, units] = codePointAt(decomposed, i);
        if (!isDiacritic(c))
            bare += QStringView(decomposed).mid(i, units);
        i += units;
    }
    return bare.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString NameFilter::folded(const QString &text)
{
    // Most names are plain ASCII, where only case is left to fold; a name without capitals is
    // shared, not copied.
    if (isAscii(text)) {
        const auto isCapital = [](QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; };
        if (std::none_of(text.cbegin(), text.cend(), isCapital))
            return text;
        QString result = text;
        for (QChar &c : result) {
            if (isCapital(c))
                c = QChar(c.unicode() + (u'a' - u'A'));
        }
        return result;
    }
    if (!needsNormalizing(text))
        return text.toCaseFolded();
    return foldNormalizing(text);
}

bool NameFilter::matches(const QString &name, const QString &text)
{
    return folded(name).contains(folded(text));
}
