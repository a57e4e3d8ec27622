#pragma once

// The one way to put an alert or a confirmation in front of the user. The alert is described as a
// value and handed to the installed responder together with how it is to be shown: as a sheet on
// the asking window when that window is visible and shows no other sheet, else application-modal.
// The responder answers with the response of the button chosen (the first button is 1000, the
// next 1001, ...) and the state of the suppression checkbox. The application installs the message
// box responder; tests install one that records the alert and answers as the test needs. Main
// thread only.
//
// Two forms: presentAsync() gives a QFuture to co_await in a task (a sheet does not block the
// main thread), present() returns the chosen button's index once the user has answered.

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>

class QObject;
class QWidget;

class AlertPresenter
{
public:
    // The response of the first button; the button at index i answers firstButtonResponse + i.
    static constexpr int firstButtonResponse = 1000;
    // The answer when no button was pressed: no responder, or Escape with no button for it.
    static constexpr int cancelResponse = 0;
    // A sheet that ended without an answer because its window went away.
    static constexpr int abortResponse = -1001;

    struct Button
    {
        enum class Role
        {
            normal,
            destructive,
            cancel,
        };
        // Which key presses the button. `automatic`: Return for the first button, unless another
        // button claims it. Escape presses the button that claims it, else the first button with
        // the cancel role, whether or not Return presses that one too (`none` keeps both keys
        // off a button).
        enum class Key
        {
            automatic,
            returnKey,
            escape,
            none,
        };
        QString text;
        Role role = Role::normal;
        Key key = Key::automatic;

        bool operator==(const Button &) const = default;
    };

    struct Alert
    {
        enum class Style
        {
            informational,
            warning,
            critical,
        };
        Style style = Style::warning;
        QString title;   // the message text
        QString message; // the informative text
        QList<Button> buttons;
        // The checkbox under the text ("Don't ask again"), reported back with the response.
        bool showsSuppressionButton = false;
        QString suppressionTitle;

        bool operator==(const Alert &) const = default;
        // The index of the first button with the cancel role, or -1.
        int cancelIndex() const;
        // The buttons that Return and Escape press, or -1 for none.
        int returnIndex() const;
        int escapeIndex() const;
    };

    enum class Modality
    {
        sheet,            // window-modal on `window`; the main thread goes on
        applicationModal, // blocks every window until answered
    };

    struct Request
    {
        Alert alert;
        QWidget *window = nullptr; // the top-level window of the sheet; null when app-modal
        Modality modality = Modality::applicationModal;
    };

    struct Response
    {
        int response = cancelResponse;
        bool suppressionOn = false;

        // The index of the button chosen, or -1 for an answer that is no button.
        int buttonIndex(const Alert &alert) const;
        bool operator==(const Response &) const = default;
    };

    using Responder = std::function<QFuture<Response>(const Request &request)>;

    // The form awaited by tasks: resolves once the alert is answered.
    static QFuture<Response> presentAsync(const Alert &alert, QWidget *window);

    // Shows `alert` over the window of `context` (may be null) and returns the index of the button
    // chosen. Without a responder nothing is shown and the alert counts as cancelled: the cancel
    // button's index, or -1 when it has none. A sheet is waited for in a local event loop.
    static int present(const Alert &alert, QObject *context);

    // How an alert for `window` is shown now.
    static Modality modalityFor(QWidget *window);

    static void setResponder(Responder responder);
    // A responder that answers synchronously with a button index (-1: no button).
    using Handler = std::function<int(const Alert &alert, QObject *context)>;
    static void setHandler(Handler handler);
    static bool hasHandler();

    // Installs the responder that shows alerts as message boxes.
    static void useMessageBoxes();

    // Brings every question still waiting for the user (a modal alert, sheet or dialog) back in
    // front. A window that shows itself unasked (a progress panel) calls this so that it never
    // covers what the user has to answer.
    static void raiseOpenQuestions();
};
