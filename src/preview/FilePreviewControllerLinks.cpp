// Watching the previewed file, page loads and the web view's navigation policy.

#include "FilePreviewController.h"

#include "PreviewScheme.h"
#include "PreviewWebPage.h"
#include "platform/AddressOpener.h"
#include "platform/FileSystem.h"
#include "platform/FileWatcher.h"

#include <QLayout>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace
{
// After the file was renamed or deleted, the path is watched again this much later: whatever file
// then has the name (a save that replaces it) is the one shown.
constexpr int rewatchDelayMilliseconds = 150;
} // namespace

QWebEngineView *FilePreviewController::ensureWebView()
{
    if (m_webView)
        return m_webView;
    // The profile first: it starts the engine, with the switches it sets.
    QWebEngineProfile *profile = PreviewScheme::profile();
    m_webView = new QWebEngineView(m_webHost);
    m_webPage = new PreviewWebPage(profile, m_webView);
    m_webView->setPage(m_webPage);
    m_webHost->layout()->addWidget(m_webView);
    QPointer<FilePreviewController> self(this);
    m_webPage->policy = [self](const QUrl &url, int type, bool isMainFrame) {
        return self && self->acceptNavigation(url, type, isMainFrame);
    };
    m_webPage->newWindowLink = [self](const QUrl &url) {
        if (self)
            self->followPageLink(url);
    };
    // A navigation the policy refuses ends as a stopped load: it is no page load of ours. Nor is
    // the end of a load the controller has since replaced by another. Handled from the event loop,
    // as everything the preview does in answer to its page.
    connect(
        m_webPage, &QWebEnginePage::loadingChanged, this,
        [this](const QWebEngineLoadingInfo &info) {
            // Nor the blank page that stands in for a page that went (leavePage).
            if (info.url().adjusted(QUrl::RemoveFragment)
                    != m_expectedURL.adjusted(QUrl::RemoveFragment)
                || m_expectedURL.scheme() != QLatin1String(PreviewScheme::name()))
                return;
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
                || info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                pageFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        },
        Qt::QueuedConnection);
    m_webView->setZoomFactor(m_pageZoom);
    // The engine's own Ctrl+wheel and pinch zoom would leave the label and the stored zoom behind:
    // those events are taken from the widget that receives them, which the view makes (and may
    // make again) as a child of its own.
    m_webView->installEventFilter(this);
    for (QWidget *child : m_webView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    updateHeader();
    return m_webView;
}

QWebEngineView *FilePreviewController::webView() const
{
    return m_webView;
}

void FilePreviewController::startWatching(const QUrl &file)
{
    const quint64 generation = ++m_watchGeneration;
    if (m_rewatch)
        m_rewatch->stop();
    QPointer<FilePreviewController> self(this);
    m_watcher = std::make_unique<FileWatcher>([self, generation](FileWatcher::Change change) {
        if (self && self->m_watchGeneration == generation)
            self->fileChanged(change == FileWatcher::Change::replaced);
    });
    m_watcher->watch(file.path());
}

bool FilePreviewController::isRewatchPending() const
{
    return m_rewatch && m_rewatch->isActive();
}

void FilePreviewController::fileChanged(bool replaced)
{
    if (!m_fileURL)
        return;
    if (!replaced) {
        reload(true);
        return;
    }
    // Watch the path again once the replacing file is in place. A new show() or stop() stops the
    // timer: the re-watch is for the file shown when the event came, and only while it is shown.
    m_rewatchFile = *m_fileURL;
    if (!m_rewatch) {
        m_rewatch = std::make_unique<QTimer>();
        m_rewatch->setSingleShot(true);
        m_rewatch->setInterval(rewatchDelayMilliseconds);
        connect(m_rewatch.get(), &QTimer::timeout, this, [this] {
            if (!m_fileURL || m_fileURL->path() != m_rewatchFile.path())
                return;
            startWatching(m_rewatchFile);
            reload(true);
        });
    }
    m_rewatch->start();
}

void FilePreviewController::pageFinished(bool ok)
{
    updateZoomLabel();
    if (m_pendingScrollY) {
        const double y = *m_pendingScrollY;
        m_pendingScrollY.reset();
        m_webPage->scrollTo(y);
    }
    Q_EMIT pageLoaded(ok);
    Q_EMIT rendered();
}

bool FilePreviewController::acceptNavigation(const QUrl &url, int type, bool isMainFrame)
{
    const QUrl page = pageURL();
    const auto withoutFragment = [](const QUrl &u) { return u.adjusted(QUrl::RemoveFragment); };
    const bool samePage = !page.isEmpty() && withoutFragment(url) == withoutFragment(page);
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        if (!isMainFrame)
            return true; // a frame of an HTML file follows its own links
        if (samePage && url.hasFragment())
            return true;
        // A bare "#name" on a generated page resolves against the document's folder: it still
        // means a place on this page.
        if (m_kind != Kind::html && url.hasFragment() && m_fileURL
            && PreviewScheme::path(m_token, withoutFragment(url))
                   == FileSystem::parentUrl(*m_fileURL).path() + u'/') {
            QUrl target = page;
            target.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
            QTimer::singleShot(0, this, [self = QPointer<FilePreviewController>(this), target] {
                if (self && self->m_webView)
                    self->loadPage(target);
            });
            return false;
        }
        QTimer::singleShot(0, this, [self = QPointer<FilePreviewController>(this), url] {
            if (self)
                self->followPageLink(url);
        });
        return false;
    }
    if (!isMainFrame)
        return true;
    // The main frame goes only where the controller sends it, or to places on the same page: a
    // refresh, a form or a script of the document cannot take the preview elsewhere.
    return samePage || withoutFragment(url) == withoutFragment(m_expectedURL);
}

void FilePreviewController::followPageLink(const QUrl &url)
{
    // A page that runs no script follows a link only when the user clicked it or pressed Return
    // on it: nothing else there clicks or moves the focus. One whose scripts run could click its
    // own links, set its location or open windows: none of that goes to the opener or moves the
    // pane, only a link the user clicked.
    if (!(m_kind == Kind::html && m_scriptsEnabled) || !m_webPage) {
        followLink(url);
        return;
    }
    const quint64 generation = m_generation;
    QPointer<FilePreviewController> self(this);
    m_webPage->askUserStarted(url, [self, generation, url](bool userStarted) {
        if (userStarted && self && self->m_generation == generation)
            self->followLink(url);
    });
}

void FilePreviewController::followLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto")) {
        if (onOpenAddress)
            onOpenAddress(url);
        else
            AddressOpener::open(url, view());
        return;
    }
    QString path;
    if (scheme == QLatin1String(PreviewScheme::name()))
        path = PreviewScheme::path(m_token, url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery));
    else if (url.isLocalFile())
        path = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toLocalFile();
    if (path.isEmpty())
        return; // other schemes are refused
    const QUrl file = FileSystem::standardizedUrl(QUrl::fromLocalFile(path));
    if (kind(file)) {
        if (onOpenPreviewable)
            onOpenPreviewable(file);
        return;
    }
    // A file the preview cannot show is shown in its folder, never opened or run.
    if (onReveal)
        onReveal(file);
}
