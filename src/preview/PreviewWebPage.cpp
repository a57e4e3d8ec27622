#include "PreviewWebPage.h"

#include <QMouseEvent>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

#include <utility>

PreviewWebPage::PreviewWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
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
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress: {
        // A new gesture: what the last one clicked opens no more, and a question that still
        // waits for it is answered no.
        ++m_gesture;
        m_finding = 0;
        m_button = Qt::NoButton;
        m_pressedLink.reset();
        m_clickedLink.clear();
        answerAsked();
        if (event->type() == QEvent::KeyPress)
            return;
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::MiddleButton)
            return;
        m_button = mouse->button();
        findLink(mouse->position(), true);
        return;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        if (m_button == Qt::NoButton || mouse->button() != m_button)
            return;
        m_button = Qt::NoButton;
        findLink(mouse->position(), false);
        return;
    }
    default:
        return;
    }
}

void PreviewWebPage::findLink(QPointF point, bool pressed)
{
    // The trap: the engine's own word for the link under the mouse (linkHovered) names the link
    // that has the keyboard's focus whenever the mouse is over no link, and a script gives its
    // link the focus. The page itself is asked instead, in a world of ours whose functions its
    // scripts cannot replace, which link is at the point (within its frames and shadow trees).
    // What the page's scripts do to their document meanwhile can only take a link away from the
    // point or put one under it, where the user's own click then lands too.
    static const QString find = QStringLiteral(R"((function (x, y) {
    let doc = document;
    let element = null;
    for (;;) {
        element = doc.elementFromPoint(x, y);
        while (element && element.shadowRoot) {
            const inner = element.shadowRoot.elementFromPoint(x, y);
            if (!inner || inner === element)
                break;
            element = inner;
        }
        let inner = null;
        if (element && (element.localName === 'iframe' || element.localName === 'frame')) {
            try {
                inner = element.contentDocument;
            } catch (e) {
            }
        }
        if (!inner)
            break;
        const box = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        x -= box.left + element.clientLeft + parseFloat(style.paddingLeft);
        y -= box.top + element.clientTop + parseFloat(style.paddingTop);
        doc = inner;
    }
    for (let node = element; node; node = node.parentNode || node.host) {
        if (node.nodeType !== Node.ELEMENT_NODE
            || (node.localName !== 'a' && node.localName !== 'area'))
            continue;
        const href = node.getAttribute('href')
            ?? node.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
        if (href === null)
            continue;
        return typeof node.href === 'string' ? node.href : new URL(href.trim(), node.baseURI).href;
    }
    return '';
}))");
    const double zoom = zoomFactor() > 0 ? zoomFactor() : 1.0;
    ++m_finding;
    runJavaScript(find + u'(' + QString::number(point.x() / zoom, 'f', 2) + u','
                      + QString::number(point.y() / zoom, 'f', 2) + u')',
                  QWebEngineScript::ApplicationWorld,
                  [page = static_cast<QObject *>(this), gesture = m_gesture,
                   pressed](const QVariant &value) {
                      QMetaObject::invokeMethod(
                          page,
                          [page, gesture, pressed, link = QUrl(value.toString())] {
                              static_cast<PreviewWebPage *>(page)->linkFound(gesture, pressed,
                                                                             link);
                          },
                          Qt::QueuedConnection);
                  });
}

void PreviewWebPage::linkFound(quint64 gesture, bool pressed, const QUrl &link)
{
    if (gesture != m_gesture)
        return;
    --m_finding;
    if (pressed)
        m_pressedLink = link;
    else if (m_pressedLink && !link.isEmpty() && *m_pressedLink == link)
        m_clickedLink = link;
    if (m_finding == 0)
        answerAsked();
}

void PreviewWebPage::askUserStarted(const QUrl &url, std::function<void(bool)> answer)
{
    // The trap: the engine reports a script's click on a link, and a location a script sets,
    // exactly as a click of the user (a clicked link, of the main frame), and a window a script
    // opens while it answers a click of the user as one the user asked for. Only the user's own
    // events, which no script can make, tell them apart. A key tells nothing: the focus it acts
    // on is the page's, and a script moves it (from a handler of that very key) before the
    // engine or a world of ours could be asked where it was. The question waits for the page to
    // say which links the user's press and release were on.
    m_asked.append({url, std::move(answer)});
    if (m_finding == 0)
        answerAsked();
}

void PreviewWebPage::answerAsked()
{
    const QList<Question> asked = std::exchange(m_asked, {});
    for (const Question &question : asked) {
        const bool clicked = !m_clickedLink.isEmpty() && m_clickedLink == question.url;
        if (clicked)
            m_clickedLink.clear();
        answerLater(this, question.answer, clicked);
    }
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
