/*
 * Builds each on-screen text from its arguments alone, with no state kept between calls. Sizes are
 * scaled and rounded in one loop that settles the unit and the digits together. Both date forms
 * convert to local time first and share one helper for hour and minutes.
 */
#include "DisplayFormat.h"

#include <QLocale>

#include <cmath>
#include <iterator>

namespace
{

QString shortTime(const QTime &time)
{
    return QString::number(time.hour()) + u':'
        + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

namespace DisplayFormat
{

QString byteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("ゼロ KB");
    const bool negative = bytes < 0;
    // Converting to double before taking the absolute value keeps the most negative qint64 from
    // overflowing.
    const double magnitude = std::abs(double(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000)
        return sign + QString::number(qint64(magnitude)) + QStringLiteral(" バイト");
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000;
    int unit = 0;
    for (;;) {
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        const double scale = std::pow(10.0, decimals);
        // The rounded value, not the raw one, decides whether the unit is large enough. 999,950
        // bytes give 999.95, which rounds to 1000 KB, so the loop goes on with 0.99995 and one
        // decimal: "1.0", then "1 MB".
        const double rounded = std::round(value * scale) / scale;
        if (rounded >= 1000 && unit + 1 < int(std::size(units))) {
            value /= 1000;
            ++unit;
            continue;
        }
        QString number = QString::number(rounded, 'f', decimals);
        // Without a decimal point the zeros are part of the number: "120" KB must stay whole.
        if (number.contains(QLatin1Char('.'))) {
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(QLatin1Char('.')))
                number.chop(1);
        }
        return sign + number + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
}

QString groupedNumber(qint64 number)
{
    QLocale locale(QLocale::Japanese, QLocale::Japan);
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(number);
}

QString listDateTime(const QDateTime &date, const QDate &today)
{
    static const char16_t *const dayWords[] = {u"一昨日", u"昨日", u"今日", u"明日", u"明後日"};
    const QDateTime local = date.toLocalTime();
    // Calendar days, not spans of 24 hours: 23:50 seen at 0:10 is already "昨日".
    const qint64 offset = today.daysTo(local.date());
    const QString time = shortTime(local.time());
    if (offset >= -2 && offset <= 2)
        return QString::fromUtf16(dayWords[offset + 2]) + u' ' + time;
    return local.date().toString(QStringLiteral("yyyy/MM/dd")) + u' ' + time;
}

QString fullDateTime(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    return QString::number(day.year()) + u'年' + QString::number(day.month()) + u'月'
        + QString::number(day.day()) + u'日' + u' ' + shortTime(time) + u':'
        + QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
}

} // namespace DisplayFormat
