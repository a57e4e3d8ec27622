#include "FilePreviewController.h"

#include "CSVRenderer.h"
#include "ImagePreview.h"
#include "MarkdownRenderer.h"
#include "MediaPreview.h"
#include "PaneBackgroundView.h"
#include "PdfViewPool.h"
#include "PreviewPage.h"
#include "PreviewScheme.h"
#include "PreviewWebPage.h"
#include "QuickLookView.h"
#include "TextClasses.h"
#include "WebSurface.h"
#include "model/AppDefaults.h"
#include "model/ColorText.h"
#include "model/Preferences.h"
#include "model/Theme.h"
#include "platform/DisplayFormat.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/FileWatcher.h"
#include "platform/RegularFile.h"
#include "platform/ShownText.h"
#include "platform/ThreadPools.h"

#include <QMimeDatabase>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QStringList sourceCodeExtensions = {QStringLiteral("ts"), QStringLiteral("mts"),
                                          QStringLiteral("cts"), QStringLiteral("tsx")};
const QStringList markdownExtensions = {QStringLiteral("md"), QStringLiteral("markdown"),
                                        QStringLiteral("mdown"), QStringLiteral("mkd"),
                                        QStringLiteral("mkdn")};
const QStringList htmlExtensions = {QStringLiteral("html"), QStringLiteral("htm"),
                                    QStringLiteral("xhtml")};
const QStringList csvExtensions = {QStringLiteral("csv"), QStringLiteral("tsv"),
                                   QStringLiteral("tab")};

QString extensionOf(const QUrl &file)
{
    const QString name = FileSystem::lastComponent(file);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

// The content type of a file's extension, when the database knows one that is data (not a folder
// and not the catch-all of unknown files).
std::optional<QMimeType> contentType(const QUrl &file)
{
    const QString extension = extensionOf(file);
    if (extension.isEmpty())
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension,
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault() || type.name() == QLatin1String("inode/directory"))
        return std::nullopt;
    return type;
}

bool conformsToFamily(const QMimeType &type, QLatin1String family)
{
    if (type.name().startsWith(family))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [&](const QString &ancestor) { return ancestor.startsWith(family); });
}

bool conformsTo(const QMimeType &type, const QString &name)
{
    return type.inherits(name);
}

// The document types the preview shows natively, as MIME types: images, PDF, audio and video,
// presentations, spreadsheets, word-processing documents and rich text.
const QStringList &visualDocumentTypes()
{
    static const QStringList types = [] {
        const QStringList wanted = {
            QStringLiteral("application/pdf"),
            QStringLiteral("application/vnd.ms-powerpoint"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
            QStringLiteral("application/vnd.oasis.opendocument.presentation"),
            QStringLiteral("application/vnd.apple.keynote"),
            QStringLiteral("application/vnd.ms-excel"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
            QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
            QStringLiteral("application/vnd.apple.numbers"),
            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            QStringLiteral("application/msword"),
            QStringLiteral("application/vnd.apple.pages"),
            QStringLiteral("application/rtf"),
            QStringLiteral("text/rtf"),
        };
        // A type the database does not know is left out.
        QStringList known;
        QMimeDatabase database;
        for (const QString &name : wanted) {
            if (database.mimeTypeForName(name).isValid())
                known.append(name);
        }
        return known;
    }();
    return types;
}

// Removes the pages an earlier version left in one of its page folders ("<UUID>.html", the UUID in
// capitals), and the folder once nothing else is in it. Only a folder of this user's, never
// through a link.
void removePagesIn(const QString &folder)
{
    const QByteArray path = FileSystem::encodePath(folder);
    const int descriptor =
        ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status {};
    DIR *listing = nullptr;
    if (::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid()
        || !(listing = ::fdopendir(descriptor))) {
        ::close(descriptor);
        return;
    }
    QList<QByteArray> pages;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const QByteArray uuid = name.left(name.size() - 5);
        if (name.endsWith(".html") && uuid.size() == 36 && uuid == uuid.toUpper()
            && !QUuid::fromString(QLatin1String(uuid)).isNull())
            pages.append(name);
    }
    for (const QByteArray &page : pages)
        ::unlinkat(::dirfd(listing), page.constData(), 0);
    ::closedir(listing);
    ::rmdir(path.constData());
}

// The text of a file read only in part, without its last line: the cut may fall inside it (or
// inside a character), and a line shown shorter than it is would be taken for the whole.
QString withoutPartialLine(const QString &text)
{
    const qsizetype lineBreak = text.lastIndexOf(u'\n');
    return lineBreak < 0 ? text : text.left(lineBreak + 1);
}

std::function<void()> &pageHook()
{
    static std::function<void()> hook;
    return hook;
}

// What the preview says of a file it could not read, by its shown name.
QString unreadableText(const QString &shownName)
{
    return QStringLiteral("「") + shownName + QStringLiteral("」を読めませんでした。");
}

// Reads and renders a Markdown or CSV file into a page body; runs on the background pool. Only
// the first pageByteLimit bytes of a regular file are read: a device that never ends (a link to
// /dev/zero) or a FIFO that never delivers counts as unreadable.
QString renderBody(const QString &path, const QString &name, bool csv)
{
    const std::optional<RegularFile::Contents> contents =
        RegularFile::read(path, FilePreviewController::pageByteLimit);
    const bool cut = contents && contents->cut;
    const QString shownName = FileSystem::displayName(name);
    if (!csv) {
        if (!contents)
            return MarkdownRenderer::render(u'*' + unreadableText(shownName) + u'*');
        const QString text = QString::fromUtf8(contents->bytes);
        if (!cut)
            return MarkdownRenderer::render(text);
        return QStringLiteral("<p><em>先頭の ")
            + DisplayFormat::byteCount(FilePreviewController::pageByteLimit)
            + QStringLiteral(" だけを表示しています。</em></p>\n")
            + MarkdownRenderer::render(withoutPartialLine(text));
    }
    if (!contents)
        return QStringLiteral("<p>") + TextClasses::escapeHTML(unreadableText(shownName))
            + QStringLiteral("</p>");
    QString text = CSVRenderer::decode(contents->bytes);
    if (cut)
        text = withoutPartialLine(text);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QChar delimiter = CSVRenderer::delimiter(text, dot > 0 ? name.mid(dot + 1) : QString());
    QList<QStringList> rows =
        CSVRenderer::parse(text, delimiter, FilePreviewController::csvRowLimit + 1);
    const bool truncated = rows.size() == FilePreviewController::csvRowLimit + 1;
    if (truncated)
        rows.removeLast();
    return CSVRenderer::render(
        {rows, delimiter, truncated,
         cut ? std::optional<qint64>(FilePreviewController::pageByteLimit) : std::nullopt});
}

} // namespace

FilePreviewController::FilePreviewController(QWidget *parent)
    : m_root(new PaneBackgroundView(parent))
    , m_pagePath(u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                 + QStringLiteral(".html"))
    , m_token(QUuid::createUuid())
{
    static const bool swept = [] {
        removePagesLeftBehind();
        return true;
    }();
    Q_UNUSED(swept)
    m_rootGuard = m_root;
    m_root->hide();
    loadView();
    WebSurface::prepare(m_root);
    // A page shows the appearance it was made for: it is made again when that changes.
    m_root->installEventFilter(this);
}

FilePreviewController::~FilePreviewController()
{
    PreviewScheme::removeRoot(m_token);
    // The PDF view goes back to the pool before the view tree goes (its parent still lives: the
    // owner deletes the controller first, and a view tree without an owner goes below).
    if (m_pdfView && m_rootGuard) {
        m_pdfView->disconnect(this);
        m_pdfView->viewport()->removeEventFilter(this);
        PdfViewPool::giveBack(m_pdfView);
        m_pdfView = nullptr;
    }
    if (m_rootGuard && !m_rootGuard->parentWidget())
        delete m_root;
}

std::optional<FilePreviewController::Kind> FilePreviewController::kind(const QUrl &file)
{
    const QString extension = extensionOf(file);
    if (sourceCodeExtensions.contains(extension))
        return std::nullopt;
    if (markdownExtensions.contains(extension))
        return Kind::markdown;
    if (htmlExtensions.contains(extension))
        return Kind::html;
    if (csvExtensions.contains(extension))
        return Kind::csv;
    const std::optional<QMimeType> type = contentType(file);
    if (!type)
        return std::nullopt;
    if (conformsToFamily(*type, QLatin1String("image/"))
        || conformsToFamily(*type, QLatin1String("audio/"))
        || conformsToFamily(*type, QLatin1String("video/")))
        return Kind::visual;
    for (const QString &visual : visualDocumentTypes()) {
        if (conformsTo(*type, visual))
            return Kind::visual;
    }
    return std::nullopt;
}

FilePreviewController::Viewer FilePreviewController::viewer(const QUrl &file)
{
    const std::optional<QMimeType> type = contentType(file);
    if (!type)
        return Viewer::quickLook;
    if (conformsTo(*type, QStringLiteral("application/pdf")))
        return Viewer::pdf;
    if (conformsToFamily(*type, QLatin1String("audio/"))
        || conformsToFamily(*type, QLatin1String("video/")))
        return Viewer::media;
    if (conformsToFamily(*type, QLatin1String("image/")))
        return Viewer::image;
    return Viewer::quickLook;
}

QWidget *FilePreviewController::view() const
{
    return m_root;
}

void FilePreviewController::show(const QUrl &file)
{
    const QUrl standardized = FileSystem::standardizedUrl(file);
    const bool same = m_fileURL && !m_infoOnly
        && FileSystem::standardizedUrl(*m_fileURL).path() == standardized.path();
    if (!same) {
        m_fileURL = standardized;
        m_infoOnly = false;
        m_kind = kind(standardized).value_or(Kind::markdown);
        m_viewer = viewer(standardized);
        m_scriptsEnabled = false;
        clearVisualContent();
        m_pageZoom = std::clamp(Preferences::previewZoom(), zoomSteps[0], zoomSteps[16]);
        if (m_webView)
            m_webView->setZoomFactor(m_pageZoom);
        if (m_pdfView)
            m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        m_pendingScrollY.reset();
        startWatching(standardized);
        updateHeader();
    }
    m_titleLabel->setText(FileSystem::displayName(FileSystem::lastComponent(standardized)));
    ShownText::setToolTip(m_titleLabel, FileSystem::displayName(standardized.path()));
    render(*m_fileURL);
}

void FilePreviewController::showItem(const QUrl &item)
{
    if (kind(item)) {
        show(item);
        return;
    }
    const QUrl standardized = FileSystem::standardizedUrl(item);
    const bool same = m_fileURL && m_infoOnly && m_fileURL->path() == standardized.path();
    if (!same) {
        m_fileURL = standardized;
        m_infoOnly = true;
        m_kind = Kind::visual;
        m_viewer = Viewer::quickLook;
        m_scriptsEnabled = false;
        clearVisualContent();
        m_pendingScrollY.reset();
        startWatching(standardized);
        updateHeader();
    }
    m_titleLabel->setText(FileSystem::displayName(FileSystem::lastComponent(standardized)));
    ShownText::setToolTip(m_titleLabel, FileSystem::displayName(standardized.path()));
    render(*m_fileURL);
}

void FilePreviewController::stop()
{
    ++m_generation;
    ++m_watchGeneration;
    if (m_rewatch)
        m_rewatch->stop();
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
    m_fileURL.reset();
    clearVisualContent();
    leavePage();
}

void FilePreviewController::reload(bool keepingScroll)
{
    if (!m_fileURL)
        return;
    if (keepingScroll && m_kind != Kind::visual && m_webView) {
        const QUrl file = *m_fileURL;
        const quint64 generation = m_generation;
        QPointer<FilePreviewController> self(this);
        m_webPage->scrollY([self, file, generation](std::optional<double> y) {
            if (!self || self->m_fileURL != file || self->m_generation != generation)
                return;
            self->m_pendingScrollY = y;
            self->render(file);
        });
        return;
    }
    render(*m_fileURL);
}

void FilePreviewController::render(const QUrl &file)
{
    // Every render is a new request: whatever an earlier one still builds, opens or loads is
    // for a file, or a state of it, that is no longer the one to show, and is dropped.
    ++m_generation;
    switch (m_kind) {
    case Kind::html: {
        ensureWebView();
        PreviewScheme::setRoot(m_token, {FileSystem::parentUrl(file).path(), file.path(),
                                         QByteArray(), m_scriptsEnabled});
        loadPage(PreviewScheme::url(m_token, file.path()));
        break;
    }
    case Kind::visual:
        leavePage();
        if (m_infoOnly)
            showInfo(file);
        else
            renderVisual(file);
        Q_EMIT rendered();
        break;
    case Kind::markdown:
    case Kind::csv:
        renderPage(file, m_kind);
        break;
    }
}

void FilePreviewController::renderPage(const QUrl &file, Kind kind)
{
    ensureWebView();
    // The page shown so far goes now, not once the next is made: nothing it asked for is served
    // or fetched any more.
    PreviewScheme::removeRoot(m_token);
    const quint64 generation = m_generation;
    const QString path = file.path();
    const QString name = FileSystem::lastComponent(file);
    const bool csv = kind == Kind::csv;
    const QString folder = FileSystem::parentUrl(file).path();
    const QString base = PreviewScheme::url(m_token, folder).toString(QUrl::FullyEncoded);
    const QString title = FileSystem::displayName(name);
    const QString accent = hexString(Theme::shared()->accentColor());
    const PreviewPage::Appearance appearance = shownAppearance();
    m_pageAppearance = appearance;
    m_pageBackground = paneBackground();
    const QString background = hexString(m_pageBackground);
    // The whole page is made on the pool: however large, it never holds the window.
    QFuture<QByteArray> rendering = ThreadPools::run(
        ThreadPools::userInitiated(),
        [path, name, csv, base, title, accent, appearance, background] {
            const QByteArray page = PreviewPage::html(renderBody(path, name, csv), base, title,
                                                      accent, csv, appearance, background)
                                        .toUtf8();
            if (pageHook())
                pageHook()();
            return page;
        });
    QPointer<FilePreviewController> self(this);
    ThreadPools::whenDone(rendering, this, [self, generation, folder](const QByteArray &page) {
        if (!self || self->m_generation != generation)
            return;
        PreviewScheme::setRoot(self->m_token, {folder, self->m_pagePath, page, false});
        self->loadPage(PreviewScheme::url(self->m_token, self->m_pagePath));
    });
}

QColor FilePreviewController::paneBackground() const
{
    QColor color = m_root->palette().color(QPalette::Base);
    color.setAlpha(255);
    return color;
}

PreviewPage::Appearance FilePreviewController::shownAppearance() const
{
    // The pane's background, which a generated page lies on: dark when its text is the lighter.
    const QPalette palette = m_root->palette();
    return palette.color(QPalette::Text).lightness() > palette.color(QPalette::Base).lightness()
        ? PreviewPage::Appearance::dark
        : PreviewPage::Appearance::light;
}

void FilePreviewController::setPageHookForTesting(std::function<void()> hook)
{
    pageHook() = std::move(hook);
}

QFuture<void> FilePreviewController::removePagesLeftBehind()
{
    QStringList folders;
    const QString runtime = Environment::value(Environment::Variable::runtimeDir);
    if (!runtime.isEmpty())
        folders.append(runtime + QStringLiteral("/tovrel-preview"));
    folders.append(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                   + QStringLiteral("/Tovrel/tovrel-preview"));
    return ThreadPools::run(ThreadPools::utility(), [folders] {
        for (const QString &folder : folders)
            removePagesIn(folder);
    });
}

void FilePreviewController::leavePage()
{
    PreviewScheme::removeRoot(m_token);
    // A hidden page would keep its pictures and everything else it loaded.
    const QUrl blank(QStringLiteral("about:blank"));
    if (m_webView && m_expectedURL != blank) {
        m_expectedURL = blank;
        m_webView->load(blank);
    }
}

void FilePreviewController::loadPage(const QUrl &url)
{
    m_expectedURL = url;
    // Decided for every page: a generated page never runs scripts (raw HTML passes through
    // Markdown), an HTML file only while the user has them on for it.
    m_webView->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                                        m_kind == Kind::html && m_scriptsEnabled);
    m_webView->setZoomFactor(m_pageZoom);
    m_webView->load(url);
}

QUrl FilePreviewController::pageURL() const
{
    if (!m_fileURL)
        return QUrl();
    if (m_kind == Kind::html)
        return PreviewScheme::url(m_token, m_fileURL->path());
    return PreviewScheme::url(m_token, m_pagePath);
}

void FilePreviewController::renderVisual(const QUrl &file)
{
    switch (m_viewer) {
    case Viewer::image: {
        const quint64 generation = m_generation;
        QPointer<FilePreviewController> self(this);
        viewerWidget(Viewer::image);
        m_imagePreview->load(file.path(), [self, generation, file](bool ok) {
            if (!self || self->m_generation != generation || ok)
                return;
            self->showUnreadable(file);
        });
        break;
    }
    case Viewer::pdf:
    case Viewer::media: {
        // Both viewers read through a path of their own: they get one that names the regular file
        // opened here, on the pool, and never the file's name, which may name a FIFO (whose open
        // would wait for a writer for good) or a device.
        const quint64 generation = m_generation;
        const Viewer viewer = m_viewer;
        const QString path = file.path();
        QFuture<RegularFile> opening = ThreadPools::run(ThreadPools::userInitiated(),
                                                        [path] { return RegularFile::open(path); });
        QPointer<FilePreviewController> self(this);
        ThreadPools::whenDone(opening, this,
                              [self, generation, viewer, file](const RegularFile &opened) {
                                  if (!self || self->m_generation != generation
                                      || self->m_viewer != viewer || self->m_fileURL != file)
                                      return;
                                  if (viewer == Viewer::pdf) {
                                      self->showPDF(opened);
                                  } else {
                                      self->viewerWidget(Viewer::media);
                                      self->m_mediaPreview->setFile(file, opened);
                                  }
                              });
        break;
    }
    case Viewer::quickLook:
        viewerWidget(Viewer::quickLook);
        // A file that has a viewer of its own is shown here only when that viewer could not
        // read it, which the view says.
        m_quickLookView->setItem(file, viewer(file) == Viewer::quickLook
                                           ? QString()
                                           : unreadableText(FileSystem::displayName(
                                                 FileSystem::lastComponent(file))));
        break;
    }
}

void FilePreviewController::showUnreadable(const QUrl &file)
{
    m_viewer = Viewer::quickLook;
    updateHeader();
    renderVisual(file);
}

void FilePreviewController::showPDF(const RegularFile &opened)
{
    viewerWidget(Viewer::pdf);
    const int page = m_pdfDocument->status() == QPdfDocument::Status::Ready
        ? m_pdfView->pageNavigator()->currentPage()
        : -1;
    m_pdfDocument->close();
    // The document opens the file again by that path, and reads its own descriptor from then on.
    if (!opened.isOpen()
        || m_pdfDocument->load(opened.reopenablePath()) != QPdfDocument::Error::None) {
        showUnreadable(*m_fileURL);
        return;
    }
    m_pdfView->setDocument(m_pdfDocument);
    if (page >= 0 && page < m_pdfDocument->pageCount())
        m_pdfView->pageNavigator()->jump(page, {}, m_pdfView->zoomFactor());
    updateZoomLabel();
}

void FilePreviewController::showInfo(const QUrl &item)
{
    viewerWidget(Viewer::quickLook);
    m_quickLookView->setItem(item);
}

void FilePreviewController::clearVisualContent()
{
    if (m_quickLookView)
        m_quickLookView->setItem(QUrl());
    if (m_mediaPreview)
        m_mediaPreview->setFile(QUrl());
    if (m_pdfView) {
        m_pdfView->setDocument(nullptr);
        m_pdfDocument->close();
    }
    if (m_imagePreview)
        m_imagePreview->clear();
}
