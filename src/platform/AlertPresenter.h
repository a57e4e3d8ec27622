#pragma once

// The one way to put an alert or a confirmation in front of the user. The alert is described as a
// value and handed to the installed handler, which shows it (the application installs one built
// on message boxes) and returns the button chosen. Tests install a handler that records the alert
// and answers as the test needs. Main thread only; present() returns once the user has answered.

#include <QList>
#include <QString>

#include <functional>

class QObject;

class AlertPresenter
{
public:
    struct Button
    {
        enum class Role
        {
            normal,
            destructive,
            cancel,
        };
        QString text;
        Role role = Role::normal;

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
        QString title;
        QString message;
        QList<Button> buttons;

        bool operator==(const Alert &) const = default;
        // The index of the first button with the cancel role, or -1.
        int cancelIndex() const;
    };

    // Shows `alert` over the window of `context` (may be null) and returns the index of the button
    // chosen. Without a handler nothing is shown and the alert counts as cancelled: the cancel
    // button's index, or -1 when it has none.
    using Handler = std::function<int(const Alert &alert, QObject *context)>;

    static int present(const Alert &alert, QObject *context);
    static void setHandler(Handler handler);
    static bool hasHandler();
};
