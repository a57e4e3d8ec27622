// The Markdown renderer's rules, each as rows of documents and the exact HTML they give.

#include "TestEnvironment.h"
#include "preview/MarkdownParts.h"
#include "preview/MarkdownRenderer.h"

#include <malloc.h>

#include <ctime>
#include <limits>

// Compares what MarkdownRenderer returns for small documents with exact strings and values, and
// checks how its running time and the size of its tables grow with large ones. Qt Test calls the
// slot whose name ends in _data first, then runs the slot of the plain name once for every row,
// which fetches the columns by name. The column names and types in the two slots must therefore
// agree, or the fetch fails at run time rather than when compiling. The first four pairs hold
// fixed text; the last two build their documents from the numbers or the unit in the row.
class tst_MarkdownRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void render_data();
    void render();
    void inlineSpans_data();
    void inlineSpans();
    void tableCells_data();
    void tableCells();
    void listMarker_data();
    void listMarker();
    void hostileInputStaysLinear_data();
    void hostileInputStaysLinear();
    void tablesAreBounded_data();
    void tablesAreBounded();
};

namespace
{
// Builds a placeholder as a document could contain it: pua("7") is U+E000, the digit 7 and U+E001.
// The inline rules use the same form for the pieces they set aside, which is why the rows with
// typed placeholders need it.
QString pua(const char *digits)
{
    return QChar(0xE000) + QLatin1String(digits) + QChar(0xE001);
}
} // namespace

// The html column is the whole page, line feeds included, so a change in white space between
// blocks fails a row just as a wrong tag does.
void tst_MarkdownRenderer::render_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("html");

    // Text, line breaks and front matter
    QTest::newRow("empty text") << "" << "";
    QTest::newRow("CR LF is a line feed") << "a\r\nb" << "<p>a\nb</p>\n";
    QTest::newRow("lone CR is a line feed") << "a\rb" << "<p>a\nb</p>\n";
    QTest::newRow("front matter table, escaped")
        << "---\ntitle: A <B>\ndate: 2024-01-01\n---\n# X"
        << "<table class=\"front-matter\">\n<tr><th>title</th><td>A &lt;B&gt;</td></tr>\n"
           "<tr><th>date</th><td>2024-01-01</td></tr>\n</table>\n<h1 id=\"x\">X</h1>\n";
    QTest::newRow("front matter value keeps later colons")
        << "---\nurl: http://x\n---" << "<table class=\"front-matter\">\n"
                                         "<tr><th>url</th><td>http://x</td></tr>\n</table>\n";
    QTest::newRow("unclosed front matter is a rule") << "---\nno close"
                                                      << "<hr>\n<p>no close</p>\n";
    // The closed block is taken as front matter even though no line yields a table row, so neither
    // its dashes nor the word `plain` may show up as a rule or a paragraph.
    QTest::newRow("front matter without colons renders nothing") << "---\nplain\n---" << "";

    // Headings
    QTest::newRow("repeated headings get numbered ids")
        << "# Intro\n## Intro\n### Intro"
        << "<h1 id=\"intro\">Intro</h1>\n<h2 id=\"intro-1\">Intro</h2>\n<h3 id=\"intro-2\">Intro</h3>\n";
    QTest::newRow("punctuation leaves the id") << "# Hello, World!"
                                               << "<h1 id=\"hello-world\">Hello, World!</h1>\n";
    // The ampersand drops out of the id and the spaces become hyphens, giving `qa-と-設計`, while the
    // heading's text keeps the ampersand in escaped form.
    QTest::newRow("letters of any script stay in the id")
        << "# Q&A と 設計" << "<h1 id=\"qa-と-設計\">Q&amp;A と 設計</h1>\n";
    // No letter or digit remains for an id, so the fixed word stands in. The text still goes
    // through the inline rules, where the outer two asterisks emphasise the middle one.
    QTest::newRow("nothing left gives section") << "# ***"
                                                << "<h1 id=\"section\"><em>*</em></h1>\n";
    QTest::newRow("a suffixed id is not itself counted")
        << "# A\n# A\n# A-1" << "<h1 id=\"a\">A</h1>\n<h1 id=\"a-1\">A</h1>\n<h1 id=\"a-1\">A-1</h1>\n";
    QTest::newRow("seven hashes are text") << "####### seven" << "<p>####### seven</p>\n";
    QTest::newRow("hash without space is text") << "#hashtag" << "<p>#hashtag</p>\n";
    QTest::newRow("closing hashes removed") << "### Title ###" << "<h3 id=\"title\">Title</h3>\n";
    // A run of hashes is removed as a closing mark only when heading text stands before it; here
    // the hash is itself the text, and it leaves nothing for the id.
    QTest::newRow("a lone closing hash stays") << "# #" << "<h1 id=\"section\">#</h1>\n";
    QTest::newRow("heading interrupts a paragraph") << "a\n# T" << "<p>a</p>\n<h1 id=\"t\">T</h1>\n";

    // Code
    QTest::newRow("fenced code with language")
        << "```sh extra\necho a < b\n```"
        << "<pre><code class=\"language-sh\">echo a &lt; b</code></pre>\n";
    QTest::newRow("unclosed fence takes every line")
        << "```sh extra\necho a < b" << "<pre><code class=\"language-sh\">echo a &lt; b</code></pre>\n";
    // A fence closes on its own character only, so the tildes are content, and the closing run may
    // be longer than the opening one: four backquotes end a block opened by three.
    QTest::newRow("tilde fence does not close backquotes")
        << "```\na\n~~~\nb\n````\nafter" << "<pre><code>a\n~~~\nb</code></pre>\n<p>after</p>\n";
    // Indented code cannot interrupt a paragraph. The line loses its indent and joins the
    // paragraph; the next row shows that a blank line between them makes it code.
    QTest::newRow("indented line after a paragraph joins it") << "para\n    code"
                                                              << "<p>para\ncode</p>\n";
    QTest::newRow("indented line after a blank line is code")
        << "para\n\n    code" << "<p>para</p>\n<pre><code>code</code></pre>\n";
    QTest::newRow("tab indent is code") << "\tcode" << "<pre><code>code</code></pre>\n";
    QTest::newRow("indented code keeps inner blank lines, drops trailing ones")
        << "    a\n\n    b\n\n" << "<pre><code>a\n\nb</code></pre>\n";

    // Rules, quotes, raw HTML, paragraphs
    QTest::newRow("rule after paragraph is no heading") << "text\n---" << "<p>text</p>\n<hr>\n";
    QTest::newRow("spaced rule") << "_ _ _" << "<hr>\n";
    QTest::newRow("mixed marks are no rule") << "-*-" << "<p>-*-</p>\n";
    QTest::newRow("raw block passes unchanged") << "<div>\n*x*\n</div>" << "<div>\n*x*\n</div>\n";
    QTest::newRow("unclosed tag is escaped text") << "<div" << "<p>&lt;div</p>\n";
    // The second line has no `>` but continues the open paragraph, so it stays inside the quote. A
    // blank line, as in the next row, is what ends it.
    QTest::newRow("quote with lazy line") << "> a\nb" << "<blockquote>\n<p>a\nb</p>\n</blockquote>\n";
    QTest::newRow("blank line ends a quote")
        << "> a\n\nb" << "<blockquote>\n<p>a</p>\n</blockquote>\n<p>b</p>\n";
    QTest::newRow("nested quotes")
        << "> > a" << "<blockquote>\n<blockquote>\n<p>a</p>\n</blockquote>\n</blockquote>\n";
    QTest::newRow("hard break") << "a  \nb" << "<p>a<br>\nb</p>\n";
    // The delimiter row may have fewer columns than the header. Here one `---` serves two header
    // cells, and the bar in the header line is what sets this apart from text followed by a rule.
    QTest::newRow("one-column separator makes a table")
        << "text | more\n---"
        << "<table>\n<thead><tr><th>text</th><th>more</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n";
    // The last row has one cell under two headers. It is padded with an empty cell, which still
    // carries the alignment of its column.
    QTest::newRow("table with alignment and short row")
        << "| Name | Qty |\n|:-----|----:|\n| a | 1 |\n| b |"
        << "<table>\n<thead><tr><th style=\"text-align:left\">Name</th><th style=\"text-align:right\">"
           "Qty</th></tr></thead>\n<tbody>\n<tr><td style=\"text-align:left\">a</td><td style=\""
           "text-align:right\">1</td></tr>\n<tr><td style=\"text-align:left\">b</td><td style=\""
           "text-align:right\"></td></tr>\n</tbody>\n</table>\n";
    QTest::newRow("centred column")
        << "| a |\n|:---:|\n| 1 |"
        << "<table>\n<thead><tr><th style=\"text-align:center\">a</th></tr></thead>\n<tbody>\n"
           "<tr><td style=\"text-align:center\">1</td></tr>\n</tbody>\n</table>\n";
    // The header alone sets the width, two columns here: the third body cell is dropped, and
    // column b, for which the delimiter row says nothing, gets no style attribute.
    QTest::newRow("short delimiter row, surplus body cells dropped")
        << "| a | b |\n| :- |\n| 1 | 2 | 3 |\n\nafter"
        << "<table>\n<thead><tr><th style=\"text-align:left\">a</th><th>b</th></tr></thead>\n"
           "<tbody>\n<tr><td style=\"text-align:left\">1</td><td>2</td></tr>\n</tbody>\n</table>\n"
           "<p>after</p>\n";

    // Lists
    QTest::newRow("bullets") << "- a\n- b" << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n";
    QTest::newRow("star bullet") << "* a" << "<ul>\n<li>a</li>\n</ul>\n";
    QTest::newRow("plus bullet") << "+ a" << "<ul>\n<li>a</li>\n</ul>\n";
    QTest::newRow("numbered") << "1. a\n2. b" << "<ol>\n<li>a</li>\n<li>b</li>\n</ol>\n";
    // The start attribute is written only when the first number is not 1, so the plain numbered
    // list above has none while lists from 3 and from 0 do.
    QTest::newRow("numbered from 3 with parentheses")
        << "3) a\n4) b" << "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n";
    QTest::newRow("numbered from 0") << "0. a" << "<ol start=\"0\">\n<li>a</li>\n</ol>\n";
    QTest::newRow("bullet without space") << "-a" << "<p>-a</p>\n";
    QTest::newRow("number without space") << "1.a" << "<p>1.a</p>\n";
    QTest::newRow("number alone") << "1." << "<p>1.</p>\n";
    // Nine digits are the longest number a marker may have; listMarker_data has the accepted case,
    // 123456789. Every number of that length fits a 32-bit int.
    QTest::newRow("ten digits") << "1234567890. a" << "<p>1234567890. a</p>\n";
    // Full-width digits make a valid marker, but their value is not used: the list starts at 1 and
    // so has no start attribute.
    QTest::newRow("full-width digits start at 1") << "１２. a" << "<ol>\n<li>a</li>\n</ol>\n";
    // A blank line between two items makes the list loose, which wraps the text of both items in
    // paragraphs, the first one included.
    QTest::newRow("loose list")
        << "- a\n\n- b" << "<ul>\n<li><p>a</p></li>\n<li><p>b</p></li>\n</ul>\n";
    // The second marker stands at column 2, where the content of `- a` begins, so it opens a list
    // inside that item. At column 1, as in the next row, it is a sibling.
    QTest::newRow("nested list")
        << "- a\n  - b" << "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul></li>\n</ul>\n";
    QTest::newRow("one space more is a sibling") << "- a\n - b"
                                                 << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n";
    QTest::newRow("lazy continuation") << "- a\nb" << "<ul>\n<li>a\nb</li>\n</ul>\n";
    QTest::newRow("blank line then text ends the list")
        << "- a\n\nb" << "<ul>\n<li>a</li>\n</ul>\n<p>b</p>\n";
    // Two spaces reach the content column of `- a`, so the text after the blank line belongs to
    // the item. Without them, as in the row before, the list ends. The item's first text stays
    // without a paragraph of its own.
    QTest::newRow("indented paragraph after blank stays in item")
        << "- a\n\n  b" << "<ul>\n<li>a\n<p>b</p></li>\n</ul>\n";
    QTest::newRow("heading ends a list")
        << "- a\n# T" << "<ul>\n<li>a</li>\n</ul>\n<h1 id=\"t\">T</h1>\n";
    QTest::newRow("quote ends a list")
        << "- a\n> q" << "<ul>\n<li>a</li>\n</ul>\n<blockquote>\n<p>q</p>\n</blockquote>\n";
    QTest::newRow("numbers after bullets start a new list")
        << "- a\n1. b" << "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n";
    QTest::newRow("task items")
        << "- [ ] todo\n- [X] done"
        << "<ul>\n<li class=\"task\"><input type=\"checkbox\" disabled> todo</li>\n<li class=\"task\">"
           "<input type=\"checkbox\" disabled checked> done</li>\n</ul>\n";
    QTest::newRow("checked box needs white space after it") << "- [x]done"
                                                            << "<ul>\n<li>[x]done</li>\n</ul>\n";
    QTest::newRow("spaced dashes are a rule") << "- - -" << "<hr>\n";
    // A line of dashes and asterisks mixed is no rule, so its first dash is read as a bullet and
    // the rest becomes the item's text.
    QTest::newRow("bullet with stars is an item") << "- ** -" << "<ul>\n<li>** -</li>\n</ul>\n";
    QTest::newRow("empty item") << "- " << "<ul>\n<li></li>\n</ul>\n";
    // Four spaces after a blank line would make code, but the list marker is recognised first.
    // Testing for code before lists would break this row.
    QTest::newRow("indented item after blank is no code")
        << "para\n\n    - a" << "<p>para</p>\n<ul>\n<li>a</li>\n</ul>\n";
    // An item's content is rendered as blocks of their own, yet with the document's count of
    // heading ids. A fresh count for each item would give `t` twice instead of `t` and `t-1`.
    QTest::newRow("heading in item shares the slug table")
        << "# T\n- # T" << "<h1 id=\"t\">T</h1>\n<ul>\n<li><h1 id=\"t-1\">T</h1></li>\n</ul>\n";
}

void tst_MarkdownRenderer::render()
{
    QFETCH(QString, markdown);
    QFETCH(QString, html);
    QCOMPARE(MarkdownRenderer::render(markdown), html);
}

// These rows go to inlineHTML directly, so the expected text has no paragraph around it and no
// line feed added at the end.
void tst_MarkdownRenderer::inlineSpans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");

    QTest::newRow("code span escapes") << "Use `a < b` here" << "Use <code>a &lt; b</code> here";
    QTest::newRow("code span protects markup") << "`**x**`" << "<code>**x**</code>";
    QTest::newRow("double backquotes hold one") << "``a ` b``" << "<code>a ` b</code>";
    // Three backquotes find no closing run of three. The first two then pair with the closing two,
    // and the third is left over as the first character of the code.
    QTest::newRow("unclosed run backs off to a shorter one") << "```a``" << "<code>`a</code>";
    QTest::newRow("code span content is trimmed") << "`  x  `" << "<code>x</code>";
    QTest::newRow("escaped asterisks") << "\\*not emphasis\\*" << "*not emphasis*";
    // The backslash takes away the character's meaning in Markdown, not the need to escape it for
    // HTML.
    QTest::newRow("escaped less-than") << "a \\< b" << "a &lt; b";
    QTest::newRow("spaced asterisks stay") << "5 * 3 * 2" << "5 * 3 * 2";
    QTest::newRow("underscores inside words stay") << "snake_case_name" << "snake_case_name";
    QTest::newRow("strong, emphasis, strikethrough")
        << "**bold**, __bold__, *it*, _it_ and ~~gone~~"
        << "<strong>bold</strong>, <strong>bold</strong>, <em>it</em>, <em>it</em> and <del>gone</del>";
    // Emphasis must close on the line where it opens. HTML tags are under no such limit, as the
    // row with attributes across lines shows.
    QTest::newRow("spans do not cross lines") << "*a\nb*" << "*a\nb*";
    QTest::newRow("strong closes on its own pair") << "**a__b**" << "<strong>a__b</strong>";
    QTest::newRow("link with title")
        << "[doc](guide.md \"The guide\")" << "<a href=\"guide.md\" title=\"The guide\">doc</a>";
    QTest::newRow("image") << "![logo](img/logo.png)" << "<img src=\"img/logo.png\" alt=\"logo\">";
    QTest::newRow("image with title")
        << "![a](b.png \"t\")" << "<img src=\"b.png\" alt=\"a\" title=\"t\">";
    QTest::newRow("strong link text") << "[**doc**](guide.md)"
                                      << "<a href=\"guide.md\"><strong>doc</strong></a>";
    QTest::newRow("image without closing bracket stays") << "![a(b)" << "![a(b)";
    QTest::newRow("autolink") << "<https://example.com/a>"
                              << "<a href=\"https://example.com/a\">https://example.com/a</a>";
    // The full stop ends the sentence and not the address, so it goes after the closing tag. The
    // closing parenthesis in the next row is treated the same way.
    QTest::newRow("bare address without full stop")
        << "See https://example.com." << "See <a href=\"https://example.com\">https://example.com</a>.";
    QTest::newRow("bare address inside parentheses")
        << "(http://a.b/c)" << "(<a href=\"http://a.b/c\">http://a.b/c</a>)";
    // The address becomes the href once only: the rule for bare addresses must not find it again
    // inside the finished tag.
    QTest::newRow("address in a link is not linked again")
        << "[x](http://a.b)" << "<a href=\"http://a.b\">x</a>";
    QTest::newRow("comparison signs escaped") << "x < y > z" << "x &lt; y &gt; z";
    QTest::newRow("inline tags kept") << "a <kbd>Cmd</kbd> b" << "a <kbd>Cmd</kbd> b";
    QTest::newRow("tag with attributes across lines")
        << "<span\nclass=\"x\">t</span>" << "<span\nclass=\"x\">t</span>";
    QTest::newRow("unclosed tag escaped") << "<div" << "&lt;div";
    QTest::newRow("hard break") << "line  \nnext" << "line<br>\nnext";
    // Two spaces are a hard break only before a line feed; at the end of the text they are kept as
    // they are.
    QTest::newRow("two spaces at the end stay") << "end  " << "end  ";
    // The code span is the first piece set aside, number 0, and the typed placeholder has that
    // same number, so both places receive the span.
    QTest::newRow("typed placeholder of a piece is replaced")
        << pua("0") + " and `c`" << "<code>c</code> and <code>c</code>";
    // There is only piece 0 here, so number 7 matches nothing. The characters must come through as
    // typed, without reading past the end of the pieces.
    QTest::newRow("typed placeholder past the pieces stays")
        << pua("7") + " `c`" << pua("7") + " <code>c</code>";
    QTest::newRow("code span inside image alt is restored")
        << "![`x`](y.png)" << "<img src=\"y.png\" alt=\"<code>x</code>\">";
}

void tst_MarkdownRenderer::inlineSpans()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(MarkdownRenderer::inlineHTML(text), html);
}

// Cells come back trimmed and without the outer bars. The separator column belongs to
// isTableSeparator, which gets the same raw row.
void tst_MarkdownRenderer::tableCells_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("separator");

    QTest::newRow("escaped bar") << "a \\| b | c" << QStringList{"a | b", "c"} << false;
    // One bar at each end is taken off and no more, so the empty text between the last two bars
    // still counts as a cell.
    QTest::newRow("empty last cell") << "|a||" << QStringList{"a", ""} << false;
    QTest::newRow("aligned separator") << "|:-----|----:|" << QStringList{":-----", "----:"} << true;
    QTest::newRow("bare run") << "---" << QStringList{"---"} << true;
    // A single dash is enough for a column, colons and surrounding spaces are optional. The last
    // row shows that a colon without a dash is not.
    QTest::newRow("spaced separator") << " | :-: | - | " << QStringList{":-:", "-"} << true;
    QTest::newRow("text is no separator") << "| a |" << QStringList{"a"} << false;
    QTest::newRow("colon alone is no separator") << "|:|" << QStringList{":"} << false;
}

void tst_MarkdownRenderer::tableCells()
{
    QFETCH(QString, row);
    QFETCH(QStringList, cells);
    QFETCH(bool, separator);
    QCOMPARE(MarkdownRenderer::tableCells(row), cells);
    QCOMPARE(MarkdownRenderer::isTableSeparator(row), separator);
}

// The last four columns are compared only where isMarker is true. Bullets have start 1.
void tst_MarkdownRenderer::listMarker_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isMarker");
    QTest::addColumn<int>("indent");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("contentIndent");

    QTest::newRow("bullet") << "- a" << true << 0 << false << 1 << 2;
    // contentIndent counts the indent, the marker and one space: 2 + 1 + 1 = 4. The further spaces
    // before the text do not move it.
    QTest::newRow("indented bullet, extra spaces") << "  *   a" << true << 2 << false << 1 << 4;
    // The digits and the dot count as marker: 2 + 1, and one space, make 4. By the same sum nine
    // digits give 9 + 1 + 1 = 11.
    QTest::newRow("number") << "12. a" << true << 0 << true << 12 << 4;
    QTest::newRow("parenthesis") << " 3) a" << true << 1 << true << 3 << 4;
    QTest::newRow("nine digits") << "123456789. a" << true << 0 << true << 123456789 << 11;
    QTest::newRow("circled number") << "① a" << false << 0 << false << 1 << 0;
    QTest::newRow("circled number with dot") << "①. a" << true << 0 << true << 1 << 3;
    // Three spaced asterisks are a rule, which goes before a bullet. The plus sign makes no rules,
    // so the next row is an item.
    QTest::newRow("rule") << "* * *" << false << 0 << false << 1 << 0;
    QTest::newRow("plus rule is an item") << "+ + +" << true << 0 << false << 1 << 2;
    QTest::newRow("blank") << "   " << false << 0 << false << 1 << 0;
}

void tst_MarkdownRenderer::listMarker()
{
    QFETCH(QString, line);
    QFETCH(bool, isMarker);
    const auto marker = MarkdownRenderer::listMarker(line);
    QCOMPARE(marker.has_value(), isMarker);
    // A row without a marker ends here, as an empty optional must not be dereferenced. The
    // comparison above has already settled that this is what the row expects.
    if (!marker)
        return;
    QTEST(marker->indent, "indent");
    QTEST(marker->ordered, "ordered");
    QTEST(marker->start, "start");
    QTEST(marker->contentIndent, "contentIndent");
}

void tst_MarkdownRenderer::hostileInputStaysLinear_data()
{
    QTest::addColumn<QString>("unit");

    // Each is a run of openers without closers, or nesting, repeated along one long line.
    QTest::newRow("strong openers") << "**a ";
    QTest::newRow("emphasis openers") << "*a ";
    QTest::newRow("code runs") << "`` ` ";
    QTest::newRow("link openers") << "[a";
    QTest::newRow("image openers") << "![a](b ";
    QTest::newRow("autolink openers") << "<http://a";
    QTest::newRow("tag openers") << "<a b";
    QTest::newRow("addresses of punctuation") << "http://..";
    QTest::newRow("nested quotes") << ">";
    // Each repeat opens two lists, one inside the other. The alternating marks also keep the line
    // from being a rule, which a run of `- ` alone would be.
    QTest::newRow("nested lists") << "- * ";
    QTest::newRow("heading hashes") << " #";
    // With the delimiter line that the test puts between its two long lines, this gives a header
    // of thousands of cells and a body row just as wide.
    QTest::newRow("table of many cells") << " |";
    // Every repeat adds a piece and also refers to piece 0, so the restoring step has as many
    // typed placeholders as real ones to go through.
    QTest::newRow("typed placeholders") << QString(QChar(0xE000)) + "0" + QChar(0xE001) + "`x`";
}

void tst_MarkdownRenderer::hostileInputStaysLinear()
{
    QFETCH(QString, unit);
    // Processor time for n and for 8n in the same run (the best of three, so that a loaded
    // machine does not decide): a rule that is quadratic takes 64 times as long. The allocator
    // keeps its pages: handing out fresh pages for large strings costs the kernel more than their
    // size on some machines, which says nothing about the renderer.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Both settings hold for the whole process and are not put back, so tests that run after this
    // one have them too.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Returns the least processor time, in nanoseconds, of three renderings. The clock counts the
    // calling thread alone: waiting does not show in it, and neither would work that the renderer
    // gave to another thread.
    const auto timeFor = [&](int repeats) {
        // The unit fills the first line and the last, with a delimiter row between them, so the
        // same text is tried as a possible table header and as what follows one.
        const QString text = unit.repeated(repeats) + QStringLiteral("\n|---|\n") + unit.repeated(repeats);
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            timespec start {};
            timespec end {};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            // The page lives until the end of the loop's turn, after the second reading of the
            // clock, so freeing it is not part of the time.
            const QString html = MarkdownRenderer::render(text);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            Q_UNUSED(html);
            // The difference of the nanoseconds may be negative and the seconds make up for it:
            // from 1.9 s to 2.1 s is 1000000000 - 800000000 = 200000000. The LL constant keeps the
            // product in 64 bits.
            best = std::min<qint64>(best, (end.tv_sec - start.tv_sec) * 1000000000LL
                                              + (end.tv_nsec - start.tv_nsec));
        }
        // At least 1, so that the ratio in the failure message never divides by zero.
        return std::max<qint64>(best, 1);
    };
    const qint64 small = timeFor(20000);
    const qint64 large = timeFor(160000);
    // The limit lies between the 8 times of a linear rule and the 64 of a quadratic one. If the
    // short text takes 10 ms, a linear rule needs about 80 ms, the limit is 240 ms and a quadratic
    // rule needs about 640 ms.
    QVERIFY2(large < small * 24,
             qPrintable(QStringLiteral("8 times the text took %1 times as long")
                            .arg(double(large) / double(small), 0, 'f', 1)));
}

// Table rows are padded to the header's width, so a wide header over many short rows could make
// a page of millions of cells: a table shows at most a fixed number of columns, the tables of a
// document at most a fixed number of cells together, and the page says first that it left some
// out. Tables within the bounds are shown whole.
void tst_MarkdownRenderer::tablesAreBounded_data()
{
    QTest::addColumn<int>("tables");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows"); // rows of one cell under each header
    QTest::addColumn<int>("shownColumns");
    QTest::addColumn<int>("shownRows"); // in all tables together
    QTest::addColumn<bool>("cut");

    QTest::newRow("a wide header over short rows") << 1 << 5000 << 400 << 200 << 400 << true;
    QTest::newRow("200 columns are shown whole") << 1 << 200 << 400 << 200 << 400 << false;
    // One column too many is enough for the note. The 10 rows of 200 cells are far from the bound
    // on cells, so this row tests the bound on columns alone.
    QTest::newRow("201 columns are cut") << 1 << 201 << 10 << 200 << 10 << true;
    // 500 rows of 200 columns are 100000 body cells, where the table is cut. The 400 rows further
    // up make 80000 and are shown whole.
    QTest::newRow("many rows of a wide table") << 1 << 200 << 1500 << 200 << 500 << true;
    // The bound is for the document: 20 tables ask for 300000 body cells together, and 1000 rows
    // of 100 make the same 100000. The next row has 3000 rows but only 30000 cells, so nothing is
    // cut.
    QTest::newRow("tables share the cells") << 20 << 100 << 150 << 100 << 1000 << true;
    QTest::newRow("tables within the cells") << 20 << 10 << 150 << 10 << 3000 << false;
}

void tst_MarkdownRenderer::tablesAreBounded()
{
    QFETCH(int, tables);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QString text;
    for (int table = 0; table < tables; ++table) {
        text += QStringLiteral("text\n\n|");
        for (int column = 0; column < columns; ++column)
            text += QStringLiteral("h|");
        // One delimiter column serves a header of any width, and without colons it gives no style
        // attributes. The counts below rely on that, as they look for the bare tags.
        text += QStringLiteral("\n|-|\n");
        for (int row = 0; row < rows; ++row)
            text += QStringLiteral("|x|\n");
        // The blank line ends the table; without it the next table's `text` line would be taken as
        // one more row.
        text += u'\n';
    }
    const QString html = MarkdownRenderer::render(text);

    QFETCH(int, shownColumns);
    QFETCH(int, shownRows);
    QFETCH(bool, cut);
    const QString note = QStringLiteral("<p><em>大きな表は先頭の一部だけを表示しています。</em></p>\n");
    QCOMPARE(html.startsWith(note), cut);
    // The note appears once for the document, however many of its tables were cut.
    QCOMPARE(html.count(note), cut ? 1 : 0);
    // Every table keeps its tag and its header, even when no cells are left for its rows: with 20
    // tables of 100 columns the next line expects 2000 header cells.
    QCOMPARE(html.count(QLatin1String("<table>")), tables);
    QCOMPARE(html.count(QLatin1String("<th>")), qsizetype(tables) * shownColumns);
    // A header row starts with `<tr><th>`, so this counts body rows only.
    QCOMPARE(html.count(QLatin1String("<tr><td>")), shownRows);
    // Each source row has one cell, so a full count proves the padding up to the width shown, not
    // the width written.
    QCOMPARE(html.count(QLatin1String("<td>")), qsizetype(shownRows) * shownColumns);
    // The text between the tables must survive the cut, also after the cells have run out.
    QCOMPARE(html.count(QLatin1String("<p>text</p>")), tables);
    // The largest rows of the data hold 100000 body cells, about 900000 characters of bare cell
    // tags, which leaves ample room under this limit.
    QVERIFY(html.size() < 4 * 1024 * 1024);
}

TOVREL_TEST_MAIN(tst_MarkdownRenderer)
#include "tst_MarkdownRenderer.moc"
