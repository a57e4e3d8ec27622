// The preview's view tree, its header and zoom.

#include "FilePreviewController.h"

#include "ImagePreview.h"
#include "MediaPreview.h"
#include "PaneBackgroundView.h"
#include "PdfViewPool.h"
#include "PreviewScheme.h"
#include "PreviewWebPage.h"
#include "QuickLookView.h"
#include "model/AppDefaults.h"
#include "model/DefaultFileApps.h"
#include "model/Theme.h"
#include "platform/ActionRouter.h"
#include "platform/DefaultsStore.h"
#include "platform/ElidedLabel.h"
#include "platform/MenuModel.h"
#include "platform/SystemSymbol.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWebEngineView>

#include <cmath>

namespace
{

// These strings do three jobs: performAction() dispatches on them, respondsToAction() claims them,
// and makeButton() uses them as object names that headerButton() looks up. The menu's commands for
// zoom have other names ("zoomInPreview:" and so on), while "openInEditor:" is shared with the
// menu, so renaming one here also affects the tooltips' key lookup or the routing.
const QString zoomInAction = QStringLiteral("zoomIn:");
const QString zoomOutAction = QStringLiteral("zoomOut:");
const QString resetZoomAction = QStringLiteral("resetZoom:");
const QString toggleScriptsAction = QStringLiteral("toggleScripts:");
const QString openInBrowserAction = QStringLiteral("openInBrowser:");
const QString openInEditorAction = QStringLiteral("openInEditor:");
const QString closePreviewAction = QStringLiteral("closePreview:");

// Where a symbol has no icon in the theme, a short text stands in.
void setSymbol(QToolButton *button, const QString &symbol, const QString &fallback)
{
    // A null icon is the sign that the theme lacks the symbol; text and button style then switch
    // together, so a button never shows both or neither by accident when its symbol changes later.
    const QIcon icon = SystemSymbol(symbol, QString()).icon();
    button->setIcon(icon);
    button->setText(icon.isNull() ? fallback : QString());
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // The symbol's name is recorded even when the fallback text is shown, so it can be read back
    // whichever of the two is visible.
    button->setProperty("symbol", symbol);
}

QIcon symbolIcon(const QString &symbol)
{
    return SystemSymbol(symbol, QString()).icon();
}

// Remembers the page zoom, limited to the ends of zoomSteps: 6.0 would be stored as 5.0 and 0.1 as
// 0.25. Only the zoom of web pages comes here; the scale of a PDF is not kept.
void storePreviewZoom(double value)
{
    AppDefaults::store()->setValue(QStringLiteral("previewZoom"),
                                   std::clamp(value, FilePreviewController::zoomSteps[0],
                                              FilePreviewController::zoomSteps[16]));
}

} // namespace

// Builds the tree from top to bottom: header, separator line, content stack. Only the empty host
// of the web view goes into the stack here; viewerWidget() adds the others when they are needed.
void FilePreviewController::loadView()
{
    auto *rootLayout = new QVBoxLayout(m_root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    m_header = new QWidget(m_root);
    m_header->setFixedHeight(28);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 0, 8, 0);
    header->setSpacing(8);
    m_iconView = new QLabel(m_header);
    m_iconView->setForegroundRole(QPalette::PlaceholderText);
    // A long name ends in "…" in the middle, keeping its extension, rather than being cut at the
    // buttons.
    m_titleLabel = new ElidedLabel(m_header, Qt::ElideMiddle);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setMinimumWidth(20);
    // With the Ignored policy the label's own text width does not count, so a long file name
    // cannot widen the pane; the stretch of 1 in the header layout gives the label what the
    // buttons leave over.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // A button shows a symbol (or a glyph standing in for it); a screen reader reads its name.
    const auto makeButton = [this](const QString &action, const QString &symbol,
                                   const QString &fallback, const QString &name,
                                   const QString &tooltip) {
        auto *button = new QToolButton(m_header);
        button->setAutoRaise(true);
        // Clicking a header button must not move the keyboard focus out of the content the user is
        // reading.
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(action);
        setSymbol(button, symbol, fallback);
        button->setAccessibleName(name);
        button->setToolTip(tooltip);
        // A click goes straight to performAction(), without asking validateAction() first. That is
        // why performAction() checks for a file and for the callbacks itself.
        connect(button, &QToolButton::clicked, this, [this, action] { performAction(action, nullptr); });
        return button;
    };
    m_zoomControls = new QWidget(m_header);
    auto *zoom = new QHBoxLayout(m_zoomControls);
    zoom->setContentsMargins(0, 0, 0, 0);
    zoom->setSpacing(2);
    QToolButton *zoomOut = makeButton(zoomOutAction, QStringLiteral("minus.magnifyingglass"),
                                      QStringLiteral("−"), QStringLiteral("縮小"), QString());
    m_zoomLabel = makeButton(resetZoomAction, QString(), QStringLiteral("100%"),
                             QStringLiteral("実際のサイズ"), QString());
    // Text and style are set again after makeButton(), because this button shows a percentage and
    // never an icon; updateZoomLabel() later replaces only the text.
    m_zoomLabel->setText(QStringLiteral("100%"));
    m_zoomLabel->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A minimum width keeps the buttons beside the label from shifting when the text changes
    // length, as from "90%" to "100%".
    m_zoomLabel->setMinimumWidth(42);
    QFont zoomFont = m_zoomLabel->font();
    // One point smaller than the button's font but never below 7. A font sized in pixels reports
    // -1 as its point size, and then 7 is used as well.
    zoomFont.setPointSizeF(std::max(7.0, zoomFont.pointSizeF() - 1));
    zoomFont.setStyleHint(QFont::Monospace);
    m_zoomLabel->setFont(zoomFont);
    QToolButton *zoomIn = makeButton(zoomInAction, QStringLiteral("plus.magnifyingglass"),
                                     QStringLiteral("+"), QStringLiteral("拡大"), QString());
    zoom->addWidget(zoomOut);
    zoom->addWidget(m_zoomLabel);
    zoom->addWidget(zoomIn);
    m_scriptButton = makeButton(toggleScriptsAction, QStringLiteral("curlybraces"),
                                QStringLiteral("{}"), QStringLiteral("スクリプト"), QString());
    m_browserButton = makeButton(openInBrowserAction, QStringLiteral("safari"), QStringLiteral("↗"),
                                 QStringLiteral("ブラウザで開く"),
                                 QStringLiteral("このファイルをブラウザで開く"));
    m_editButton = makeButton(openInEditorAction, QStringLiteral("square.and.pencil"),
                              QStringLiteral("✎"), QStringLiteral("エディタで開く"), QString());
    m_closeButton = makeButton(closePreviewAction, QStringLiteral("xmark"), QStringLiteral("×"),
                               QStringLiteral("プレビューを閉じる"), QString());
    // The buttons' tooltips name the keys of the menu commands that do the same, as the user has
    // them now.
    const auto showKeys = [this, zoomOut, zoomIn] {
        zoomOut->setToolTip(MenuModel::withCommandKey(QStringLiteral("プレビューを縮小"),
                                                      QStringLiteral("zoomOutPreview:")));
        m_zoomLabel->setToolTip(MenuModel::withCommandKey(
            QStringLiteral("実際のサイズに戻す（PDF はページの幅に合わせる）"),
            QStringLiteral("resetPreviewZoom:")));
        zoomIn->setToolTip(MenuModel::withCommandKey(QStringLiteral("プレビューを拡大"),
                                                     QStringLiteral("zoomInPreview:")));
        m_editButton->setToolTip(MenuModel::withCommandKey(
            QStringLiteral("このファイルをエディタで開く"), QStringLiteral("openInEditor:")));
        const QString toggleKey = MenuModel::commandKeyText(QStringLiteral("toggleFilePreview:"));
        m_closeButton->setToolTip(
            toggleKey.isEmpty()
                ? QStringLiteral("プレビューを閉じる")
                : QStringLiteral("プレビューを閉じる（%1 で切り替え）").arg(toggleKey));
    };
    // Fills the tooltips once now; the registration below is for later changes of the keys. The
    // function holds plain pointers to buttons inside m_header, so it must not run once the header
    // is gone. updateHeader() rewrites the tooltips of the script and browser buttons only, so the
    // two do not overwrite each other.
    showKeys();
    MenuModel::whenKeysChanged(m_header, showKeys);
    header->addWidget(m_iconView);
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_zoomControls);
    header->addWidget(m_scriptButton);
    header->addWidget(m_browserButton);
    header->addWidget(m_editButton);
    header->addWidget(m_closeButton);

    auto *separator = new QFrame(m_root);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);

    auto *content = new QWidget(m_root);
    m_content = new QStackedLayout(content);
    // This host stays in the stack as the page for every web kind, so the stack can switch to it
    // before a web view exists.
    m_webHost = new QWidget(content);
    auto *webLayout = new QVBoxLayout(m_webHost);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_webHost);

    rootLayout->addWidget(m_header);
    rootLayout->addWidget(separator);
    rootLayout->addWidget(content, 1);

    ActionRouter::setResponder(m_root, this);
    // Comes last, because it touches the header's widgets and the stack made above. The kind
    // starts as Markdown, so this first call selects the web host and makes no viewer.
    updateHeader();
}

// Returns the widget that is a direct member of the stack, which is what setCurrentWidget() needs.
// For images that is the host with the 12 pixel margin and not the ImagePreview itself;
// visibleContent() undoes the difference.
QWidget *FilePreviewController::viewerWidget(Viewer viewer)
{
    // Each viewer is made when a file of its kind is first shown, so that a preview that never
    // shows one carries none. The PDF view is lent by the pool, which takes it back when the
    // preview goes (Qt 6.4's PDF view leaves memory behind each time one is deleted).
    QWidget *content = m_content->parentWidget();
    switch (viewer) {
    case Viewer::quickLook:
        if (!m_quickLookView) {
            m_quickLookView = new QuickLookView(content);
            m_content->addWidget(m_quickLookView);
        }
        return m_quickLookView;
    case Viewer::image:
        if (!m_imagePreview) {
            auto *imageHost = new QWidget(content);
            auto *imageLayout = new QVBoxLayout(imageHost);
            imageLayout->setContentsMargins(12, 12, 12, 12);
            // Made without a parent; adding it to the layout makes imageHost its parent, and the
            // parentWidget() calls here and in visibleContent() rely on that.
            m_imagePreview = new ImagePreview;
            imageLayout->addWidget(m_imagePreview);
            m_content->addWidget(imageHost);
        }
        return m_imagePreview->parentWidget();
    case Viewer::pdf:
        if (!m_pdfView) {
            // The document belongs to the controller rather than to the view, since the view is
            // only on loan from the pool and outlives this preview.
            m_pdfDocument = new QPdfDocument(this);
            m_pdfView = PdfViewPool::take(content);
            m_content->addWidget(m_pdfView);
            connect(m_pdfView, &QPdfView::zoomFactorChanged, this, [this] { updateZoomLabel(); });
            // Fitted to the width, the scale follows the view's width, which changes without a
            // word from the view (a panel that grows as it opens, a split dragged wider).
            m_pdfView->viewport()->installEventFilter(this);
        }
        return m_pdfView;
    case Viewer::media:
        if (!m_mediaPreview) {
            m_mediaPreview = new MediaPreview(content);
            m_content->addWidget(m_mediaPreview);
        }
        return m_mediaPreview;
    }
    // Reached only for a value outside the enumeration, as each viewer returns from its own case.
    return nullptr;
}

// Gives the viewer itself where the stack holds a wrapper: for an image the ImagePreview, not its
// padded host. The null check comes first because the image viewer may not have been made yet.
QWidget *FilePreviewController::visibleContent() const
{
    return m_imagePreview && m_content->currentWidget() == m_imagePreview->parentWidget()
        ? static_cast<QWidget *>(m_imagePreview)
        : m_content->currentWidget();
}

QToolButton *FilePreviewController::headerButton(const QString &action) const
{
    // The search goes through all descendants, so it also finds the zoom buttons, which sit inside
    // m_zoomControls. The result is null for an action that has no button.
    return m_header->findChild<QToolButton *>(action);
}

// Derives the header and the visible page of the stack from the current state (kind, viewer, file,
// script setting) instead of applying changes one by one. It can be called repeatedly, but the
// caller has to update that state first.
void FilePreviewController::updateHeader()
{
    QString symbol;
    QString description;
    switch (m_kind) {
    case Kind::markdown:
        symbol = QStringLiteral("doc.richtext");
        description = QStringLiteral("Markdown");
        break;
    case Kind::html:
        symbol = QStringLiteral("globe");
        description = QStringLiteral("HTML");
        break;
    case Kind::csv:
        symbol = QStringLiteral("tablecells");
        description = QStringLiteral("CSV");
        break;
    case Kind::visual:
        symbol = QStringLiteral("eye");
        description = QStringLiteral("プレビュー");
        // The icon of a visual file follows its name. Items shown only with their information,
        // such as folders, skip this and keep the eye and the general description, because their
        // name says nothing about a viewer in use.
        if (m_fileURL && !m_infoOnly) {
            description.clear();
            switch (viewer(*m_fileURL)) {
            case Viewer::image: symbol = QStringLiteral("photo"); break;
            case Viewer::pdf: symbol = QStringLiteral("doc.text.image"); break;
            case Viewer::media: symbol = QStringLiteral("play.rectangle"); break;
            case Viewer::quickLook: symbol = QStringLiteral("eye"); break;
            }
        }
        break;
    }
    m_iconView->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    m_iconView->setProperty("symbol", symbol);
    m_iconView->setAccessibleDescription(description);
    m_iconView->setToolTip(description);

    const bool visual = m_kind == Kind::visual;
    m_scriptButton->setVisible(m_kind == Kind::html);
    m_zoomControls->setVisible(!visual || m_viewer == Viewer::pdf);
    m_browserButton->setVisible(m_kind != Kind::markdown);
    m_editButton->setVisible(!visual);
    // Asking for the viewer also makes it if it is the first of its kind, so nothing has to
    // prepare the stack before this call.
    m_content->setCurrentWidget(visual ? viewerWidget(m_viewer) : m_webHost);
    // Has to follow the switch above: the PDF view may have been made only there, and zoomValue()
    // reads the scale from it.
    updateZoomLabel();

    const bool html = m_kind == Kind::html;
    setSymbol(m_browserButton, html ? QStringLiteral("safari") : QStringLiteral("arrow.up.forward.app"),
              QStringLiteral("↗"));
    const QString opener = html                  ? QStringLiteral("ブラウザで開く")
                           : m_kind == Kind::csv ? QStringLiteral("ほかのアプリで開く")
                                                 : QStringLiteral("既定のアプリで開く");
    m_browserButton->setToolTip(opener);
    m_browserButton->setAccessibleName(opener);
    // The colour is changed in a copy of the button's palette. The accent colour marks running
    // scripts; otherwise the button takes the placeholder colour of the root view, so it looks as
    // quiet as the icon on the left.
    QPalette palette = m_scriptButton->palette();
    palette.setColor(QPalette::ButtonText, m_scriptsEnabled ? Theme::shared()->accentColor()
                                                            : m_root->palette().color(QPalette::PlaceholderText));
    m_scriptButton->setPalette(palette);
    m_scriptButton->setChecked(m_scriptsEnabled);
    // What the page gives up either way is said where the user turns scripts on or off.
    m_scriptButton->setToolTip(
        m_scriptsEnabled
            ? QStringLiteral("スクリプトを動かしています（クリックで止める）\n"
                             "・Web の画像は代替テキストだけになり、Web のスタイルやスクリプトは"
                             "読み込みません\n"
                             "・フレームは読み込めないページになります\n"
                             "・リンクはクリックでだけ開きます（Return では開きません）\n"
                             "・Web やメールのアドレスとフォルダの外は、行き先を確かめてから"
                             "開きます")
            : QStringLiteral("スクリプトは止めています（クリックで、このファイルに限って動かす）\n"
                             "・フレームは空の枠になります"));
    if (m_webView) {
        // Generated pages show the pane's background, an HTML file a page's own; always opaque.
        // A transparent page draws on whatever lies beneath the web view's surface, which
        // QtWebEngine 6.4 leaves to chance: it changes how the surface is stacked with the window
        // when the page turns transparent or opaque, without drawing the window beneath it again,
        // so a page could come out on black (or hidden) depending on which of the two came first.
        m_webView->page()->setBackgroundColor(html ? QColor(Qt::white) : paneBackground());
    }
}

// Finds the scale from what is on show: the remembered page zoom for web kinds, 1.0 while no PDF
// view exists, and otherwise the PDF view's own or fitted scale. stepZoom() starts from this
// value, so an error here would also make the next step jump.
double FilePreviewController::zoomValue() const
{
    if (m_kind != Kind::visual)
        return m_pageZoom;
    if (!m_pdfView)
        return 1.0;
    // zoomFactor() is the scale in use only in Custom mode. Fitted to the width, the view does not
    // report its scale there, so it is worked out below; without pages there is nothing to measure
    // and the factor has to do.
    if (m_pdfView->zoomMode() == QPdfView::ZoomMode::Custom || !m_pdfDocument
        || m_pdfDocument->pageCount() == 0)
        return m_pdfView->zoomFactor();
    // Fitted to the width: the scale the view draws the widest page at.
    qreal widest = 0;
    // Pages of one document can differ in width, so every page is asked. This runs again at each
    // resize of the viewport, and its cost grows with the number of pages.
    for (int page = 0; page < m_pdfDocument->pageCount(); ++page)
        widest = std::max(widest, m_pdfDocument->pagePointSize(page).width());
    // Guards the division below against a document whose pages report no width.
    if (widest <= 0)
        return m_pdfView->zoomFactor();
    const QMargins margins = m_pdfView->documentMargins();
    const qreal pixelsPerPoint = m_pdfView->logicalDpiX() / 72.0;
    const int available = m_pdfView->viewport()->width() - margins.left() - margins.right();
    // A page 600 points wide at 96 dpi takes 600 × 96 / 72 = 800 pixels at full size. In a
    // viewport of 612 pixels with margins of 6 on both sides, 600 remain, so the scale is 0.75. At
    // least one pixel is assumed, or a viewport narrower than its margins would give a zero or
    // negative scale.
    return std::max<qreal>(available, 1) / (widest * pixelsPerPoint);
}

QString FilePreviewController::zoomText(double value)
{
    // llround takes halves away from zero.
    return QString::number(std::llround(value * 100)) + u'%';
}

QString FilePreviewController::zoomLabelText() const
{
    return zoomText(zoomValue());
}

double FilePreviewController::zoomStep(double current, bool up)
{
    if (up) {
        const double threshold = current * 1.05;
        for (double step : zoomSteps) {
            if (step > threshold)
                return step;
        }
        return zoomSteps[16];
    }
    const double threshold = current / 1.05;
    // Searches from the largest step down, so the first match is the nearest one below. The 16 is
    // the last index of the 17 steps; it is written out wherever the upper end is needed and must
    // change with the table.
    for (int i = 16; i >= 0; --i) {
        if (zoomSteps[i] < threshold)
            return zoomSteps[i];
    }
    return zoomSteps[0];
}

// The label is not bound to any value: code that changes the scale, the kind or the width of the
// PDF view has to call this afterwards.
void FilePreviewController::updateZoomLabel()
{
    m_zoomLabel->setText(zoomLabelText());
}

bool FilePreviewController::canZoom() const
{
    // A PDF that could not be read is shown as plain information, and m_infoOnly then rules out
    // zooming although the viewer may still say PDF.
    return m_kind != Kind::visual || (m_viewer == Viewer::pdf && !m_infoOnly);
}

// Keeps the factor even when there is no web view yet, so it is not lost before the first page is
// shown. It neither stores the value nor updates the label; the callers do, because a pinch stores
// only at its end.
void FilePreviewController::setZoomFactor(double factor)
{
    m_pageZoom = factor;
    if (m_webView)
        m_webView->setZoomFactor(factor);
}

// Serves four kinds of watched object: the root view, the PDF viewport, the web view and the web
// view's child widgets. The first two are only observed, so false is returned and their events run
// on; only a zoom gesture over the web view is consumed.
bool FilePreviewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root) {
        if (event->type() == QEvent::PaletteChange) {
            // An HTML file keeps its white background whatever the palette. For the other kinds
            // the colour behind the page changes at once, without waiting for the new page.
            if (m_webView && m_kind != Kind::html)
                m_webView->page()->setBackgroundColor(paneBackground());
            // A generated page has its colours built in, so it must be made again when they no
            // longer match. Comparing with the values of the last page avoids a reload for palette
            // changes that make no difference to it, and m_pageAppearance is empty until a page
            // has been made.
            if (m_fileURL && (m_kind == Kind::markdown || m_kind == Kind::csv) && m_pageAppearance
                && (*m_pageAppearance != shownAppearance() || m_pageBackground != paneBackground()))
                reload(true);
        }
        return false;
    }
    if (m_pdfView && watched == m_pdfView->viewport()) {
        if (event->type() == QEvent::Resize)
            updateZoomLabel();
        return false;
    }
    // The engine adds the widget that receives input as a child of the web view, possibly long
    // after the view was made, so each child widget gets the filter as it arrives. The child may
    // still be under construction at this point, so nothing beyond its being a widget is asked of
    // it.
    if (m_webView && watched == m_webView && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
        return false;
    }
    if (m_webView && (watched == m_webView || watched->parent() == m_webView)) {
        // The content widget gets the user's input before the engine does.
        if (watched->parent() == m_webView && m_webPage)
            m_webPage->noteUserInput(event);
        return zoomByGesture(event);
    }
    return QObject::eventFilter(watched, event);
}

// Returns true only for events it has used up; false lets the page have them, so a wheel without
// Ctrl still scrolls.
bool FilePreviewController::zoomByGesture(QEvent *event)
{
    if (!canZoom())
        return false;
    if (event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier))
            return false;
        // One zoom step for each notch (120 eighths of a degree); a touchpad's smaller deltas
        // add up to notches.
        constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
        // Three deltas of 50 make 150: one step is taken and 30 is kept for later. The remainder
        // has a sign, so turning back first uses it up: 30 followed by -120 leaves -90, which is
        // not yet a step.
        m_wheelZoomDelta += wheel->angleDelta().y();
        while (std::abs(m_wheelZoomDelta) >= notch) {
            const bool up = m_wheelZoomDelta > 0;
            m_wheelZoomDelta += up ? -notch : notch;
            stepZoom(up);
        }
        // Accepted, or the application hands it on to the view as well.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The value is the change of scale since the last event: 0.1 is 10 % larger.
            setZoomFactor(std::clamp(m_pageZoom * (1.0 + gesture->value()), zoomSteps[0],
                                     zoomSteps[16]));
            updateZoomLabel();
            event->accept();
            return true;
        case Qt::EndNativeGesture:
            // The zoom is stored once, when the fingers lift, rather than at every small change.
            // The end of another native gesture arrives here too and merely stores the unchanged
            // value.
            storePreviewZoom(m_pageZoom);
            updateZoomLabel();
            return false;
        default:
            return false;
        }
    }
    return false;
}

void FilePreviewController::stepZoom(bool up)
{
    if (!canZoom())
        return;
    // Must be computed before the mode changes: in Custom mode zoomValue() returns the view's
    // factor, and the fitted scale the user sees would be lost.
    const double target = zoomStep(zoomValue(), up);
    if (m_kind == Kind::visual) {
        if (!m_pdfView)
            return;
        // The view uses its factor only in Custom mode, so setting the factor alone would leave a
        // fitted document as it is.
        m_pdfView->setZoomMode(QPdfView::ZoomMode::Custom);
        m_pdfView->setZoomFactor(target);
    } else {
        setZoomFactor(target);
        storePreviewZoom(target);
    }
    // Needed for PDFs as well: if the factor equals the one the view already held while fitted, no
    // zoomFactorChanged signal comes.
    updateZoomLabel();
}

// The base differs by kind: web pages return to 100 % and that is stored, while a PDF returns to
// fitting the width, so its label can show any percentage afterwards.
void FilePreviewController::resetZoom()
{
    if (m_kind != Kind::visual) {
        setZoomFactor(1.0);
        storePreviewZoom(1.0);
    } else if (m_pdfView) {
        m_pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    updateZoomLabel();
}

void FilePreviewController::toggleScripts()
{
    // The setting changes first because updateHeader() and reload() below both work from it.
    m_scriptsEnabled = !m_scriptsEnabled;
    // A page of the other kind is an origin of its own: nothing the engine keeps for the page
    // before (what it loaded, what its scripts stored) serves the page after.
    PreviewScheme::removeRoot(m_token);
    // The old token must be withdrawn before it is overwritten, as no other copy of it is kept
    // here. The reload then has to come after the new token is in place.
    m_token = QUuid::createUuid();
    updateHeader();
    reload(true);
}

bool FilePreviewController::respondsToAction(const QString &action) const
{
    // Answers by name alone; whether an action can run at the moment is left to validateAction().
    return action == zoomInAction || action == zoomOutAction || action == resetZoomAction
        || action == toggleScriptsAction || action == openInBrowserAction
        || action == openInEditorAction || action == closePreviewAction;
}

// Only the two actions that hand the file on need one to be shown. The others are always allowed
// here, and stepZoom() itself does nothing when the content cannot zoom.
bool FilePreviewController::validateAction(const QString &action, QAction *)
{
    if (action == openInEditorAction)
        return m_fileURL.has_value() && onOpenInEditor != nullptr;
    if (action == openInBrowserAction)
        return m_fileURL.has_value();
    return true;
}

// Runs the action for header buttons and routed commands alike. A name it does not know, a missing
// file or an unset callback leaves everything as it was.
void FilePreviewController::performAction(const QString &action, QAction *)
{
    if (action == zoomInAction) {
        stepZoom(true);
    } else if (action == zoomOutAction) {
        stepZoom(false);
    } else if (action == resetZoomAction) {
        resetZoom();
    } else if (action == toggleScriptsAction) {
        toggleScripts();
    } else if (action == openInBrowserAction) {
        if (m_fileURL)
            DefaultFileApps::openOutside(*m_fileURL);
    } else if (action == openInEditorAction) {
        if (m_fileURL && onOpenInEditor)
            onOpenInEditor(*m_fileURL);
    } else if (action == closePreviewAction) {
        if (onClose)
            onClose();
    }
}
