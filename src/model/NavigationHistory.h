#pragma once

// Back and forward history of one pane. A plain value, changed on the main thread only.

#include <QList>
#include <QUrl>

#include <optional>

struct NavigationHistory
{
    static constexpr qsizetype limit = 100;

    QUrl current; // always standardized
    QList<QUrl> backStack;    // most recent last
    QList<QUrl> forwardStack; // next one last

    NavigationHistory() = default;
    explicit NavigationHistory(const QUrl &first);

    // Records a navigation; visiting the folder already shown changes nothing.
    void visit(const QUrl &url);
    std::optional<QUrl> goBack();
    std::optional<QUrl> goForward();

    // The standardized form of a location: a file URL with a clean path; other URLs unchanged
    // apart from a trailing "/".
    static QUrl standardized(const QUrl &url);

    bool operator==(const NavigationHistory &) const = default;
};
