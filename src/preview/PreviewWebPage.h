#pragma once

// The web page of a preview: asks its controller about every navigation, hands a link that
// would open a new window to the same policy, tells which links the user followed with their own
// input, and reads and sets the scroll offset in a world of its own (the document's scripts may be
// off). Main thread only. What it hands on (answers, links) it hands on from the event loop, never
// from inside the engine's own call: what the preview does in answer is then nothing of the
// engine's (the sanitizer build tells their leaks apart by that).

#include <QList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <optional>

class QEvent;
class QPointF;

class PreviewWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using Policy = std::function<bool(const QUrl &url, int type, bool isMainFrame)>;
    using LinkHandler = std::function<void(const QUrl &url)>;

    PreviewWebPage(QWebEngineProfile *profile, QObject *parent);

    Policy policy;
    // A link that asked for a new window: its address. The window itself is never made.
    LinkHandler newWindowLink;

    // The page's vertical scroll offset, when the answer is a number.
    void scrollY(std::function<void(std::optional<double>)> answer);
    void scrollTo(double y);

    // The user's own input to the view's widget (the events the view's content widget receives,
    // before the engine does): the presses and releases of the mouse, and the keys.
    void noteUserInput(const QEvent *event);
    // Whether the user's own input asked for a link to `url`: a press of the mouse and its release
    // both on that very link. Each such click opens one link at most, and only until the user's
    // next press or key. A script's click on a link, a location it sets or a window it opens is
    // answered no, also while it answers a click or a key of the user elsewhere. So is a key:
    // which link had the focus when a key went down is the page's to say, and its scripts may
    // move the focus before the engine is asked (a page whose scripts are off follows a key on
    // its focused link without asking).
    void askUserStarted(const QUrl &url, std::function<void(bool)> answer);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    // From the event loop, and only while `page` lives. Static: the engine also calls a script's
    // callback from QWebEnginePage's destructor, when this class's part of the page is gone.
    template<typename Answer, typename Value>
    static void answerLater(QObject *page, const Answer &answer, Value value)
    {
        QMetaObject::invokeMethod(
            page, [answer, value] { answer(value); }, Qt::QueuedConnection);
    }

    // Asks the page which link is under the point of the view (an empty address for none).
    void findLink(QPointF point, bool pressed);
    void linkFound(quint64 gesture, bool pressed, const QUrl &link);
    void answerAsked();

    struct Question
    {
        QUrl url;
        std::function<void(bool)> answer;
    };

    quint64 m_gesture = 0; // one more at each press and key of the user
    Qt::MouseButton m_button = Qt::NoButton; // the button of the gesture's press, while it is down
    int m_finding = 0; // the gesture's links still to be found: questions wait for them
    std::optional<QUrl> m_pressedLink; // the link under the gesture's press
    QUrl m_clickedLink; // under its press and its release, until a navigation takes it
    QList<Question> m_asked;
};
