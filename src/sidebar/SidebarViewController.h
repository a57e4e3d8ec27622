#pragma once

// The sidebar of one browser window: the outline of the sidebar tree beside the window's panes.
// It rebuilds the whole outline whenever the sidebar store, the tag store or the window's active
// location changes, keeps the row of the active pane's location selected, and turns a click on a
// row into a navigation of the active pane through `onSelect`.
//
// Changes of the sidebar store and of the active location are coalesced: the rebuild runs on a
// later turn of the event loop, once for all changes made in one turn. A tag or theme
// notification rebuilds at once. Every rebuild resets the model, so nothing here keeps a model
// index across a call into the stores; node ids are kept instead.
//
// The rows a user collapses (tag rows and nested custom sections) are remembered by node id under
// "sidebarCollapsedTags" in the application's defaults, sorted; each window keeps its own copy
// read when it is made, and the window that writes last decides what is stored. Main thread only.

#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QModelIndex;
class QTreeView;
class SidebarModel;
class SidebarNode;
class SidebarRowDelegate;
class SidebarStore;
class SidebarTree;
class TagStore;

class SidebarViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 160;
    static constexpr int maximumWidth = 320;
    static const QString collapsedKey; // "sidebarCollapsedTags"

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

    QTreeView *outlineView() const { return m_outline; }
    SidebarModel *model() const { return m_model; }
    const QSet<QString> &collapsedIDs() const { return m_collapsedIDs; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleReload();
    void rowClicked(const QModelIndex &index);
    void rememberExpansion(const QModelIndex &index, bool collapsed);

    SidebarStore *const m_store; // not owned
    TagStore *const m_tags;      // not owned
    std::function<QUrl()> m_currentLocation;
    std::function<void(const QUrl &)> m_onSelect;
    std::unique_ptr<SidebarTree> m_tree;
    SidebarModel *m_model = nullptr;
    QTreeView *m_outline = nullptr;
    SidebarRowDelegate *m_delegate = nullptr;
    QSet<QString> m_collapsedIDs;
    QUrl m_lastLocation;
    bool m_isRestoringExpansion = false;
    bool m_reloadScheduled = false;
};
