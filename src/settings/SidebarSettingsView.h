#pragma once

// The Sidebar tab: the sidebar's top-level sections in their order, each with a switch that hides
// it, dragged to a new place, and (a tag section) removed or (a custom section) renamed and
// deleted; tag sections added from a menu of the tags not yet shown as one; a new custom section;
// the default order. The tab keeps no state of its own: every control calls the sidebar store
// (or the sidebar's prompts, which call it), and the rows are rebuilt from the stores whenever
// their sections, hidden sections, custom sections or tags change, whoever changed them.
// Main thread only.

#include <QList>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QListWidget;
class QToolButton;
class SidebarStore;
class TagStore;

class SidebarSettingsView : public QWidget
{
    Q_OBJECT

public:
    // The stores are not owned and outlive the view.
    SidebarSettingsView(SidebarStore *store, TagStore *tags, QWidget *parent = nullptr);

    // The drag's drop: the sections at `offsets` of the list go before the one at `to` (the
    // list's length for the end).
    void moveRows(const QList<int> &offsets, int to);

    // Controls, for tests. Row controls are null where the row has none.
    QListWidget *list() const { return m_list; }
    QCheckBox *toggle(int row) const;
    QAbstractButton *removeButton(int row) const;
    QAbstractButton *renameButton(int row) const;
    QAbstractButton *deleteButton(int row) const;
    QToolButton *addTagSectionButton() const { return m_addTagSection; }
    QAbstractButton *createButton() const { return m_create; }
    QAbstractButton *resetButton() const { return m_reset; }

private:
    void rebuildRows();
    void showHidden();
    void rebuildTagMenu();
    QWidget *rowWidget(int row) const;

    SidebarStore *m_store; // not owned
    TagStore *m_tags;      // not owned
    QListWidget *m_list = nullptr;
    QToolButton *m_addTagSection = nullptr;
    QAbstractButton *m_create = nullptr;
    QAbstractButton *m_reset = nullptr;
};
