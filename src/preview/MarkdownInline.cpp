// The inline rules: a fixed pipeline of rules over the whole text of a paragraph, heading or table
// cell. Each rule finds exactly the matches its expression (in comments) finds in the engine the
// rules were written for, leftmost first and without overlap, but in one pass with tables of
// "next position" computed from the right: an expression engine tries every opening position and
// scans the rest of the line from each, which turns a long line of openers without closers into
// quadratic time. Pieces that later rules must not touch are replaced by placeholders (U+E000,
// the piece's index, U+E001) and put back at the end.

#include "MarkdownParts.h"
#include "TextClasses.h"

#include <vector>

using namespace TextClasses;

namespace MarkdownRenderer
{
namespace
{

// Private-use units serve as brackets because none of the later rules has them as a delimiter.
// With only decimal digits between them, a placeholder contains no mark, bracket, space or line
// break that could begin or end a match.
constexpr char16_t placeholderOpen = 0xE000;
constexpr char16_t placeholderClose = 0xE001;

// Append-only store shared by the rules of one inlineHTML call. A piece is never moved or removed,
// so the index written into a placeholder stays valid until restore reads it.
class Protected
{
public:
    QString protect(const QString &piece)
    {
        // The size is read before the append, so the first piece gets index 0. Appending first
        // would shift every placeholder by one.
        const QString placeholder = QChar(placeholderOpen) % QString::number(m_pieces.size())
            % QChar(placeholderClose);
        m_pieces.append(piece);
        return placeholder;
    }
    const QStringList &pieces() const { return m_pieces; }

private:
    // A piece can hold only placeholders made before it was stored, so the indexes inside it are
    // lower than its own. restore relies on this order to end its recursion.
    QStringList m_pieces;
};

bool isTerminatorUnit(QChar c)
{
    return isLineTerminator(c.unicode());
}

bool matchesAt(const QString &s, qsizetype i, QLatin1String literal)
{
    // A position at or past the end gives an empty view and so false. The rules count on that when
    // a table lookup returns n.
    return QStringView(s).mid(i).startsWith(literal);
}

// next[p]: the first position at or after p whose unit satisfies `stop`, or n.
template <typename Stop>
std::vector<qsizetype> nextPositions(const QString &s, Stop stop)
{
    const qsizetype n = s.size();
    // Two spare entries, preset to n, let a rule look up the position just past the last unit
    // without a bounds check. For "a]b" with stop at "]" the table is 1, 1, 3, 3, 3, where 3 means
    // none.
    std::vector<qsizetype> next(size_t(n) + 2, n);
    // Filling from the right lets each entry copy its neighbour, so the whole table costs one
    // pass.
    for (qsizetype p = n - 1; p >= 0; --p)
        next[size_t(p)] = stop(s.at(p)) ? p : next[size_t(p) + 1];
    return next;
}

// "http://" or "https://" at i: the position after it, or -1.
qsizetype afterScheme(const QString &s, qsizetype i)
{
    // The comparison is case-sensitive. The returned position may equal the text length when
    // nothing follows the scheme, so callers test it before reading there.
    if (matchesAt(s, i, QLatin1String("http://")))
        return i + 7;
    if (matchesAt(s, i, QLatin1String("https://")))
        return i + 8;
    return -1;
}

// 1. "(`+)(.+?)\1"
QString codeSpans(const QString &s, Protected &pieces)
{
    const qsizetype n = s.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // One line at a time: no span crosses a line break.
        qsizetype lineEnd = i;
        while (lineEnd < n && !isTerminatorUnit(s.at(lineEnd)))
            ++lineEnd;
        struct Run
        {
            qsizetype start;
            qsizetype length;
        };
        // The maximal backquote runs of this line, in order. They are gathered first so that the
        // scan below can choose a closer without searching the line again for each opener.
        std::vector<Run> runs;
        for (qsizetype p = i; p < lineEnd;) {
            if (s.at(p) != u'`') {
                ++p;
                continue;
            }
            qsizetype q = p;
            while (q < lineEnd && s.at(q) == u'`')
                ++q;
            runs.push_back({p, q - p});
            p = q;
        }
        // laterMax[r]: the longest run from r on.
        std::vector<qsizetype> laterMax(runs.size() + 1, 0);
        // The extra last entry stays 0, so the final run sees no later run and the lookup at r + 1
        // stays in range.
        for (size_t r = runs.size(); r-- > 0;)
            laterMax[r] = std::max(runs[r].length, laterMax[r + 1]);

        size_t r = 0;
        qsizetype p = i;
        while (p < lineEnd) {
            // p only moves forward, so r does too. A run that p has partly used stays current
            // until its last backquote is passed.
            while (r < runs.size() && runs[r].start + runs[r].length <= p)
                ++r;
            if (r >= runs.size()) {
                out.append(QStringView(s).mid(p, lineEnd - p));
                break;
            }
            if (p < runs[r].start) {
                out.append(QStringView(s).mid(p, runs[r].start - p));
                p = runs[r].start;
            }
            // A greedy run of k backquotes from p, backing off one at a time, closed by the
            // first later run of k after at least one character.
            const qsizetype remaining = runs[r].start + runs[r].length - p;
            // A run can close itself if it holds k backquotes, one as content and k more, that is
            // 2k + 1 <= remaining. Five backquotes give k = 2: two open, one is the code, two
            // close.
            const qsizetype withinRun = (remaining - 1) / 2;
            // A later run can close the span if it is at least k long, hence the smaller of the
            // two lengths. In "``a`" remaining is 2 and the later maximum 1, so k is 1 and the
            // second backquote becomes part of the code.
            const qsizetype later = std::min(remaining, laterMax[r + 1]);
            const qsizetype k = std::max(withinRun, later);
            // No length works, so this one backquote is plain text and the next position is tried.
            if (k <= 0) {
                out.append(s.at(p));
                ++p;
                continue;
            }
            qsizetype close;
            // On a tie the current run wins, because its closer comes first and the content is to
            // be as short as possible: exactly one character.
            if (withinRun >= later) {
                close = p + k + 1;
            } else {
                size_t c = r + 1;
                // No bounds check is needed: k came from laterMax[r + 1], so some run from r + 1
                // on is at least k long.
                while (runs[c].length < k)
                    ++c;
                close = runs[c].start;
            }
            // The code is escaped here because the piece is hidden behind its placeholder when
            // inlineHTML escapes the rest of the text.
            const QString code = trimmed(s.mid(p + k, close - p - k));
            pieces.protect(QLatin1String("<code>") % escapeHTML(code) % QLatin1String("</code>"));
            // Writes the same placeholder that protect has just returned, taking the index from
            // the last stored piece.
            out.append(QChar(placeholderOpen) % QString::number(pieces.pieces().size() - 1)
                       % QChar(placeholderClose));
            // Only k backquotes of the closing run are used up. Any left over are scanned again
            // and may open the next span.
            p = close + k;
        }
        // The line break is copied unchanged. The last line may have none, in which case lineEnd
        // equals n.
        if (lineEnd < n)
            out.append(s.at(lineEnd));
        i = lineEnd + 1;
    }
    return out;
}

// 2. "\\([\\`*_{}\[\]()#+\-.!|~<>])"
QString backslashEscapes(const QString &s, Protected &pieces)
{
    static const QLatin1String escapable("\\`*_{}[]()#+-.!|~<>");
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A backslash before any other character, or at the end of the text, stays as written.
        // Backslashes inside code spans are not seen here, since those spans are already
        // placeholders.
        if (s.at(i) == u'\\' && i + 1 < s.size() && escapable.contains(s.at(i + 1))) {
            // Protecting the character keeps it from acting as a mark later, and it needs its own
            // escaping because it skips the text-wide one. Stepping over it means that in "\\*"
            // the first backslash escapes the second and the star remains a mark.
            out.append(pieces.protect(escapeHTML(QString(s.at(i + 1)))));
            ++i;
        } else {
            out.append(s.at(i));
        }
    }
    return out;
}

// 3. "<(https?://[^>\s]+)>"
QString autolinks(const QString &s, Protected &pieces)
{
    if (!s.contains(QLatin1String("<http")))
        return s;
    // Stops at white space as well as ">", so one lookup tells whether the address reaches its
    // closing bracket unbroken.
    const auto runEnd = nextPositions(s, [](QChar c) { return c == u'>' || isSpace(c.unicode()); });
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        if (s.at(i) == u'<') {
            const qsizetype body = afterScheme(s, i + 1);
            if (body > 0 && body < s.size()) {
                const qsizetype end = runEnd[size_t(body)];
                if (end > body && end < s.size() && s.at(end) == u'>') {
                    // The slice starts at i + 1 to include the scheme. It is escaped now because
                    // the finished link is protected before the rest of the text is escaped.
                    const QString url = escapeHTML(s.mid(i + 1, end - i - 1));
                    out.append(pieces.protect(QLatin1String("<a href=\"") % url
                                              % QLatin1String("\">") % url % QLatin1String("</a>")));
                    i = end + 1;
                    continue;
                }
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTagNameCharacter(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

// 4. "</?[a-zA-Z][a-zA-Z0-9-]*(\s[^<>]*)?/?>"
QString inlineTags(const QString &s, Protected &pieces)
{
    if (!s.contains(u'<'))
        return s;
    // Either angle bracket stops the search, so a "<" found before the ">" shows that the tag is
    // not closed.
    const auto nextAngle = nextPositions(s, [](QChar c) { return c == u'<' || c == u'>'; });
    const qsizetype n = s.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (s.at(i) == u'<') {
            qsizetype p = i + 1;
            if (p < n && s.at(p) == u'/')
                ++p;
            if (p < n && isAsciiLetter(s.at(p))) {
                ++p;
                while (p < n && isTagNameCharacter(s.at(p)))
                    ++p;
                qsizetype end = -1;
                if (p < n && isSpace(s.at(p).unicode())) {
                    // After white space anything but an angle bracket may follow, including a
                    // slash, so "<br />" ends here while "<br/>" takes the last branch. In "<a
                    // <b>" the next angle is "<", so the first one stays text and "<b>" is matched
                    // in its turn.
                    const qsizetype g = nextAngle[size_t(p + 1)];
                    if (g < n && s.at(g) == u'>')
                        end = g + 1;
                } else if (p < n && s.at(p) == u'>') {
                    end = p + 1;
                } else if (p + 1 < n && s.at(p) == u'/' && s.at(p + 1) == u'>') {
                    end = p + 2;
                }
                if (end > 0) {
                    // The tag is stored as written, so the escaping that follows leaves its
                    // brackets alone. A "<" that matched nothing stays in the text and is escaped
                    // there.
                    out.append(pieces.protect(s.mid(i, end - i)));
                    i = end;
                    continue;
                }
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

// 6. and 7. "!\[([^\]]*)\]\(([^)\s]+)(?:\s+&quot;([^&]*)&quot;)?\)" and the same without "!"
// and with "+" for the text, over escaped text.
template <typename Replace>
QString bracketed(const QString &s, bool image, Replace replace)
{
    // Used only for the quick exit, which spares building four tables for text that cannot match.
    const QChar opener = image ? u'!' : u'[';
    if (!s.contains(opener) || !s.contains(QLatin1String("](")))
        return s;
    const qsizetype n = s.size();
    const auto nextClose = nextPositions(s, [](QChar c) { return c == u']'; });
    const auto urlEnd = nextPositions(s, [](QChar c) { return c == u')' || isSpace(c.unicode()); });
    const auto spaceEnd = nextPositions(s, [](QChar c) { return !isSpace(c.unicode()); });
    const auto nextAmpersand = nextPositions(s, [](QChar c) { return c == u'&'; });
    QString out;
    out.reserve(n);
    static const QLatin1String quote("&quot;");
    for (qsizetype i = 0; i < n;) {
        qsizetype textStart = -1;
        if (image && s.at(i) == u'!' && i + 1 < n && s.at(i + 1) == u'[')
            textStart = i + 2;
        else if (!image && s.at(i) == u'[')
            textStart = i + 1;
        if (textStart >= 0) {
            const qsizetype close = nextClose[size_t(textStart)];
            // An image may have an empty description, but a link needs at least one character of
            // label.
            const bool textOK = close < n && (image || close > textStart);
            if (textOK && close + 1 < n && s.at(close + 1) == u'(') {
                const qsizetype url = close + 2;
                // The address ends at the first ")" or white space, so an address that contains
                // ")" is cut there.
                const qsizetype e = url <= n ? urlEnd[size_t(url)] : n;
                qsizetype end = -1;
                QString title;
                // An empty address, or one that runs to the end of the text, is no match.
                if (e > url && e < n) {
                    if (s.at(e) == u')') {
                        end = e + 1;
                    } else {
                        const qsizetype f = spaceEnd[size_t(e)];
                        if (matchesAt(s, f, quote)) {
                            // 6 is the length of "&quot;", which has just matched at f, so f + 6
                            // is at most n and within the table.
                            const qsizetype g = nextAmpersand[size_t(f + 6)];
                            // The next ampersand must begin the closing quote, with ")" right
                            // after it. A title holding another escaped character, such as
                            // "&amp;", therefore does not match. In "[a](b &quot;t&quot;)" f is 6,
                            // g is 13 and the ")" is at 19, so end is 20 and the title is "t".
                            if (matchesAt(s, g, quote) && g + 6 < n && s.at(g + 6) == u')') {
                                end = g + 7;
                                title = s.mid(f + 6, g - f - 6);
                            }
                        }
                    }
                }
                if (end > 0) {
                    // The callback receives text that is already escaped and must not escape it
                    // again.
                    out.append(replace(s.mid(textStart, close - textStart), s.mid(url, e - url), title));
                    i = end;
                    continue;
                }
            }
        }
        // After a failed match only the opener is copied, so a later opener inside the same text
        // still gets its chance.
        out.append(s.at(i));
        ++i;
    }
    return out;
}

bool isURLTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u';': case u':': case u'!': case u'?': case u')': case u']':
    case u'\'': case u'"':
        return true;
    default:
        return false;
    }
}

// 8. "(?<![\"'=\w/])(https?://[^\s<]+[^\s<.,;:!?)\]'\"])"
QString bareAddresses(const QString &s)
{
    if (!s.contains(QLatin1String("http")))
        return s;
    const qsizetype n = s.size();
    // Every run that starts with a scheme ends at white space or at "<", which here begins a tag
    // put in by the link rule, since the text's own "<" is escaped by now.
    const auto runEnd = nextPositions(s, [](QChar c) { return c == u'<' || isSpace(c.unicode()); });
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (s.at(i) == u'h') {
            const qsizetype body = afterScheme(s, i);
            const char32_t before = codePointBefore(s, i);
            // The quote test keeps the rule away from addresses that the link rule has just
            // written into href="...".
            const bool free = i == 0
                || !(before == U'"' || before == U'\'' || before == U'=' || before == U'/' || isWord(before));
            if (body > 0 && body < n && free) {
                const qsizetype end = runEnd[size_t(body)];
                const qsizetype firstEnd = std::min(end, body + codePointLength(s, body));
                // The last character of the run that may end an address, after at least one.
                qsizetype last = end;
                while (last > firstEnd) {
                    // A code point above 0xFFFF takes two units, so the step back must not land
                    // inside it.
                    const qsizetype start = codePointBefore(s, last) > 0xFFFF ? last - 2 : last - 1;
                    if (start < firstEnd)
                        break;
                    if (!isURLTrailingPunctuation(s.at(start)))
                        break;
                    last = start;
                }
                if (last > firstEnd && end > body) {
                    // No escaping here: the whole text was escaped before this rule ran.
                    const QString url = s.mid(i, last - i);
                    out.append(QLatin1String("<a href=\"") % url % QLatin1String("\">") % url
                               % QLatin1String("</a>"));
                    i = last;
                    continue;
                }
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

// A span between an opener and the first closer after at least `minimum` characters on the same
// line. The closer table and the opener test are the rule's; `lineEnd` keeps spans within lines.
template <typename IsOpener, typename IsCloser>
QString spans(const QString &s, qsizetype delimiterLength, qsizetype minimumContent,
              IsOpener isOpener, IsCloser isCloser, QLatin1String open, QLatin1String close)
{
    const qsizetype n = s.size();
    std::vector<qsizetype> nextCloser(size_t(n) + 2, n);
    // Whether a position closes depends on that position alone, not on the opener, so one table
    // serves all openers.
    for (qsizetype p = n - 1; p >= 0; --p)
        nextCloser[size_t(p)] = isCloser(p) ? p : nextCloser[size_t(p) + 1];
    const auto lineEnd = nextPositions(s, isTerminatorUnit);
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        if (isOpener(i)) {
            const qsizetype content = i + delimiterLength;
            // The search starts after the minimum content, so a closer directly behind the opener
            // is not accepted. In "***a***" with a two-unit mark it starts at 3 and finds the pair
            // at 4, giving the content "*a" and leaving one star over.
            const qsizetype from = content + minimumContent;
            if (from <= n) {
                const qsizetype j = nextCloser[size_t(from)];
                // The closer must come before the first line break after the opener; otherwise the
                // opener is copied as text.
                if (j < n && j <= lineEnd[size_t(content)]) {
                    out.append(open);
                    // The content is copied without looking for further spans of the same kind.
                    // Rules that run later still see it.
                    out.append(QStringView(s).mid(content, j - content));
                    out.append(close);
                    i = j + delimiterLength;
                    continue;
                }
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

bool isNonSpaceCharacter(const QString &s, qsizetype i)
{
    // Combines two demands of the expression: the character after the opener is not white space,
    // and it is not a line break, which "." would not match. The end of the text fails as well.
    if (i >= s.size())
        return false;
    const char32_t c = codePointAt(s, i);
    return !isSpace(c) && !isLineTerminator(c);
}

bool pairAt(const QString &s, qsizetype i, QChar c)
{
    return i + 1 < s.size() && s.at(i) == c && s.at(i + 1) == c;
}

// 9. "(\*\*|__)(?=\S)(.+?)(?<=\S)\1" and 12. "~~(?=\S)(.+?)(?<=\S)~~"
QString doubled(const QString &s, QChar mark, QLatin1String open, QLatin1String close)
{
    if (!s.contains(QString(2, mark)))
        return s;
    // An opener must have a non-space character after it and a closer one before it, so marks
    // standing between spaces, as in "a ** b", do nothing.
    return spans(
        s, 2, 1, [&](qsizetype i) { return pairAt(s, i, mark) && isNonSpaceCharacter(s, i + 2); },
        [&](qsizetype j) { return pairAt(s, j, mark) && j > 0 && !isSpace(codePointBefore(s, j)); },
        open, close);
}

QString strong(const QString &s)
{
    // The alternation tries "**" and "__" at each position; a span closes only on its own pair.
    const QString stars = doubled(s, u'*', QLatin1String("<strong>"), QLatin1String("</strong>"));
    // Without "__" the star pass is the whole answer. If both kinds occur, its result is dropped
    // and the text is scanned again from the original.
    if (!s.contains(QLatin1String("__")))
        return stars;
    if (!s.contains(QLatin1String("**")))
        return doubled(s, u'_', QLatin1String("<strong>"), QLatin1String("</strong>"));
    // Both kinds: one scan over the text, whichever opener comes first.
    const qsizetype n = s.size();
    // One table for each mark, as a span that opens with stars must skip underscores, and the
    // other way round. Two passes in a row could cross their tags: in "__a **b__ c**" this single
    // scan makes "a **b" strong and leaves the last stars as text.
    std::vector<qsizetype> nextStar(size_t(n) + 2, n);
    std::vector<qsizetype> nextUnderscore(size_t(n) + 2, n);
    for (qsizetype p = n - 1; p >= 0; --p) {
        const bool closes = p > 0 && !isSpace(codePointBefore(s, p));
        nextStar[size_t(p)] = closes && pairAt(s, p, u'*') ? p : nextStar[size_t(p) + 1];
        nextUnderscore[size_t(p)] = closes && pairAt(s, p, u'_') ? p : nextUnderscore[size_t(p) + 1];
    }
    const auto lineEnd = nextPositions(s, isTerminatorUnit);
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const bool star = pairAt(s, i, u'*');
        if ((star || pairAt(s, i, u'_')) && isNonSpaceCharacter(s, i + 2) && i + 3 <= n) {
            // i + 3 skips the opener and one character of content; the test i + 3 <= n above keeps
            // the lookup in range.
            const qsizetype j = (star ? nextStar : nextUnderscore)[size_t(i + 3)];
            if (j < n && j <= lineEnd[size_t(i + 2)]) {
                out.append(QLatin1String("<strong>"));
                out.append(QStringView(s).mid(i + 2, j - i - 2));
                out.append(QLatin1String("</strong>"));
                i = j + 2;
                continue;
            }
        }
        out.append(s.at(i));
        ++i;
    }
    return out;
}

// 10. "(?<![\w*])\*(?=\S)(.+?)(?<=\S)\*(?![\w*])" and 11. the same with "_".
QString emphasis(const QString &s, QChar mark)
{
    if (!s.contains(mark))
        return s;
    // Word characters and the mark itself are not outside, so the underscores in snake_case_name
    // do not open emphasis and a leftover "**" is not read as two single marks.
    const auto outside = [&](char32_t c) { return c == 0 || !(isWord(c) || c == mark.unicode()); };
    return spans(
        s, 1, 1,
        [&](qsizetype i) {
            return s.at(i) == mark && outside(codePointBefore(s, i)) && isNonSpaceCharacter(s, i + 1);
        },
        [&](qsizetype j) {
            // A closer needs a non-space character before it and something outside a word after
            // it.
            return s.at(j) == mark && j > 0 && !isSpace(codePointBefore(s, j))
                && outside(codePointAt(s, j + 1));
        },
        QLatin1String("<em>"), QLatin1String("</em>"));
}

// Puts the protected pieces back, from the last to the first: a piece may hold the placeholder of
// an earlier one, which is then put back in its turn. Each placeholder is expanded where it
// stands, which is the same as replacing them one index after the other. A document that writes
// placeholder characters itself can make pieces refer to each other in a chain or a tree; past a
// depth and an output size no real text reaches, the rest stays as it is written.
QString restore(const QString &text, const QStringList &pieces)
{
    if (pieces.isEmpty())
        return text;
    struct Expander
    {
        const QStringList &pieces;
        // Units that may still be inserted, shared by all levels of the recursion, so that pieces
        // used many times over cannot multiply the output.
        qsizetype budget;
        void expand(QString &out, QStringView text, qsizetype limit, int depth)
        {
            // Start of the text not yet copied. A sequence that is rejected leaves it unchanged
            // and is later copied as it stands.
            qsizetype run = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i].unicode() != placeholderOpen)
                    continue;
                qsizetype j = i + 1;
                // Reads at most 12 digits, which fit a 64-bit integer, so the conversion below
                // cannot overflow.
                while (j < text.size() && text[j] >= u'0' && text[j] <= u'9' && j - i <= 12)
                    ++j;
                if (j == i + 1 || j >= text.size() || text[j].unicode() != placeholderClose)
                    continue;
                const qsizetype index = text.mid(i + 1, j - i - 1).toLongLong();
                // The index test comes first and keeps pieces.at in range. Since limit is the
                // index of the enclosing piece, indexes fall at each level and a piece can never
                // include itself.
                if (index >= limit || depth > 16 || pieces.at(index).size() > budget)
                    continue;
                budget -= pieces.at(index).size();
                out.append(text.mid(run, i - run));
                // For an image whose description is a code span, piece 1 holds the placeholder of
                // piece 0: it is expanded with limit 1, which admits index 0 and nothing else.
                expand(out, pieces.at(index), index, depth + 1);
                run = j + 1;
                // The loop's own increment then steps past the closing unit.
                i = j;
            }
            out.append(text.mid(run));
        }
    };
    QString out;
    out.reserve(text.size() * 2);
    // Eight times the text plus 1048576 units: a text of 1000 units may take in 1056576 units of
    // pieces.
    Expander expander{pieces, 8 * text.size() + (qsizetype(1) << 20)};
    expander.expand(out, text, pieces.size(), 0);
    return out;
}

} // namespace

QString inlineHTML(const QString &input)
{
    // A fresh store for each call. Indexes mean nothing outside it, so all placeholders must be
    // resolved before returning.
    Protected pieces;
    // Code goes first, so that marks, backslashes and brackets inside backquotes are hidden from
    // all other rules.
    QString text = input.contains(u'`') ? codeSpans(input, pieces) : input;
    if (text.contains(u'\\'))
        text = backslashEscapes(text, pieces);
    // This rule and the tag rule look for raw "<" and ">", so they must run before the text is
    // escaped.
    text = autolinks(text, pieces);
    text = inlineTags(text, pieces);
    // Escapes what is still plain text. The rules below write their own tags straight into the
    // text, so escaping after them would turn those tags into visible text.
    text = escapeHTML(text);
    // Images go before links: the link rule would otherwise take the "[...](...)" part of an
    // image. It also lets an image be a link's label, because its placeholder contains no "]". The
    // result is protected so that later rules leave the description and address alone.
    text = bracketed(text, true, [&](const QString &alt, const QString &src, const QString &title) {
        return pieces.protect(QLatin1String("<img src=\"") % src % QLatin1String("\" alt=\"") % alt
                              % u'"'
                              % (title.isEmpty() ? QString()
                                                 : QLatin1String(" title=\"") % title % u'"')
                              % u'>');
    });
    // Links are not protected, so the rules below still format the label: "[**a**](b)" gets a
    // strong label.
    text = bracketed(text, false, [](const QString &label, const QString &href, const QString &title) {
        // The explicit QString finishes the string inside the lambda; otherwise the deduced return
        // type would be the unevaluated "%" expression, which refers to its operands.
        return QString(QLatin1String("<a href=\"") % href % u'"'
                       % (title.isEmpty() ? QString() : QLatin1String(" title=\"") % title % u'"')
                       % u'>' % label % QLatin1String("</a>"));
    });
    text = bareAddresses(text);
    // Pairs are handled before single marks, so the emphasis rules meet only the marks that are
    // left.
    text = strong(text);
    text = emphasis(text, u'*');
    text = emphasis(text, u'_');
    text = doubled(text, u'~', QLatin1String("<del>"), QLatin1String("</del>"));
    // Two spaces before a line feed make a hard break. This runs before restore, so the text of
    // code spans is not changed.
    text.replace(QLatin1String("  \n"), QLatin1String("<br>\n"));
    return restore(text, pieces.pieces());
}

bool isTableSeparator(const QString &line)
{
    // "^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$"
    const qsizetype n = line.size();
    qsizetype end = n;
    if (end >= 2 && line.at(end - 2) == u'\r' && line.at(end - 1) == u'\n')
        end -= 2;
    else if (end >= 1 && isLineTerminator(line.at(end - 1).unicode()) && !isSpace(line.at(end - 1).unicode()))
        end -= 1; // "$" stands before a final line break
    qsizetype p = 0;
    const auto skipSpaces = [&] {
        while (p < end && isSpace(line.at(p).unicode()))
            ++p;
    };
    // One cell: ":?-+:?\s*", after its leading white space.
    const auto cell = [&] {
        // Works on its own position and moves p only on success, so after a failed cell the caller
        // can still treat the bar as the closing one.
        qsizetype q = p;
        while (q < end && isSpace(line.at(q).unicode()))
            ++q;
        if (q < end && line.at(q) == u':')
            ++q;
        const qsizetype dashes = q;
        while (q < end && line.at(q) == u'-')
            ++q;
        if (q == dashes)
            return false;
        if (q < end && line.at(q) == u':')
            ++q;
        p = q;
        skipSpaces();
        return true;
    };
    skipSpaces();
    if (p < end && line.at(p) == u'|')
        ++p;
    if (!cell())
        return false;
    // Each "|" either starts another cell or is the closing one, after which only white space may
    // come. For "|---|:-:|" p goes 1, 4, 5, 8, 9; the cell at 9 fails, but 9 is the end, so the
    // line passes. A plain "---" passes too.
    while (p < end && line.at(p) == u'|') {
        ++p;
        if (!cell()) {
            skipSpaces();
            return p == end;
        }
    }
    return p == end;
}

QStringList tableCells(const QString &row)
{
    QString text = trimmed(row);
    // The outer bars are removed before the split, so "|a|b|" gives two cells and not four.
    if (text.startsWith(u'|'))
        text.remove(0, 1);
    // A bar after a backslash is cell text and not the border, so it stays.
    if (text.endsWith(u'|') && !text.endsWith(QLatin1String("\\|")))
        text.chop(1);
    text.replace(QLatin1String("\\|"), QString(QChar(0xF8FF)));
    QStringList cells = text.split(u'|');
    for (QString &cell : cells)
        cell = trimmed(cell.replace(QChar(0xF8FF), u'|'));
    return cells;
}

std::pair<QString, qsizetype> renderTable(const QStringList &lines, qsizetype start,
                                          Document &document)
{
    // Requires a line at start + 1, which is read as the separator without being checked here.
    const QStringList header = tableCells(lines.at(start));
    // The header alone sets the width of the table; the separator and the rows are fitted to it.
    const qsizetype columns = std::min(header.size(), tableColumnLimit);
    if (columns < header.size())
        document.tablesCut = true;
    const QStringList delimiters = tableCells(lines.at(start + 1));
    QStringList styles;
    for (qsizetype k = 0; k < columns; ++k) {
        QString style;
        if (k < delimiters.size()) {
            const QString &cell = delimiters.at(k);
            const bool left = cell.startsWith(u':');
            const bool right = cell.endsWith(u':');
            // ":-:" centres, ":--" aligns left, "--:" aligns right and "---" sets nothing. Columns
            // without a separator cell get an empty style, so styles has an entry for each column.
            const char *alignment = left && right ? "center" : left ? "left" : right ? "right" : nullptr;
            if (alignment)
                style = QLatin1String(" style=\"text-align:") % QLatin1String(alignment) % u'"';
        }
        styles.append(style);
    }
    QString html = QStringLiteral("<table>\n<thead><tr>");
    for (qsizetype k = 0; k < columns; ++k)
        html += QLatin1String("<th") % styles.at(k) % u'>' % inlineHTML(header.at(k))
            % QLatin1String("</th>");
    html += QLatin1String("</tr></thead>\n<tbody>\n");
    qsizetype i = start + 2;
    // The first line without a bar ends the table, and its index is returned so that the caller
    // can go on from there.
    for (; i < lines.size() && lines.at(i).contains(u'|'); ++i) {
        // Past the document's cells the row still belongs to the table, but is not shown.
        if (document.tableCellsLeft < columns) {
            document.tablesCut = true;
            continue;
        }
        // A row is charged the full width, however many cells it has. The count belongs to the
        // document, so earlier tables reduce what later ones may show.
        document.tableCellsLeft -= columns;
        const QStringList cells = tableCells(lines.at(i));
        html += QLatin1String("<tr>");
        // Missing cells become empty ones and surplus cells are dropped, so each row shown has
        // exactly the header's width.
        for (qsizetype k = 0; k < columns; ++k)
            html += QLatin1String("<td") % styles.at(k) % u'>'
                % (k < cells.size() ? inlineHTML(cells.at(k)) : QString()) % QLatin1String("</td>");
        html += QLatin1String("</tr>\n");
    }
    html += QLatin1String("</tbody>\n</table>\n");
    return {html, i};
}

} // namespace MarkdownRenderer
