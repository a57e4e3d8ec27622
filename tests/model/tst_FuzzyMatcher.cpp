/*
 * Checks how a query is matched against a text as a subsequence of characters: which character
 * indexes are hit and what score they earn. The string form of match() is held to fixed results in
 * the first tables, then compared with the form taking a ready-made Query and Candidate. Each slot
 * with a _data partner runs once per row, reading the columns by name. The tests share no fixture;
 * the one thing that outlasts a test is the running count of folded candidates, so it is read as a
 * difference.
 */
#include "TestEnvironment.h"

#include "model/FuzzyMatcher.h"

#include <QtTest>

using Positions = QList<qsizetype>;

// Q_OBJECT in a source file needs the .moc include at the end, or the slots have no meta-object
// code to link against.
class tst_FuzzyMatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by name alone: renaming scores() without scores_data()
    // would leave it without rows, and its QFETCH calls would fail.
    void scores_data();
    void scores();
    void noMatch_data();
    void noMatch();
    void emptyQueryMatchesEverything_data();
    void emptyQueryMatchesEverything();
    void positionsCountUserPerceivedCharacters();
    void longerQueryExtendsShorter_data();
    void longerQueryExtendsShorter();
    void oneShotAnswersAsFoldedCandidate_data();
    void oneShotAnswersAsFoldedCandidate();
    void oneShotFindsEveryFoldedCharacter();
    void oneShotFoldsNoCandidateItNeedNot_data();
    void oneShotFoldsNoCandidateItNeedNot();
};

// The rows add up from a few amounts: 16 for a matched character, 22 more when the first one opens
// the text, 15 for following the previous hit directly, 10 after a separator or at a camel hump.
// Off go 1 per skipped character between hits, up to 8, and 1 per eight characters of text, up to
// 10.
void tst_FuzzyMatcher::scores_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<Positions>("positions");
    // Qt Test checks the type of a value against its column, so the scores are written as
    // qsizetype; a plain int would stop the run.
    QTest::addColumn<qsizetype>("score");

    const QString longCandidate = u'a' + QString(20, u'x') + u'b';
    // 16 + 22 for the opening a, then 16 + 15 for the adjacent b, makes 69.
    QTest::newRow("adjacent at start") << "ab" << "ab" << Positions{0, 1} << qsizetype(69);
    // 38 for F, 16 + 10 for the hump at B, less 2 for the skipped "oo": 62. In "foobar" below the
    // 10 is missing, hence 52.
    QTest::newRow("camel hump") << "fb" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("upper-case query") << "FB" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with a space") << "f b" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with an ideographic space")
        << QStringLiteral("f\u3000b") << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("query with a tab") << "f\tb" << "FooBar" << Positions{0, 3} << qsizetype(62);
    QTest::newRow("no hump in lower case") << "fb" << "foobar" << Positions{0, 3} << qsizetype(52);
    // a at index 1 follows a letter and gets 16 only; b follows the underscore for 26; one skipped
    // character leaves 41.
    QTest::newRow("after underscore") << "ab" << "xa_b" << Positions{1, 3} << qsizetype(41);
    // The hits are not chosen by highest score: 0, 1, 5 would earn 38 + 31 + 16 - 3 = 82, yet the
    // tighter 3, 4, 5 ending at the same c is expected, with 48 + 30 = 78.
    QTest::newRow("shortest window at earliest end")
        << "abc" << "abxabc" << Positions{3, 4, 5} << qsizetype(78);
    // 38 + 16 = 54; the gap of 20 costs only 8, and 22 characters cost 22 / 8 = 2, leaving 44.
    QTest::newRow("gap capped, length penalty 2")
        << "ab" << longCandidate << Positions{0, 21} << qsizetype(44);
    QTest::newRow("after full-width parenthesis")
        << QStringLiteral("ま") << QStringLiteral("書類（まとめ）") << Positions{3} << qsizetype(26);
    QTest::newRow("8 characters lose 1") << "a" << "abcdefgh" << Positions{0} << qsizetype(37);
    QTest::newRow("7 characters lose nothing") << "a" << "abcdefg" << Positions{0} << qsizetype(38);
    QTest::newRow("80 characters lose 10")
        << "a" << QString(u'a' + QString(79, u'z')) << Positions{0} << qsizetype(28);
    // 200 / 8 would be 25, but the length penalty stops at 10, so the score equals that of 80
    // characters.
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
    // Hump and adjacency add up on the same character: É gets 16 + 10 + 15.
    QTest::newRow("camel hump with accented letters")
        << QStringLiteral("éé") << QStringLiteral("éÉ") << Positions{0, 1}
        << qsizetype(38 + 16 + 10 + 15);
    // か stands before B but has no case, so B earns no hump bonus, and a after あ earns no
    // separator bonus either.
    QTest::newRow("kana never forms a hump")
        << QStringLiteral("ab") << QStringLiteral("あaかB") << Positions{1, 3}
        << qsizetype(16 + 16 - 1);
}

// QVERIFY leaves the function when there is no match, so the optional is not dereferenced empty.
// Positions come before the score, so a wrong placement shows up as such rather than as a puzzling
// number.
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

// These rows mark the limits of folding: case and canonical equivalence are evened out, while
// width, kana type and accents still tell characters apart.
void tst_FuzzyMatcher::noMatch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");

    QTest::newRow("order matters") << "ba" << "ab";
    QTest::newRow("shorter candidate") << "abc" << "ab";
    QTest::newRow("empty candidate") << "a" << "";
    // ß would have to become two letters to match; folding by lower case leaves it as one.
    QTest::newRow("no expanding folds") << "strasse" << QStringLiteral("straße");
    QTest::newRow("no width folding") << "a" << QStringLiteral("ａ");
    QTest::newRow("no kana folding") << QStringLiteral("あ") << QStringLiteral("ア");
    QTest::newRow("no diacritics removal") << "e" << QStringLiteral("caf\u00e9");
    // e and its mark form one character, so the bare e is not found inside it, just as in the
    // precomposed row above.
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
    // The expected value is wrapped in an optional, so "no match" fails here: a blank query must
    // yield a match with default contents, even on an empty text.
    QCOMPARE(FuzzyMatcher::match(query, candidate), std::optional<FuzzyMatch>(FuzzyMatch{}));
}

void tst_FuzzyMatcher::positionsCountUserPerceivedCharacters()
{
    // An emoji with a skin tone (4 UTF-16 units) and a CR LF pair are one character each, so
    // the offsets must index characters, not code units.
    const QString candidate = QStringLiteral("\U0001F44D\U0001F3FD\r\nxY");
    // Characters are emoji 0, CR LF 1, x 2, Y 3. Counted in code units, Y would be at 4 + 2 + 1 =
    // 7.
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
    // Blanks are dropped from a query before comparing, so "a bc" counts as "abc".
    QTest::newRow("a space between") << "ab" << "a bc" << true;
    QTest::newRow("a letter taken back") << "abc" << "ab" << false;
    QTest::newRow("a letter replaced") << "ab" << "ac" << false;
    // Any text holding x, a, b in order also holds a, b, yet the answer is false: the shorter
    // query has to be the beginning of the longer one.
    QTest::newRow("a letter put in front") << "ab" << "xab" << false;
    // Sigma has its own lower-case form at the end of a word; with another letter after it that
    // form no longer applies, so the second character changes.
    QTest::newRow("final sigma, final no more")
        << QStringLiteral("ΑΣ") << QStringLiteral("ΑΣΑ") << false;
    // The added mark turns the last character from e into é. "café" matches the longer query but
    // not "cafe", so narrowing the old hits would lose it.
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

// A text matched once takes shortcuts (units first, no folding of a plain candidate); a folded
// candidate takes none. Both give the same answer.
void tst_FuzzyMatcher::oneShotAnswersAsFoldedCandidate_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("candidate");
    QTest::newRow("plain path") << "srcm" << "src/lib/main_12.cpp";
    QTest::newRow("plain, no match") << "srcm" << "docs/readme.md";
    QTest::newRow("camel humps") << "fbb" << "fooBarBaz.txt";
    QTest::newRow("kana around the letters") << "rep" << QStringLiteral("写真/report_1.txt");
    QTest::newRow("camel case after kana") << "sb" << QStringLiteral("書類/SourceBook.md");
    // The Kelvin sign lower-cases to a plain k, so looking for the units k and K alone would miss
    // it.
    QTest::newRow("Kelvin sign") << "kb" << QStringLiteral("\u212Ab");
    // U+037E decomposes canonically to an ASCII semicolon, another non-ASCII unit that a plain
    // query must still find.
    QTest::newRow("Greek question mark") << ";a" << QStringLiteral("x\u037Ea");
    // The first e carries a mark and does not count; the hits are characters 2 and 3.
    QTest::newRow("letter with a combining mark")
        << "ea" << QStringLiteral("e\u0301xea");
    // CR LF is one character, so b is at index 2 with a gap of 1, not at 3 with a gap of 2.
    QTest::newRow("carriage return and line feed") << "ab" << QStringLiteral("a\r\nb");
    QTest::newRow("lone carriage return") << "a\rb" << "a\rb";
    QTest::newRow("emoji with a skin tone")
        << "y" << QStringLiteral("\U0001F44D\U0001F3FD\r\nxY");
    QTest::newRow("capital I with a dot") << "i" << QStringLiteral("\u0130i");
    QTest::newRow("accented camel hump") << "ab" << QStringLiteral("éaÉb");
    QTest::newRow("Japanese query") << QStringLiteral("写真") << QStringLiteral("旅行/写真/メモ.txt");
    QTest::newRow("Japanese query, no match") << QStringLiteral("写真") << "src/main.cpp";
    QTest::newRow("voiced kana, precomposed query")
        << QStringLiteral("ガ") << QStringLiteral("カ\u3099ガ");
    // U+F900 decomposes canonically to U+8C48, so the query's own unit does not occur in the
    // candidate. The next row does the same with a surrogate pair.
    QTest::newRow("compatibility ideograph") << QStringLiteral("\u8C48") << QStringLiteral("_\uF900");
    QTest::newRow("ideograph outside the BMP")
        << QStringLiteral("\u4E3D") << QStringLiteral("_\U0002F800");
    QTest::newRow("Hangul syllable") << QStringLiteral("한") << QStringLiteral("대한민국");
    QTest::newRow("final sigma") << QStringLiteral("ΑΣ") << QStringLiteral("ΜΑΣ");
    QTest::newRow("decomposed query letter") << QStringLiteral("e\u0301") << QStringLiteral("café");
}

void tst_FuzzyMatcher::oneShotAnswersAsFoldedCandidate()
{
    QFETCH(QString, query);
    QFETCH(QString, candidate);
    // Only agreement is checked, so a mistake common to both routes passes here; the fixed numbers
    // in scores_data() are what would catch it.
    QCOMPARE(FuzzyMatcher::match(query, candidate),
             FuzzyMatcher::match(FuzzyMatcher::Query(query), FuzzyMatcher::Candidate(candidate)));
}

// Every character whose case mapping or canonical decomposition changes it is found by the query
// of its folded form, on every plane: the units a one-shot match rejects by cannot hide one.
void tst_FuzzyMatcher::oneShotFindsEveryFoldedCharacter()
{
    int found = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (QChar::isSurrogate(cp) || QChar::category(cp) == QChar::Other_NotAssigned)
            continue;
        // Keeps characters that folding alters: É passes, while ß, which has neither a single
        // lower-case mapping nor a decomposition, is skipped.
        if (QChar::toLower(cp) == cp && QChar::decompositionTag(cp) != QChar::Canonical)
            continue;
        const QString character = QString::fromUcs4(&cp, 1);
        // Lower case first, then decomposition: É becomes é, then e with U+0301.
        const QString folded = character.toLower().normalized(QString::NormalizationForm_D);
        // Alone: a combining mark after another character would join it.
        const QString &candidate = character;
        const std::optional<FuzzyMatch> expected =
            FuzzyMatcher::match(FuzzyMatcher::Query(folded), FuzzyMatcher::Candidate(candidate));
        // On failure the message gives the code point in hexadecimal, since the loop has no row
        // name to tell which one it was.
        QVERIFY2(FuzzyMatcher::match(folded, candidate) == expected,
                 qPrintable(QString::number(uint(cp), 16)));
        if (expected)
            ++found;
    }
    // Two empty results also compare equal, so without this count the loop would pass even if
    // nothing were ever found.
    QVERIFY(found > 10000); // Hangul syllables alone are eleven thousand
}

// A first search over a long list matches each text once: a plain ASCII query tells by the units
// which candidates cannot hold it, and meets a candidate that can without folding it; another
// query folds only candidates whose units can hold it.
void tst_FuzzyMatcher::oneShotFoldsNoCandidateItNeedNot_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<int>("matches");
    QTest::newRow("plain paths")
        << "srcm" << QStringList{"src/main.cpp", "docs/readme.md", "lib/src/Model.h", "a"} << 2;
    QTest::newRow("Japanese folders, Latin query")
        << "srcm"
        << QStringList{QStringLiteral("写真/src/main.cpp"), QStringLiteral("書類/メモ.txt"),
                       QStringLiteral("旅行/ダウンロード/srcm")}
        << 2;
    QTest::newRow("Latin paths, Japanese query")
        << QStringLiteral("写真") << QStringList{"src/main.cpp", "docs/photos/a.png"} << 0;
    // 写/a holds the first character but not the second; one missing character must be enough to
    // reject it unfolded.
    QTest::newRow("Japanese paths without the characters, Japanese query")
        << QStringLiteral("写真") << QStringList{QStringLiteral("書類/メモ.txt"), QStringLiteral("写/a")}
        << 0;
}

// A new row with a non-ASCII query should hold only candidates lacking its characters, since one
// that could match may be folded and raise the count.
void tst_FuzzyMatcher::oneShotFoldsNoCandidateItNeedNot()
{
    QFETCH(QString, query);
    QFETCH(QStringList, candidates);
    QFETCH(int, matches);
    // The count runs on through the whole process and other tests fold candidates too, so only the
    // difference says anything.
    const qint64 before = FuzzyMatcher::candidatesFolded();
    int found = 0;
    for (const QString &candidate : std::as_const(candidates))
        found += FuzzyMatcher::match(query, candidate) ? 1 : 0;
    // Checked along with the folding count, because a matcher that rejected everything would fold
    // nothing as well.
    QCOMPARE(found, matches);
    QCOMPARE(FuzzyMatcher::candidatesFolded() - before, 0);
}

TOVREL_TEST_MAIN(tst_FuzzyMatcher)
#include "tst_FuzzyMatcher.moc"
