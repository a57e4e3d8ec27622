/*
 * Checks how byte counts, grouped numbers and dates are turned into Japanese text. Qt Test pairs
 * each slot with the slot of the same name ending in _data, whose rows it runs one by one. The
 * expected texts are written out in full, so a change of wording, rounding or padding shows up as
 * a failed row. Dates are compared both as local times and as the same instants in UTC, and the
 * day that counts as today is passed in instead of being read from the clock.
 */
#include "TestEnvironment.h"

#include "platform/DisplayFormat.h"

// Byte counts, numbers and dates read the same Japanese way whatever the process locale is.
class tst_DisplayFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero takes the KB unit and a word in place of the digit, while one byte is counted in
        // bytes.
        QTest::newRow("zero") << qint64(0) << "ゼロ KB";
        QTest::newRow("one byte") << qint64(1) << "1 バイト";
        QTest::newRow("bytes") << qint64(999) << "999 バイト";
        QTest::newRow("one kilobyte") << qint64(1000) << "1 KB";
        QTest::newRow("kilobytes without decimals") << qint64(35'499) << "35 KB";
        // 999,999 / 1000 is 999.999, which rounds to 1000 KB. The unit has to be settled after
        // rounding, or this would read "1000 KB".
        QTest::newRow("rounds up into megabytes") << qint64(999'999) << "1 MB";
        QTest::newRow("whole megabyte") << qint64(1'000'000) << "1 MB";
        // 35.449999 rounds to 35.4 in one step. Rounding first to 35.45 and then to 35.5 would
        // fail here.
        QTest::newRow("megabytes, one decimal") << qint64(35'449'999) << "35.4 MB";
        QTest::newRow("gigabytes, two decimals") << qint64(1'234'567'890) << "1.23 GB";
        QTest::newRow("trailing zero dropped") << qint64(1'200'000'000) << "1.2 GB";
        QTest::newRow("terabytes") << qint64(2'500'000'000'000) << "2.5 TB";
        // The unit follows the magnitude. A plain signed test for "below 1000" would leave -2000
        // in bytes.
        QTest::newRow("negative") << qint64(-2'000) << "-2 KB";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DisplayFormat::byteCount(bytes), text);
    }

    void groupedNumbers_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("below a thousand") << qint64(999) << "999";
        QTest::newRow("millions") << qint64(1'234'567) << "1,234,567";
    }
    void groupedNumbers()
    {
        QFETCH(qint64, number);
        QFETCH(QString, text);
        QCOMPARE(DisplayFormat::groupedNumber(number), text);
        QLocale::setDefault(QLocale::c()); // the C locale leaves the separators out by default
        // The same text under the C locale shows that the commas do not come from the process
        // default.
        QCOMPARE(DisplayFormat::groupedNumber(number), text);
        QLocale::setDefault(QLocale::system());
    }

    void listDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // This must stay the same day as the one listDates passes as today, since the relative
        // words are counted from it.
        const QDate today(2026, 12, 14);
        const QTime evening(22, 17, 18);
        QTest::newRow("today") << QDateTime(today, evening) << "今日 22:17";
        QTest::newRow("yesterday") << QDateTime(today.addDays(-1), evening) << "昨日 22:17";
        QTest::newRow("two days ago") << QDateTime(today.addDays(-2), evening) << "一昨日 22:17";
        QTest::newRow("tomorrow") << QDateTime(today.addDays(1), evening) << "明日 22:17";
        QTest::newRow("in two days") << QDateTime(today.addDays(2), evening) << "明後日 22:17";
        QTest::newRow("three days ago: the date")
            << QDateTime(today.addDays(-3), evening) << "2026/12/11 22:17";
        // Seconds are cut off and not rounded, so 9:05:59 reads 9:05. Month and day are padded to
        // two digits, the hour is not.
        QTest::newRow("morning hour without a leading zero")
            << QDateTime(QDate(2024, 1, 5), QTime(9, 5, 59)) << "2024/01/05 9:05";
        QTest::newRow("just after midnight today") << QDateTime(today, QTime(0, 1)) << "今日 0:01";
    }
    void listDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        QCOMPARE(DisplayFormat::listDateTime(date, QDate(2026, 12, 14)), text);
        // A date stored in UTC reads in local time all the same.
        QCOMPARE(DisplayFormat::listDateTime(date.toUTC(), QDate(2026, 12, 14)), text);
    }

    void fullDates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        // Unlike the list form, month and day have no leading zero here, while minutes and seconds
        // keep theirs, as in 22:17:08.
        QTest::newRow("evening") << QDateTime(QDate(2024, 1, 5), QTime(22, 17, 8)) << "2024年1月5日 22:17:08";
        QTest::newRow("morning") << QDateTime(QDate(2026, 12, 14), QTime(9, 5, 30)) << "2026年12月14日 9:05:30";
    }
    void fullDates()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        QCOMPARE(DisplayFormat::fullDateTime(date), text);
        QCOMPARE(DisplayFormat::fullDateTime(date.toUTC()), text);
    }
};

TOVREL_TEST_MAIN(tst_DisplayFormat)
#include "tst_DisplayFormat.moc"
