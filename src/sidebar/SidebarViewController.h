#pragma once

// The sidebar of one browser window: the outline of the sidebar tree beside the window's panes.
// It rebuilds the whole outline whenever the sidebar store, the tag store or the window's active
// location changes, keeps the row of the active pane's location selected, and turns a click on a
// row into a navigation of the active pane through `onSelect`; so does a key that moves the
// highlight onto a row, and Return. A right-click never moves the highlight: the row it names is
// ringed while its menu is open. Nor does a middle click, which opens the row in a new tab.
//
// Changes of the sidebar store and of the active location are coalesced: the rebuild runs on a
// later turn of the event loop, once for all changes made in one turn. A tag or theme
// notification rebuilds at once. A rebuild that changed anything resets the model, so nothing
// here keeps a model index across a call into the stores; node ids are kept instead.
//
// The rows a user collapses (tag rows and nested custom sections) are remembered by node id under
// "sidebarCollapsedTags" in the application's defaults, sorted; each window keeps its own copy
// read when it is made, and the window that writes last decides what is stored. Main thread only.
//
// Spread over files by concern:
//   SidebarViewController.cpp       the outline, rebuilding, selection, clicks, collapse memory
//   SidebarViewControllerMenus.cpp  the add menu, the context menus and the section menus
//   SidebarViewControllerDrop.cpp   dragging rows out, drops onto the outline, the gap indicator
//
// Every menu is built anew when it opens. Its handlers copy what they act on when the menu is
// built and run only while the controller exists (the controller is each connection's context).
//
// On the action chain the sidebar answers the keys that act on a chosen item for the row the
// keyboard is on (its outline's current row): Delete (moveToTrash:) takes the row out of the
// sidebar and F2 (renameSelection:) renames what it shows, where the row's own menu offers that,
// through the same items; elsewhere they do nothing. The pane's files are never theirs here.

#include "platform/ActionResponder.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "sidebar/SidebarDrop.h"
#include "sidebar/SidebarOutlineView.h"

#include <functional>
#include <memory>
#include <optional>

class QDropEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class QModelIndex;
class QFrame;
class QToolButton;
class QTreeView;
class SidebarModel;
class SidebarNode;
class SidebarSection;
struct SidebarItem;
struct Tag;
class SidebarStore;
class SidebarTree;
class TagStore;

class SidebarViewController : public QWidget, public ActionResponder
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 160;
    static constexpr int maximumWidth = 320;
    static const QString collapsedKey; // "sidebarCollapsedTags"

    // The settings pages the sidebar's menus lead to.
    enum class SettingsPage
    {
        sidebar,
        tags,
    };

    // The window supplies where its active pane is (read at each selection) and how to send the
    // active pane somewhere. Neither store is owned; both outlive the controller.
    SidebarViewController(SidebarStore *store, TagStore *tags,
                          std::function<QUrl()> currentLocation,
                          std::function<void(const QUrl &)> onSelect, QWidget *parent = nullptr);
    ~SidebarViewController() override;

    // The window's active pane changed, or its location did: rebuilds on a later turn when the
    // location differs from the one last seen.
    void activeLocationChanged();

    // Rebuilds the tree, the outline and the selection now.
    void reload();
    // Selects the first row, depth first, that shows the active location; clears the selection
    // when none does or the first one is hidden in a collapsed row.
    void syncSelection();
    // Sends the row's location to the active pane; headings, subsections and hints go nowhere.
    void open(const SidebarNode *node);

    // How the window opens a row's location in a new tab, for a middle click on the row (as a
    // middle click on a folder of the pane does); without one a middle click does nothing.
    // Either way the highlight stays on the active pane's location.
    void setNewTabOpener(std::function<void(const QUrl &)> open)
    {
        m_openInNewTab = std::move(open);
    }

    // How the window opens its settings on a page; without one those items do nothing.
    void setSettingsOpener(std::function<void(SettingsPage)> open)
    {
        m_openSettings = std::move(open);
    }

    // --- Menus (SidebarViewControllerMenus.cpp) ---

    // The menu of the "追加" button; the caller owns it.
    QMenu *makeAddMenu(QWidget *parent);
    // Pops the add menu up just under the "追加" button.
    void showAddMenu();
    // Empties `menu` and fills it for a right-click on `node` (null: on no row).
    void fillContextMenu(QMenu *menu, const SidebarNode *node);
    // A section's menu (a subsection's for a nested custom section), appended to `menu`.
    void sectionMenu(QMenu *menu, const SidebarSection &section);
    void subsectionMenu(QMenu *menu, const QUuid &sectionID);
    void placedMenu(QMenu *menu, const SidebarItem &item, const SidebarSection &section);
    void tagMenu(QMenu *menu, const Tag &tag);
    // Pops a section's menu up 2 pixels under `button` (viewport coordinates of the outline).
    void showSectionMenu(const SidebarSection &section, const QRect &button);

    // The keys on the current row, as its menu's items (SidebarViewControllerMenus.cpp).
    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;
    const QWidget *itemView(const QString &action) const override;

    // --- Drags and drops (SidebarViewControllerDrop.cpp) ---

    // What a drag of the row carries: its drag string and, for a file, the file; none for rows
    // that cannot be dragged. The caller owns it.
    static QMimeData *mimeDataFor(const SidebarNode *node);
    // The outline's own proposal for a drop at `point` (viewport coordinates), moved onto the
    // row when the point is over the middle of a row that takes drops onto itself.
    SidebarDrop::Position proposedDrop(const QPoint &point) const;

    QTreeView *outlineView() const { return m_outline; }
    QToolButton *addSectionButton() const { return m_addButton; }
    SidebarModel *model() const { return m_model; }
    const QSet<QString> &collapsedIDs() const { return m_collapsedIDs; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleReload();
    // The add button's and the separator's colours, derived from the palette as it is now.
    void styleChrome();
    void rowClicked(const QModelIndex &index);
    // The location a row stands for; none for headings, subsections and hints.
    std::optional<QUrl> locationOf(const SidebarNode *node) const;
    void rememberExpansion(const QModelIndex &index, bool collapsed);
    void showContextMenu(const QPoint &position);
    // A key pressed in the outline; true when it was dealt with here.
    bool handleOutlineKey(QKeyEvent *event);
    // A press on one of a row's painted buttons; false when the row has no such button.
    bool pressButton(const QModelIndex &index, SidebarRowDelegate::Button button);
    void ejectVolume(const SidebarItem &volume);
    static QWidget *makeDropIndicator(QWidget *viewport);
    SidebarDrop::Outline dropOutline() const;
    SidebarDrop::Decision decideDrop(const QDropEvent *event) const;
    bool handleDragEvent(QEvent *event);
    void showDropIndicator(const SidebarDrop::Position &position);
    void openTagRow(const QString &rowID);
    void startDrag(const SidebarNode *node);

    // An item of a row's menu that a key shares: its title, whether it is on, and what it does
    // (with copies of what it acts on).
    struct RowCommand
    {
        QString title;
        bool enabled = true;
        std::function<void()> run;
    };
    // The row's menu item that takes the row out of the sidebar ("…から外す"), and the one that
    // renames what the row shows; none where the row's menu has no such item.
    std::optional<RowCommand> removalOf(const SidebarNode *node) const;
    std::optional<RowCommand> renamingOf(const SidebarNode *node) const;
    RowCommand removingEntry(const SidebarItem &item, const SidebarSection &section) const;
    RowCommand renamingEntry(const SidebarItem &item, const SidebarSection &section) const;
    RowCommand removingTagSection(const QUuid &tagID) const;
    RowCommand renamingSection(const QUuid &sectionID) const;
    RowCommand renamingTag(const Tag &tag) const;
    // The row the keyboard is on; null when none is.
    const SidebarNode *keyboardRow() const;

    QAction *addItem(QMenu *menu, const QString &title, std::function<void()> handler);
    QAction *addItem(QMenu *menu, const RowCommand &command);
    QMenu *addSubmenu(QMenu *menu, const QString &title);
    void addInsideItems(QMenu *menu, const QUuid &sectionID);
    void addCurrentFolderItem(QMenu *menu, const SidebarSection &section);
    void parentMenu(QMenu *menu, const Tag &tag);
    void placeMenu(QMenu *menu, const Tag &tag);
    QUrl currentLocation() const;
    void openSettings(SettingsPage page);

    SidebarStore *const m_store; // not owned
    TagStore *const m_tags;      // not owned
    std::function<QUrl()> m_currentLocation;
    std::function<void(const QUrl &)> m_onSelect;
    std::function<void(const QUrl &)> m_openInNewTab;
    std::function<void(SettingsPage)> m_openSettings;
    std::unique_ptr<SidebarTree> m_tree;
    SidebarModel *m_model = nullptr;
    SidebarOutlineView *m_outline = nullptr;
    QToolButton *m_addButton = nullptr;
    QFrame *m_separator = nullptr;
    QWidget *m_dropIndicator = nullptr;
    QPoint m_pressPoint;
    QString m_pressedRowID; // the row a left press began on, for a drag
    QString m_middlePressedRowID; // the row a middle press began on
    SidebarRowDelegate *m_delegate = nullptr;
    QSet<QString> m_collapsedIDs;
    QHash<const SidebarNode *, QString> m_composedPaths; // of tagged files' rows
    QUrl m_lastLocation;
    bool m_isRestoringExpansion = false;
    bool m_isForwardingKey = false; // a key handed on to the outline by handleOutlineKey()
    bool m_reloadScheduled = false;
};
