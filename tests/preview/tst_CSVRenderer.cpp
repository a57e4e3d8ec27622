// The CSV renderer: decoding, the delimiter vote, the parser and the table HTML.

#include "TestEnvironment.h"
#include "preview/CSVRenderer.h"

// Checks each stage of the renderer on its own: bytes to text, text to delimiter, text to rows,
// field to number or not, rows to HTML. Every test is a pair of slots: the one ending in _data
// fills a table, and Qt Test runs its partner once for each row of it. No stage is fed by another
// here and the class holds no state, so a failure points at one function and the rows may run in
// any order.
class tst_CSVRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void delimiter_data();
    void delimiter();
    void parse_data();
    void parse();
    void numeric_data();
    void numeric();
    void render_data();
    void render();
    void cellsAreBounded_data();
    void cellsAreBounded();
};

using Rows = QList<QStringList>;

void tst_CSVRenderer::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8 mark is dropped") << QByteArray("\xEF\xBB\xBFname,x") << "name,x";
    // The mark settles the encoding, so a bad byte after it becomes U+FFFD. The literal is split
    // because "a" is a hexadecimal digit and would be read as part of \xBF.
    QTest::newRow("UTF-8 mark then invalid bytes")
        << QByteArray("\xEF\xBB\xBF" "a\xFF") << QString("a") + QChar(0xFFFD);
    // The length is given because the text holds zero bytes, at which a plain literal would end:
    // two for the mark and two for each of three characters.
    QTest::newRow("UTF-16 little endian") << QByteArray("\xFF\xFE" "a\0,\0b\0", 8) << "a,b";
    QTest::newRow("UTF-16 big endian") << QByteArray("\xFE\xFF\0a\0,\0b", 8) << "a,b";
    QTest::newRow("plain UTF-8") << QByteArray("名前,値") << "名前,値";
    // Without a mark, bytes that are not valid UTF-8 are expected to be read as Shift_JIS; the
    // text is the same as in the row above.
    QTest::newRow("Shift_JIS") << QByteArray("\x96\xBC\x91\x4F,\x92\x6C") << "名前,値";
    QTest::newRow("Windows extensions of Shift_JIS") << QByteArray("\x87\x40") << "①";
    QTest::newRow("neither gives replacement characters")
        << QByteArray("a\xFF") << QString("a") + QChar(0xFFFD);
    // 0x96 opens a two-byte character whose second byte is absent, so Shift_JIS fails as well and
    // the result is that of the row above.
    QTest::newRow("cut Shift_JIS character") << QByteArray("a\x96") << QString("a") + QChar(0xFFFD);
    QTest::newRow("empty") << QByteArray() << "";
}

void tst_CSVRenderer::decode()
{
    QFETCH(QByteArray, bytes);
    QTEST(CSVRenderer::decode(bytes), "text");
}

void tst_CSVRenderer::delimiter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QChar>("delimiter");

    // Commas lead two to one here, yet the extension wins without a vote.
    QTest::newRow("tsv decides whatever the text") << "a,b,c\td" << "tsv" << QChar(u'\t');
    QTest::newRow("TAB in capitals decides") << "a,b" << "TAB" << QChar(u'\t');
    QTest::newRow("two semicolons beat one comma") << "a;b;c,d" << "csv" << QChar(u';');
    // The three ties together fix the order of preference: comma, then tab, then semicolon.
    QTest::newRow("tie of comma and semicolon") << "a,b;c" << "csv" << QChar(u',');
    QTest::newRow("tie of tab and comma") << "a\tb,c" << "csv" << QChar(u',');
    QTest::newRow("tie of tab and semicolon") << "a\tb;c" << "txt" << QChar(u'\t');
    QTest::newRow("nothing counted") << "abc" << "csv" << QChar(u',');
    // The second line has three commas against the single semicolon of the first, so counting the
    // whole text would give a comma.
    QTest::newRow("only the first record counts") << "a;b\nc,d,e,f" << "csv" << QChar(u';');
    // The first record runs over the quoted line break up to "c" and has two semicolons outside
    // quotes. Were quotes ignored, it would end after "x,y" with one comma and no semicolon.
    QTest::newRow("quotes hide commas and line breaks")
        << "\"x,y\nz,w\";b;c\nd,e,f,g" << "csv" << QChar(u';');
    QTest::newRow("CR LF ends the first record") << "a;b\r\nc,d,e" << "csv" << QChar(u';');
}

void tst_CSVRenderer::delimiter()
{
    QFETCH(QString, text);
    QFETCH(QString, extension);
    QTEST(CSVRenderer::delimiter(text, extension), "delimiter");
}

void tst_CSVRenderer::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("empty text") << "" << 10 << Rows{};
    QTest::newRow("simple rows") << "a,b\nc,d" << 10 << Rows{{"a", "b"}, {"c", "d"}};
    QTest::newRow("final line break adds no row") << "a,b\n" << 10 << Rows{{"a", "b"}};
    // Unlike the final line break above, a blank line between others keeps its place as a row.
    QTest::newRow("empty line is one empty field") << "a\n\nb" << 10 << Rows{{"a"}, {""}, {"b"}};
    QTest::newRow("CR LF is one line break") << "a\r\nb" << 10 << Rows{{"a"}, {"b"}};
    QTest::newRow("quoted delimiter and line break")
        << "\"a,b\nc\",d" << 10 << Rows{{"a,b\nc", "d"}};
    QTest::newRow("doubled quote") << "\"a\"\"b\",c" << 10 << Rows{{"a\"b", "c"}};
    QTest::newRow("quote inside unquoted field") << "ab\"c,d" << 10 << Rows{{"ab\"c", "d"}};
    QTest::newRow("text after closing quote joins the field") << "\"ab\"cd" << 10 << Rows{{"abcd"}};
    // Read in turn: the first quote opens, the doubled pair gives one quote, the next closes, and
    // from there x and the last quote are plain text, giving a"x".
    QTest::newRow("quote after closing quote is text") << "\"a\"\"\"x\"" << 10 << Rows{{"a\"x\""}};
    QTest::newRow("unclosed quote runs to the end") << "a,\"b\nc" << 10 << Rows{{"a", "b\nc"}};
    // A quote still open at the end makes a row with an empty field, while the closed pair in the
    // next case makes none.
    QTest::newRow("lone opening quote is a row") << "\"" << 10 << Rows{{""}};
    QTest::newRow("closed empty quotes at the end give no row") << "\"\"" << 10 << Rows{};
    QTest::newRow("trailing delimiter gives an empty field") << "a," << 10 << Rows{{"a", ""}};
    // The parser leaves rows at their own lengths; padding them is the work of render().
    QTest::newRow("ragged rows") << "a,b,c\n1" << 10 << Rows{{"a", "b", "c"}, {"1"}};
    QTest::newRow("stops at the limit") << "1\n2\n3\n4" << 2 << Rows{{"1"}, {"2"}};
    QTest::newRow("semicolon field keeps commas") << "a,b;c" << 10 << Rows{{"a,b;c"}};
}

void tst_CSVRenderer::parse()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(Rows, rows);
    // The delimiter hangs on the tag of one data row, so renaming that row must be done here too.
    // With a comma its text would split into "a" and "b;c".
    const QChar delimiter = QTest::currentDataTag() == QByteArray("semicolon field keeps commas")
        ? QChar(u'\t')
        : QChar(u',');
    QCOMPARE(CSVRenderer::parse(text, delimiter, limit), rows);
}

void tst_CSVRenderer::numeric_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("numeric");

    // Accepted around the digits: a sign, a currency mark, a percent sign, an exponent and white
    // space. Commas must part groups of three, and full-width digits count as digits.
    for (const char *yes : {"1,234.5", "-12%", "¥1,000", "3e8", "+0.5", " 42 ", "\t7\t", "€12.50",
                            "１２３"})
        QTest::newRow(yes) << QString::fromUtf8(yes) << true;
    // The prefix keeps the tags readable even for the empty and blank fields. "1,23" and "1,2345"
    // fail for their group lengths, "$" and "e8" for having no digits before anything else.
    for (const char *no : {"1,23", "12abc", "1.5.2", "", "   ", "1,2345", "$", "e8"})
        QTest::newRow(qPrintable(QStringLiteral("not ") + QString::fromUtf8(no))) << QString::fromUtf8(no)
                                                                                 << false;
}

void tst_CSVRenderer::numeric()
{
    QFETCH(QString, field);
    QTEST(CSVRenderer::isNumeric(field), "numeric");
}

void tst_CSVRenderer::render_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("html");

    QTest::newRow("no rows") << Rows{} << QChar(u',') << false
                             << "<p class=\"csv-meta\">空のファイルです。</p>";
    // The first row becomes the table head and is not counted, hence 0 rows. The empty "rn" cell
    // heads the column of row numbers.
    QTest::newRow("header only")
        << Rows{{"a", "b"}} << QChar(u',') << false
        << "<p class=\"csv-meta\">0 行 × 2 列（区切り：カンマ）</p>\n<table class=\"csv\">\n"
           "<thead><tr><th class=\"rn\"></th><th>a</th><th>b</th></tr></thead>\n<tbody>\n"
           "</tbody>\n</table>";
    // The header has one field and the widest row two, so the header gains an empty cell. Only the
    // numeric field gets the "num" class.
    QTest::newRow("padded rows, numbers, tab")
        << Rows{{"n"}, {"1,234.5", "x"}} << QChar(u'\t') << false
        << "<p class=\"csv-meta\">1 行 × 2 列（区切り：タブ）</p>\n<table class=\"csv\">\n"
           "<thead><tr><th class=\"rn\"></th><th>n</th><th></th></tr></thead>\n<tbody>\n"
           "<tr><td class=\"rn\">1</td><td class=\"num\">1,234.5</td><td>x</td></tr>\n"
           "</tbody>\n</table>";
    QTest::newRow("escaping and semicolon")
        << Rows{{"<a&\">"}, {"x<y"}} << QChar(u';') << false
        << "<p class=\"csv-meta\">1 行 × 1 列（区切り：セミコロン）</p>\n<table class=\"csv\">\n"
           "<thead><tr><th class=\"rn\"></th><th>&lt;a&amp;&quot;&gt;</th></tr></thead>\n<tbody>\n"
           "<tr><td class=\"rn\">1</td><td>x&lt;y</td></tr>\n</tbody>\n</table>";
    const QString forty(40, u'x');
    const QString longField = QString(40, u'y') + u'<';
    // The limit from both sides: exactly 40 characters give no title, 41 give one, and the title
    // is escaped like the cell.
    QTest::newRow("tooltip after 40 characters")
        << Rows{{"h", "i"}, {forty, longField}} << QChar(u',') << false
        << "<p class=\"csv-meta\">1 行 × 2 列（区切り：カンマ）</p>\n<table class=\"csv\">\n"
           "<thead><tr><th class=\"rn\"></th><th>h</th><th>i</th></tr></thead>\n<tbody>\n"
           "<tr><td class=\"rn\">1</td><td>"
            + forty + "</td><td title=\"" + QString(40, u'y') + "&lt;\">" + QString(40, u'y')
            + "&lt;</td></tr>\n</tbody>\n</table>";
    const QString composed = QString(41, u'e');
    QString decomposed;
    for (int i = 0; i < 40; ++i)
        decomposed += QStringLiteral("e\u0301");
    // Each "e" with its combining accent is one character in two code units: 40 characters in 80
    // units, so no tooltip is due.
    QTest::newRow("characters are counted, not code units")
        << Rows{{"h"}, {decomposed}} << QChar(u',') << false
        << "<p class=\"csv-meta\">1 行 × 1 列（区切り：カンマ）</p>\n<table class=\"csv\">\n"
           "<thead><tr><th class=\"rn\"></th><th>h</th></tr></thead>\n<tbody>\n"
           "<tr><td class=\"rn\">1</td><td>"
            + decomposed + "</td></tr>\n</tbody>\n</table>";
    Rows many;
    for (int i = 0; i < 3; ++i)
        many.append({QString::number(i)});
    // The flag alone brings the note: its 1999 is not taken from the rows, of which only two
    // follow the header here.
    QTest::newRow("truncation note")
        << many << QChar(u',') << true
        << "<p class=\"csv-meta\">2 行 × 1 列（区切り：カンマ）・先頭の 1999 行だけを表示しています</p>\n"
           "<table class=\"csv\">\n<thead><tr><th class=\"rn\"></th><th>0</th></tr></thead>\n"
           "<tbody>\n<tr><td class=\"rn\">1</td><td class=\"num\">1</td></tr>\n"
           "<tr><td class=\"rn\">2</td><td class=\"num\">2</td></tr>\n</tbody>\n</table>";
}

void tst_CSVRenderer::render()
{
    QFETCH(Rows, rows);
    QFETCH(QChar, delimiter);
    QFETCH(bool, truncated);
    QTEST(CSVRenderer::render({rows, delimiter, truncated, std::nullopt}), "html");
}

// Rows are padded to the widest row, so a few commas in one row could make a page of millions of
// cells: a page shows at most a fixed number of columns and of cells, and its meta line says
// what it left out. Tables within the bounds are shown whole.
void tst_CSVRenderer::cellsAreBounded_data()
{
    QTest::addColumn<int>("dataRows");     // short rows of one field after the header
    QTest::addColumn<int>("columns");      // the header's fields
    QTest::addColumn<int>("wideRow");      // fields of one row after the header; 0 for none
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<qint64>("cutAfterBytes"); // 0 for a file read whole
    QTest::addColumn<QString>("meta");
    QTest::addColumn<int>("shownRows");
    QTest::addColumn<int>("shownColumns");

    // 400 short rows and the wide one make 401. Only the columns are cut, as 401 × 200 = 80,200
    // cells still fit.
    QTest::newRow("one row of 5001 fields among short ones")
        << 400 << 2 << 5001 << false << qint64(0)
        << "401 行 × 5001 列（区切り：カンマ）・先頭の 200 列だけを表示しています" << 401 << 200;
    // Both bounds apply: the columns drop to 200 first, and 500 rows of 200 then make 100,000
    // cells. The meta line still gives the full size before the cut.
    QTest::newRow("one wide row among the most rows")
        << 1998 << 2 << 1001 << true << qint64(0)
        << "1999 行 × 1001 列（区切り：カンマ）・先頭の 500 行 × 200 列だけを表示しています" << 500
        << 200;
    // 666 × 150 = 99,900 cells; one row more would make 100,050.
    QTest::newRow("many rows of a wide header")
        << 1999 << 150 << 0 << true << qint64(0)
        << "1999 行 × 150 列（区切り：カンマ）・先頭の 666 行だけを表示しています" << 666 << 150;
    // 1999 × 50 = 99,950 cells, just within the bound, so the note comes from the truncated flag
    // and not from a cut of cells.
    QTest::newRow("the most rows of 50 columns are shown whole")
        << 1999 << 50 << 0 << true << qint64(0)
        << "1999 行 × 50 列（区切り：カンマ）・先頭の 1999 行だけを表示しています" << 1999 << 50;
    QTest::newRow("200 columns are shown whole")
        << 10 << 200 << 0 << false << qint64(0) << "10 行 × 200 列（区切り：カンマ）" << 10 << 200;
    QTest::newRow("201 columns are cut")
        << 10 << 201 << 0 << false << qint64(0)
        << "10 行 × 201 列（区切り：カンマ）・先頭の 200 列だけを表示しています" << 10 << 200;
    // 16 × 1024 × 1024 is 16,777,216 bytes, shown as 16.8 MB in decimal units. Both notes must
    // appear, columns before bytes.
    QTest::newRow("columns cut in a file read in part")
        << 10 << 300 << 0 << false << qint64(16 * 1024 * 1024)
        << "10 行 × 300 列（区切り：カンマ）・先頭の 200 列だけを表示しています"
           "・先頭の 16.8 MB だけを表示しています"
        << 10 << 200;
}

void tst_CSVRenderer::cellsAreBounded()
{
    QFETCH(int, dataRows);
    QFETCH(int, columns);
    QFETCH(int, wideRow);
    QFETCH(bool, truncated);
    QFETCH(qint64, cutAfterBytes);
    Rows rows;
    QStringList header;
    for (int column = 0; column < columns; ++column)
        header.append(QStringLiteral("h") + QString::number(column));
    rows.append(header);
    // Placed straight after the header, so the wide row is among those shown even when later rows
    // are cut.
    if (wideRow > 0)
        rows.append(QStringList(wideRow, QString()));
    for (int row = 0; row < dataRows; ++row)
        rows.append({QStringLiteral("r") + QString::number(row)});
    const QString html = CSVRenderer::render(
        {rows, u',', truncated, cutAfterBytes ? std::optional(cutAfterBytes) : std::nullopt});

    QFETCH(QString, meta);
    QFETCH(int, shownRows);
    QFETCH(int, shownColumns);
    // The meta paragraph is the first line of the HTML; comparing all of it also catches a note
    // too many.
    QCOMPARE(html.left(html.indexOf(u'\n')), "<p class=\"csv-meta\">" + meta + "</p>");
    // The closed tag leaves out the corner cell, which has a class, and the thead element.
    QCOMPARE(html.count(QLatin1String("<th>")), shownColumns);
    QCOMPARE(html.count(QLatin1String("<tr><td class=\"rn\">")), shownRows);
    // The open-ended "<td" also matches cells with a class or title. The extra one per row is its
    // number: 401 × 201 = 80,601 in the first case.
    QCOMPARE(html.count(QLatin1String("<td")), qsizetype(shownRows) * (shownColumns + 1));
    // The last number equals the count of rows shown, so the rows kept are the leading ones.
    QVERIFY(html.contains(QStringLiteral("<td class=\"rn\">") + QString::number(shownRows) + "</td>"));
    QVERIFY(html.size() < 4 * 1024 * 1024);
}

TOVREL_TEST_MAIN(tst_CSVRenderer)
#include "tst_CSVRenderer.moc"
