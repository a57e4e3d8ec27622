#pragma once

// How byte counts, numbers and dates read on screen. The interface is Japanese whatever the
// user's locale, so these are fixed Japanese forms (those of the Japanese date and byte-count
// formatters), not the locale's: every cell, panel and status line writes them through here.
// Thread-safe.

#include <QDate>
#include <QDateTime>
#include <QString>

namespace DisplayFormat
{

// A byte count in decimal units (1 KB = 1,000 bytes): "ゼロ KB" for none, whole bytes below
// 1,000 ("6 バイト"), then KB without decimals, MB with one, GB and larger with two, trailing
// zeros dropped ("12 KB", "1.2 MB", "2.35 GB"). A count that rounds up to 1,000 of a unit is
// written in the next one (999,999 bytes: "1 MB").
QString byteCount(qint64 bytes);

// A whole number with its thousands grouped by commas: 1,234,567.
QString groupedNumber(qint64 number);

// A date and time as the file list shows it, in local time: the day's word for the days around
// `today` ("一昨日", "昨日", "今日", "明日", "明後日") or else the date ("2024/01/05"), then the
// hour and minutes ("9:05"). `today` is the local date.
QString listDateTime(const QDateTime &date, const QDate &today);

// A date and time in full, in local time: "2024年1月5日 9:05:18".
QString fullDateTime(const QDateTime &date);

} // namespace DisplayFormat
