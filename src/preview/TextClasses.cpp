/*
 * Sorts characters into classes, steps through UTF-16 text by code point and escapes markup,
 * keeping no state between calls. The class tests settle ASCII by plain comparison and ask ICU
 * about the rest, except the line end test, which needs no lookup. Trimming reads a code point
 * from either end, tests it and moves by its width in units.
 */
#include "TextClasses.h"

#include <unicode/uchar.h>

namespace TextClasses
{

bool isBlank(char32_t c)
{
    if (c == U'\t' || c == U' ')
        return true;
    if (c < 0x80)
        return false;
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isSpace(char32_t c)
{
    // Vertical tab is left out although isLineTerminator() accepts it; NEL, a control character to
    // ICU, fails the category test below as well.
    switch (c) {
    case U'\t':
    case U'\n':
    case U'\f':
    case U'\r':
    case U' ':
        return true;
    default:
        break;
    }
    if (c < 0x80)
        return false;
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isWord(char32_t c)
{
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')
            || c == U'_';
    // The joiners are format characters, so neither the alphabetic property nor the categories
    // below would let them in.
    if (c == 0x200C || c == 0x200D)
        return true;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC))
        return true;
    switch (u_charType(UChar32(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

bool isLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    // Takes in letter numbers and other numbers too: U+00B2, superscript two, passes here but
    // fails isDecimalDigit().
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_N_MASK) != 0;
}

bool isDecimalDigit(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLineTerminator(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

char32_t codePointAt(const QString &text, qsizetype index)
{
    if (index < 0 || index >= text.size())
        return 0;
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    return c.unicode();
}

char32_t codePointBefore(const QString &text, qsizetype index)
{
    if (index <= 0 || index > text.size())
        return 0;
    const QChar c = text.at(index - 1);
    if (c.isLowSurrogate() && index >= 2 && text.at(index - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(index - 2), c);
    return c.unicode();
}

qsizetype codePointLength(const QString &text, qsizetype index)
{
    // Outside the text codePointAt() gives 0, so the length is 1, never 0, and a loop stepping by
    // it moves on.
    return codePointAt(text, index) > 0xFFFF ? 2 : 1;
}

QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(codePointAt(text, begin)))
        begin += codePointLength(text, begin);
    // In all-blank text begin has already reached end, so this loop is skipped and the result is
    // empty.
    while (end > begin && isBlank(codePointBefore(text, end)))
        end -= codePointBefore(text, end) > 0xFFFF ? 2 : 1;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

void appendEscapedHTML(QString &out, QStringView text)
{
    // Start of the stretch not yet copied. For "a<b" the "<" at 1 appends "a" and the entity and
    // sets this to 2; the last append adds "b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char *entity = nullptr;
        switch (c) {
        case u'&': entity = "&amp;"; break;
        case u'<': entity = "&lt;"; break;
        case u'>': entity = "&gt;"; break;
        case u'"': entity = "&quot;"; break;
        default: continue;
        }
        out.append(text.mid(run, i - run));
        out.append(QLatin1String(entity));
        run = i + 1;
    }
    out.append(text.mid(run));
}

QString escapeHTML(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    appendEscapedHTML(out, text);
    return out;
}

} // namespace TextClasses
