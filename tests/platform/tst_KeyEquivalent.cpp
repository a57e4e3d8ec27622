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
        QTest::addColumn<uint>("modifiers");
        QTest::newRow("command") << "⌘W" << "w" << uint(command);
        QTest::newRow("option command") << "⌥⌘C" << "c" << uint(command | option);
        QTest::newRow("shift command") << "⇧⌘N" << "n" << uint(command | shift);
        QTest::newRow("control command") << "⌃⌘T" << "t" << uint(command | control);
        QTest::newRow("all four") << "⌃⌥⇧⌘K" << "k" << uint(command | option | shift | control);
        QTest::newRow("glyphs in another order") << "⌘⇧⌥K" << "k" << uint(command | option | shift);
        QTest::newRow("arrow key") << "⌘↑" << QString(QChar(upArrow)) << uint(command);
        QTest::newRow("punctuation key") << "⌘[" << "[" << uint(command);
        QTest::newRow("minus sign for the minus key") << "⌘−" << "-" << uint(command);
        QTest::newRow("plus key") << "⌘+" << "+" << uint(command);
    }

    void hintsReadLikeTheMenus()
    {
        QFETCH(QString, hint);
        QFETCH(QString, key);
        QFETCH(uint, modifiers);
        const QString menu = keySequence(key, modifiers).toString(QKeySequence::NativeText);
        QCOMPARE(displayText(hint), menu);
        QCOMPARE(displayText(QStringLiteral("新しいフォルダ（") + hint + u'）'),
                 QStringLiteral("新しいフォルダ（") + menu + u'）');
    }
};

TOVREL_TEST_MAIN(tst_KeyEquivalent)
#include "tst_KeyEquivalent.moc"
