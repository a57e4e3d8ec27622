// The fuzz targets' entry points over a corpus of awkward inputs and a fixed series of random
// ones, so that every build (also one without clang's libFuzzer) feeds the renderers bytes no
// golden table holds. A crash fails the run, a hang times it out.

#include "TestEnvironment.h"

#include "../../fuzz/FuzzTargets.h"

#include <QRandomGenerator>

namespace
{
using Target = void (*)(const std::uint8_t *, std::size_t);

const QList<QByteArray> &corpus()
{
    static const QList<QByteArray> inputs = {
        QByteArray(),
        QByteArray("\xEF\xBB\xBF"),                          // a UTF-8 mark alone
        QByteArray("\xFF\xFE" "a\0,\0b", 7),                 // UTF-16 with an odd length
        QByteArray("\xFE\xFF\xD8\x00", 4),                   // a lone surrogate
        QByteArray("\x82\xA0,\x82\xA2\n\x83\x41", 7),        // Shift_JIS
        QByteArray("\xC3\x28\xA0\xA1\xF0\x28\x8C\xBC"),      // invalid UTF-8
        QByteArray("\"a,\"\"b\nc\"\"\"\"\n\"unclosed"),      // quotes every way
        QByteArray(";\t,;\t,\r\n\r\r\n"),
        QByteArray("---\na: b\n---\n# h\n## h\n### h"),
        QByteArray("```\n~~~\n    x\n> > > - [ ] *a **b `c` d** e*"),
        QByteArray("[a](<b> \"t\") ![i](j &quot;k&quot;) <http://x> http://y."),
        QByteArray("|a|b|\n|---|:-:|\n|1|2|3|\n|\\||x|"),
        QByteArray("\xEE\x80\x80" "0\xEE\x80\x81 `\xEE\x80\x80" "1\xEE\x80\x81`"), // placeholders
        QByteArray("1. a\n   2) b\n      - c\n        * d\n\n\n- e"),
        QByteArray("<div>\n<script>x</script>\n</div>\n&amp; &#x41; &bogus;"),
    };
    return inputs;
}

// Random bytes drawn mostly from the characters the rules react to.
QByteArray randomInput(QRandomGenerator &random)
{
    static const QByteArray special("*_`~[]()<>!#|-+.:;,\t\n\r\"'\\&= 0123456789abcxXhtp/");
    const int length = int(random.bounded(1, 2048));
    QByteArray bytes;
    bytes.reserve(length);
    for (int i = 0; i < length; ++i) {
        const quint32 draw = random.bounded(16);
        if (draw < 12)
            bytes.append(special.at(int(random.bounded(quint32(special.size())))));
        else
            bytes.append(char(random.bounded(256)));
    }
    return bytes;
}

void run(Target target, const QByteArray &bytes)
{
    target(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
}
} // namespace

class tst_FuzzEntryPoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void targets_data()
    {
        QTest::addColumn<quintptr>("target");
        QTest::newRow("Markdown") << quintptr(&FuzzTargets::markdown);
        QTest::newRow("CSV") << quintptr(&FuzzTargets::csv);
    }

    void targets()
    {
        QFETCH(quintptr, target);
        const auto entry = reinterpret_cast<Target>(target);
        for (const QByteArray &input : corpus())
            run(entry, input);
        // A fixed seed: a failing input is found again by running the test again.
        QRandomGenerator random(19);
        for (int i = 0; i < 3000; ++i)
            run(entry, randomInput(random));
    }

    // The placeholders that protect spans while the inline rules run never reach the page unless
    // the document wrote them itself.
    void placeholdersDoNotLeak()
    {
        QRandomGenerator random(8);
        for (int i = 0; i < 3000; ++i) {
            const QString text = QString::fromUtf8(randomInput(random));
            const QString html = MarkdownRenderer::render(text);
            for (const QChar mark : {QChar(0xE000), QChar(0xE001)}) {
                if (!text.contains(mark))
                    QVERIFY2(!html.contains(mark), qPrintable(text.toUtf8().toPercentEncoding()));
            }
        }
    }
};

TOVREL_TEST_MAIN(tst_FuzzEntryPoints)
#include "tst_FuzzEntryPoints.moc"
