/*
 * Checks the path, ordering and grapheme helpers of Text by comparing their results with fixed
 * values, mostly from data tables. The sort key test has no table of answers: it holds the
 * bytewise order of the keys against the direct comparison, so the two must change together. The
 * default locale is the state the tests share; the ordering test replaces it per row and cleanup
 * puts it back.
 */
#include "TestEnvironment.h"

#include "platform/Text.h"

#include <QLocale>

#include <algorithm>
#include <cstring>

class tst_Text : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every data row, even a failed one, so a locale set by one row cannot leak into
    // the next test.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void standardizedPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("trailing slash") << "/a/b/" << "/a/b";
        QTest::newRow("dot segment") << "/a/./b" << "/a/b";
        QTest::newRow("dot-dot") << "/a/b/../c" << "/a/c";
        QTest::newRow("doubled slash") << "//a//b" << "/a/b";
        // A dot-dot at the root has nothing to remove and is dropped, so the result never climbs
        // above "/".
        QTest::newRow("above root") << "/.." << "/";
        QTest::newRow("above root child") << "/../x" << "/x";
        QTest::newRow("dots in names stay") << "/a/..b/c." << "/a/..b/c.";
        QTest::newRow("already clean") << "/a/.b/...c/d" << "/a/.b/...c/d";
        QTest::newRow("trailing dot segment") << "/a/b/." << "/a/b";
        QTest::newRow("trailing dot-dot") << "/a/b/.." << "/a";
        QTest::newRow("leading dot segment") << "/./a" << "/a";
        QTest::newRow("relative") << "a/../b" << "b";
    }

    void standardizedPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(Text::standardizedPath(path), expected);
    }

    void nfcKeyComposesButKeepsTheRest()
    {
        const QString decomposed = QStringLiteral("/tmp/ka\u3099/"); // か + combining voiced mark
        // The expected text lacks the trailing slash, so the key must drop it as well as
        // normalize. The next check shows composition: U+304B followed by U+3099 becomes the
        // single U+304C.
        QCOMPARE(Text::nfcKey(decomposed), QStringLiteral("/tmp/ka\u3099").normalized(QString::NormalizationForm_C));
        QCOMPARE(Text::nfcKey(QStringLiteral("/tmp/\u304B\u3099")), QStringLiteral("/tmp/\u304C"));
    }

    void finderOrder_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("C locale") << "C";
        QTest::newRow("Japanese") << "ja_JP";
        QTest::newRow("English") << "en_US";
    }

    // The C locale's own collation compares code points; the Finder order must hold regardless.
    void finderOrder()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        // Digit runs compare as numbers: 2 comes before 10, though the character '1' sorts before
        // '2'.
        QVERIFY(Text::localizedStandardCompare("file2", "file10") < 0);
        QVERIFY(Text::localizedStandardCompare("File2", "file10") < 0);
        QVERIFY(Text::localizedStandardCompare("file10", "File2") > 0);
        QCOMPARE(Text::localizedStandardCompare("Readme", "README"), 0);
        QVERIFY(Text::localizedStandardCompare("apple", "Banana") < 0);
        if (locale != "ja_JP")
            QVERIFY(Text::localizedStandardCompare("ä", "Z") < 0);
    }

    void sortKeysAgreeWithComparison()
    {
        const QStringList names = {"file10", "File2", "file1", "Readme", "README", "ä", "Z", "日本語",
                                   "にほんご", "a b", "a-b", "", "x9", "x09", "写真 2", "写真 10"};
        // Pairs are taken in both orders and with themselves, so equality and swapped signs are
        // covered too.
        for (const QString &a : names) {
            for (const QString &b : names) {
                const QByteArray ka = Text::localizedStandardSortKey(a);
                const QByteArray kb = Text::localizedStandardSortKey(b);
                // Only the shared length is compared; on a tie the shorter key sorts first.
                int byKey = std::memcmp(ka.constData(), kb.constData(), size_t(std::min(ka.size(), kb.size())));
                if (byKey == 0)
                    byKey = ka.size() < kb.size() ? -1 : (ka.size() > kb.size() ? 1 : 0);
                // memcmp promises only a sign, while the check below needs exactly -1, 0 or 1.
                byKey = byKey < 0 ? -1 : (byKey > 0 ? 1 : 0);
                QVERIFY2(byKey == Text::localizedStandardCompare(a, b), qPrintable(a + " vs " + b));
            }
        }
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascii") << "ab" << QStringList{"a", "b"};
        QTest::newRow("combining mark") << QStringLiteral("e\u0301x") << QStringList{QStringLiteral("e\u0301"), "x"};
        QTest::newRow("voiced kana") << QStringLiteral("\u304B\u3099") << QStringList{QStringLiteral("\u304B\u3099")};
        // Two regional indicators, four UTF-16 units in all, must stay one element.
        QTest::newRow("flag") << QStringLiteral("\U0001F1EF\U0001F1F5!") << QStringList{QStringLiteral("\U0001F1EF\U0001F1F5"), "!"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(Text::graphemes(text), expected);
    }
};

TOVREL_TEST_MAIN(tst_Text)
#include "tst_Text.moc"
