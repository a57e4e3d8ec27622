/*
 * Checks that a list of files comes out in the same order whichever way it is sorted: by the bulk
 * sort, by the index order taken from a snapshot, and by a stable sort using the single
 * comparison. The small tables spell out the expected order by hand, while the large lists take
 * the comparison as the measure for the other two. Rules for ties and absent values therefore have
 * to be changed in the comparison and the bulk paths together.
 */
#include "TestEnvironment.h"

#include "model/FileSort.h"

#include <QLocale>

namespace
{

// Size and tag key are absent unless given, which is how folders of unknown size and untagged
// items are written in the tables.
FileEntry entry(const QString &name, std::optional<qint64> size = std::nullopt,
                std::optional<QString> tagSortKey = std::nullopt)
{
    FileEntry e;
    e.url = QUrl::fromLocalFile("/x/" + name);
    e.name = name;
    e.size = size;
    e.tagSortKey = tagSortKey;
    return e;
}

// The entries in the order sortedOrder() gives from a snapshot of them.
QList<FileEntry> bySnapshot(const FileSort &sort, const QList<FileEntry> &entries)
{
    // The snapshot holds the values, and sortedOrder() returns positions in the order they were
    // appended. Appending in list order is what makes position i mean entries.at(i).
    FileSort::Snapshot values = sort.snapshot();
    for (const FileEntry &e : entries)
        values.append(e);
    QList<FileEntry> result;
    for (qsizetype i : sort.sortedOrder(values))
        result.append(entries.at(i));
    return result;
}

QStringList names(const QList<FileEntry> &entries)
{
    QStringList result;
    for (const FileEntry &e : entries)
        result.append(e.name);
    return result;
}

} // namespace

class tst_FileSort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests: orders such as file1, File2, file10 must come out even where the
    // default locale is C.
    void initTestCase() { QLocale::setDefault(QLocale::c()); } // the trap of fresh machines

    // The texts are matched with their case, so "Name" is refused, and a valid text must come back
    // unchanged from its key.
    void rawTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        for (const char *text : {"name", "dateModified", "size", "kind", "tags"})
            QTest::newRow(text) << QString(text) << true;
        QTest::newRow("capital") << "Name" << false;
        QTest::newRow("other") << "date" << false;
    }

    void rawTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto key = fileSortKeyFromString(text);
        QCOMPARE(key.has_value(), valid);
        if (key)
            QCOMPARE(toString(*key), text);
    }

    void descriptor()
    {
        const FileSort sort{FileSortKey::size, false};
        QCOMPARE(sort.descriptor().key, QString("size"));
        QCOMPARE(sort.descriptor().ascending, false);
    }

    void orders_data()
    {
        QTest::addColumn<QList<FileEntry>>("entries");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");

        const QList<FileEntry> numbered = {entry("file10"), entry("File2"), entry("file1")};
        QTest::newRow("name ascending, numeric, any case")
            << numbered << int(FileSortKey::name) << true << QStringList{"file1", "File2", "file10"};
        QTest::newRow("name descending")
            << numbered << int(FileSortKey::name) << false << QStringList{"file10", "File2", "file1"};
        // Case does not count, so the two readme names are equal and keep the order they came in.
        // Swapping them in the input would swap them in the result.
        QTest::newRow("equal names keep their order")
            << QList<FileEntry>{entry("Readme"), entry("README"), entry("a")} << int(FileSortKey::name)
            << true << QStringList{"a", "Readme", "README"};
        // Descending turns round the sizes, not the tie-break: both have size 5, so "a" still
        // comes before "b".
        QTest::newRow("size ties break by name ascending even descending")
            << QList<FileEntry>{entry("b", 5), entry("a", 5)} << int(FileSortKey::size) << false
            << QStringList{"a", "b"};
        // An absent size ranks below 0 and is not treated as 0. Were they equal, the name would
        // decide and "empty" would come first.
        QTest::newRow("folder without size before empty file")
            << QList<FileEntry>{entry("empty", 0), entry("folder")} << int(FileSortKey::size) << true
            << QStringList{"folder", "empty"};
        QTest::newRow("folder without size last descending")
            << QList<FileEntry>{entry("folder"), entry("empty", 0)} << int(FileSortKey::size) << false
            << QStringList{"empty", "folder"};
        // Untagged items stay behind the tagged ones in both directions and are ordered by name
        // ascending, so "y", "z" ends both rows while the tagged part is reversed.
        const QList<FileEntry> tagged = {entry("z"), entry("b", {}, "00001"), entry("y"),
                                         entry("a", {}, "00000"), entry("c", {}, "00010")};
        QTest::newRow("tags ascending: tagged first")
            << tagged << int(FileSortKey::tags) << true << QStringList{"a", "b", "c", "y", "z"};
        QTest::newRow("tags descending: tagged still first, untagged by name")
            << tagged << int(FileSortKey::tags) << false << QStringList{"c", "b", "a", "y", "z"};
    }

    void orders()
    {
        QFETCH(QList<FileEntry>, entries);
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const FileSort sort{FileSortKey(key), ascending};
        QCOMPARE(names(sort.sorted(entries)), expected);
        QCOMPARE(names(bySnapshot(sort, entries)), expected);

        // The bulk sort and the one comparison agree.
        QList<FileEntry> byComparison = entries;
        // std::stable_sort leaves equal entries in their incoming order, which the bulk sort has
        // to match.
        std::stable_sort(byComparison.begin(), byComparison.end(),
                         [&](const FileEntry &a, const FileEntry &b) { return sort.areInIncreasingOrder(a, b); });
        QCOMPARE(names(byComparison), expected);
    }

    void datesAbsentCountAsDistantPast()
    {
        FileEntry dated = entry("dated");
        // The date is the epoch itself, so an absent date read as 0 seconds would tie with it. The
        // name would then decide and put "dated" first in the ascending case, which the check
        // would catch.
        dated.dateModified = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        const FileEntry undated = entry("undated");
        QCOMPARE(names(FileSort{FileSortKey::dateModified, true}.sorted({dated, undated})),
                 QStringList({"undated", "dated"}));
        QCOMPARE(names(FileSort{FileSortKey::dateModified, false}.sorted({undated, dated})),
                 QStringList({"dated", "undated"}));
    }

    // Large lists take the parallel key path; it must give the same order as the comparison.
    void largeListsMatchTheComparison()
    {
        QList<FileEntry> entries;
        for (int i = 0; i < 9000; ++i) {
            // 7919 and 5000 have no common factor, so the numbers are shuffled and come round
            // again after 5000 entries. Entries 0 and 5000 are "aitem0" and "Aitem0", equal but
            // for case; entries 2 and 5002 share the very same name but differ in size.
            entries.append(entry(QStringLiteral("%1item%2").arg(i % 3 ? "A" : "a").arg((i * 7919) % 5000),
                                 (i * 31) % 17));
            entries.last().kind = i % 2 ? "Text" : "Folder";
        }
        sortsMatchTheComparison(entries, {FileSortKey::name, FileSortKey::size, FileSortKey::kind});
    }

    // Texts that differ only in case collate equal: their names must decide, as in the
    // comparison. Untagged entries, absent dates and many ties take the other paths of the bulk sort.
    void largeListsWithTiesMatchTheComparison()
    {
        QList<FileEntry> entries;
        for (int i = 0; i < 9000; ++i) {
            // The different divisors mix present and absent values. Entry 1 gets size 1, tag key
            // "11", kind "Text" and a date of 1 second; entry 0 has no size, no tag key and no
            // date. Tag keys have one or two digits, so texts of unequal length are compared as
            // well.
            FileEntry e = entry(QStringLiteral("%1item%2").arg(i % 3 ? "B" : "b").arg((i * 7919) % 5000),
                                i % 11 ? std::optional<qint64>(i % 4) : std::nullopt,
                                i % 5 ? std::optional<QString>(QString::number(i % 3).repeated(i % 2 + 1))
                                      : std::nullopt);
            e.kind = QStringList{"text", "Text", "Folder", "folder"}.at(i % 4);
            if (i % 7)
                e.dateModified = QDateTime::fromSecsSinceEpoch(i % 6, Qt::UTC);
            entries.append(e);
        }
        sortsMatchTheComparison(entries, allFileSortKeys());
    }

private:
    // Each of `keys`, both ways, sorts `entries` in bulk as a stable sort by the one comparison
    // would, and so does what a re-sort takes of them.
    static void sortsMatchTheComparison(const QList<FileEntry> &entries, const QList<FileSortKey> &keys)
    {
        for (FileSortKey key : keys) {
            for (bool ascending : {true, false}) {
                const FileSort sort{key, ascending};
                QList<FileEntry> expected = entries;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const FileEntry &a, const FileEntry &b) { return sort.areInIncreasingOrder(a, b); });
                // Whole entries are compared, not just names: two entries with the same name but
                // different sizes would otherwise hide a lost input order. A failed QCOMPARE
                // returns from this helper alone, so callers should have nothing after the call
                // that relies on it.
                QCOMPARE(sort.sorted(entries), expected);
                QCOMPARE(bySnapshot(sort, entries), expected);
            }
        }
    }
};

TOVREL_TEST_MAIN(tst_FileSort)
#include "tst_FileSort.moc"
