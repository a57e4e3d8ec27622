/*
 * Holds the text shown for shortcut glyphs to what Qt itself prints for the same keys. One table
 * gives a glyph string with a key and modifier mask, from which a key sequence is built; the other
 * gives the key sequence outright. In both, the expected text is the sequence's native text,
 * computed at run time, so no row spells it out. Native key names are translated, so the interface
 * language has to be installed before the first comparison.
 */
#include "TestEnvironment.h"

#include "platform/InterfaceLanguage.h"
#include "platform/KeyEquivalent.h"

#include <QKeySequence>

using namespace KeyEquivalent;

// A shortcut hint in a tooltip reads exactly as the menu item of the same shortcut does.
class tst_KeyEquivalent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { InterfaceLanguage::install(); }

    void hintsReadLikeTheMenus_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("key");
        // The column is uint, and Qt Test checks the type of each value streamed into a row, hence
        // the casts on the masks below.
        QTest::addColumn<uint>("modifiers");
        QTest::newRow("command") << "⌘W" << "w" << uint(command);
        QTest::newRow("option command") << "⌥⌘C" << "c" << uint(command | option);
        QTest::newRow("shift command") << "⇧⌘N" << "n" << uint(command | shift);
        QTest::newRow("control command") << "⌃⌘T" << "t" << uint(command | control);
        QTest::newRow("all four") << "⌃⌥⇧⌘K" << "k" << uint(command | option | shift | control);
        // The order of the modifier glyphs must not matter: this has to give the same text as
        // ⌥⇧⌘K.
        QTest::newRow("glyphs in another order") << "⌘⇧⌥K" << "k" << uint(command | option | shift);
        QTest::newRow("arrow key") << "⌘↑" << QString(QChar(upArrow)) << uint(command);
        QTest::newRow("punctuation key") << "⌘[" << "[" << uint(command);
        // The hint holds the typographic minus sign, the key the plain ASCII hyphen; both must end
        // as the same text.
        QTest::newRow("minus sign for the minus key") << "⌘−" << "-" << uint(command);
        QTest::newRow("plus key") << "⌘+" << "+" << uint(command);
        QTest::newRow("backspace key") << "⌘⌫" << QString(QChar(backspace)) << uint(command);
        QTest::newRow("backspace key, option")
            << "⌥⌘⌫" << QString(QChar(backspace)) << uint(command | option);
        QTest::newRow("tab key") << "⌘⇥" << "\t" << uint(command);
        QTest::newRow("tab key, shift") << "⇧⌘⇥" << "\t" << uint(command | shift);
        QTest::newRow("return key") << "⌘↩" << "\r" << uint(command);
        QTest::newRow("return key alone") << "↩" << "\r" << uint(0);
        QTest::newRow("escape key alone") << "⎋" << "\x1b" << uint(0);
        // Function key codes are consecutive from f1, so f1 + 4 is F5. The hint is plain letters
        // and must come through unchanged.
        QTest::newRow("function key") << "F5" << QString(QChar(char16_t(f1 + 4))) << uint(0);
        QTest::newRow("sort key") << "⌃⌘1" << "1" << uint(command | control);
    }

    void hintsReadLikeTheMenus()
    {
        QFETCH(QString, hint);
        QFETCH(QString, key);
        QFETCH(uint, modifiers);
        const QString menu = keySequence(key, modifiers).toString(QKeySequence::NativeText);
        QCOMPARE(displayText(hint), menu);
        // Glyphs inside a longer label are replaced where they stand and the words and full-width
        // brackets stay: ⌘W between the brackets becomes Ctrl+W.
        QCOMPARE(displayText(QStringLiteral("新しいフォルダ（") + hint + u'）'),
                 QStringLiteral("新しいフォルダ（") + menu + u'）');
        // The palette and the Shortcuts tab show a key equivalent through its glyph form.
        QCOMPARE(displayText(glyphText(key, modifiers)), menu);
    }

    // Keys without a key equivalent of their own (the desktop's keys, the palette's hints) are
    // named by the glyphs alone, as the menus name them.
    void keyGlyphsReadLikeTheMenus_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("delete") << "⌦" << QKeySequence(Qt::Key_Delete);
        QTest::newRow("shift delete") << "⇧⌦" << QKeySequence(Qt::SHIFT | Qt::Key_Delete);
        // ⌘ reads as Ctrl here, and ⌥ below as Alt.
        QTest::newRow("page up") << "⌘⇞" << QKeySequence(Qt::CTRL | Qt::Key_PageUp);
        QTest::newRow("page down") << "⌘⇟" << QKeySequence(Qt::CTRL | Qt::Key_PageDown);
        QTest::newRow("escape") << "⎋" << QKeySequence(Qt::Key_Escape);
        // Qt keeps Enter apart from Return, so ⌤ must not give the text of ↩.
        QTest::newRow("enter") << "⌤" << QKeySequence(Qt::Key_Enter);
        QTest::newRow("alt left") << "⌥←" << QKeySequence(Qt::ALT | Qt::Key_Left);
        QTest::newRow("home") << "↖" << QKeySequence(Qt::Key_Home);
        QTest::newRow("end") << "↘" << QKeySequence(Qt::Key_End);
    }

    void keyGlyphsReadLikeTheMenus()
    {
        QFETCH(QString, hint);
        QFETCH(QKeySequence, keys);
        QCOMPARE(displayText(hint), keys.toString(QKeySequence::NativeText));
    }
};

TOVREL_TEST_MAIN(tst_KeyEquivalent)
#include "tst_KeyEquivalent.moc"
