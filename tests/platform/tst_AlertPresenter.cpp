/*
 * Checks how an alert is put to the user, from the choice of window and keys to the answer that
 * reaches the caller. Each test builds an Alert and passes it to presentAsync() or present(). The
 * answer then comes from the scripted responder, which finishes at once, from an index handler, or
 * from a real message box, whose future finishes only after a click, a key or the loss of its
 * window. Responses count buttons from 1000, so 1002 is the third button. The responder is shared
 * by all tests, so each one installs what it needs before presenting, and cleanup() takes it out
 * again.
 */
#include "TestEnvironment.h"

#include "platform/AlertPresenter.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

using Alert = AlertPresenter::Alert;
using Button = AlertPresenter::Button;
using Response = AlertPresenter::Response;

// Lets QVariant carry the enum, which is how addColumn() and QFETCH pass a column's values from
// the data function to the test.
Q_DECLARE_METATYPE(AlertPresenter::Modality)

namespace
{
// The buttons have a title only, so role and key keep their defaults. That leaves no button for
// Escape, which the tests of missing answers rely on.
Alert threeButtons()
{
    Alert alert;
    alert.title = QStringLiteral("質問");
    alert.buttons = {{QStringLiteral("一")}, {QStringLiteral("二")}, {QStringLiteral("三")}};
    return alert;
}
} // namespace

class tst_AlertPresenter : public QObject
{
    Q_OBJECT

private:
    // Filled by the scripted responder and emptied after each data row, so a size of 1 means one
    // request from the current row.
    QList<AlertPresenter::Request> m_requests;
    // Read when the responder is called, not when it is installed. cleanup() leaves it alone, so a
    // test using script() sets its own value.
    Response m_answer;

    // Answers with a future that is already finished, so callers can read the result without
    // running the event loop.
    void script()
    {
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_requests.append(request);
            return QtFuture::makeReadyFuture(m_answer);
        });
    }

private Q_SLOTS:
    // The scripted responder captures this object, so it must not stay installed beyond the test.
    void cleanup()
    {
        AlertPresenter::setResponder({});
        m_requests.clear();
    }

    // The responder hears the whole alert, and its answer comes back unchanged.
    void responsesPassThrough_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<int>("index");
        QTest::newRow("first button") << Response{1000, false} << 0;
        QTest::newRow("third button, checkbox on") << Response{1002, true} << 2;
        QTest::newRow("no button") << Response{AlertPresenter::cancelResponse, false} << -1;
        QTest::newRow("sheet aborted") << Response{AlertPresenter::abortResponse, false} << -1;
        // Three buttons take 1000 to 1002, so 1003 is out of range and must give -1, not an index
        // past the end of the list.
        QTest::newRow("past the last button") << Response{1003, false} << -1;
    }
    void responsesPassThrough()
    {
        QFETCH(Response, answer);
        QFETCH(int, index);
        m_answer = answer;
        script();
        Alert alert = threeButtons();
        alert.showsSuppressionButton = true;
        alert.suppressionTitle = QStringLiteral("今後は確認しない");
        QFuture<Response> future = AlertPresenter::presentAsync(alert, nullptr);
        QVERIFY(future.isFinished());
        QCOMPARE(future.result(), answer);
        QCOMPARE(future.result().buttonIndex(alert), index);
        // Counted before present() is called below, so that the list holds the asynchronous
        // request alone.
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert, alert);
        // The synchronous form gives the index; an answer that is no button picks the cancel
        // button, here none.
        QCOMPARE(AlertPresenter::present(alert, nullptr), index);
    }

    // An index of -1 means that no button answers to the key.
    void keyEquivalents_data()
    {
        QTest::addColumn<QList<Button>>("buttons");
        QTest::addColumn<int>("returnIndex");
        QTest::addColumn<int>("escapeIndex");
        using R = Button::Role;
        using K = Button::Key;
        QTest::newRow("defaults") << QList<Button>{{"a"}, {"b"}} << 0 << -1;
        QTest::newRow("cancel role gets Escape")
            << QList<Button>{{"a"}, {"b", R::cancel}} << 0 << 1;
        QTest::newRow("explicit Escape wins over the cancel role")
            << QList<Button>{{"a"}, {"b", R::cancel}, {"c", R::normal, K::escape}} << 0 << 2;
        // One button can hold both keys: キャンセル takes Return explicitly and keeps Escape through
        // its role, so both indexes are 1.
        QTest::newRow("destructive first without key, Return on cancel")
            << QList<Button>{{"削除", R::destructive, K::none}, {"キャンセル", R::cancel, K::returnKey}}
            << 1 << 1;
        // Key::none differs from leaving the key out: it also switches off the Escape that the
        // cancel role would bring.
        QTest::newRow("cancel with no key") << QList<Button>{{"a"}, {"b", R::cancel, K::none}} << 0
                                            << -1;
        QTest::newRow("no buttons") << QList<Button>{} << -1 << -1;
    }
    void keyEquivalents()
    {
        QFETCH(QList<Button>, buttons);
        QFETCH(int, returnIndex);
        QFETCH(int, escapeIndex);
        Alert alert;
        alert.buttons = buttons;
        QCOMPARE(alert.returnIndex(), returnIndex);
        QCOMPARE(alert.escapeIndex(), escapeIndex);
    }

    void modality_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<AlertPresenter::Modality>("modality");
        QTest::newRow("no window") << "none" << AlertPresenter::Modality::applicationModal;
        QTest::newRow("hidden window") << "hidden" << AlertPresenter::Modality::applicationModal;
        QTest::newRow("visible window") << "visible" << AlertPresenter::Modality::sheet;
        QTest::newRow("a widget inside a visible window")
            << "child" << AlertPresenter::Modality::sheet;
        // A window already blocked by a window-modal dialog gets no second sheet; the alert
        // becomes application-modal instead. The non-modal panel in the next row does not block,
        // so a sheet is still expected there.
        QTest::newRow("window showing a sheet")
            << "sheet" << AlertPresenter::Modality::applicationModal;
        QTest::newRow("window showing a non-modal panel")
            << "panel" << AlertPresenter::Modality::sheet;
    }
    void modality()
    {
        QFETCH(QString, window);
        QFETCH(AlertPresenter::Modality, modality);
        QWidget top;
        // Created before top.show(), which shows existing children along with their parent. A
        // child added later would stay hidden until shown itself.
        auto *inner = new QWidget(&top);
        if (window != QLatin1String("hidden") && window != QLatin1String("none"))
            top.show();
        if (window == QLatin1String("sheet") || window == QLatin1String("panel")) {
            auto *dialog = new QDialog(&top);
            dialog->setWindowModality(window == QLatin1String("sheet") ? Qt::WindowModal
                                                                       : Qt::NonModal);
            dialog->show();
        }
        // Only "none" and "child" ask from something other than the top-level window; the
        // remaining rows differ in the state of that window.
        QWidget *asking = window == QLatin1String("none")    ? nullptr
                          : window == QLatin1String("child") ? inner
                                                             : &top;
        m_answer = {1000, false};
        script();
        QFuture<Response> future = AlertPresenter::presentAsync(threeButtons(), asking);
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().modality, modality);
        // A sheet goes on the top-level window; an application-modal alert has none.
        QCOMPARE(m_requests.first().window,
                 modality == AlertPresenter::Modality::sheet ? &top : nullptr);
        QCOMPARE(future.result().response, 1000);
    }

    void withoutResponderEscapeAnswers()
    {
        Alert alert = threeButtons();
        // ignoreMessage() covers one message and fails the test if it does not arrive, so the
        // warning is required, and the second call below needs a line of its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no responder"));
        QCOMPARE(AlertPresenter::presentAsync(alert, nullptr).result().response,
                 AlertPresenter::cancelResponse);
        // With Escape on the button at index 1, the answer changes from cancelResponse to 1000 + 1
        // = 1001.
        alert.buttons[1].key = Button::Key::escape;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no responder"));
        QCOMPARE(AlertPresenter::presentAsync(alert, nullptr).result().response, 1001);
    }

    // The older handler form still answers with an index.
    void handlerAnswersWithIndex()
    {
        // The index 1 comes back as response 1001 from presentAsync() and as plain 1 from
        // present().
        AlertPresenter::setHandler([](const Alert &, QObject *) { return 1; });
        QVERIFY(AlertPresenter::hasHandler());
        QCOMPARE(AlertPresenter::presentAsync(threeButtons(), nullptr).result().response, 1001);
        QCOMPARE(AlertPresenter::present(threeButtons(), nullptr), 1);
        // cleanup() resets the responder only through setResponder(), so the test removes its
        // handler itself.
        AlertPresenter::setHandler({});
        QVERIFY(!AlertPresenter::hasHandler());
    }

    // The message box responder: a sheet resolves later, on the click, in button order, with the
    // checkbox's state; Return presses the default button.
    void messageBoxSheet_data()
    {
        QTest::addColumn<int>("click"); // -1: Return
        QTest::addColumn<bool>("tick");
        QTest::addColumn<Response>("expected");
        QTest::newRow("second button, ticked") << 1 << true << Response{1001, true};
        QTest::newRow("first button") << 0 << false << Response{1000, false};
        // Return lands on the second button because the alert gives it returnKey, while 削除 has
        // Key::none although it comes first.
        QTest::newRow("Return picks キャンセル") << -1 << false << Response{1001, false};
    }
    void messageBoxSheet()
    {
        QFETCH(int, click);
        QFETCH(bool, tick);
        QFETCH(Response, expected);
        AlertPresenter::useMessageBoxes();
        QWidget top;
        top.show();
        Alert alert;
        alert.title = QStringLiteral("削除しますか？");
        alert.buttons = {{QStringLiteral("削除"), Button::Role::destructive, Button::Key::none},
                         {QStringLiteral("キャンセル"), Button::Role::cancel, Button::Key::returnKey}};
        alert.showsSuppressionButton = true;
        alert.suppressionTitle = QStringLiteral("今後は確認しない");
        QFuture<Response> future = AlertPresenter::presentAsync(alert, &top);
        // The box is only open at this point. The future must stay pending until a button is
        // pressed, so the caller is not blocked meanwhile.
        QVERIFY(!future.isFinished());
        auto *box = top.findChild<QMessageBox *>();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(box->checkBox()->text(), QStringLiteral("今後は確認しない"));
        // Set before the button is pressed, since the answer carries the state the checkbox has at
        // that moment.
        box->checkBox()->setChecked(tick);
        // In the order given, whatever the platform's button layout.
        QList<QAbstractButton *> ordered = buttons;
        // Sorting by the response number kept on each button puts index 0 on 削除 and index 1 on
        // キャンセル, so the click column can be used as an index directly.
        std::sort(ordered.begin(), ordered.end(), [](QAbstractButton *a, QAbstractButton *b) {
            return a->property("tovrelResponse").toInt() < b->property("tovrelResponse").toInt();
        });
        QCOMPARE(ordered.at(0)->text(), QStringLiteral("削除"));
        QCOMPARE(box->defaultButton(), ordered.at(1));
        if (click >= 0)
            ordered.at(click)->click();
        else
            QTest::keyClick(box, Qt::Key_Return);
        // The answer may need the event loop to arrive, so this keeps processing events until the
        // future finishes or the time runs out.
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(future.result(), expected);
    }

    // Escape in the message box gives the cancel button's answer, whichever button Return
    // presses; a lone button answers it too.
    void messageBoxEscape_data()
    {
        QTest::addColumn<QList<Button>>("buttons");
        QTest::addColumn<int>("response");
        using R = Button::Role;
        using K = Button::Key;
        QTest::newRow("Return on キャンセル, as すぐに削除 asks")
            << QList<Button>{{"削除", R::destructive, K::none}, {"キャンセル", R::cancel, K::returnKey}}
            << 1001;
        QTest::newRow("Return on the first button")
            << QList<Button>{{"移動"}, {"キャンセル", R::cancel}} << 1001;
        // The claim alone is enough, without a cancel role: the button at index 2 gives 1002.
        QTest::newRow("a button that claims Escape")
            << QList<Button>{{"両方残す"}, {"置き換える"}, {"中止", R::normal, K::escape}} << 1002;
        QTest::newRow("a lone button") << QList<Button>{{"OK"}} << 1000;
    }
    void messageBoxEscape()
    {
        QFETCH(QList<Button>, buttons);
        QFETCH(int, response);
        AlertPresenter::useMessageBoxes();
        QWidget top;
        top.show();
        // The parent has to be active before the alert opens, so that the later wait sees
        // activation move on to the box.
        QVERIFY(QTest::qWaitForWindowActive(&top));
        Alert alert;
        alert.title = QStringLiteral("質問");
        alert.buttons = buttons;
        QFuture<Response> future = AlertPresenter::presentAsync(alert, &top);
        auto *box = top.findChild<QMessageBox *>();
        QVERIFY(box);
        // Waiting also ensures that the box has a native window: windowHandle() is null until one
        // is created.
        QTRY_VERIFY(box->isActiveWindow());
        // As the keyboard sends it: to the box's window, whose focus is on a button.
        QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(future.result().response, response);
    }

    // A title and a message show their text as written, whatever markup a name or an address
    // in them holds: nothing of it is rendered away. What the label shows is read as a screen
    // reader reads it.
    void messageBoxShowsTextsAsWritten()
    {
        AlertPresenter::useMessageBoxes();
        QWidget top;
        top.show();
        Alert alert;
        alert.title = QStringLiteral("<b>太字</b>.txt を削除しますか？");
        // As rich text, the tags and the whole comment would disappear from the label, so a
        // comparison with the original string shows any rendering.
        alert.message = QStringLiteral("<i>https://example.com/?data</i><!-- 隠す -->");
        alert.buttons = {{QStringLiteral("削除")},
                         {QStringLiteral("キャンセル"), Button::Role::cancel}};
        QFuture<Response> future = AlertPresenter::presentAsync(alert, &top);
        auto *box = top.findChild<QMessageBox *>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        // Finds a label by the object name QMessageBox gives it. A missing label or accessible
        // interface yields an empty string, so the comparison fails instead of a null pointer
        // being used.
        const auto shown = [box](const char *name) {
            auto *label = box->findChild<QLabel *>(QLatin1String(name));
            QAccessibleInterface *read = label ? QAccessible::queryAccessibleInterface(label)
                                               : nullptr;
            return read ? read->text(QAccessible::Name) : QString();
        };
        QCOMPARE(shown("qt_msgbox_label"), alert.title);
        QCOMPARE(shown("qt_msgbox_informativelabel"), alert.message);
        // Closes the box without a button and lets the future finish while the window still
        // exists.
        box->reject();
        QTRY_VERIFY(future.isFinished());
    }

    // Closing the window under an open sheet must still finish the future, or a caller waiting for
    // the answer would wait forever. The window is on the heap so that it can be deleted in the
    // middle of the test.
    void messageBoxSheetOfClosedWindowAborts()
    {
        AlertPresenter::useMessageBoxes();
        auto *top = new QWidget;
        top->show();
        QFuture<Response> future = AlertPresenter::presentAsync(threeButtons(), top);
        QVERIFY(!future.isFinished());
        delete top;
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(future.result().response, AlertPresenter::abortResponse);
    }
};

TOVREL_TEST_GUI_MAIN(tst_AlertPresenter)
#include "tst_AlertPresenter.moc"
