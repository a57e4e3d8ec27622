/*
 * Compares EntryURL with QUrl, first when it is built from a QUrl and then when it is built from a
 * folder and a name. The second test also ties the two ways together: for the same path both must
 * give equal objects.
 */
#include "TestEnvironment.h"

#include "model/EntryURL.h"

#include <QtTest>

// An entry's location must answer as the QUrl it stands for, whichever way it was made.
class tst_EntryURL : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAsItsQUrl_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl::fromLocalFile("/home/u/file.txt");
        QTest::newRow("root") << QUrl::fromLocalFile("/");
        QTest::newRow("trailing slash") << QUrl::fromLocalFile("/home/u/folder/");
        // fromLocalFile() takes a path, not a URL, so "%25" here is three ordinary characters and
        // must come back unchanged.
        QTest::newRow("characters URLs escape")
            << QUrl::fromLocalFile(QString::fromUtf8("/p/a %25 #b ?c [d]/é\u3042"));
        // An 'e' followed by a combining accent must not be merged into a single "é", since that
        // would name a different file.
        QTest::newRow("decomposed name") << QUrl::fromLocalFile(QString::fromUtf8("/p/Cafe\u0301"));
        QTest::newRow("with a host") << QUrl("file://server/share/x");
        QTest::newRow("relative") << QUrl::fromLocalFile("relative/x");
        QTest::newRow("not a file") << QUrl("tovrel-tag:///00000000-0000-0000-0000-0000000FA001");
        QTest::newRow("empty") << QUrl();
    }

    void answersAsItsQUrl()
    {
        QFETCH(QUrl, url);
        const EntryURL entry(url);
        QCOMPARE(entry.toUrl(), url);
        QCOMPARE(QUrl(entry), url);
        QCOMPARE(entry.toLocalFile(), url.toLocalFile());
        QCOMPARE(entry.path(), url.path());
        QCOMPARE(entry.fileName(), url.fileName());
        QCOMPARE(entry.isLocalFile(), url.isLocalFile());
        QCOMPARE(entry.isEmpty(), url.isEmpty());
        QVERIFY(entry == url);
        QVERIFY(url == entry);
        QVERIFY(entry == EntryURL(url));
        // Equal objects need equal hashes, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(entry), qHash(EntryURL(url)));
    }

    void aListedChildIsTheURLOfItsPath_data()
    {
        // The folder ends in a slash because the two parts are simply joined: "/home/u/" and
        // "a.txt" give "/home/u/a.txt".
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/u/" << "a.txt";
        QTest::newRow("in the root") << "/" << "etc";
        QTest::newRow("escaped characters") << "/p q/%41/" << "#1 ?.txt";
    }

    void aListedChildIsTheURLOfItsPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const EntryURL child(folder, name);
        const QUrl url = QUrl::fromLocalFile(folder + name);
        QCOMPARE(child.toUrl(), url);
        QVERIFY(child == EntryURL(url)); // the same however it was made
        QCOMPARE(child.toLocalFile(), folder + name);
        QCOMPARE(child.fileName(), name);
        QVERIFY(child != EntryURL(QUrl::fromLocalFile(folder + name + "x")));
        QVERIFY(child != QUrl::fromLocalFile(folder));
    }
};

TOVREL_TEST_MAIN(tst_EntryURL)
#include "tst_EntryURL.moc"
