// Folder totals in the size column: asked for once a folder has been listed, each written into
// its one cell as it arrives, and, while the list is sorted by size, one re-sort per short while
// however many arrive.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "platform/Text.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

void FileBrowserViewController::requestFolderSizes(FileNode *node, const std::vector<bool> *folders)
{
    if (!node || !node->children || !Preferences::calculateFolderSizes())
        return;
    if (folders && folders->size() != node->children->size())
        folders = nullptr;
    FolderSizeService &service = FolderSizeService::shared();
    QList<QUrl> urls;
    for (size_t row = 0; row < node->children->size(); ++row) {
        if (folders && !(*folders)[row])
            continue; // a file: no size to count
        const FileNode::Pointer &child = (*node->children)[row];
        if (!(child->entry.isFolder || child->entry.isPackage) || child->entry.size)
            continue;
        // The service answers only for what it still has to count: a total it already knows
        // (counted while sizes were off, or for another pane) is taken from its cache here.
        if (const std::optional<qint64> cached = service.cachedSize(child->entry.url)) {
            child->entry.size = cached;
            m_model->cellChanged(child.get(), int(FileColumn::size));
        } else {
            urls.append(child->entry.url);
        }
    }
    if (urls.isEmpty())
        return;
    QPointer<FileBrowserViewController> self(this);
    service.request(urls, this, [self](const QUrl &url, qint64 size) {
        if (self)
            self->folderSizeArrived(url, size);
    });
}

void FileBrowserViewController::folderSizeArrived(const QUrl &url, qint64 size)
{
    const QString path = Text::standardizedPath(url.path());
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString holder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    for (const FileNode::Pointer &folder : m_root->loadedFolders()) {
        // Only the folder that holds the item can list it (a tag view lists items of anywhere).
        if (folder->entry.url.isLocalFile()
            && Text::standardizedPath(folder->entry.url.path()) != holder)
            continue;
        // The service gives back the URL it was given, so the plain comparison nearly always
        // finds the row; standardizing every child's path for every arrival would cost a folder
        // of thousands of subfolders seconds on the main thread.
        const auto &children = *folder->children;
        auto found = std::find_if(children.cbegin(), children.cend(),
                                  [&url](const FileNode::Pointer &child) {
                                      return child->entry.url == url;
                                  });
        if (found == children.cend()) {
            found = std::find_if(children.cbegin(), children.cend(),
                                 [&path](const FileNode::Pointer &child) {
                                     return Text::standardizedPath(child->entry.url.path()) == path;
                                 });
        }
        if (found != children.cend()) {
            (*found)->entry.size = size;
            m_model->cellChanged(found->get(), int(FileColumn::size));
        }
    }
    if (Preferences::sort().key == FileSortKey::size && !m_resortForSizesScheduled) {
        m_resortForSizesScheduled = true;
        QTimer::singleShot(resortForSizesDelayMs, this, &FileBrowserViewController::resortForSizes);
    }
}

void FileBrowserViewController::folderSizesInvalidated(const QStringList &paths)
{
    if (!Preferences::calculateFolderSizes() || !m_root->children)
        return;
    QSet<QString> changed(paths.cbegin(), paths.cend());
    // Only the folder holding a path can list it (a tag view lists items of anywhere).
    QSet<QString> holders;
    for (const QString &path : paths) {
        const qsizetype slash = path.lastIndexOf(u'/');
        holders.insert(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    }
    QList<QUrl> urls;
    for (const FileNode::Pointer &folder : m_root->loadedFolders()) {
        if (folder->entry.url.isLocalFile()
            && !holders.contains(Text::standardizedPath(folder->entry.url.path())))
            continue;
        for (const FileNode::Pointer &child : *folder->children) {
            if ((child->entry.isFolder || child->entry.isPackage)
                && changed.contains(Text::standardizedPath(child->entry.url.path())))
                urls.append(child->entry.url);
        }
    }
    if (urls.isEmpty())
        return;
    QPointer<FileBrowserViewController> self(this);
    FolderSizeService::shared().request(urls, this, [self](const QUrl &url, qint64 size) {
        if (self)
            self->folderSizeArrived(url, size);
    });
}

void FileBrowserViewController::resortForSizes()
{
    m_resortForSizesScheduled = false;
    // The selection and the expanded rows follow their nodes; a filtered top level keeps the
    // new order of the rows it shows.
    resortRows(Preferences::sort());
}
