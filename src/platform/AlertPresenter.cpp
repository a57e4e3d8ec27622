/*
 * Turns an alert value into a future answer by way of one installed responder, a single slot
 * shared by the whole process. The modality is worked out first, then the responder gets the
 * request; present() adds a local event loop on top of presentAsync() and translates the response
 * back to a button index. The message box responder stores each button's response number on the
 * button itself and reads it from the clicked one. A responder has to be installed before alerts
 * can be shown; until then they resolve at once as cancelled.
 */
#include "AlertPresenter.h"

#include "ButtonRole.h"
#include "ShownText.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace
{
// Built on first use, so a responder can be set or queried at any point of start-up. An empty
// function means none is installed.
AlertPresenter::Responder &installedResponder()
{
    static AlertPresenter::Responder responder;
    return responder;
}

// A window shows a sheet when a visible window-modal window sits on it.
bool showsSheet(QWidget *window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        if (candidate == window || !candidate->isVisible()
            || candidate->windowModality() != Qt::WindowModal)
            continue;
        // The sheet's parent may be a widget deep inside the window, so its top-level window is
        // compared. A sheet on another sheet counts for that sheet, not for the window below it.
        QWidget *parent = candidate->parentWidget();
        if (parent && parent->window() == window)
            return true;
    }
    return false;
}

QFuture<AlertPresenter::Response> readyResponse(AlertPresenter::Response response)
{
    return QtFuture::makeReadyFuture(response);
}

QMessageBox *makeBox(const AlertPresenter::Alert &alert, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    switch (alert.style) {
    case AlertPresenter::Alert::Style::informational:
        box->setIcon(QMessageBox::Information);
        break;
    case AlertPresenter::Alert::Style::warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case AlertPresenter::Alert::Style::critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // Shown as written: a name or an address that holds markup ("<b>", "&#x202E;") would be
    // rendered, and a part of it hidden or reordered, in a label that guesses rich text.
    box->setTextFormat(Qt::PlainText);
    // The informative label exists only once a non-empty informative text has been set, hence the
    // order and the null check; setTextFormat() on the box reaches just the main label.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QList<AlertPresenter::Button> buttons = alert.buttons;
    if (buttons.isEmpty())
        buttons.append({QStringLiteral("OK")});
    // The key indexes are computed on the list that includes the fallback button. With no buttons
    // given, Return presses the added OK at index 0, where the original alert would answer -1.
    AlertPresenter::Alert shown = alert;
    shown.buttons = buttons;
    const int returnIndex = shown.returnIndex();
    const int escapeIndex = shown.escapeIndex();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // One role for all keeps the buttons in the order given.
        // A button's text may name a place ("「~/a&b」へ移動"): its "&" is a character.
        QPushButton *button =
            box->addButton(ShownText::menuText(buttons.at(i).text), QMessageBox::ActionRole);
        // The button at index 1 carries 1001, which responseOf() reads back after the click.
        button->setProperty("tovrelResponse", AlertPresenter::firstButtonResponse + int(i));
        // An auto-default button takes Return when it has the focus or when the dialog has no
        // default button. Switching that off leaves Return to returnIndex() alone.
        button->setAutoDefault(false);
        if (buttons.at(i).role == AlertPresenter::Button::Role::destructive)
            ButtonRole::makeDestructive(button);
        if (i == returnIndex)
            box->setDefaultButton(button);
        if (i == escapeIndex)
            box->setEscapeButton(button);
    }
    if (alert.showsSuppressionButton)
        box->setCheckBox(new QCheckBox(ShownText::menuText(alert.suppressionTitle), box));
    return box;
}

AlertPresenter::Response responseOf(QMessageBox *box)
{
    AlertPresenter::Response response;
    if (QAbstractButton *clicked = box->clickedButton()) {
        const QVariant value = clicked->property("tovrelResponse");
        // Without a clicked button carrying a number, the response stays cancelResponse.
        if (value.isValid())
            response.response = value.toInt();
    }
    response.suppressionOn = box->checkBox() && box->checkBox()->isChecked();
    return response;
}

QFuture<AlertPresenter::Response> presentWithMessageBox(const AlertPresenter::Request &request)
{
    if (request.modality == AlertPresenter::Modality::applicationModal) {
        // exec() returns only after the answer, so this path hands back a finished future. The box
        // must outlive responseOf(), which reads its buttons and checkbox.
        std::unique_ptr<QMessageBox> box(makeBox(request.alert, nullptr));
        box->setWindowModality(Qt::ApplicationModal);
        box->exec();
        return readyResponse(responseOf(box.get()));
    }
    auto promise = std::make_shared<QPromise<AlertPresenter::Response>>();
    promise->start();
    QFuture<AlertPresenter::Response> future = promise->future();
    // Shared by both connections below: the box is deleted after it closes, so destroyed follows
    // finished, and the flag keeps the promise from being fulfilled twice.
    auto reported = std::make_shared<bool>(false);
    QMessageBox *box = makeBox(request.alert, request.window);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, promise, reported] {
        if (*reported)
            return;
        *reported = true;
        promise->addResult(responseOf(box));
        promise->finish();
    });
    // The window went away under its sheet.
    QObject::connect(box, &QObject::destroyed, [promise, reported] {
        if (*reported)
            return;
        *reported = true;
        // By now the message box part of the object is gone, so the answer is a constant and
        // nothing is read from the box.
        promise->addResult(AlertPresenter::Response{AlertPresenter::abortResponse, false});
        promise->finish();
    });
    box->open();
    return future;
}
} // namespace

int AlertPresenter::Alert::cancelIndex() const
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role == Button::Role::cancel)
            return int(i);
    }
    return -1;
}

int AlertPresenter::Alert::returnIndex() const
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).key == Button::Key::returnKey)
            return int(i);
    }
    // Reached when no button claims Return. For example, a first button with key `none` or
    // `escape` gives -1, and Return presses nothing.
    if (!buttons.isEmpty() && buttons.first().key == Button::Key::automatic)
        return 0;
    return -1;
}

int AlertPresenter::Alert::escapeIndex() const
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).key == Button::Key::escape)
            return int(i);
    }
    // The cancel button answers Escape whichever button Return presses: a question that gives
    // Return to its cancel button (one that deletes for good) still closes on Escape.
    const int cancel = cancelIndex();
    if (cancel >= 0 && buttons.at(cancel).key != Button::Key::none)
        return cancel;
    return -1;
}

int AlertPresenter::Response::buttonIndex(const Alert &alert) const
{
    // With two buttons, 1001 gives 1, while cancelResponse (0) and abortResponse (-1001) fall
    // below zero and give -1.
    const int index = response - firstButtonResponse;
    return index >= 0 && index < alert.buttons.size() ? index : -1;
}

AlertPresenter::Modality AlertPresenter::modalityFor(QWidget *window)
{
    QWidget *top = window ? window->window() : nullptr;
    if (top && top->isVisible() && !showsSheet(top))
        return Modality::sheet;
    return Modality::applicationModal;
}

QFuture<AlertPresenter::Response> AlertPresenter::presentAsync(const Alert &alert, QWidget *window)
{
    if (!installedResponder()) {
        // Escape is the answer that changes nothing.
        qWarning("AlertPresenter: no responder installed; \"%s\" counts as cancelled",
                 qPrintable(alert.title));
        const int escape = alert.escapeIndex();
        return readyResponse({escape >= 0 ? firstButtonResponse + escape : cancelResponse, false});
    }
    Request request;
    request.alert = alert;
    request.modality = modalityFor(window);
    // The sheet modality is chosen only for a non-null window, so the dereference holds.
    request.window = request.modality == Modality::sheet ? window->window() : nullptr;
    // A copy: the responder may replace itself while its alert is open.
    const Responder responder = installedResponder();
    return responder(request);
}

int AlertPresenter::present(const Alert &alert, QObject *context)
{
    if (!installedResponder()) {
        qWarning("AlertPresenter: no responder installed; \"%s\" counts as cancelled",
                 qPrintable(alert.title));
        return alert.cancelIndex();
    }
    // A context that is null or not a widget becomes a null window, which makes the alert
    // application-modal.
    QFuture<Response> answer = presentAsync(alert, qobject_cast<QWidget *>(context));
    if (!answer.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<Response> watcher;
        QObject::connect(&watcher, &QFutureWatcher<Response>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(answer);
        if (!answer.isFinished())
            loop.exec();
    }
    // A future can finish without a result, for instance when cancelled, and asking it for one
    // would be invalid; that counts as no button.
    const int index = answer.resultCount() > 0 ? answer.result().buttonIndex(alert) : -1;
    // Closing the alert without a button picks the cancel button.
    return index >= 0 ? index : alert.cancelIndex();
}

void AlertPresenter::setResponder(Responder responder)
{
    installedResponder() = std::move(responder);
}

void AlertPresenter::setHandler(Handler handler)
{
    // Wrapping an empty handler would leave a non-empty responder that throws when called, so the
    // slot is cleared instead.
    if (!handler) {
        installedResponder() = {};
        return;
    }
    installedResponder() = [handler = std::move(handler)](const Request &request) {
        const int index = handler(request.alert, request.window);
        return readyResponse(
            {index >= 0 ? firstButtonResponse + index : cancelResponse, false});
    };
}

// True for a responder installed by any of the three setters, not just setHandler().
bool AlertPresenter::hasHandler()
{
    return bool(installedResponder());
}

void AlertPresenter::useMessageBoxes()
{
    installedResponder() = presentWithMessageBox;
}

void AlertPresenter::raiseOpenQuestions()
{
    // Parents first, so that a sheet ends up above the dialog it was asked from.
    QWidgetList questions;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->isVisible() && window->isModal())
            questions.append(window);
    }
    // Counts the windows above this one: 0 without a parent, 1 for a dialog on a main window, 2
    // for a sheet on that dialog. The last one raised ends up on top, and the stable sort keeps
    // the listed order among equals.
    const auto depth = [](const QWidget *window) {
        int level = 0;
        for (const QWidget *w = window->parentWidget(); w; w = w->window()->parentWidget())
            ++level;
        return level;
    };
    std::stable_sort(questions.begin(), questions.end(),
                     [&](const QWidget *a, const QWidget *b) { return depth(a) < depth(b); });
    for (QWidget *question : std::as_const(questions))
        question->raise();
}
