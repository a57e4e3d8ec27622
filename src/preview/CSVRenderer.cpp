/*
 * Decodes delimited text, splits it into rows and writes the rows as an HTML table. One
 * cluster-by-cluster walker serves the delimiter count, the row parser and the cell length check,
 * so these agree on what a character is, and a quoted line break ends neither the count nor a row.
 * The delimiter found on the first record drives the parser, and the caller passes both results on
 * in a Table. The renderer then reads the first row as the header, pads short rows and decides
 * what to leave out before it writes a cell. No state survives a call except the compiled number
 * pattern.
 */
#include "CSVRenderer.h"

#include "TextClasses.h"
#include "platform/DisplayFormat.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <iconv.h>

#include <cerrno>
#include <optional>

namespace CSVRenderer
{
namespace
{

// A character (grapheme cluster) is a line break when its first scalar is one.
bool isLineBreak(QStringView character)
{
    // The view must not be empty, since front() reads its first unit. A carriage return and line
    // feed arrive here as one character whose front is the carriage return, so the pair ends a
    // single row.
    const char16_t c = character.front().unicode();
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isChar(QStringView character, char16_t c)
{
    // The size test keeps a cluster that merely begins with the unit from counting: a comma
    // followed by a combining accent is one character of two units, hence field text and no
    // delimiter.
    return character.size() == 1 && character.front().unicode() == c;
}

// Walks a text one user-perceived character at a time.
class Characters
{
public:
    explicit Characters(QStringView text)
        : m_text(text)
    {
    }

    // The next character, empty at the end.
    QStringView next()
    {
        if (m_position >= m_text.size())
            return {};
        const qsizetype start = m_position;
        // Most characters are one unit that no following unit joins: skip the finder for them.
        const char16_t c = m_text[start].unicode();
        // Below U+0300 there are no combining marks, and the one pair that joins is carriage
        // return with line feed, so the carriage return is excluded. An "e" followed by U+0301
        // fails the test on the next unit and goes to the finder, which returns both units as one
        // character.
        if (c < 0x300 && c != u'\r'
            && (start + 1 >= m_text.size() || m_text[start + 1].unicode() < 0x300)) {
            m_position = start + 1;
        } else {
            // The finder reads the whole text once, so it is made only for a text that needs it.
            if (!m_finder)
                m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text.data(), m_text.size());
            m_finder->setPosition(start);
            qsizetype end = m_finder->toNextBoundary();
            // The finder answers -1 when it has no further boundary. Taking the rest of the text
            // then makes each step advance, which the callers' loops need in order to end.
            if (end <= start)
                end = m_text.size();
            m_position = end;
        }
        return m_text.mid(start, m_position - start);
    }

    // The character after the current one, without moving.
    QStringView peek()
    {
        const qsizetype saved = m_position;
        const QStringView character = next();
        m_position = saved;
        return character;
    }

private:
    // Not owned: the text must outlive the walker and the views next() returns, which point into
    // it.
    QStringView m_text;
    std::optional<QTextBoundaryFinder> m_finder;
    // Index of the first unit not yet returned; it stands on a character boundary between calls.
    qsizetype m_position = 0;
};

std::optional<QString> decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back for a next call and report nothing.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Shift_JIS as Windows writes it (CP932), through iconv, which stops at the first byte sequence
// it cannot map: such bytes are left to the lossy UTF-8 fallback.
std::optional<QString> decodeShiftJIS(const QByteArray &bytes)
{
    // Naming the byte order keeps iconv from writing a byte order mark, which would end up at the
    // start of the first header cell.
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    if (converter == iconv_t(-1))
        return std::nullopt;
    const auto closer = qScopeGuard([converter] { iconv_close(converter); });
    // A CP932 character takes one or two bytes and becomes one UTF-16 unit, so two output bytes
    // for each input byte are enough; the 16 are slack.
    QByteArray output(bytes.size() * 2 + 16, Qt::Uninitialized);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    // A double-byte character missing its second byte at the end also fails here, and the whole
    // text is then given up, not just its tail.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1))
        return std::nullopt;
    // A null input asks iconv to write out anything it still holds, so this must come before the
    // output is measured.
    if (iconv(converter, nullptr, nullptr, &out, &outLeft) == size_t(-1))
        return std::nullopt;
    const qsizetype written = output.size() - qsizetype(outLeft);
    // The count is in bytes and a unit has two. The constructor copies the units, so the buffer
    // may go when the function returns.
    return QString(reinterpret_cast<const QChar *>(output.constData()), written / 2);
}

QString delimiterName(QChar delimiter)
{
    if (delimiter == u'\t')
        return QStringLiteral("タブ");
    if (delimiter == u';')
        return QStringLiteral("セミコロン");
    return QStringLiteral("カンマ");
}

// Counts clusters, not units: 30 emoji of two units each have a size of 60 but count as 30, so
// render() gives such a cell no tooltip.
qsizetype characterCount(const QString &text)
{
    Characters characters(text);
    qsizetype count = 0;
    while (!characters.next().isEmpty())
        ++count;
    return count;
}

} // namespace

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    if (littleEndian || bytes.startsWith("\xFE\xFF")) {
        // An odd number of bytes cannot be whole UTF-16 units, so such input drops through to the
        // attempts below. The strict UTF-8 one rejects it, because FF and FE occur in no UTF-8
        // text.
        if (bytes.size() % 2 == 0) {
            const auto text = decodeStrict(littleEndian ? QStringConverter::Utf16LE
                                                        : QStringConverter::Utf16BE,
                                           QByteArrayView(bytes).sliced(2));
            if (text)
                return *text;
        }
    }
    // Strict UTF-8 must be tried before Shift_JIS: many UTF-8 byte sequences also map to CP932
    // characters and would come out as the wrong text without an error.
    if (auto text = decodeStrict(QStringConverter::Utf8, bytes))
        return *text;
    if (auto text = decodeShiftJIS(bytes))
        return *text;
    return QString::fromUtf8(bytes);
}

QChar delimiter(QStringView text, const QString &fileExtension)
{
    const QString extension = fileExtension.toLower();
    if (extension == QLatin1String("tsv") || extension == QLatin1String("tab"))
        return u'\t';
    qsizetype commas = 0;
    qsizetype tabs = 0;
    qsizetype semicolons = 0;
    // Flipped at each quote, so a doubled quote flips it twice and needs no case of its own. In
    // "a;b","c;d",e the semicolons are skipped and two commas are counted.
    bool inQuotes = false;
    Characters characters(text);
    for (QStringView c = characters.next(); !c.isEmpty(); c = characters.next()) {
        if (isChar(c, u'"')) {
            inQuotes = !inQuotes;
            continue;
        }
        if (inQuotes)
            continue;
        // Reached only outside quotes, so a line break inside a quoted header cell does not end
        // the count.
        if (isLineBreak(c))
            break;
        if (isChar(c, u','))
            ++commas;
        else if (isChar(c, u'\t'))
            ++tabs;
        else if (isChar(c, u';'))
            ++semicolons;
    }
    QChar best = u',';
    qsizetype bestCount = commas;
    if (tabs > bestCount) {
        best = u'\t';
        bestCount = tabs;
    }
    if (semicolons > bestCount)
        best = u';';
    return best;
}

// A state machine with one character of lookahead: inQuotes chooses between the two sets of rules,
// field collects the current cell and row the finished cells.
QList<QStringList> parse(QStringView text, QChar delimiter, qsizetype limit)
{
    QList<QStringList> rows;
    if (limit <= 0)
        return rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool afterClosingQuote = false;
    // Still set after the loop only when the text ended inside an open quote.
    bool openedByQuote = false;
    const char16_t delimiterUnit = delimiter.unicode();
    Characters characters(text);
    QStringView c = characters.next();
    while (!c.isEmpty()) {
        if (inQuotes) {
            if (!isChar(c, u'"')) {
                field.append(c);
                c = characters.next();
                continue;
            }
            // Whether a quote closes the field depends on the character after it, which is
            // consumed here, so each branch below must set c itself and skip the advance at the
            // end of the loop.
            const QStringView following = characters.next();
            if (following.isEmpty()) {
                inQuotes = false;
                openedByQuote = false;
                c = following;
                continue;
            }
            // A doubled quote stands for one: "a""b" becomes a"b, with c moved past both quotes.
            if (isChar(following, u'"')) {
                field.append(u'"');
                c = characters.next();
                continue;
            }
            inQuotes = false;
            openedByQuote = false;
            afterClosingQuote = true;
            c = following; // handled by the rules outside quotes
            continue;
        }
        // A quote opens a quoted field only at its very start. In 5" pipe the field already holds
        // 5, so the quote is kept as text.
        if (isChar(c, u'"') && field.isEmpty() && !afterClosingQuote) {
            inQuotes = true;
            openedByQuote = true;
        } else if (isChar(c, delimiterUnit)) {
            row.append(field);
            field.clear();
            afterClosingQuote = false;
        } else if (isLineBreak(c)) {
            row.append(field);
            rows.append(row);
            // Not clear(): a list still shared keeps its capacity in a fresh allocation, so one
            // very wide row would make every later row allocate as much.
            row = QStringList();
            field.clear();
            afterClosingQuote = false;
            // Checked as soon as a row is added, so the rest of a long text is not read. It also
            // leaves room for the last row added after the loop, keeping the result within the
            // limit.
            if (rows.size() >= limit)
                return rows;
        } else {
            field.append(c);
        }
        c = characters.next();
    }
    // A text ending in a line break leaves field and row empty, so no blank row is added. After
    // "a," the row already holds one field, so the empty second one is kept.
    if (!field.isEmpty() || !row.isEmpty() || openedByQuote) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

// The first alternative takes digits grouped in threes, the second plain digits with an optional
// exponent. 1,234.5 matches the first and 3e8 the second; 12,34 matches neither, as its last group
// has two digits.
bool isNumeric(const QString &field)
{
    const QString text = TextClasses::trimmed(field);
    if (text.isEmpty())
        return false;
    // \d as the expressions mean it: a decimal digit of any script. "$" may stand before a final
    // line break, as in the expression engine the rule was written for.
    static const QRegularExpression pattern(
        QStringLiteral("(*ANY)^[-+]?[¥$€]?\\d{1,3}(,\\d{3})*(\\.\\d+)?%?$"
                       "|^[-+]?[¥$€]?\\d+(\\.\\d+)?([eE][-+]?\\d+)?%?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

QString render(const Table &table)
{
    if (table.rows.isEmpty())
        return QStringLiteral("<p class=\"csv-meta\">空のファイルです。</p>");
    qsizetype columns = 0;
    for (const QStringList &row : table.rows)
        columns = std::max(columns, row.size());

    const qsizetype dataRows = table.rows.size() - 1;
    const qsizetype shownColumns = std::min(columns, columnLimit);
    // With 200 columns shown this allows 100000 / 200 = 500 data rows, with 3 columns 33333; the
    // header row is not counted. The test avoids a division by zero when the rows hold no fields.
    const qsizetype shownRows =
        shownColumns > 0 ? std::min(dataRows, cellLimit / shownColumns) : dataRows;
    const bool columnsCut = shownColumns < columns;
    const bool cellsCut = shownRows < dataRows;

    QString out;
    out += QStringLiteral("<p class=\"csv-meta\">") % QString::number(dataRows)
        % QStringLiteral(" 行 × ") % QString::number(columns) % QStringLiteral(" 列（区切り：")
        % delimiterName(table.delimiter) % QStringLiteral("）");
    QString rowsShown;
    if (cellsCut)
        rowsShown = QString::number(shownRows);
    else if (table.truncated)
        rowsShown = QStringLiteral("1999");
    if (!rowsShown.isEmpty() && columnsCut)
        out += QStringLiteral("・先頭の ") % rowsShown % QStringLiteral(" 行 × ")
            % QString::number(shownColumns) % QStringLiteral(" 列だけを表示しています");
    else if (!rowsShown.isEmpty())
        out += QStringLiteral("・先頭の ") % rowsShown % QStringLiteral(" 行だけを表示しています");
    else if (columnsCut)
        out += QStringLiteral("・先頭の ") % QString::number(shownColumns)
            % QStringLiteral(" 列だけを表示しています");
    // The byte cut is mentioned only when no row count was given; it may still follow the note
    // about columns.
    if (rowsShown.isEmpty() && table.cutAfterBytes)
        out += QStringLiteral("・先頭の ") % DisplayFormat::byteCount(*table.cutAfterBytes)
            % QStringLiteral(" だけを表示しています");
    out += QStringLiteral("</p>\n<table class=\"csv\">\n<thead><tr><th class=\"rn\"></th>");
    const QStringList &header = table.rows.first();
    for (qsizetype column = 0; column < shownColumns; ++column) {
        out += QLatin1String("<th>");
        // A header shorter than the widest row gets empty cells, so the columns below stay
        // aligned.
        if (column < header.size())
            TextClasses::appendEscapedHTML(out, header.at(column));
        out += QLatin1String("</th>");
    }
    out += QStringLiteral("</tr></thead>\n<tbody>\n");
    // Row 0 is the header, so r is both the index and the number shown. It stays in range because
    // shownRows is at most the number of rows less one.
    for (qsizetype r = 1; r <= shownRows; ++r) {
        const QStringList &row = table.rows.at(r);
        out += QLatin1String("<tr><td class=\"rn\">") % QString::number(r) % QLatin1String("</td>");
        for (qsizetype column = 0; column < shownColumns; ++column) {
            const QString field = column < row.size() ? row.at(column) : QString();
            out += QLatin1String("<td");
            if (isNumeric(field))
                out += QLatin1String(" class=\"num\"");
            // Fewer units than 41 can never be more than 40 characters.
            if (field.size() > 40 && characterCount(field) > 40) {
                // The tooltip repeats the whole field, which the cell itself also carries uncut.
                out += QLatin1String(" title=\"");
                TextClasses::appendEscapedHTML(out, field);
                out += u'"';
            }
            out += u'>';
            TextClasses::appendEscapedHTML(out, field);
            out += QLatin1String("</td>");
        }
        out += QLatin1String("</tr>\n");
    }
    out += QStringLiteral("</tbody>\n</table>");
    return out;
}

} // namespace CSVRenderer
