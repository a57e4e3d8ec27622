#include "TestEnvironment.h"

#include "model/FuzzyMatcher.h"

#include <QtTest>

// A plain ASCII query meets a candidate with other characters through a shortcut that compares
// only single-unit characters. Every character of the Basic Multilingual Plane is checked
// against the rule the matcher states: a query character equals a candidate's character when
// the character, lower-cased and decomposed, is that query character.
class tst_FuzzyMatcherAscii : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCharacterComparesAsItsFoldedForm()
    {
        int checked = 0;
        for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
            if (cp >= 0xD800 && cp < 0xE000)
                continue;
            const QString character = QString(QChar(char16_t(cp)));
            const QString folded = character.toLower().normalized(QString::NormalizationForm_D);
            const QChar first = folded.at(0);
            if (first.unicode() >= 0x80 || first.isSpace())
                continue;
            // "é" folds to "e" and a mark: an "e" must not find it; "K" (Kelvin) folds to "k".
            const bool equal = folded.size() == 1;
            const QString candidate = QStringLiteral("_") + character;
            const auto match = FuzzyMatcher::match(QString(first), candidate);
            QVERIFY2(match.has_value() == equal, qPrintable(QString::number(uint(cp), 16)));
            if (equal)
                QCOMPARE(match->positions, QList<qsizetype>{1});
            ++checked;
        }
        QVERIFY(checked > 400); // the accented Latin letters alone are several hundred
    }

    void sameAnswerWithOrWithoutOtherCharacters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("kana around the letters") << "rep" << "写真/report_1.txt";
        QTest::newRow("camel case after kana") << "sb" << "書類/SourceBook.md";
        QTest::newRow("letter with a combining mark is skipped") << "ea" << "e\u0301xea";
        QTest::newRow("no match") << "zz" << "写真/z.txt";
        QTest::newRow("separator before") << "d" << "会議 dir";
    }

    void sameAnswerWithOrWithoutOtherCharacters()
    {
        QFETCH(QString, query);
        QFETCH(QString, candidate);
        // Replacing every character that cannot match by one that cannot either, but is plain,
        // keeps positions and scores: the matcher counts characters, not units.
        QString plain;
        const QStringList characters = [&] {
            QStringList list;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, candidate);
            qsizetype start = 0;
            while (finder.toNextBoundary() != -1) {
                list.append(candidate.mid(start, finder.position() - start));
                start = finder.position();
            }
            return list;
        }();
        for (const QString &c : characters)
            plain += c.size() == 1 && c.at(0).unicode() < 0x80 ? c : QStringLiteral("#");
        QCOMPARE(FuzzyMatcher::match(query, candidate), FuzzyMatcher::match(query, plain));
    }
};

TOVREL_TEST_MAIN(tst_FuzzyMatcherAscii)
#include "tst_FuzzyMatcherAscii.moc"
