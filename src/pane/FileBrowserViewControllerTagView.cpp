// Tag views: the items carrying a tag (or a tag below it) in place of a folder, and the pane's
// answer to every change of the tag library, which folder views share.

#include "FileBrowserViewController.h"

#include "FileBrowserDelegate.h"
#include "FileOutlineModel.h"
#include "TagLocation.h"
#include "model/DirectoryReader.h"
#include "model/Preferences.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QDir>

std::optional<Tag> FileBrowserViewController::currentTag() const
{
    const std::optional<QUuid> id = TagLocation::tagID(m_state->history().current);
    return id ? TagStore::shared()->tag(*id) : std::nullopt;
}

QCoro::Task<FileBrowserViewController::ReadResult>
FileBrowserViewController::readTaggedEntries(QUuid tagID)
{
    // Items moved by other programs are re-keyed first, so they are listed at their new places.
    // Only an item that really moved posts a tag change; one that cannot be found stays as it is
    // and is simply not listed, so the re-read that change causes ends here.
    co_await TagStore::shared()->resolveMovedItems();
    const QList<QUrl> urls = TagStore::shared()->urls(tagID, true);
    auto listing = ThreadPools::run(ThreadPools::userInitiated(), [urls] {
        QList<FileEntry> entries;
        for (const QUrl &url : urls) {
            if (FileSystem::itemExists(url.toLocalFile()))
                entries.append(DirectoryReader::entry(url));
        }
        return ReadResult(entries);
    });
    co_return co_await listing;
}

void FileBrowserViewController::tagsDidChange()
{
    if (Preferences::sort().key == FileSortKey::tags) {
        // A name filter's rows are the same names in the new order (the model's top level
        // follows the re-sort), and the selected items stay selected (FileSelectionModel):
        // filtering again would put its first match in place of the selection.
        const FileSort sort = Preferences::sort();
        m_model->changeLayout([&] { m_root->resort(sort); });
        revealSelection();
    }
    if (isTagView()) {
        if (!currentTag()) {
            navigate(QUrl::fromLocalFile(QDir::homePath()), std::nullopt, true);
        } else {
            m_root->entry.name = TagLocation::displayName(m_state->history().current);
            if (m_delegate)
                m_delegate->fileBrowserDidNavigateTo(this, m_state->history().current);
            // A read already under way may have taken the list before this change: it is read
            // again once it ends.
            reread(m_root.get());
        }
    }
    reloadVisibleRows();
}
