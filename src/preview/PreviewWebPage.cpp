#include "PreviewWebPage.h"

#include <QPointer>
#include <QWebEngineScript>

namespace
{

// Catches the first navigation of a window a link asked for, hands its address on and goes away
// without ever showing anything.
class NewWindowCatcher : public QWebEnginePage
{
public:
    NewWindowCatcher(QWebEngineProfile *profile, PreviewWebPage::LinkHandler handler, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (!m_handled && m_handler) {
            m_handled = true;
            m_handler(url);
        }
        deleteLater();
        return false;
    }

private:
    PreviewWebPage::LinkHandler m_handler;
    bool m_handled = false;
};

} // namespace

PreviewWebPage::PreviewWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

void PreviewWebPage::scrollY(std::function<void(std::optional<double>)> answer)
{
    runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                  [answer = std::move(answer)](const QVariant &value) {
                      bool ok = false;
                      const double y = value.toDouble(&ok);
                      answer(ok && value.isValid() ? std::optional<double>(y) : std::nullopt);
                  });
}

void PreviewWebPage::scrollTo(double y)
{
    runJavaScript(QStringLiteral("window.scrollTo(0, ") + QString::number(y, 'f', 1)
                      + QStringLiteral(")"),
                  QWebEngineScript::ApplicationWorld);
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return !policy || policy(url, int(type), isMainFrame);
}

QWebEnginePage *PreviewWebPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), newWindowLink, this);
}
