#include "ShownOnScreen.h"
#include "TestEnvironment.h"

#include "platform/ShownText.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

// Texts handed through ShownText to the surfaces that interpret them, as those surfaces show them.
class tst_ShownText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QToolTip::hideText(); }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "<b>bold</b>.txt";
        QTest::newRow("picture") << "<img src=\"x\">.txt";
        QTest::newRow("markup after spaces") << "  <i>x</i>  y.txt";
        // Qt takes an escaped "<" in the first line for a sign of markup.
        QTest::newRow("entity") << "a&lt;b&gt;.txt";
        // So is a known tag's name between "<" and ">", spaces around it.
        QTest::newRow("spaced angles") << "a < b > c";
        QTest::newRow("ampersand") << "a&b.txt";
        QTest::newRow("two ampersands") << "&&";
        QTest::newRow("ampersand at the end") << "rock&";
        QTest::newRow("placeholder") << "a[*]b";
        QTest::newRow("two placeholders") << "[*][*]";
        QTest::newRow("markup over two lines") << "<b>one</b>\ntwo  spaced";
        QTest::newRow("plain line, then markup") << "フォルダ\n<b>x</b>";
        QTest::newRow("plain") << "report é.txt";
    }

    // A tooltip shows the text itself, line breaks and runs of spaces included, and a screen
    // reader, for which the tooltip is the widget's description, reads the text as well.
    void toolTipShowsTheText_data() { texts_data(); }
    void toolTipShowsTheText()
    {
        QFETCH(QString, text);
        QWidget widget;
        ShownText::setToolTip(&widget, text);
        widget.resize(100, 40);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QCOMPARE(ShownOnScreen::toolTipOf(&widget, QPoint(10, 10)), text);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(&widget);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Description), text);
        QCOMPARE(ShownText::toolTipText(widget.toolTip()), text);
    }

    // A text that a tooltip shows as it is anyway is handed on unchanged.
    void plainToolTipStaysAsGiven_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << "a&b.txt";
        QTest::newRow("markup after the first line") << "フォルダ\n<b>x</b>";
        QTest::newRow("angle without a tag") << "a < z > c";
        QTest::newRow("angle not closed") << "a <b";
    }
    void plainToolTipStaysAsGiven()
    {
        QFETCH(QString, text);
        QCOMPARE(ShownText::toolTip(text), text);
    }

    // A menu item shows the text and binds no key to it; so does its menu's title.
    void menuTextShowsTheText_data() { texts_data(); }
    void menuTextShowsTheText()
    {
        QFETCH(QString, text);
        QMenu menu;
        QAction *item = menu.addAction(ShownText::menuText(text));
        QCOMPARE(ShownOnScreen::mnemonicText(item->text()), text);
        QCOMPARE(ShownOnScreen::mnemonicKey(item->text()), QKeySequence());
        menu.setTitle(ShownText::menuText(text));
        QCOMPARE(ShownOnScreen::mnemonicText(menu.title()), text);
        QCOMPARE(ShownOnScreen::mnemonicKey(menu.title()), QKeySequence());
    }

    // A window's title bar shows the text, whether the window is marked modified or not.
    void windowTitleShowsTheText_data() { texts_data(); }
    void windowTitleShowsTheText()
    {
        QFETCH(QString, text);
        QWidget window;
        window.setWindowTitle(ShownText::windowTitle(text));
        window.winId(); // the platform window, whose title is what the title bar shows
        QVERIFY(window.windowHandle());
        QCOMPARE(window.windowHandle()->title(), text);
        window.setWindowModified(true);
        QCOMPARE(window.windowHandle()->title(), text);
    }
};

TOVREL_TEST_GUI_MAIN(tst_ShownText)

#include "tst_ShownText.moc"
