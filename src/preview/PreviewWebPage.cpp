#include "PreviewWebPage.h"

#include <QMouseEvent>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

PreviewWebPage::PreviewWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // The engine says which link the mouse is over (an empty text when none): it is the link a
    // press then clicks, whatever a script does with the click.
    connect(this, &QWebEnginePage::linkHovered, this,
            [this](const QString &url) { m_hoveredLink = QUrl(url); });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                QMetaObject::invokeMethod(
                    this,
                    [this, url = request.requestedUrl()] {
                        if (newWindowLink)
                            newWindowLink(url);
                    },
                    Qt::QueuedConnection);
            });
}

void PreviewWebPage::scrollY(std::function<void(std::optional<double>)> answer)
{
    runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                  [page = static_cast<QObject *>(this),
                   answer = std::move(answer)](const QVariant &value) {
                      bool ok = false;
                      const double y = value.toDouble(&ok);
                      answerLater(page, answer, ok && value.isValid() ? std::optional<double>(y)
                                                                : std::nullopt);
                  });
}

void PreviewWebPage::scrollTo(double y)
{
    runJavaScript(QStringLiteral("window.scrollTo(0, ") + QString::number(y, 'f', 1)
                      + QStringLiteral(")"),
                  QWebEngineScript::ApplicationWorld);
}

void PreviewWebPage::noteUserInput(const QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return;
    const auto button = static_cast<const QMouseEvent *>(event)->button();
    if (button == Qt::LeftButton || button == Qt::MiddleButton)
        m_pressedLink = m_hoveredLink;
}

void PreviewWebPage::askUserStarted(const QUrl &url, std::function<void(bool)> answer)
{
    // The trap: the engine reports a script's click on a link, and a location a script sets,
    // exactly as a click of the user (a clicked link, of the main frame), and a window a script
    // opens while it answers a click of the user as one the user asked for. Only the user's own
    // events, which no script can make, tell them apart. A key tells nothing: the focus it acts
    // on is the page's, and a script moves it (from a handler of that very key) before the
    // engine or a world of ours could be asked where it was.
    const bool pressed = !m_pressedLink.isEmpty() && m_pressedLink == url;
    if (pressed)
        m_pressedLink.clear();
    answerLater(this, answer, pressed);
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return !policy || policy(url, int(type), isMainFrame);
}

QWebEnginePage *PreviewWebPage::createWindow(WebWindowType)
{
    // No window is made: newWindowRequested hands the address on, and the engine drops the window
    // it had begun, so that no script keeps a window of the page's origin of its own.
    return nullptr;
}
