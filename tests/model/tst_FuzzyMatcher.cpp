#include "TestEnvironment.h"

#include "model/FuzzyMatcher.h"

#include <QtTest>

using Positions = QList<qsizetype>;

class tst_FuzzyMatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scores_data();
    void scores();
    void noMatch_data();
    void noMatch();
    void emptyQueryMatchesEverything_data();
    void emptyQueryMatchesEverything();
    void positionsCountUserPerceivedCharacters();
    void longerQueryExtendsShorter_data();
    void longerQueryExtendsShorter();
};

void tst_FuzzyMatcher::scores_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<Positions>("positions");
    QTest::addColumn<qsizetype>("score");

    const QString longCandidate = u'a' + QString(20, u'x') + u'b';
    QTest::newRow("adjacent at start") << "ab" << "ab" << Positions{0, 1} << qsizetype(69);
    QTest::newRow("camel hump") << "fb" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("upper-case query") << "FB" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with a space") << "f b" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with an ideographic space")
        << QStringLiteral("f\u3000b") << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with a tab") << "f\tb" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("no hump in lower case") << "fb" << "foobar" << Positions{0, 3} << qsizetype(52);
    QTest::newRow("after underscore") << "ab" << "xa_b" << Positions{1, 3} << qsizetype(41);
    QTest::newRow("shortest window at earliest end")
        << "abc" << "abxabc" << Positions{3, 4, 5} << qsizetype(78);
    QTest::newRow("gap capped, length penalty 2")
        << "ab" << longCandidate << Positions{0, 21} << qsizetype(44);
    QTest::newRow("after full-width parenthesis")
        << QStringLiteral("ま") << QStringLiteral("書類（まとめ）") << Positions{3} << qsizetype(26);
    QTest::newRow("8 characters lose 1") << "a" << "abcdefgh" << Positions{0} << qsizetype(37);
    QTest::newRow("7 characters lose nothing") << "a" << "abcdefg" << Positions{0} << qsizetype(38);
    QTest::newRow("80 characters lose 10")
        << "a" << QString(u'a' + QString(79, u'z')) << Positions{0} << qsizetype(28);
    QTest::newRow("200 characters lose 10")
        << "a" << QString(u'a' + QString(199, u'z')) << Positions{0} << qsizetype(28);
    QTest::newRow("after a slash and a dot")
        << "mc" << "src/main.c" << Positions{4, 9} << qsizetype(16 + 10 + 16 + 10 - 4 - 1);
    QTest::newRow("after guillemet separator")
        << QStringLiteral("コ") << QStringLiteral("編集›コピー") << Positions{3} << qsizetype(26);
    // Canonical equivalence: a decomposed query letter finds a precomposed one and the reverse.
    QTest::newRow("decomposed query, precomposed candidate")
        << QStringLiteral("e\u0301") << QStringLiteral("caf\u00e9") << Positions{3}
        << qsizetype(16);
    QTest::newRow("precomposed query, decomposed candidate")
        << QStringLiteral("\u00c9") << QStringLiteral("cafe\u0301") << Positions{3}
        << qsizetype(16);
    QTest::newRow("camel hump with accented letters")
        << QStringLiteral("éé") << QStringLiteral("éÉ") << Positions{0, 1}
        << qsizetype(38 + 16 + 10 + 15);
    QTest::newRow("kana never forms a hump")
        << QStringLiteral("ab") << QStringLiteral("あaかB") << Positions{1, 3}
        << qsizetype(16 + 16 - 1);
}

void tst_FuzzyMatcher::scores()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    QFETCH(Positions, positions);
    QFETCH(qsizetype, score);

    const std::optional<FuzzyMatch> result = FuzzyMatcher::match(query, candidate);
    QVERIFY(result);
    QCOMPARE(result->positions, positions);
    QCOMPARE(result->score, score);
}

void tst_FuzzyMatcher::noMatch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");

    QTest::newRow("order matters") << "ba" << "ab";
    QTest::newRow("shorter candidate") << "abc" << "ab";
    QTest::newRow("empty candidate") << "a" << "";
    QTest::newRow("no expanding folds") << "strasse" << QStringLiteral("straße");
    QTest::newRow("no width folding") << "a" << QStringLiteral("ａ");
    QTest::newRow("no kana folding") << QStringLiteral("あ") << QStringLiteral("ア");
    QTest::newRow("no diacritics removal") << "e" << QStringLiteral("caf\u00e9");
    QTest::newRow("combining mark stays with its letter")
        << "e" << QStringLiteral("cafe\u0301");
}

void tst_FuzzyMatcher::noMatch()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    QVERIFY(!FuzzyMatcher::match(query, candidate));
}

void tst_FuzzyMatcher::emptyQueryMatchesEverything_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    QTest::newRow("empty, empty") << "" << "";
    QTest::newRow("empty, text") << "" << "FooBar";
    QTest::newRow("blanks, text") << QStringLiteral(" \t\u3000") << QStringLiteral("書類");
    QTest::newRow("blanks, empty") << "  " << "";
}

void tst_FuzzyMatcher::emptyQueryMatchesEverything()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    QCOMPARE(FuzzyMatcher::match(query, candidate), std::optional<FuzzyMatch>(FuzzyMatch{}));
}

void tst_FuzzyMatcher::positionsCountUserPerceivedCharacters()
{
    // An emoji with a skin tone (4 UTF-16 units) and a CR LF pair are one character each, so
    // the offsets must index characters, not code units.
    const QString candidate = QStringLiteral("\U0001F44D\U0001F3FD\r\nxY");
    const std::optional<FuzzyMatch> result = FuzzyMatcher::match(QStringLiteral("y"), candidate);
    QVERIFY(result);
    QCOMPARE(result->positions, Positions{3});
    // "x" then "Y": a camel hump read on the unfolded candidate.
    QCOMPARE(result->score, qsizetype(16 + 10));
}

// A search may narrow the hits of the shorter query only when the longer one is matched as the
// shorter one and more: what it matches, the shorter one matches too.
void tst_FuzzyMatcher::longerQueryExtendsShorter_data()
{
    QTest::addColumn<QString>("shorter");
    QTest::addColumn<QString>("longer");
    QTest::addColumn<bool>("extends");
    QTest::newRow("a letter added") << "ab" << "abc" << true;
    QTest::newRow("the same text") << "ab" << "ab" << true;
    QTest::newRow("from nothing") << "" << "a" << true;
    QTest::newRow("case differs") << "Ab" << "aBc" << true;
    QTest::newRow("a space added") << "ab" << "ab " << true;
    QTest::newRow("a space between") << "ab" << "a bc" << true;
    QTest::newRow("a letter taken back") << "abc" << "ab" << false;
    QTest::newRow("a letter replaced") << "ab" << "ac" << false;
    QTest::newRow("a letter put in front") << "ab" << "xab" << false;
    QTest::newRow("final sigma, final no more")
        << QStringLiteral("ΑΣ") << QStringLiteral("ΑΣΑ") << false;
    QTest::newRow("a mark joins the last letter")
        << "cafe" << QString::fromUtf16(u"cafe\u0301") << false;
    QTest::newRow("kana added after kana")
        << QStringLiteral("ダウン") << QStringLiteral("ダウンロ") << true;
}

void tst_FuzzyMatcher::longerQueryExtendsShorter()
{
    QFETCH(QString, shorter);
    QFETCH(QString, longer);
    QFETCH(bool, extends);
    QCOMPARE(FuzzyMatcher::Query(longer).extends(FuzzyMatcher::Query(shorter)), extends);
}

TOVREL_TEST_MAIN(tst_FuzzyMatcher)
#include "tst_FuzzyMatcher.moc"
