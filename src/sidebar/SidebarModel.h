#pragma once

// The item model of one window's sidebar outline, over the rows of a SidebarTree. A rebuild of
// the tree that changed anything is one model reset: indexes do not survive a store change, so
// handlers keep node ids (or copies of what they act on), never an index, across a call into the
// stores. A rebuild that changed nothing (the same rows at the tree's same revision, as a
// navigation makes) leaves the model as it is. An index's internal pointer is its SidebarNode,
// owned by the tree.
//
// What a row shows is decided per kind by cell(); data() hands it to the view and its delegate,
// from a copy kept until the next reset. Whether a placed or tagged path is a folder comes from
// the store's ItemPresence, never from a file-system call here: a path not yet known shows as a
// file and is asked about, and the presence's answer rebuilds the sidebar. Main thread only.

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class SidebarNode;
class SidebarStore;
class SidebarTree;
class TagStore;

class SidebarModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role
    {
        HeaderRole = Qt::UserRole + 1, // bool: a section heading
        CountRole,                     // QString, empty when no count is shown
        EjectableRole,                 // bool
        MoreButtonRole,                // bool
        DotColorRole,                  // QColor of a tag section's heading, else invalid
        HighlightsOnHoverRole,         // bool
        SecondaryRole,                 // bool: the name in the secondary colour
        SmallFontRole,                 // bool
        NodeIDRole,                    // QString
        AddButtonRole,                 // bool: the tags heading's add button
        SymbolRole,                    // QString: the symbol a tinted icon is drawn from, or empty
        ShowsIconRole,                 // bool: the row keeps room for an icon
        WrapsRole,                     // bool: the name wraps onto more lines instead of ending
                                       // in "…"
    };

    // What one row shows.
    struct Cell
    {
        bool isHeader = false;
        QString name;
        bool isSecondary = false;
        bool isSmall = false;
        bool wraps = false;
        bool showsIcon = true;
        QString symbol;                // a symbol name, or empty
        QString workspaceIconPath;     // a file whose type icon to show, or empty
        std::optional<QColor> tint;    // the symbol's tint; none: its own colours
        std::optional<QColor> dot;     // a tag dot instead of a symbol (tag rows, tag headings)
        std::optional<QString> count;
        bool isEjectable = false;
        bool hasMoreButton = false;
        bool hasAddButton = false;
        QString toolTip;
    };

    // Neither store nor the tree is owned; all outlive the model.
    SidebarModel(SidebarStore *store, TagStore *tags, const SidebarTree *tree,
                 QObject *parent = nullptr);

    // Shows these rows, in one reset; nothing happens when they are the rows shown, with the
    // same children, and the tree's revision is the one they were shown at.
    void setRoots(const QList<SidebarNode *> &roots);
    const QList<SidebarNode *> &roots() const { return m_roots; }

    SidebarNode *node(const QModelIndex &index) const;
    // The row of `node`, or an invalid index when the node is not in the outline.
    QModelIndex indexOf(const SidebarNode *node) const;
    SidebarNode *parentOf(const SidebarNode *node) const;

    // A section heading: a section row that is not a nested custom section.
    bool isHeader(const SidebarNode *node) const;
    bool isSubsection(const SidebarNode *node) const;
    // Tag rows and subsection rows: the rows whose collapse is remembered.
    bool isCollapsible(const SidebarNode *node) const;
    bool isSelectable(const SidebarNode *node) const;

    Cell cell(const SidebarNode *node) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The outline's one column has no title: not even the section number Qt would make up.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A symbol's icon drawn in one colour.
    static QIcon tinted(const QIcon &icon, const QColor &color);
    // A filled circle of `color`, `size` pixels square, inset by `inset` pixels.
    static QIcon dot(const QColor &color, int size, qreal inset = 0.5);

private:
    // A row's cell and icon, kept from their first use until the next reset.
    struct Shown
    {
        Cell cell;
        QIcon icon;
        bool hasIcon = false;
    };

    // Every row with children and its children, in the order a walk from `roots` meets them.
    using Outline = std::vector<std::pair<const SidebarNode *, QList<SidebarNode *>>>;
    static Outline outline(const QList<SidebarNode *> &roots);

    bool isDirectory(const QString &path) const;
    const Shown &shown(const SidebarNode *node) const;
    static QIcon icon(const Cell &cell);

    SidebarStore *const m_store;     // not owned
    TagStore *const m_tags;          // not owned
    const SidebarTree *const m_tree; // not owned
    QList<SidebarNode *> m_roots;
    Outline m_outline;                 // of m_roots, as shown
    std::optional<quint64> m_revision; // the tree's, when m_roots were shown
    QHash<const SidebarNode *, SidebarNode *> m_parents;
    QHash<const SidebarNode *, int> m_rows;
    mutable QHash<const SidebarNode *, Shown> m_shown;
};
