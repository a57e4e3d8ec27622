// The pane on the action chain, and the list's context menus. One validation serves the main
// menu, its keys, the palette and the context menus: the context menus send their items along
// the chain from this pane's own list, so they reach this pane (and what stands behind it, the
// path copying of the window's pane) whichever pane is active.
//
// A context menu acts on the items it named when it opened. Most of its items act on the
// selection, which may change while the menu is open (a read, a navigation, an operation's
// results), so an item first makes those rows the selection again; when none of them is listed
// any more, an item without items of its own does nothing.

#include "FileBrowserViewController.h"

#include "FileBrowserDelegate.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "SelectedRows.h"
#include "SidebarPlacement.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>

namespace
{
// Each group of action names is a list, and respondsToAction claims exactly what the lists hold. A
// new action needs both an entry in a list and a branch in performAction: without the entry the
// pane does not claim it, without the branch it is claimed and then does nothing.
const QStringList &fileActions()
{
    // Built once, on the first call, and handed out by reference, so the frequent lookups during
    // validation copy nothing.
    static const QStringList actions{"copy:",        "cut:",        "paste:",
                                     "moveHere:",    "duplicate:",  "newFolder:",
                                     "newFile:",     "moveToTrash:", "deleteImmediately:",
                                     "renameSelection:"};
    return actions;
}

const QStringList &extrasActions()
{
    static const QStringList actions{"bulkRename:", "showInfo:", "makeSymbolicLink:", "compress:",
                                     "expandArchive:"};
    return actions;
}

// All of these but editTags: are handed the sending item by performAction, since they work from
// what the item carries.
const QStringList &menuActions()
{
    static const QStringList actions{"openFromMenu:", "openInNewTabFromMenu:", "revealInFinder:",
                                     "openWithApplication:", "editTags:",
                                     "addToSidebarFromMenu:"};
    return actions;
}
} // namespace

bool FileBrowserViewController::respondsToAction(const QString &action) const
{
    return fileActions().contains(action) || integrationActions().contains(action)
        || extrasActions().contains(action) || menuActions().contains(action);
}

// The list stands for the pane only for actions the pane answers; for any other name the result is
// null.
const QWidget *FileBrowserViewController::itemView(const QString &action) const
{
    return respondsToAction(action) ? m_outlineView : nullptr;
}

// Each group's validator gives an empty optional for an action it does not decide, so the tests
// ask whether there is an answer, not whether it is true: a contained false ends the search and
// disables the item. The first group to answer wins, and an action that none decides is enabled.
bool FileBrowserViewController::validateAction(const QString &action, QAction *)
{
    if (const std::optional<bool> file = validateFileMenuItem(action))
        return *file;
    if (const std::optional<bool> integration = validateIntegrationMenuItem(action))
        return *integration;
    if (const std::optional<bool> extras = validateExtrasMenuItem(action))
        return *extras;
    if (action == QLatin1String("addToSidebarFromMenu:"))
        return SidebarPlacement::shared() != nullptr;
    return true;
}

// Dispatches by name; an unknown name falls through and does nothing. The sender may be null, and
// only the handlers that read the item's URLs receive it.
void FileBrowserViewController::performAction(const QString &action, QAction *sender)
{
    if (action == QLatin1String("copy:")) {
        copy();
    } else if (action == QLatin1String("cut:")) {
        cut();
    } else if (action == QLatin1String("paste:")) {
        paste();
    } else if (action == QLatin1String("moveHere:")) {
        moveHere();
    } else if (action == QLatin1String("duplicate:")) {
        duplicate();
    } else if (action == QLatin1String("newFolder:")) {
        newFolder();
    } else if (action == QLatin1String("newFile:")) {
        newFile();
    } else if (action == QLatin1String("moveToTrash:")) {
        moveToTrash();
    } else if (action == QLatin1String("deleteImmediately:")) {
        deleteImmediately();
    } else if (action == QLatin1String("renameSelection:")) {
        // The whole integration group is tested here, ahead of the branches below, so a name put
        // in that group never reaches a later branch of its own.
        renameSelection();
    } else if (integrationActions().contains(action)) {
        performIntegrationAction(action);
    } else if (action == QLatin1String("bulkRename:")) {
        bulkRename();
    } else if (action == QLatin1String("showInfo:")) {
        showInfo();
    } else if (action == QLatin1String("makeSymbolicLink:")) {
        makeSymbolicLink();
    } else if (action == QLatin1String("compress:")) {
        compress();
    } else if (action == QLatin1String("expandArchive:")) {
        expandArchive();
    } else if (action == QLatin1String("openFromMenu:")) {
        openFromMenu(sender);
    } else if (action == QLatin1String("openInNewTabFromMenu:")) {
        openInNewTabFromMenu(sender);
    } else if (action == QLatin1String("revealInFinder:")) {
        revealInFinder(sender);
    } else if (action == QLatin1String("openWithApplication:")) {
        openWithApplication(sender);
    } else if (action == QLatin1String("editTags:")) {
        editTags();
    } else if (action == QLatin1String("addToSidebarFromMenu:")) {
        addToSidebarFromMenu(sender);
    }
}

// Reads back the URLs that addMenuItem stored. A null item, or one without such a list, gives an
// empty list, so the handlers need no null check of their own.
QList<QUrl> FileBrowserViewController::urls(const QAction *item)
{
    if (!item)
        return {};
    const QVariant data = item->data();
    return data.canConvert<QList<QUrl>>() ? data.value<QList<QUrl>>() : QList<QUrl>();
}

// Has to run before any menu is opened: prepareContextMenuFor uses m_rowMenu without testing it.
void FileBrowserViewController::setUpContextMenu()
{
    // One menu, owned by the pane, serves every opening; only its contents change.
    m_rowMenu = new QMenu(this);
    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outlineView, &QWidget::customContextMenuRequested, this,
            &FileBrowserViewController::showContextMenu);
    // For the keyboard's requests (eventFilter).
    m_outlineView->installEventFilter(this);
}

// The position is in the viewport's coordinates, hence the mapping through viewport(). popup
// returns at once, so the event loop goes on and the list can change under the open menu.
void FileBrowserViewController::showContextMenu(const QPoint &position)
{
    prepareContextMenu(position)->popup(m_outlineView->viewport()->mapToGlobal(position));
}

void FileBrowserViewController::showKeyboardContextMenu()
{
    // Qt puts a keyboard's request at the current row, which a cleared or narrowed selection
    // leaves where it was: taken as a click there, it would make an item nobody chose the
    // selection. The menu is the selection's, at its current row when that one is selected.
    QItemSelectionModel *selection = m_outlineView->selectionModel();
    const QModelIndex current = m_outlineView->currentIndex();
    const QModelIndex row = current.isValid() && selection->isRowSelected(current.row(),
                                                                          current.parent())
        ? current.siblingAtColumn(0)
        : firstSelectedRow();
    // Stays at (0, 0), the viewport's top left corner, when nothing is selected; the invalid row
    // then leads to the background menu.
    QPoint position;
    if (row.isValid()) {
        // Scrolling comes first because visualRect depends on the scroll position: for a row out
        // of view it would put the menu away from the list.
        m_outlineView->scrollTo(row);
        position = m_outlineView->visualRect(row).center();
    }
    prepareContextMenuFor(row)->popup(m_outlineView->viewport()->mapToGlobal(position));
}

// A position below the last row has no index, and the invalid index selects the background menu.
QMenu *FileBrowserViewController::prepareContextMenu(const QPoint &position)
{
    return prepareContextMenuFor(m_outlineView->indexAt(position));
}

QMenu *FileBrowserViewController::prepareContextMenuFor(const QModelIndex &row)
{
    // Emptied and built anew at every opening, from the list, selection and stores of the moment.
    const QList<QMenu *> submenus = m_rowMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    // clear() deletes the items, which the menu owns, but not the submenus, which are child
    // widgets. Without the explicit deletion they would pile up with each opening.
    m_rowMenu->clear();
    // This also ends a pending "open with" lookup for the old menu: its pointer to the submenu
    // becomes null and its answer is dropped.
    qDeleteAll(submenus);
    // Set before buildRowMenu, which reads it through contextNodes. Column 0 stands for the row
    // whichever cell was clicked.
    m_clickedIndex = row.isValid() ? row.siblingAtColumn(0) : QModelIndex();
    buildRowMenu(m_rowMenu);

    // Enabled as the chain from this pane's list answers now, submenus included.
    std::function<void(QMenu *)> validate = [&](QMenu *menu) {
        // An entry with a submenu is only descended into, and one without an action name, such as
        // a separator or the disabled "looking" line, keeps the state it has.
        const QList<QAction *> items = menu->actions();
        for (QAction *item : items) {
            if (QMenu *submenu = item->menu())
                validate(submenu);
            else if (!ActionRouter::actionName(item).isEmpty())
                item->setEnabled(ActionRouter::validate(item, m_outlineView));
        }
    };
    // Runs after the building, because buildRowMenu may change the selection and the answers
    // should fit the selection the menu is for.
    validate(m_rowMenu);
    return m_rowMenu;
}

// A click inside the selection means the whole selection, a click outside it only the clicked row.
// With A and B selected, a click on B gives A and B, a click on C gives C alone. Empty means the
// background was clicked or the row has no node.
QList<FileNode *> FileBrowserViewController::contextNodes() const
{
    if (!m_clickedIndex.isValid())
        return {};
    FileNode *node = m_model->node(m_clickedIndex);
    if (!node)
        return {};
    if (m_outlineView->selectionModel()->isRowSelected(m_clickedIndex.row(),
                                                       m_clickedIndex.parent()))
        return selectedNodes();
    return {node};
}

// The nodes come in row order, not in the order of the URLs, and may be fewer than the URLs or
// none. rowsMatching leaves out rows without a node, so no entry is null.
QList<FileNode *> FileBrowserViewController::contextNodesMatching(const QList<QUrl> &urls) const
{
    QList<FileNode *> nodes;
    for (const QModelIndex &row : rowsMatching(urls))
        nodes.append(m_model->node(row));
    return nodes;
}

// Walks the shown tree from the top and matches items by local path, so it finds them again even
// when the model has made new nodes for them since the menu was built.
QModelIndexList FileBrowserViewController::rowsMatching(const QList<QUrl> &urls) const
{
    QSet<QString> paths;
    for (const QUrl &url : urls)
        paths.insert(url.toLocalFile());
    QModelIndexList found;
    // Guards against reporting one node twice; it compares nodes, so two different nodes with the
    // same path are both found.
    QSet<const FileNode *> seen;
    // The rows shown, in row order: an item whose row is gone since the menu was built is left
    // out.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = m_model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            const FileNode *node = m_model->node(index);
            if (!node)
                continue;
            if (paths.contains(node->entry.url.toLocalFile()) && !seen.contains(node)) {
                seen.insert(node);
                found.append(index);
            }
            // Only expanded folders are entered: with /a collapsed, /a/b is not found even though
            // its node is loaded.
            if (node->children && m_outlineView->isExpanded(index))
                walk(index);
        }
    };
    if (!paths.isEmpty())
        walk(QModelIndex());
    return found;
}

// True means that the selection now fits the menu; false means that none of the rows is listed any
// more, and the selection is left as it was. If one of three rows is gone, the other two are
// selected and the result is true.
bool FileBrowserViewController::selectMenuRows(const QList<QUrl> &rows)
{
    QItemSelectionModel *selection = m_outlineView->selectionModel();
    // The background menu has no rows. Its items act with nothing selected, so a selection made
    // since it opened is dropped.
    if (rows.isEmpty()) {
        selection->clearSelection();
        return true;
    }
    const QModelIndexList found = rowsMatching(rows);
    if (found.isEmpty())
        return false;
    QList<FileNode *> nodes;
    for (const QModelIndex &row : found)
        nodes.append(m_model->node(row));
    // When the selection already fits, returning here leaves the current row and the scroll
    // position alone.
    if (selectedNodes() == nodes)
        return true;
    // All rows are gathered first and selected in one step, so listeners see one change and no
    // half-made selection.
    QItemSelection chosen;
    const int lastColumn = m_model->columnCount() - 1;
    for (const QModelIndex &row : found)
        SelectedRows::append(chosen, row, lastColumn);
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row without touching the selection just made.
    selection->setCurrentIndex(found.first(), QItemSelectionModel::NoUpdate);
    m_outlineView->scrollTo(found.first());
    return true;
}

// Makes an item that sends its action from this pane's list. URLs are given only to items that
// work from their own items; the others rely on the selection. The menu owns the item, so the next
// rebuilding deletes it.
QAction *FileBrowserViewController::addMenuItem(QMenu *menu, const QString &title,
                                                const QString &action, const QList<QUrl> &urls)
{
    // Titles carry names (an item's, an application's): an "&" in one is a character.
    auto *item = new QAction(ShownText::menuText(title), menu);
    ActionRouter::setActionName(item, action);
    if (!urls.isEmpty())
        item->setData(QVariant::fromValue(urls));
    QPointer<QWidget> list(m_outlineView);
    const bool carriesItems = !urls.isEmpty();
    // The rows are copied into the item here, so m_menuRows must be set before the first item is
    // added. selectMenuRows stands first in the condition because it has to run for every item:
    // one that carries URLs also restores the selection, but goes ahead even if that fails.
    connect(item, &QAction::triggered, this, [this, item, list, rows = m_menuRows, carriesItems] {
        if (!list)
            return;
        // What acts on the selection acts on the menu's rows, or on nothing once they are gone.
        if (!selectMenuRows(rows) && !carriesItems) {
            Beep::play();
            return;
        }
        ActionRouter::send(item, list);
    });
    menu->addAction(item);
    return item;
}

void FileBrowserViewController::buildRowMenu(QMenu *menu)
{
    // Taken before the selection is changed below. For a click outside the selection this is the
    // clicked node alone, and the selection is then made to agree with it.
    const QList<FileNode *> nodes = contextNodes();
    if (nodes.isEmpty()) {
        buildBackgroundMenu(menu);
        return;
    }
    // A right-click outside the selection makes the clicked row the selection.
    QItemSelectionModel *selection = m_outlineView->selectionModel();
    if (!selection->isRowSelected(m_clickedIndex.row(), m_clickedIndex.parent())) {
        selection->select(m_clickedIndex, QItemSelectionModel::ClearAndSelect
                                              | QItemSelectionModel::Rows);
        selection->setCurrentIndex(m_clickedIndex, QItemSelectionModel::NoUpdate);
    }

    QList<QUrl> urls;
    QList<QUrl> folderURLs;
    bool hasArchive = false;
    for (const FileNode *node : nodes) {
        urls.append(node->entry.url);
        if (node->entry.isFolder)
            folderURLs.append(node->entry.url);
        // Goes by the name alone, in any letter case, and one match is enough: "A.ZIP" among ten
        // items brings the expand item.
        if (node->entry.url.fileName().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            hasArchive = true;
    }
    // Holds every row of the menu, not only those an item carries. With a file and a folder
    // selected, the new tab item carries just the folder, yet triggering it restores both rows.
    m_menuRows = urls;
    const qsizetype count = nodes.size();

    addMenuItem(menu, QStringLiteral("開く"), QStringLiteral("openFromMenu:"), urls);
    if (count == 1 && !nodes.first()->entry.isFolder)
        openWithMenuItem(menu, nodes.first()->entry.url);
    if (!folderURLs.isEmpty())
        addMenuItem(menu, QStringLiteral("新しいタブで開く"),
                    QStringLiteral("openInNewTabFromMenu:"), folderURLs);
    tagMenuItem(menu, urls);
    menu->addSeparator();
    // Given no URLs, like most items below: it acts on the selection, which is restored when it is
    // triggered.
    addMenuItem(menu, QStringLiteral("ゴミ箱に入れる"), QStringLiteral("moveToTrash:"));
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("情報を見る"), QStringLiteral("showInfo:"));
    if (count == 1)
        addMenuItem(menu, QStringLiteral("名前を変更"), QStringLiteral("renameSelection:"));
    else
        addMenuItem(menu, QString::number(count) + QStringLiteral(" 項目の名前を変更…"),
                    QStringLiteral("bulkRename:"));
    // Both branches are wrapped in QString because joining with + may give a string builder
    // expression, whose type would differ between the two.
    const QString compressTitle = count == 1
        ? QString(QStringLiteral("「") + FileSystem::displayName(nodes.first()->entry.name)
                  + QStringLiteral("」を圧縮"))
        : QString(QString::number(count) + QStringLiteral(" 項目を圧縮"));
    addMenuItem(menu, compressTitle, QStringLiteral("compress:"));
    if (hasArchive)
        addMenuItem(menu, QStringLiteral("展開"), QStringLiteral("expandArchive:"));
    addMenuItem(menu, QStringLiteral("複製"), QStringLiteral("duplicate:"));
    addMenuItem(menu, QStringLiteral("シンボリックリンクを作成"),
                QStringLiteral("makeSymbolicLink:"));
    addMenuItem(menu, QStringLiteral("クイックルック"), QStringLiteral("toggleQuickLook:"));
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("コピー"), QStringLiteral("copy:"));
    addMenuItem(menu, QStringLiteral("カット"), QStringLiteral("cut:"));
    menu->addSeparator();
    addPathCopyItems(menu);
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("ファイルマネージャで表示"), QStringLiteral("revealInFinder:"),
                urls);
    addFavoriteToggle(menu, urls);
    addSectionMenu(menu, urls);
}

void FileBrowserViewController::addPathCopyItems(QMenu *menu)
{
    addMenuItem(menu, QStringLiteral("パスをコピー"), QStringLiteral("copyPath:"));
    // The submenu is a child of the menu, so the next opening deletes it together with its items.
    QMenu *formats = menu->addMenu(QStringLiteral("ほかの形式でパスをコピー"));
    addMenuItem(formats, QStringLiteral("~ 形式（~/…）"), QStringLiteral("copyTildePath:"));
    addMenuItem(formats, QStringLiteral("リポジトリからの相対パス"),
                QStringLiteral("copyRelativePath:"));
    addMenuItem(formats, QStringLiteral("シェル用（空白などを囲む）"),
                QStringLiteral("copyShellQuotedPath:"));
}

// Clears the selection at once, so that validation sees none, and the menu's rows, so that a
// triggered item clears it again instead of beeping.
void FileBrowserViewController::buildBackgroundMenu(QMenu *menu)
{
    m_outlineView->selectionModel()->clearSelection();
    m_menuRows.clear();
    // A tag view gets this one item and returns before the history's current location is read.
    if (isTagView()) {
        addMenuItem(menu, QStringLiteral("タグを編集…"), QStringLiteral("editTags:"));
        return;
    }
    // The items that need a target carry the current location itself; the new folder, new file and
    // paste items carry nothing.
    const QList<QUrl> location{m_state->history().current};
    addMenuItem(menu, QStringLiteral("新規フォルダ"), QStringLiteral("newFolder:"));
    addMenuItem(menu, QStringLiteral("新規ファイル"), QStringLiteral("newFile:"));
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("ペースト"), QStringLiteral("paste:"));
    menu->addSeparator();
    addPathCopyItems(menu);
    menu->addSeparator();
    addMenuItem(menu, QStringLiteral("ファイルマネージャで表示"), QStringLiteral("revealInFinder:"),
                location);
    tagMenuItem(menu, location);
    addFavoriteToggle(menu, location);
    addSectionMenu(menu, location);
}

// The URLs are turned into nodes only now. The item keeps no node pointers, which could outlive
// their nodes while the menu is open, and an item no longer shown is not opened.
void FileBrowserViewController::openFromMenu(const QAction *sender)
{
    open(contextNodesMatching(urls(sender)));
}

// Works from the URLs without looking for their rows, so a folder that has left the list since is
// still passed on.
void FileBrowserViewController::openInNewTabFromMenu(const QAction *sender)
{
    const QList<QUrl> folders = urls(sender);
    for (const QUrl &folder : folders) {
        if (m_delegate)
            m_delegate->fileBrowserOpenFolderInNewTab(this, folder);
    }
}

// URLs that are not local have no path to show and are left out; the list passed on may be empty.
void FileBrowserViewController::revealInFinder(const QAction *sender)
{
    QStringList paths;
    for (const QUrl &url : urls(sender)) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    Workspace::revealItems(paths);
}
