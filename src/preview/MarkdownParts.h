#pragma once

// The pieces of the Markdown renderer, shared by its source files and open to its tests. Lines
// are the document's lines without their line feeds; the slug table counts the headings that
// asked for each id within one document.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace MarkdownRenderer
{

using Slugs = QHash<QString, int>;

// Table rows are padded to their header's width, so a short document could ask for millions of
// cells: a table shows at most tableColumnLimit columns, and the tables of one document at most
// tableCellLimit body cells together; the rows past that are left out, and the page says so.
inline constexpr qsizetype tableColumnLimit = 200;
inline constexpr qsizetype tableCellLimit = 100000;

// What the blocks of one document share while it renders.
struct Document
{
    Slugs slugs;
    qsizetype tableCellsLeft = tableCellLimit;
    bool tablesCut = false;
};

struct Heading
{
    int level = 0;
    QString text;
};

struct ListMarker
{
    int indent = 0;
    bool ordered = false;
    int start = 1;
    int contentIndent = 0; // in characters from the start of the line
    bool operator==(const ListMarker &) const = default;
};

// Blocks (MarkdownRenderer.cpp)
QString renderBlocks(const QStringList &lines, Document &document, int depth);
QString frontMatter(const QStringList &lines);
std::optional<Heading> heading(const QString &trimmedLine);
QString uniqueSlug(const QString &headingText, Slugs &slugs);
// `text` with its spaces (U+0020) already removed.
bool isHorizontalRule(const QString &text);
QString withoutSpaces(const QString &text);

// Inline spans and tables (MarkdownInline.cpp)
QString inlineHTML(const QString &text);
bool isTableSeparator(const QString &line);
QStringList tableCells(const QString &row);
std::pair<QString, qsizetype> renderTable(const QStringList &lines, qsizetype start,
                                          Document &document);

// Lists (MarkdownLists.cpp)
std::optional<ListMarker> listMarker(const QString &line);
bool isBlockStart(const QString &line);
std::pair<QString, qsizetype> renderList(const QStringList &lines, qsizetype start,
                                         Document &document, int depth);

// Quotes and list items nest no deeper than this; deeper content is shown as paragraph text.
constexpr int maximumDepth = 48;

} // namespace MarkdownRenderer
