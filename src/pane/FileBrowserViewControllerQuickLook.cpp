// Quick Look: the pane opens and closes the shared panel, serves it the selected items while it
// holds it, and takes the panel's key presses into its list.

#include "FileBrowserViewController.h"

#include "FileCellView.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "preview/QuickLookPanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>

QList<QUrl> FileBrowserViewController::selectedURLsForPreview() const
{
    QList<QUrl> urls;
    for (FileNode *node : selectedNodes())
        urls.append(node->entry.url);
    return urls;
}

bool FileBrowserViewController::canToggleQuickLook() const
{
    // Open, the command closes the panel; closed, it opens it for a selection.
    if (QuickLookPanel::sharedExists() && QuickLookPanel::shared()->isVisible())
        return true;
    return selectedNodeCount() > 0;
}

void FileBrowserViewController::configureQuickLook()
{
    m_outlineView->onSpace = [this] { toggleQuickLook(); };
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updatePreviewPanel(); });
    // The open panel goes to the list that takes the focus, and shows that list's selection.
    connect(qApp, &QApplication::focusChanged, &m_lifetime, [this](QWidget *, QWidget *now) {
        if (now == m_outlineView && QuickLookPanel::sharedExists()
            && QuickLookPanel::shared()->isVisible() && QuickLookPanel::shared()->dataSource() != this)
            beginPreviewPanelControl();
    });
}

void FileBrowserViewController::beginPreviewPanelControl()
{
    QuickLookPanel *panel = QuickLookPanel::shared();
    QPointer<FileBrowserViewController> self(this);
    panel->setDataSource({this, [self] { return self ? self->m_previewItems : QList<QUrl>(); },
                          [self](QKeyEvent *event) {
                              if (!self)
                                  return false;
                              // The list takes every key: arrows move the selection (and so
                              // the item shown), Space closes the panel.
                              QKeyEvent copy(event->type(), event->key(), event->modifiers(),
                                             event->text(), event->isAutoRepeat(),
                                             ushort(event->count()));
                              QCoreApplication::sendEvent(self->m_outlineView, &copy);
                              return copy.isAccepted();
                          },
                          [self](const QUrl &item) {
                              return self ? self->previewSourceFrame(item) : QRect();
                          }});
    m_previewItems = selectedURLsForPreview();
    panel->reloadData();
}

QRect FileBrowserViewController::previewSourceFrame(const QUrl &item) const
{
    if (!item.isLocalFile() || !m_outlineView->isVisible())
        return {};
    const QString path = item.toLocalFile();
    // Only rows in view have an icon on screen; the first with the item's path gives its frame.
    QWidget *viewport = m_outlineView->viewport();
    const QRect visible = viewport->rect();
    for (QModelIndex index = m_outlineView->indexAt(QPoint(0, 0)); index.isValid();
         index = m_outlineView->indexBelow(index)) {
        const QRect cell = m_outlineView->visualRect(index.siblingAtColumn(int(FileColumn::name)));
        if (cell.top() > visible.bottom())
            break;
        const FileNode *node = m_model->node(index);
        if (!node || node->entry.url.toLocalFile() != path)
            continue;
        const QRect icon = FileCellView::iconRect(cell);
        if (!visible.intersects(icon))
            return {};
        return QRect(viewport->mapToGlobal(icon.topLeft()), icon.size());
    }
    return {};
}

void FileBrowserViewController::toggleQuickLook()
{
    QuickLookPanel *panel = QuickLookPanel::shared();
    if (panel->isVisible()) {
        // Closes the panel whichever pane it shows.
        panel->orderOut();
        return;
    }
    const QList<QUrl> urls = selectedURLsForPreview();
    if (urls.isEmpty())
        return;
    m_previewItems = urls;
    panel->makeKeyAndOrderFront();
    if (panel->dataSource() != this)
        beginPreviewPanelControl();
    else
        panel->reloadData();
}

void FileBrowserViewController::updatePreviewPanel()
{
    if (!QuickLookPanel::sharedExists())
        return;
    QuickLookPanel *panel = QuickLookPanel::shared();
    if (!panel->isVisible() || panel->dataSource() != this)
        return;
    m_previewItems = selectedURLsForPreview();
    panel->reloadData();
}
