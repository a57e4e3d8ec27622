#pragma once

// The preview of one file beside a pane's list (and inside the Quick Look panel). Given a file it
// chooses the kind and the viewer: Markdown and CSV become a generated page and HTML files load
// as they are, in a web view; images, PDF documents and media get their own viewers; other
// documents show their icon, name, kind and size. It keeps the preview in step with the disk
// (every save reloads at the same scroll position), zooms by fixed steps, and hands every request
// that leaves the preview back to its owner through callbacks.
//
// Spread over files by concern:
//   FilePreviewController.cpp        state, kinds and viewers, show, stop, reload, rendering
//   FilePreviewControllerHeader.cpp  the view tree, header, zoom
//   FilePreviewControllerLinks.cpp   watching the file, page loads, the navigation policy
//
// Threading: main thread. Files are read and rendered, and their pages made, on the background
// pool; a result is used only when the controller still shows the file it was started for (a
// generation counter). A generated page is served from memory (PreviewScheme) and never written
// to disk; it goes, with whatever it fetches from the web, when the preview shows something else.
// The web view is made when a page is first shown, so a pane that never previews starts no web
// engine. Pages reach files only through PreviewScheme.

#include "PreviewPage.h"
#include "platform/ActionResponder.h"

#include <QColor>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class FileWatcher;
class ImagePreview;
class MediaPreview;
class PaneBackgroundView;
class PreviewWebPage;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedLayout;
class QTimer;
class QToolButton;
class QuickLookView;
class QWebEngineView;
class QWidget;
class RegularFile;

class FilePreviewController : public QObject, public ActionResponder
{
    Q_OBJECT

public:
    enum class Kind
    {
        markdown,
        html,
        csv,
        visual,
    };
    enum class Viewer
    {
        image,
        pdf,
        media,
        quickLook,
    };

    static constexpr double zoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
    // The CSV rows a page shows: the header and 1999 data rows.
    static constexpr qsizetype csvRowLimit = 2000;
    // The bytes of a Markdown or CSV file a page is made from; a longer file is shown cut, and
    // says so.
    static constexpr qint64 pageByteLimit = 16 * 1024 * 1024;

    // The root view is made with `parent` and starts hidden; made without a parent (or left
    // without one), it is deleted with the controller.
    explicit FilePreviewController(QWidget *parent);
    ~FilePreviewController() override;

    // The kind of preview for a file, absent when it cannot be previewed; decided by name.
    static std::optional<Kind> kind(const QUrl &file);
    // The viewer for a file of the visual kind.
    static Viewer viewer(const QUrl &file);

    QWidget *view() const;
    // Shows a file; showing the file already shown only refreshes it.
    void show(const QUrl &file);
    // Shows any item: a file the preview knows as show() does, anything else (a folder, a text
    // file) with its icon, name, kind and size.
    void showItem(const QUrl &item);
    void stop();
    void reload(bool keepingScroll);
    std::optional<QUrl> shownURL() const { return m_fileURL; }

    // Zoom: one step of zoomSteps up or down (web pages and PDF), and back to the base.
    // The step from a value: the next step more than 5 % away, the last one at the ends.
    static double zoomStep(double current, bool up);
    // "110%": the value in percent, halves away from zero.
    static QString zoomText(double value);
    void stepZoom(bool up);
    void resetZoom();
    void updateZoomLabel();

    Kind currentKind() const { return m_kind; }
    Viewer currentViewer() const { return m_viewer; }
    bool scriptsEnabled() const { return m_scriptsEnabled; }
    void toggleScripts();
    // The zoom shown in the header: the page zoom, or the PDF view's scale.
    double zoomValue() const;
    QString zoomLabelText() const;
    // Whether the shown kind can zoom (a web page or a PDF).
    bool canZoom() const;

    std::function<void(const QUrl &file)> onOpenInEditor;
    std::function<void()> onClose;
    // A page linked to another local file the preview can show / one it cannot (the pane shows
    // it in its folder; it is never opened or run from here).
    std::function<void(const QUrl &file)> onOpenPreviewable;
    std::function<void(const QUrl &file)> onReveal;
    // Web and mail addresses clicked in a page; by default their default applications.
    std::function<void(const QUrl &address)> onOpenAddress;

    // The web view (tests, the pane's zoom validation).
    QWebEngineView *webView() const;
    // The viewers, each absent until a file of its kind has been shown.
    QPdfView *pdfView() const { return m_pdfView; }
    MediaPreview *mediaPreview() const { return m_mediaPreview; }
    ImagePreview *imagePreview() const { return m_imagePreview; }
    QuickLookView *quickLookView() const { return m_quickLookView; }
    QWidget *visibleContent() const;
    QToolButton *headerButton(const QString &action) const;
    QLabel *titleLabel() const { return m_titleLabel; }
    // The URL the web view shows for the file (its page, or the HTML file itself).
    QUrl pageURL() const;
    std::optional<double> pendingScrollY() const { return m_pendingScrollY; }
    // Whether the path of a renamed or deleted file is about to be watched again.
    bool isRewatchPending() const;

    // The policy of the web view: whether a navigation may go ahead (a QWebEnginePage navigation
    // type), and what a clicked link does instead.
    bool acceptNavigation(const QUrl &url, int type, bool isMainFrame);
    void followLink(const QUrl &url);
    // A link the page asked for (a clicked link, a new window): followed when the page runs no
    // script; on a page whose scripts run, only when the user's own click started it, and then,
    // unless it is a file of the page's folder, once the user has agreed to where it goes.
    void followPageLink(const QUrl &url);

    // Test hook: called on the thread that builds each Markdown or CSV page, once it is made.
    static void setPageHookForTesting(std::function<void()> hook);

    // Removes the pages earlier versions wrote for their previews and never removed
    // ("tovrel-preview" in the runtime folder and in the cache folder), on the pool; the first
    // controller of a process asks for it.
    static QFuture<void> removePagesLeftBehind();

    // ActionResponder: openInEditor: while the focus is inside the preview, and the header's
    // own actions.
    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;

protected:
    // Ctrl+wheel and a pinch over the web view zoom as the zoom commands do.
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // A page finished loading (also a failed load) / the shown content changed.
    void pageLoaded(bool ok);
    void rendered();

private:
    // FilePreviewController.cpp
    void render(const QUrl &file);
    void renderVisual(const QUrl &file);
    void showPDF(const RegularFile &opened);
    // The file's own viewer could not read it: it is shown as any other document, with a line
    // that says so, and nothing offers to zoom it.
    void showUnreadable(const QUrl &file);
    void clearVisualContent();
    // The shown page goes: nothing serves it any more, its fetches end, and the web view lets go
    // of it.
    void leavePage();
    void renderPage(const QUrl &file, Kind kind);
    void loadPage(const QUrl &url);
    void showInfo(const QUrl &item);
    PreviewPage::Appearance shownAppearance() const;
    // The pane's background, which a generated page paints as its own.
    QColor paneBackground() const;

    // FilePreviewControllerHeader.cpp
    void loadView();
    // The viewer's widget in the content stack, made the first time it is asked for.
    QWidget *viewerWidget(Viewer viewer);
    void updateHeader();
    void setZoomFactor(double factor);
    bool zoomByGesture(QEvent *event);

    // FilePreviewControllerLinks.cpp
    void startWatching(const QUrl &file);
    void fileChanged(bool replaced);
    void pageFinished(bool ok);
    QWebEngineView *ensureWebView();
    // A link the user clicked on a page whose scripts run.
    void followClickedScriptLink(const QUrl &url);

    // Owned by its parent widget; without one, by the controller: its web page must be gone
    // before the end of the application takes the shared profile away. The guard says whether
    // it still lives; the plain pointer is what everything else compares against, also while
    // the view is being taken down.
    PaneBackgroundView *m_root;
    QPointer<QWidget> m_rootGuard;
    QWidget *m_header = nullptr;
    QLabel *m_iconView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_zoomControls = nullptr;
    QToolButton *m_zoomLabel = nullptr;
    QToolButton *m_scriptButton = nullptr;
    QToolButton *m_browserButton = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QStackedLayout *m_content = nullptr;
    QWidget *m_webHost = nullptr;
    QWebEngineView *m_webView = nullptr; // made on first use
    PreviewWebPage *m_webPage = nullptr;
    // The viewers, made on first use (viewerWidget()).
    QuickLookView *m_quickLookView = nullptr;
    ImagePreview *m_imagePreview = nullptr;
    QPdfView *m_pdfView = nullptr;
    QPdfDocument *m_pdfDocument = nullptr;
    MediaPreview *m_mediaPreview = nullptr;
    std::unique_ptr<FileWatcher> m_watcher;

    std::optional<QUrl> m_fileURL;
    Kind m_kind = Kind::markdown;
    Viewer m_viewer = Viewer::quickLook;
    bool m_scriptsEnabled = false;
    bool m_infoOnly = false;
    double m_pageZoom = 1.0;
    int m_wheelZoomDelta = 0; // wheel turned with Ctrl held, less than one notch so far
    std::optional<double> m_pendingScrollY;
    std::optional<PreviewPage::Appearance> m_pageAppearance; // of the last page made
    QColor m_pageBackground;                                 // of the last page made
    QString m_pagePath; // where the scheme serves a generated page; no file is there
    QUuid m_token;
    QUrl m_expectedURL; // the page the controller itself sent the web view to
    quint64 m_generation = 0;
    quint64 m_watchGeneration = 0;
    std::unique_ptr<QTimer> m_rewatch;
    QUrl m_rewatchFile;
};
