// Watching the previewed file, page loads and the web view's navigation policy.

#include "FilePreviewController.h"

#include "PreviewScheme.h"
#include "PreviewWebPage.h"
#include "platform/AddressOpener.h"
#include "platform/AlertPresenter.h"
#include "platform/FileSystem.h"
#include "platform/FileWatcher.h"
#include "platform/ThreadPools.h"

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

// The longest address a page whose scripts run may hand on: the question shows it whole, and
// this much still fits on a screen.
constexpr qsizetype askedAddressLimit = 2048;
// The characters of an address the question's title shows, and of each line of it whole.
constexpr qsizetype titleAddressLength = 60;
constexpr qsizetype addressLineLength = 64;

// An address for another program: a web page or a mail.
bool isAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto");
}

// The local file a link names (through the page scheme or as a file URL), standardized; empty
// for a link of another kind.
QUrl linkedFile(const QUrl &url, const QUuid &token)
{
    QString path;
    if (url.scheme() == QLatin1String(PreviewScheme::name()))
        path = PreviewScheme::path(token, url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery));
    else if (url.isLocalFile())
        path = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toLocalFile();
    if (path.isEmpty())
        return QUrl();
    return FileSystem::standardizedUrl(QUrl::fromLocalFile(path));
}

// Whether a standardized path is the folder or lies beneath it, by its name.
bool isWithin(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return true;
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == u'/');
}

QString middleElided(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    const qsizetype head = (length - 1) / 2;
    return text.left(head) + QChar(0x2026) + text.right(length - 1 - head);
}

// The text in lines of `length` characters: an alert's label wraps only where a line may break,
// and cuts off the rest of a longer run (the data an address carries is one).
QString inLines(const QString &text, qsizetype length)
{
    QStringList lines;
    for (qsizetype at = 0; at < text.size(); at += length)
        lines.append(text.mid(at, length));
    return lines.join(u'\n');
}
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
            self->followClickedScriptLink(url);
    });
}

void FilePreviewController::followClickedScriptLink(const QUrl &url)
{
    // Which link lies under the user's click is the page's to decide: a transparent link laid
    // over the whole page makes a click anywhere a click on it, and a script writes its address,
    // with whatever the page has learnt of the folder in it (the size of a picture). A file of
    // the page's own folder is followed at once: the pane shows it, and nothing leaves the
    // program that the page could not show anyway. An address for another program, and a place
    // beyond the folder, only once the user has seen it whole and agreed.
    QString shown;
    QString title;
    if (isAddress(url)) {
        shown = QString::fromLatin1(url.toEncoded());
        title = QStringLiteral("「") + middleElided(shown, titleAddressLength)
            + QStringLiteral("」を開きますか？");
    } else if (const QUrl file = linkedFile(url, m_token); !file.isEmpty() && m_fileURL) {
        if (isWithin(file.path(), FileSystem::parentUrl(*m_fileURL).path())) {
            followLink(url);
            return;
        }
        shown = FileSystem::displayName(file.path());
        title = QStringLiteral("「") + middleElided(shown, titleAddressLength)
            + QStringLiteral("」を表示しますか？");
    } else {
        return; // refused whoever asks
    }

    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    if (shown.size() > askedAddressLimit) {
        // Too long to be read through: what it carries could not be seen.
        alert.title = QStringLiteral("ページのリンクを開きませんでした");
        alert.message = QStringLiteral("このリンクのアドレスは ") + QString::number(shown.size())
            + QStringLiteral(" 文字あり、長すぎて全体を確かめられないため開きませんでした。");
        alert.buttons = {{QStringLiteral("OK")}};
        AlertPresenter::presentAsync(alert, view());
        return;
    }
    alert.title = title;
    alert.message = QStringLiteral(
                        "このページではスクリプトが動いています。クリックした場所にあるリンクはページ"
                        "が決めたもので、そのアドレスにはページがフォルダから読み取った内容が含まれて"
                        "いることがあります。リンク先（全体）:\n")
        + inLines(shown, addressLineLength);
    const QString open = isAddress(url) ? QStringLiteral("開く") : QStringLiteral("表示");
    // Return opens nothing: only a deliberate choice does.
    using Button = AlertPresenter::Button;
    alert.buttons = {{open, Button::Role::normal, Button::Key::none},
                     {QStringLiteral("キャンセル"), Button::Role::cancel, Button::Key::returnKey}};
    // The answer is the user's: what they agreed to is opened even if the page has gone since.
    ThreadPools::whenDone(AlertPresenter::presentAsync(alert, view()), this,
                          [this, url](const AlertPresenter::Response &response) {
                              if (response.response == AlertPresenter::firstButtonResponse)
                                  followLink(url);
                          });
}

void FilePreviewController::followLink(const QUrl &url)
{
    if (isAddress(url)) {
        if (onOpenAddress)
            onOpenAddress(url);
        else
            AddressOpener::open(url, view());
        return;
    }
    const QUrl file = linkedFile(url, m_token);
    if (file.isEmpty())
        return; // other schemes are refused
    if (kind(file)) {
        if (onOpenPreviewable)
            onOpenPreviewable(file);
        return;
    }
    // A file the preview cannot show is shown in its folder, never opened or run.
    if (onReveal)
        onReveal(file);
}
