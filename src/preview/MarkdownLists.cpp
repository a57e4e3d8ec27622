// Lists: bullet and numbered items, nesting by indentation, continuation lines, tight and loose
// lists and task items.

#include "MarkdownParts.h"
#include "TextClasses.h"

#include <unicode/uchar.h>

using namespace TextClasses;

namespace MarkdownRenderer
{
namespace
{

int leadingSpaces(const QString &line)
{
    int count = 0;
    // Only the space character counts; a tab ends the indentation.
    while (count < line.size() && line.at(count) == u' ')
        ++count;
    return count;
}

// A character with a numeric type: digits of any script, full-width digits, fractions, circled
// numbers, numeral ideographs.
bool hasNumericType(char32_t c)
{
    if (c < 0x80)
        return c >= U'0' && c <= U'9';
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The line without its first `count` characters.
QString dropCharacters(const QString &line, int count)
{
    // Counts code points, as listMarker does for contentIndent, so a digit made of two units is
    // dropped whole.
    qsizetype position = 0;
    for (int k = 0; k < count && position < line.size(); ++k)
        position += codePointLength(line, position);
    return line.mid(position);
}

bool isBlank(const QString &line)
{
    return trimmed(line).isEmpty();
}

} // namespace

std::optional<ListMarker> listMarker(const QString &line)
{
    const int indent = leadingSpaces(line);
    if (indent >= line.size())
        return std::nullopt;
    const QChar first = line.at(indent);
    if ((first == u'-' || first == u'*' || first == u'+') && indent + 1 < line.size()
        && line.at(indent + 1) == u' ') {
        // Lines such as "* * *" look like a bullet but are horizontal rules, so they are ruled out
        // first.
        if (isHorizontalRule(withoutSpaces(line.mid(indent))))
            return std::nullopt;
        return ListMarker{indent, false, 1, indent + 2};
    }
    qsizetype position = indent;
    int digits = 0;
    bool ascii = true;
    // Reads up to ten digits, so that a longer number is noticed and rejected below instead of
    // being cut to nine.
    while (position < line.size() && digits <= 9) {
        const char32_t c = codePointAt(line, position);
        if (!hasNumericType(c))
            break;
        ascii = ascii && c < 0x80;
        position += codePointLength(line, position);
        ++digits;
    }
    if (digits < 1 || digits > 9 || position + 1 >= line.size())
        return std::nullopt;
    const QChar after = line.at(position);
    if ((after != u'.' && after != u')') || line.at(position + 1) != u' ')
        return std::nullopt;
    // Only ASCII digits give a start number; others start at 1. Nine digits at most always fit an
    // int.
    int start = 1;
    if (ascii)
        start = QStringView(line).mid(indent, position - indent).toInt();
    // Indentation, digits, delimiter and one space: "12. x" gives 4.
    return ListMarker{indent, true, start, indent + digits + 2};
}

bool isBlockStart(const QString &line)
{
    const QString t = trimmed(line);
    // Keeps such a line from being taken as lazy continuation of an item. listMarker gets the
    // untrimmed line because it measures the indentation itself.
    return heading(t) || t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"))
        || t.startsWith(u'>') || isHorizontalRule(withoutSpaces(t)) || listMarker(line);
}

std::pair<QString, qsizetype> renderList(const QStringList &lines, qsizetype start,
                                         Document &document, int depth)
{
    const std::optional<ListMarker> first = listMarker(lines.at(start));
    // Returning start + 1 still moves the caller forward when there is no marker.
    if (!first)
        return {QString(), start + 1};
    QList<QStringList> items;
    // Follows the latest item, whereas the marker of the first item decides which later markers
    // are siblings.
    int contentIndent = first->contentIndent;
    bool loose = false;
    // The next non-blank line after a run of blank lines, found once for the whole run.
    qsizetype nextNonBlank = -1;
    qsizetype i = start;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        if (isBlank(line)) {
            if (i == lines.size() - 1)
                break;
            if (nextNonBlank <= i) {
                nextNonBlank = i + 1;
                while (nextNonBlank < lines.size() && isBlank(lines.at(nextNonBlank)))
                    ++nextNonBlank;
            }
            if (nextNonBlank >= lines.size())
                break;
            const QString &next = lines.at(nextNonBlank);
            const std::optional<ListMarker> nextMarker = listMarker(next);
            // After blank lines the list goes on only with text indented to the item's content or
            // with a sibling marker of the same kind.
            if (leadingSpaces(next) < contentIndent) {
                if (!nextMarker || nextMarker->indent > first->indent + 1
                    || nextMarker->ordered != first->ordered)
                    break;
            }
            // Only a blank line before a sibling makes the list loose; one between the paragraphs
            // of an item does not.
            if (nextMarker && nextMarker->indent <= first->indent + 1)
                loose = true;
            items.last().append(QString());
            ++i;
            continue;
        }
        const std::optional<ListMarker> marker = i == start ? first : listMarker(line);
        if (marker && marker->indent <= first->indent + 1) {
            // A change between bullets and numbers ends this list; the line is left for the
            // caller.
            if (marker->ordered != first->ordered)
                break;
            items.append(QStringList{dropCharacters(line, marker->contentIndent)});
            contentIndent = marker->contentIndent;
            ++i;
            continue;
        }
        const int spaces = leadingSpaces(line);
        if (spaces >= first->indent + 2) {
            // Takes off at most contentIndent spaces, so the "  - b" under "- a" is stored as "-
            // b" and deeper indentation is kept for nested blocks.
            items.last().append(line.mid(std::min(spaces, contentIndent)));
        } else if (!items.last().isEmpty() && !items.last().last().isEmpty() && !isBlockStart(line)) {
            // An unindented line continues the item's text if no blank line came before it and it
            // starts no block of its own.
            items.last().append(trimmed(line));
        } else {
            break;
        }
        ++i;
    }

    QString html;
    if (!first->ordered)
        html = QStringLiteral("<ul>\n");
    else if (first->start != 1)
        html = QLatin1String("<ol start=\"") % QString::number(first->start) % QLatin1String("\">\n");
    else
        html = QStringLiteral("<ol>\n");
    for (QStringList &item : items) {
        // Blank lines collected at the end belong to no paragraph. An item may become empty here,
        // hence the test below.
        while (!item.isEmpty() && item.last().isEmpty())
            item.removeLast();
        QString checkbox;
        if (!item.isEmpty()) {
            const QString &line = item.first();
            // "^\[( |x|X)\]\s"
            if (line.size() >= 4 && line.at(0) == u'[' && line.at(2) == u']'
                && (line.at(1) == u' ' || line.at(1) == u'x' || line.at(1) == u'X')
                && isSpace(codePointAt(line, 3))) {
                checkbox = line.at(1) == u' ' ? QStringLiteral("<input type=\"checkbox\" disabled> ")
                                              : QStringLiteral("<input type=\"checkbox\" disabled checked> ");
                // Removes the box and the white space after it, so only the text is rendered.
                item.first() = line.mid(3 + codePointLength(line, 3));
            }
        }
        QString body = renderBlocks(item, document, depth + 1);
        // In a tight list the first paragraph loses its tags: "<p>a</p>\n" has close = 4, which
        // leaves "a" and a line feed that is trimmed below. What follows it, such as a nested
        // list, is kept.
        if (!loose && body.startsWith(QLatin1String("<p>"))) {
            const qsizetype close = body.indexOf(QLatin1String("</p>\n"));
            if (close >= 0)
                body = body.mid(3, close - 3) % u'\n' % body.mid(close + 5);
        }
        while (body.startsWith(u'\n'))
            body.remove(0, 1);
        while (body.endsWith(u'\n'))
            body.chop(1);
        html += (checkbox.isEmpty() ? QLatin1String("<li>") : QLatin1String("<li class=\"task\">"))
            % checkbox % body % QLatin1String("</li>\n");
    }
    html += first->ordered ? QLatin1String("</ol>\n") : QLatin1String("</ul>\n");
    return {html, i};
}

} // namespace MarkdownRenderer
