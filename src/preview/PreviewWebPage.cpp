#include "PreviewWebPage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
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
                  [this, answer = std::move(answer)](const QVariant &value) {
                      bool ok = false;
                      const double y = value.toDouble(&ok);
                      answerLater(answer, ok && value.isValid() ? std::optional<double>(y)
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
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto button = static_cast<const QMouseEvent *>(event)->button();
        if (button == Qt::LeftButton || button == Qt::MiddleButton) {
            m_pressedLink = m_hoveredLink;
            m_returnPressed = false;
        }
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<const QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_returnPressed = true;
            m_pressedLink.clear();
        }
        break;
    }
    default:
        break;
    }
}

void PreviewWebPage::askUserStarted(const QUrl &url, std::function<void(bool)> answer)
{
    // The trap: the engine reports a script's click on a link, and a location a script sets,
    // exactly as a click of the user (a clicked link, of the main frame), and a window a script
    // opens while it answers a click of the user as one the user asked for. Only the user's own
    // events, which no script can make, tell them apart.
    if (!m_pressedLink.isEmpty() && m_pressedLink == url) {
        m_pressedLink.clear();
        answerLater(answer, true);
        return;
    }
    if (!m_returnPressed) {
        answerLater(answer, false);
        return;
    }
    // Return follows the link that has the focus; asked in a world of our own, which the page's
    // scripts cannot change. Only the link it opens takes the key: a navigation of the page's own
    // that the engine reports first (one it set going earlier) leaves it to that link.
    QPointer<PreviewWebPage> self(this);
    runJavaScript(QStringLiteral("(() => { const e = document.activeElement;"
                                 " const link = e && e.closest"
                                 " ? e.closest('a[href], area[href]') : null;"
                                 " return link ? link.href : ''; })()"),
                  QWebEngineScript::ApplicationWorld,
                  [self, url, answer = std::move(answer)](const QVariant &focused) {
                      const bool followed = self && self->m_returnPressed
                          && !focused.toString().isEmpty() && QUrl(focused.toString()) == url;
                      if (!self)
                          return;
                      if (followed)
                          self->m_returnPressed = false;
                      self->answerLater(answer, followed);
                  });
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
