// Tags from a pane: the context menus' tag submenu and the tag editor popup on the selection.

#include "FileBrowserViewController.h"

#include "FileOutlineView.h"
#include "TagCheckboxMenuView.h"
#include "PaneState.h"
#include "platform/Beep.h"
#include "tags/TagEditorView.h"
#include "tags/TagStore.h"

#include <QMenu>
#include <QWidgetAction>

// Tag rows are built for the items passed in, while the editor works out its own targets from the
// pane when it opens.
QAction *FileBrowserViewController::tagMenuItem(QMenu *menu, const QList<QUrl> &urls)
{
    QMenu *submenu = menu->addMenu(QStringLiteral("タグ"));
    TagStore *store = TagStore::shared();
    const QList<Tag> tags = store->sortedTags();
    // mid() stops at the end of a shorter list, so having fewer tags than the limit needs no
    // check.
    for (const Tag &tag : tags.mid(0, tagMenuLimit)) {
        auto *row = new QWidgetAction(submenu);
        row->setDefaultWidget(new TagCheckboxMenuView(tag, urls, store));
        submenu->addAction(row);
    }
    if (!tags.isEmpty())
        submenu->addSeparator();
    addMenuItem(submenu, QStringLiteral("タグを編集…"), QStringLiteral("editTags:"));
    return submenu->menuAction();
}

void FileBrowserViewController::editTags()
{
    QList<QUrl> targets = selectedURLs();
    // With nothing selected, a folder view edits the folder it shows; a tag view's location is a
    // tag, not a file, so its targets stay empty and it only beeps.
    if (targets.isEmpty() && !isTagView())
        targets = {m_state->history().current};
    if (targets.isEmpty()) {
        Beep::play();
        return;
    }
    m_tagPopover = TagEditorView::popUp(targets, TagStore::shared(), m_outlineView->viewport(),
                                        TagEditorView::anchor(m_outlineView));
}
