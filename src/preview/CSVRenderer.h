#pragma once

// Turns the bytes of a comma-, tab- or semicolon-separated file into the body of a preview page:
// a line of facts about the table and the table itself, with row numbers, numbers aligned to the
// right and a tooltip on long cells. Four pure functions, called in the order decode, delimiter,
// parse, render; safe on any thread. The text is walked by user-perceived characters, so a
// carriage return and line feed are one line break.

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace CSVRenderer
{

struct Table
{
    QList<QStringList> rows; // the first row is the header
    QChar delimiter = u',';
    bool truncated = false;
    // Set when the rows come from only the first bytes of a longer file: how many.
    std::optional<qint64> cutAfterBytes;
    bool operator==(const Table &) const = default;
};

// Rows are padded to the widest row, so a few delimiters could ask for millions of cells: a page
// shows at most columnLimit columns, and only as many data rows as keep it within cellLimit cells
// (data rows times the columns shown). Its line of facts says what it left out.
inline constexpr qsizetype columnLimit = 200;
inline constexpr qsizetype cellLimit = 100000;

// BOM-marked UTF-8 or UTF-16, then strict UTF-8, then Shift_JIS (CP932), else UTF-8 with
// replacement characters. Never fails.
QString decode(const QByteArray &bytes);
// The tab for "tsv" and "tab"; otherwise the comma, tab or semicolon counted most often outside
// quotes in the first record (ties to the comma, then the tab).
QChar delimiter(QStringView text, const QString &fileExtension);
// At most `limit` rows; a quoted field may hold delimiters, quotes (doubled) and line breaks.
QList<QStringList> parse(QStringView text, QChar delimiter, qsizetype limit);
// The HTML of the page body, within the bounds above.
QString render(const Table &table);

// Whether a field reads as a number (1,234.5, -12%, ¥1,000, 3e8), blanks around it ignored.
bool isNumeric(const QString &field);

} // namespace CSVRenderer
