#pragma once

// The web page of a preview: asks its controller about every navigation, hands a link that
// would open a new window to the same policy, and reads and sets the scroll offset in a world of
// its own (the document's scripts may be off). Main thread only.

#include <QWebEnginePage>

#include <functional>
#include <optional>

class PreviewWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using Policy = std::function<bool(const QUrl &url, int type, bool isMainFrame)>;
    using LinkHandler = std::function<void(const QUrl &url)>;

    PreviewWebPage(QWebEngineProfile *profile, QObject *parent);

    Policy policy;
    LinkHandler newWindowLink;

    // The page's vertical scroll offset, when the answer is a number.
    void scrollY(std::function<void(std::optional<double>)> answer);
    void scrollTo(double y);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};
