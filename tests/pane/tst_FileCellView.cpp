/*
 * Checks the text FileCellView::plainText gives for a date or size cell, one table row at a time.
 * Each row fills a FileEntry, pins the clock to a fixed evening and compares the whole string, so
 * the day of the run does not matter.
 */
#include "TestEnvironment.h"

#include "pane/FileCellView.h"
#include "platform/Clock.h"

// The date and size columns read in Japanese whatever the process locale is.
class tst_FileCellView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each data row, also a failed one, so no fixed time stays behind.
    void cleanup() { Clock::setForTesting({}); }

    void dateAndSizeColumns_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QDateTime>("date"); // invalid: none
        QTest::addColumn<qint64>("size");    // -1: none
        QTest::addColumn<QString>("text");
        const int dateColumn = int(FileColumn::dateModified);
        const int sizeColumn = int(FileColumn::size);
        // Must stay the same day as `now` in the test below, or the today and yesterday rows fail.
        const QDate today(2026, 12, 14);
        QTest::newRow("modified today")
            << dateColumn << QDateTime(today, QTime(22, 17, 18)) << qint64(-1) << "今日 22:17";
        QTest::newRow("modified yesterday")
            << dateColumn << QDateTime(today.addDays(-1), QTime(8, 3)) << qint64(-1) << "昨日 8:03";
        QTest::newRow("modified last month")
            << dateColumn << QDateTime(QDate(2026, 11, 2), QTime(13, 45)) << qint64(-1)
            << "2026/11/02 13:45";
        QTest::newRow("no date") << dateColumn << QDateTime() << qint64(-1) << "--";
        // Zero is a real size and gets set; only a negative one counts as none.
        QTest::newRow("empty file") << sizeColumn << QDateTime() << qint64(0) << "ゼロ KB";
        QTest::newRow("six bytes") << sizeColumn << QDateTime() << qint64(6) << "6 バイト";
        QTest::newRow("megabytes") << sizeColumn << QDateTime() << qint64(1'234'567) << "1.2 MB";
        QTest::newRow("folder without a size") << sizeColumn << QDateTime() << qint64(-1) << "--";
    }

    void dateAndSizeColumns()
    {
        QFETCH(int, column);
        QFETCH(QDateTime, date);
        QFETCH(qint64, size);
        QFETCH(QString, text);
        // A quarter to midnight, local time: "today" is the local day, not the UTC one.
        const QDateTime now(QDate(2026, 12, 14), QTime(23, 45));
        // At UTC-5 this is already 04:45 on the 15th in UTC, so counting UTC days would put
        // yesterday's 8:03 two days back.
        Clock::setForTesting([now] { return now; });
        FileEntry entry;
        entry.name = QStringLiteral("a");
        // An entry without a date keeps the default field, which must read "--".
        if (date.isValid())
            entry.dateModified = date;
        if (size >= 0)
            entry.size = size;
        QCOMPARE(FileCellView::plainText(FileColumn(column), entry), text);
    }
};

TOVREL_TEST_MAIN(tst_FileCellView)
#include "tst_FileCellView.moc"
