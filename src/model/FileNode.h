#pragma once

// One row of a pane's outline: an entry, a weak link up, and the nodes of the folder's children
// once it has been read. The outline view uses the node objects as its items, so a node's identity
// matters: setChildren() reuses the node of every entry whose URL path is still listed.
//
// Main thread only. Nodes are shared (std::shared_ptr); when the last reference to a node is
// dropped on another thread, its teardown is handed to the main thread.
//
// The tag sort key of an entry comes from the tag library, which lives in a layer above this one:
// the library installs a source with setTagSortKeySource() when it is made.

#include "model/FileEntry.h"
#include "model/FileSort.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileNode : public std::enable_shared_from_this<FileNode>
{
public:
    using Pointer = std::shared_ptr<FileNode>;
    // The tag sort key of a URL ("%05d" of its first tag's position in tree order), or nothing.
    using TagSortKeyFunction = std::function<std::optional<QString>(const EntryURL &)>;

    static Pointer make(const FileEntry &entry, const Pointer &parent = nullptr);

    FileEntry entry;
    std::weak_ptr<FileNode> parent;
    // Absent: the folder has not been read yet; present (possibly empty): its entries' nodes.
    std::optional<std::vector<Pointer>> children;
    // Where the outline model last placed this node among its parent's shown rows. Only a hint:
    // the model checks it against the rows before it trusts it.
    int shownRow = -1;

    // Replaces the children with nodes for `entries`, sorted by `sort`, reusing existing nodes.
    void setChildren(const QList<FileEntry> &entries, const FileSort &sort);

    // setChildren() in two halves, for listings too long to sort on the main thread.
    // makeOrdered() runs on any thread (making many nodes is costly enough to stall the main
    // thread): nodes for `entries` in the order of `sort`, each naming `parent` as its parent,
    // folder sizes filled from `sizes` (a copy of the folder-size cache; pass an empty one when
    // sizes are off). It leaves tag sort keys absent, since they come from the main thread: use
    // it for every sort but the tags sort. The entries move into the nodes. Until
    // adoptChildren() takes the nodes on the main thread, nothing else may hold them.
    static std::vector<Pointer> makeOrdered(QList<FileEntry> entries, const FileSort &sort,
                                            const QHash<QString, qint64> &sizes,
                                            const std::weak_ptr<FileNode> &parent);
    // Takes nodes made by makeOrdered() for this node as the children in their order, keeping
    // the existing node of every entry whose location is already a child (with the new entry;
    // of two children at one location, the later one).
    void adoptChildren(std::vector<Pointer> detached);

    // adoptChildren() prepared a slice at a time, for a long folder read again: index() the
    // present children, then match() the new nodes, each step a slice [from, to) at a time,
    // while prepared() holds (the children were not replaced meanwhile); adoptPrepared() then
    // takes the matched nodes at once. A node matched early already carries its new entry.
    struct Adoption
    {
        quint32 generation = 0;
        // The present children by the hash of their location, in open addressing: the row of
        // each child beside its hash, nothing made per child. A long folder's index is made and
        // let go of without a small allocation per row.
        struct Slot
        {
            quint32 hash = 0;
            quint32 row = empty;
        };
        static constexpr quint32 empty = 0xffffffff;
        static constexpr quint32 taken = 0xfffffffe; // matched already: a child is kept once
        std::vector<Slot> slots;
        std::vector<Pointer> replaced; // new nodes whose existing ones took their place
    };
    Adoption beginAdoption() const;
    bool prepared(const Adoption &adoption) const;
    void index(Adoption &adoption, size_t from, size_t to) const;
    void match(Adoption &adoption, std::vector<Pointer> &detached, size_t from, size_t to);
    void adoptPrepared(std::vector<Pointer> detached, Adoption &adoption);
    // Counts the times the children were replaced (by this class or the outline model) or
    // reordered.
    quint32 childrenGeneration = 0;
    // Lets go of `nodes` on the main thread a slice per turn of its event loop, so that dropping
    // many nodes at once never holds the window.
    static void releaseLater(std::vector<Pointer> nodes);
    // While one lives, a node whose last reference goes on the main thread is kept, and torn
    // down once the last one ends (in slices, when they are many): a change of the outline holds
    // one, since the views may still point at a node the change dropped until they are told.
    // Holding one costs nothing per node kept alive, where holding a reference to each node
    // that might be dropped costs a visit to every one. Main thread only.
    class TeardownHold
    {
    public:
        TeardownHold();
        ~TeardownHold();
        TeardownHold(const TeardownHold &) = delete;
        TeardownHold &operator=(const TeardownHold &) = delete;
    };
    // Refreshes tag sort keys and re-sorts the loaded children, recursively.
    void resort(const FileSort &sort);
    // resort() in two halves, for folders too long to sort on the main thread:
    // appendSortSnapshot() adds what the sort reads of the children [from, to) to `values`
    // (taken with sort.snapshot(); tag sort keys are refreshed for the tags sort), a part at a
    // time, and FileSort::sortedOrder() orders it on any thread; reorderChildren() then puts
    // the children in that order (indexes into the snapshot) and re-sorts the folders loaded
    // below them.
    void appendSortSnapshot(FileSort::Snapshot &values, size_t from, size_t to);
    void reorderChildren(const std::vector<qsizetype> &order, const FileSort &sort);
    // This node and every node below it whose children are present, in pre-order.
    std::vector<Pointer> loadedFolders();

    // The item's icon at 16 x 16, made once and cached.
    QIcon icon();
    // The icon a row shows for an entry, at any size: its type's icon in the desktop's theme,
    // else a drawn document or folder. Decided by name, never by reading the item.
    static QIcon iconFor(const FileEntry &entry);
    // The icon coloured with a colour text (plain when absent), cached for the last colour.
    QIcon icon(const std::optional<QString> &tintedWith);

    // Installs where tag sort keys come from; called once per pass over many entries.
    static void setTagSortKeySource(std::function<TagSortKeyFunction()> source);
    // How many tinted icons have been made, and how many nodes exist (tests).
    static int tintedIconsMade();
    static int liveNodes();

    ~FileNode();

    // The coloured image: hue and saturation of `color` over the brightness of `base`, kept
    // inside the base image's own shape.
    static QImage tint(const QImage &base, const QColor &color);

private:
    explicit FileNode(const FileEntry &e);
    explicit FileNode(FileEntry &&e);
    static Pointer makeDetachedNode(FileEntry &&entry);

    static TagSortKeyFunction tagSortKeys();

    // Made for the rows that are drawn; a node that was never shown pays one pointer.
    struct Icons
    {
        std::optional<QIcon> plain;
        std::optional<std::pair<QString, QIcon>> tinted;
    };
    std::unique_ptr<Icons> m_icons;
};
