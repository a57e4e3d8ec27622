/*
 * Checks a set of tag ids with QSet as the reference for membership and size, then its equality,
 * hash, removal, subtraction and intersection. Unlike QSet it has a fixed walking order, that of
 * the ids' written text. mixedIDs() supplies ids that would come out wrong under QUuid's own
 * order, and most tests build their sets from it.
 */
#include "TestEnvironment.h"

#include "tags/TagIDSet.h"
#include "tags/TagLibrary.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>

class tst_TagIDSet : public QObject
{
    Q_OBJECT

private:
    static QUuid uuid(const char *text) { return QUuid::fromString(QLatin1String(text)); }

    static QList<QUuid> listed(const TagIDSet &set) { return QList<QUuid>(set.begin(), set.end()); }

    // Ids whose text order differs from QUuid's own (which compares the variant first).
    static QList<QUuid> mixedIDs()
    {
        // In text order these are the indices 5, 2, 1, 4, 3, 0. 00000009 comes before 0000000a
        // although all its later digits are f.
        return {uuid("ffffffff-0000-0000-0000-000000000000"),
                uuid("00000000-0000-0000-c000-000000000000"),
                uuid("00000000-0000-0000-0000-000000000001"),
                uuid("0000000a-0000-0000-8000-000000000000"),
                uuid("00000009-ffff-ffff-ffff-ffffffffffff"),
                uuid("00000000-0000-0000-0000-000000000000")};
    }

private Q_SLOTS:
    void behavesAsASet_data()
    {
        QTest::addColumn<QList<QUuid>>("ids");
        const QUuid a = uuid("6f1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b");
        const QUuid b = uuid("0b1c2b3a-4d5e-4f60-8a9b-0c1d2e3f4a5b");
        QTest::newRow("empty") << QList<QUuid>();
        QTest::newRow("one") << QList<QUuid>{a};
        // Five ids but two different ones, so the size must come out as 2.
        QTest::newRow("duplicates") << QList<QUuid>{a, b, a, a, b};
        QTest::newRow("mixed order") << mixedIDs();
    }
    void behavesAsASet()
    {
        QFETCH(QList<QUuid>, ids);
        const QSet<QUuid> reference(ids.cbegin(), ids.cend());
        const TagIDSet set(ids.cbegin(), ids.cend());
        QCOMPARE(set.size(), reference.size());
        QCOMPARE(set.isEmpty(), reference.isEmpty());
        QCOMPARE(QSet<QUuid>(set.begin(), set.end()), reference);
        QCOMPARE(TagIDSet(reference), set);

        // Equal contents are equal, and hash alike, whatever order they were added in.
        TagIDSet reversed;
        // Walking the list backwards changes the order of insertion: a, b, a, a, b goes in as b,
        // a, a, b, a.
        for (auto it = ids.crbegin(); it != ids.crend(); ++it)
            reversed.insert(*it);
        QCOMPARE(reversed, set);
        // Hashes are comparable only under the same seed, so both get 7.
        QCOMPARE(qHash(reversed, 7), qHash(set, 7));

        // This id is in none of the rows, so the empty set is asked for a missing id as well.
        const QUuid absent = uuid("12345678-1234-1234-1234-123456789abc");
        QVERIFY(!set.contains(absent));
        for (const QUuid &id : ids)
            QVERIFY(set.contains(id));
    }

    // The ids walk in the order of their text, the order in which the file lists them.
    void walksInTextOrder()
    {
        const QList<QUuid> ids = mixedIDs();
        const TagIDSet set(ids.cbegin(), ids.cend());
        QStringList texts;
        for (const QUuid &id : set)
            texts.append(TagLibrary::uuidText(id));
        QStringList sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(texts, sorted);
        // Sorted texts would also match if the set had lost an id, so the number is compared too;
        // mixedIDs() has no duplicates.
        QCOMPARE(texts.size(), ids.size());
    }

    void insertAndRemove()
    {
        const QList<QUuid> ids = mixedIDs();
        TagIDSet set;
        for (const QUuid &id : ids)
            set.insert(id);
        // Already in the set, so the size must stay at six.
        set.insert(ids[2]);
        QCOMPARE(set.size(), ids.size());

        QVERIFY(set.remove(ids[1]));
        // remove() tells whether the id was there, so taking it out a second time gives false.
        QVERIFY(!set.remove(ids[1]));
        QVERIFY(!set.contains(ids[1]));
        QCOMPARE(set.size(), ids.size() - 1);
        QVERIFY(set.contains(ids[0]));
        QVERIFY(set.contains(ids[2]));
    }

    void subtractAndIntersect()
    {
        const QList<QUuid> ids = mixedIDs();
        TagIDSet set(ids.cbegin(), ids.cend());
        const TagIDSet copy = set;
        const QSet<QUuid> unrelated{uuid("12345678-1234-1234-1234-123456789abc")};
        QVERIFY(!set.intersects(unrelated));
        QVERIFY(!set.intersects({}));
        set.subtract(unrelated);
        QCOMPARE(set, copy);

        // Two members and one id the set does not hold. Subtracting skips the stranger and leaves
        // indices 1, 2, 4 and 5.
        const QSet<QUuid> some{ids[0], ids[3], unrelated.values().first()};
        QVERIFY(set.intersects(some));
        set.subtract(some);
        QCOMPARE(set, (TagIDSet{ids[1], ids[2], ids[4], ids[5]}));
        QCOMPARE(copy.size(), ids.size()); // a copy is not changed with the original

        // The list still names ids 0 and 3, which are already gone; that must not disturb the
        // removal of the rest.
        set.subtract(QSet<QUuid>(ids.cbegin(), ids.cend()));
        QVERIFY(set.isEmpty());
        QCOMPARE(set, TagIDSet());
    }
};

TOVREL_TEST_MAIN(tst_TagIDSet)
#include "tst_TagIDSet.moc"
