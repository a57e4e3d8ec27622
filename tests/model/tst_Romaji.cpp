/*
 * Checks how Romaji::transcribe turns a name into lower-case Latin letters without blanks, first
 * against a table of texts and readings, then through FuzzyMatcher, which finds a Latin query in
 * the reading but not in the Japanese name. The last test calls the same function from pool
 * threads and collects the results through futures on the test thread.
 */
#include "TestEnvironment.h"

#include "model/FuzzyMatcher.h"
#include "model/Romaji.h"

#include <QFutureSynchronizer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

class tst_Romaji : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readings_data();
    void readings();
    void latinQueryFindsJapaneseName();
    void concurrentFirstUse();
};

void tst_Romaji::readings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "";
    QTest::newRow("kanji word") << QStringLiteral("日本語") << "nihongo";
    QTest::newRow("kanji noun") << QStringLiteral("書類") << "shorui";
    QTest::newRow("katakana") << QStringLiteral("フォルダ") << "foruda";
    QTest::newRow("long vowel mark loses its macron") << QStringLiteral("フォルダー") << "foruda";
    QTest::newRow("hiragana") << QStringLiteral("ひらがな") << "hiragana";
    QTest::newRow("Latin keeps its text, lower-cased, blanks gone")
        << QStringLiteral("Read Me\tNow") << "readmenow";
    QTest::newRow("accents are stripped") << QStringLiteral("Café Crème") << "cafecreme";
    QTest::newRow("ideographic space is whitespace")
        << QStringLiteral("書類\u3000フォルダ") << "shoruiforuda";
}

void tst_Romaji::readings()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString result = Romaji::transcribe(text);
    QCOMPARE(result, expected);
}

void tst_Romaji::latinQueryFindsJapaneseName()
{
    // What the tag editor does: the name itself first, then its reading.
    const QString name = QStringLiteral("重要書類");
    QVERIFY(!FuzzyMatcher::match(QStringLiteral("shorui"), name));
    const std::optional<FuzzyMatch> viaReading =
        FuzzyMatcher::match(QStringLiteral("shorui"), Romaji::transcribe(name));
    QVERIFY(viaReading);
    // The letters of a query need only appear in order, not side by side: the reading starts with
    // j, has a y further on and the s of "shorui" after it.
    QVERIFY(FuzzyMatcher::match(QStringLiteral("jys"), Romaji::transcribe(name)));
}

void tst_Romaji::concurrentFirstUse()
{
    // The palette and the settings window may transcribe from several threads at once.
    QList<QFuture<QString>> futures;
    // The eight tasks are queued before the first result is awaited, so the calls can overlap;
    // waiting inside this loop would run them one after another.
    for (int i = 0; i < 8; ++i)
        futures.append(QtConcurrent::run([] { return Romaji::transcribe(QStringLiteral("日本語")); }));
    // result() blocks until its task is done, so no separate wait is needed.
    for (QFuture<QString> &future : futures)
        QCOMPARE(future.result(), QStringLiteral("nihongo"));
}

TOVREL_TEST_MAIN(tst_Romaji)
#include "tst_Romaji.moc"
