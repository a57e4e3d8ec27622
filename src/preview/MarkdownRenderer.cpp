#include "MarkdownRenderer.h"

#include "MarkdownParts.h"
#include "TextClasses.h"

using namespace TextClasses;

namespace MarkdownRenderer
{
namespace
{

bool startsWithFourSpaces(const QString &line)
{
    return line.startsWith(QLatin1String("    "));
}

// Removes the first match of "\s+#+$": the white space and closing hashes at the end ("$" may
// stand before a final line break).
QString withoutClosingHashes(const QString &text)
{
    qsizetype end = text.size();
    if (end >= 2 && text.at(end - 2) == u'\r' && text.at(end - 1) == u'\n')
        end -= 2;
    else if (end >= 1 && isLineTerminator(text.at(end - 1).unicode()))
        end -= 1;
    qsizetype hashes = end;
    while (hashes > 0 && text.at(hashes - 1) == u'#')
        --hashes;
    if (hashes == end)
        return text;
    qsizetype spaces = hashes;
    while (spaces > 0 && isSpace(text.at(spaces - 1).unicode()))
        --spaces;
    if (spaces == hashes)
        return text;
    return text.left(spaces) + text.mid(end);
}

QString flushParagraph(QStringList &paragraph)
{
    if (paragraph.isEmpty())
        return QString();
    const QString html = QLatin1String("<p>") % inlineHTML(paragraph.join(u'\n'))
        % QLatin1String("</p>\n");
    paragraph.clear();
    return html;
}

QString fencedCode(const QStringList &lines, qsizetype &i, const QString &t)
{
    const QString fence = t.left(3);
    const QString info = trimmed(t.mid(3));
    qsizetype end = i + 1;
    while (end < lines.size() && !trimmed(lines.at(end)).startsWith(fence))
        ++end;
    QString html;
    if (info.isEmpty()) {
        html = QStringLiteral("<pre><code>");
    } else {
        const QString language = info.split(u' ', Qt::SkipEmptyParts).value(0);
        html = QLatin1String("<pre><code class=\"language-") % escapeHTML(language)
            % QLatin1String("\">");
    }
    for (qsizetype k = i + 1; k < end; ++k) {
        if (k > i + 1)
            html += u'\n';
        appendEscapedHTML(html, lines.at(k));
    }
    html += QLatin1String("</code></pre>\n");
    i = end < lines.size() ? end + 1 : end;
    return html;
}

QString blockQuote(const QStringList &lines, qsizetype &i, Document &document, int depth)
{
    QStringList quoted;
    while (i < lines.size()) {
        const QString t = trimmed(lines.at(i));
        if (t.startsWith(u'>')) {
            QString line = t.mid(1);
            if (line.startsWith(u' '))
                line.remove(0, 1);
            quoted.append(line);
        } else if (!t.isEmpty() && !quoted.isEmpty() && !quoted.last().isEmpty()) {
            quoted.append(t);
        } else {
            break;
        }
        ++i;
    }
    return QLatin1String("<blockquote>\n") % renderBlocks(quoted, document, depth + 1)
        % QLatin1String("</blockquote>\n");
}

QString indentedCode(const QStringList &lines, qsizetype &i)
{
    QStringList code;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        if (startsWithFourSpaces(line))
            code.append(line.mid(4));
        else if (trimmed(line).isEmpty())
            code.append(line.mid(std::min<qsizetype>(4, line.size())));
        else
            break;
        ++i;
    }
    while (!code.isEmpty() && trimmed(code.last()).isEmpty())
        code.removeLast();
    return QLatin1String("<pre><code>") % escapeHTML(code.join(u'\n'))
        % QLatin1String("</code></pre>\n");
}

// t begins with "<": "^</?[a-zA-Z][^>]*>".
bool isRawHTMLStart(const QString &t)
{
    qsizetype p = 1;
    if (p < t.size() && t.at(p) == u'/')
        ++p;
    if (p >= t.size() || !((t.at(p) >= u'a' && t.at(p) <= u'z') || (t.at(p) >= u'A' && t.at(p) <= u'Z')))
        return false;
    return t.indexOf(u'>', p + 1) >= 0;
}

} // namespace

QString render(const QString &text)
{
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(u'\r', u'\n');
    QStringList lines = normalized.split(u'\n');
    for (QString &line : lines) {
        if (line.contains(u'\t'))
            line.replace(u'\t', QLatin1String("    "));
    }
    QString html;
    if (!lines.isEmpty() && lines.first() == QLatin1String("---")) {
        for (qsizetype j = 1; j < lines.size(); ++j) {
            if (lines.at(j) == QLatin1String("---")) {
                html += frontMatter(lines.mid(1, j - 1));
                lines = lines.mid(j + 1);
                break;
            }
        }
    }
    Document document;
    html += renderBlocks(lines, document, 0);
    if (document.tablesCut)
        html.prepend(QStringLiteral("<p><em>大きな表は先頭の一部だけを表示しています。</em></p>\n"));
    return html;
}

QString frontMatter(const QStringList &lines)
{
    QStringList rows;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        rows.append(QLatin1String("<tr><th>") % escapeHTML(trimmed(line.left(colon)))
                    % QLatin1String("</th><td>") % escapeHTML(trimmed(line.mid(colon + 1)))
                    % QLatin1String("</td></tr>"));
    }
    if (rows.isEmpty())
        return QString();
    return QLatin1String("<table class=\"front-matter\">\n") % rows.join(u'\n')
        % QLatin1String("\n</table>\n");
}

QString renderBlocks(const QStringList &lines, Document &document, int depth)
{
    QString html;
    QStringList paragraph;
    if (depth > maximumDepth) {
        // Nested past any real document: the rest is text, so that no input can exhaust the stack.
        for (const QString &line : lines) {
            if (trimmed(line).isEmpty())
                html += flushParagraph(paragraph);
            else
                paragraph.append(trimmed(line));
        }
        html += flushParagraph(paragraph);
        return html;
    }
    qsizetype i = 0;
    while (i < lines.size()) {
        const QString &line = lines.at(i);
        const QString t = trimmed(line);
        if (t.isEmpty()) {
            html += flushParagraph(paragraph);
            ++i;
            continue;
        }
        if (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"))) {
            html += flushParagraph(paragraph);
            html += fencedCode(lines, i, t);
            continue;
        }
        if (const std::optional<Heading> found = heading(t)) {
            html += flushParagraph(paragraph);
            const QString level = QString::number(found->level);
            html += QLatin1String("<h") % level % QLatin1String(" id=\"")
                % uniqueSlug(found->text, document.slugs) % QLatin1String("\">") % inlineHTML(found->text)
                % QLatin1String("</h") % level % QLatin1String(">\n");
            ++i;
            continue;
        }
        if (isHorizontalRule(withoutSpaces(t))) {
            html += flushParagraph(paragraph);
            html += QLatin1String("<hr>\n");
            ++i;
            continue;
        }
        if (t.startsWith(u'>')) {
            html += flushParagraph(paragraph);
            html += blockQuote(lines, i, document, depth);
            continue;
        }
        if (i + 1 < lines.size() && line.contains(u'|') && isTableSeparator(lines.at(i + 1))) {
            html += flushParagraph(paragraph);
            auto [table, next] = renderTable(lines, i, document);
            html += table;
            i = next;
            continue;
        }
        if (listMarker(line)) {
            html += flushParagraph(paragraph);
            auto [list, next] = renderList(lines, i, document, depth);
            html += list;
            i = next;
            continue;
        }
        if (paragraph.isEmpty() && startsWithFourSpaces(line)) {
            html += indentedCode(lines, i);
            continue;
        }
        if (paragraph.isEmpty() && t.startsWith(u'<') && isRawHTMLStart(t)) {
            qsizetype end = i;
            while (end < lines.size() && !trimmed(lines.at(end)).isEmpty())
                ++end;
            html += lines.mid(i, end - i).join(u'\n') + u'\n';
            i = end;
            continue;
        }
        paragraph.append(line.endsWith(QLatin1String("  ")) ? t + QLatin1String("  ") : t);
        ++i;
    }
    html += flushParagraph(paragraph);
    return html;
}

std::optional<Heading> heading(const QString &t)
{
    qsizetype count = 0;
    while (count < t.size() && t.at(count) == u'#')
        ++count;
    if (count == 0 || count > 6)
        return std::nullopt;
    const QString rest = t.mid(count);
    if (!rest.isEmpty() && !rest.startsWith(u' '))
        return std::nullopt;
    return Heading{int(count), withoutClosingHashes(trimmed(rest))};
}

QString uniqueSlug(const QString &headingText, Slugs &slugs)
{
    QString plain;
    plain.reserve(headingText.size());
    for (const QChar c : headingText) {
        switch (c.unicode()) {
        case u'`': case u'*': case u'_': case u'~': case u'[': case u']': case u'(': case u')':
            continue;
        default:
            plain.append(c);
        }
    }
    const QString lower = plain.toLower();
    QString kept;
    kept.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size();) {
        const char32_t c = codePointAt(lower, i);
        const qsizetype length = codePointLength(lower, i);
        if (isLetter(c) || isNumber(c) || isSpace(c) || c == U'-')
            kept.append(QStringView(lower).mid(i, length));
        i += length;
    }
    const QString core = trimmed(kept);
    QString slug;
    slug.reserve(core.size());
    for (qsizetype i = 0; i < core.size();) {
        if (isSpace(core.at(i).unicode())) {
            while (i < core.size() && isSpace(core.at(i).unicode()))
                ++i;
            slug.append(u'-');
        } else {
            slug.append(core.at(i));
            ++i;
        }
    }
    if (slug.isEmpty())
        slug = QStringLiteral("section");
    int &count = slugs[slug];
    const int n = count;
    count = n + 1;
    if (n > 0)
        slug += u'-' + QString::number(n);
    return escapeHTML(slug);
}

QString withoutSpaces(const QString &text)
{
    if (!text.contains(u' '))
        return text;
    QString result = text;
    result.remove(u' ');
    return result;
}

bool isHorizontalRule(const QString &s)
{
    if (s.size() < 3)
        return false;
    const QChar first = s.at(0);
    if (first != u'-' && first != u'*' && first != u'_')
        return false;
    for (const QChar c : s) {
        if (c != first)
            return false;
    }
    return true;
}

} // namespace MarkdownRenderer
