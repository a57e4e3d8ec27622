#pragma once

// The character classes and escaping the renderers share. The classes are those of the regular
// expressions the renderers' rules are written in (ICU's): \s is tab, line feed, form feed,
// carriage return and every separator (Z), \w is alphabetic, marks, decimal digits, connector
// punctuation and the two joiners. Pure functions, safe on any thread.

#include <QString>

namespace TextClasses
{

// Tab and the space separators (Zs): what trimming removes. Line breaks are not blanks.
bool isBlank(char32_t c);
// \s of the expressions.
bool isSpace(char32_t c);
// \w of the expressions.
bool isWord(char32_t c);
// \p{L} and \p{N}.
bool isLetter(char32_t c);
bool isNumber(char32_t c);
// \d: a decimal digit of any script (Nd).
bool isDecimalDigit(char32_t c);
// The characters that end a line for "." and "$": LF, VT, FF, CR, NEL, LS, PS.
bool isLineTerminator(char32_t c);

// The code point that starts at `index`, or that ends just before it (a surrogate pair counts
// as one); 0 outside the text.
char32_t codePointAt(const QString &text, qsizetype index);
char32_t codePointBefore(const QString &text, qsizetype index);
// The number of UTF-16 units of the code point at `index` (1 or 2).
qsizetype codePointLength(const QString &text, qsizetype index);

// The text without blanks at both ends.
QString trimmed(const QString &text);

// "&", "<", ">" and the double quote as entities, in that order; the apostrophe stays.
QString escapeHTML(const QString &text);
void appendEscapedHTML(QString &out, QStringView text);

} // namespace TextClasses
