// The preview split: when the preview beside the list shows, for which file, where its divider
// stands, and the preview commands of the menus and palette.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "FilePreviewController.h"
#include "model/AppDefaults.h"
#include "model/EditorLauncher.h"
#include "model/Preferences.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/NotificationHub.h"

#include <QAction>
#include <QSplitter>
#include <QWebEngineView>

#include <utility>

namespace
{
const QString toggleFilePreviewAction = QStringLiteral("toggleFilePreview:");
const QString zoomInPreviewAction = QStringLiteral("zoomInPreview:");
const QString zoomOutPreviewAction = QStringLiteral("zoomOutPreview:");
const QString resetPreviewZoomAction = QStringLiteral("resetPreviewZoom:");
const QString toggleQuickLookAction = QStringLiteral("toggleQuickLook:");

// Set while the preview command turns the preview off: every pane then lets go of its pinned
// file too, so that what the menu shows is what every pane shows. The notification it posts is
// delivered synchronously.
bool turningPreviewOff = false;

// The standardized path with its links resolved; the standardized path when that fails.
QString resolvedPath(const QUrl &url)
{
    const QString path = FileSystem::standardizedUrl(url).path();
    return FileSystem::canonicalPath(path).value_or(path);
}
} // namespace

// The pane's preview and Quick Look commands, answered for the pane on the action chain.
class FileBrowserViewController::PreviewCommands : public ActionResponder
{
public:
    explicit PreviewCommands(FileBrowserViewController *pane)
        : m_pane(pane)
    {
    }

    bool respondsToAction(const QString &action) const override
    {
        return action == toggleFilePreviewAction || action == zoomInPreviewAction
            || action == zoomOutPreviewAction || action == resetPreviewZoomAction
            || action == toggleQuickLookAction;
    }

    bool validateAction(const QString &action, QAction *item) override
    {
        if (action == toggleFilePreviewAction) {
            item->setCheckable(true);
            item->setChecked(m_pane->isFilePreviewOn());
            return true;
        }
        // The file commands' rule: it stands back while text is edited.
        if (action == toggleQuickLookAction)
            return m_pane->validateFileMenuItem(action).value_or(false);
        // The zoom commands act on a visible web page or PDF.
        return m_pane->isFilePreviewVisible() && m_pane->m_filePreview->canZoom();
    }

    // Quick Look shows the chosen items; the preview and its zoom follow the window.
    const QWidget *itemView(const QString &action) const override
    {
        return action == toggleQuickLookAction ? m_pane->outlineView() : nullptr;
    }

    void performAction(const QString &action, QAction *) override
    {
        if (action == toggleFilePreviewAction)
            m_pane->toggleFilePreview();
        else if (action == zoomInPreviewAction)
            m_pane->m_filePreview->stepZoom(true);
        else if (action == zoomOutPreviewAction)
            m_pane->m_filePreview->stepZoom(false);
        else if (action == resetPreviewZoomAction)
            m_pane->m_filePreview->resetZoom();
        else if (action == toggleQuickLookAction)
            m_pane->toggleQuickLook();
    }

private:
    FileBrowserViewController *m_pane; // owns this
};

ActionResponder *FileBrowserViewController::previewCommands() const
{
    return m_previewCommands.get();
}

FilePreviewController *FileBrowserViewController::filePreview() const
{
    return m_filePreview.get();
}

bool FileBrowserViewController::isFilePreviewVisible() const
{
    return m_filePreview->view()->parentWidget() == m_contentSplit
        && !m_filePreview->view()->isHidden();
}

void FileBrowserViewController::configureFilePreview()
{
    m_previewCommands = std::make_unique<PreviewCommands>(this);
    QPointer<FileBrowserViewController> self(this);
    m_filePreview->onClose = [self] {
        if (!self)
            return;
        // Only this pane closes; the others follow at their next selection change.
        AppDefaults::store()->setValue(QStringLiteral("markdownPreview"), false);
        self->hideFilePreview();
    };
    m_filePreview->onOpenInEditor = [](const QUrl &file) { EditorLauncher::open({file}); };
    m_filePreview->onOpenPreviewable = [self](const QUrl &file) {
        if (self)
            self->navigate(FileSystem::parentUrl(file), QList<QUrl>{file}, true);
    };
    m_filePreview->onReveal = [self](const QUrl &file) {
        if (self)
            self->navigate(FileSystem::parentUrl(file), QList<QUrl>{file}, true);
    };

    // The split keeps each side at its minimum width and remembers the preview's share.
    m_contentSplit->widget(0)->setMinimumWidth(listMinimumWidth);
    m_filePreview->view()->setMinimumWidth(previewMinimumWidth);
    connect(m_contentSplit, &QSplitter::splitterMoved, this,
            [this] { filePreviewSplitDidResize(); });

    NotificationHub *hub = NotificationHub::shared();
    connect(hub, &NotificationHub::tovrelDisplayPreferencesChanged, this, [this] {
        if (turningPreviewOff)
            m_pinnedPreviewURL.reset();
        updateFilePreview();
    });
    connect(hub, &NotificationHub::tovrelThemeChanged, this, [this] {
        if (isFilePreviewVisible())
            m_filePreview->reload(true);
    });
}

void FileBrowserViewController::updateFilePreview()
{
    // Only a single selected item is shown: a long selection is counted, not gathered.
    const qsizetype count = selectedNodeCount();
    const FileNode *only = count == 1 ? selectedNodes().value(0) : nullptr;
    const bool pinned = only && m_pinnedPreviewURL
        && resolvedPath(*m_pinnedPreviewURL) == resolvedPath(only->entry.url);
    // An empty selection (a reload) keeps the pin.
    if (!pinned && count > 0)
        m_pinnedPreviewURL.reset();
    if ((Preferences::filePreview() || pinned) && only && !only->entry.isFolder
        && FilePreviewController::kind(only->entry.url)) {
        showFilePreview(only->entry.url);
        return;
    }
    if (!m_filePreview->view()->isHidden())
        hideFilePreview();
}

void FileBrowserViewController::showFilePreview(const QUrl &url)
{
    m_filePreview->show(url);
    QWidget *view = m_filePreview->view();
    if (!view->isHidden() && view->parentWidget() == m_contentSplit)
        return;
    if (view->parentWidget() != m_contentSplit)
        m_contentSplit->addWidget(view);
    view->show();
    const int width = m_contentSplit->width();
    if (width > 0) {
        const int list = qRound(width * (1.0 - Preferences::filePreviewFraction()));
        m_isPlacingPreviewDivider = true;
        m_contentSplit->setSizes({list, width - list - m_contentSplit->handleWidth()});
        m_isPlacingPreviewDivider = false;
    }
}

void FileBrowserViewController::hideFilePreview()
{
    m_filePreview->stop();
    QWidget *view = m_filePreview->view();
    view->hide();
    // Out of the split, so that the list takes the whole width.
    view->setParent(this);
    view->hide();
}

bool FileBrowserViewController::isFilePreviewOn() const
{
    // A pinned file shows even with the setting off: the preview is on for the user then too.
    return Preferences::filePreview() || isFilePreviewVisible();
}

void FileBrowserViewController::toggleFilePreview()
{
    if (!isFilePreviewOn()) {
        Preferences::setFilePreview(true);
        return;
    }
    const bool wasTurningOff = std::exchange(turningPreviewOff, true);
    Preferences::setFilePreview(false);
    turningPreviewOff = wasTurningOff;
}

void FileBrowserViewController::filePreviewSplitDidResize()
{
    if (m_isPlacingPreviewDivider || !isFilePreviewVisible())
        return;
    const int width = m_contentSplit->width();
    if (width <= 0)
        return;
    const double fraction = double(m_filePreview->view()->width()) / double(width);
    if (fraction > 0.1 && fraction < 0.9)
        AppDefaults::store()->setValue(QStringLiteral("markdownPreviewFraction"), fraction);
}
