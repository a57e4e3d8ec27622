/*
 * Keeps listed items as a tree of shared nodes and lets long child lists be replaced, sorted and
 * freed in slices. New entries become detached nodes in sorted order; beginAdoption, index and
 * match pair them with the existing children by URL, and adoptPrepared puts the new list in place,
 * so an item that stays keeps its node, with its loaded children. childrenGeneration counts
 * changes of the list and shows when an adoption's row numbers are stale. While an application
 * exists, nodes are deleted on its thread, long lists a slice per event loop turn. Icons are made
 * on first request and cached in the node.
 */
#include "FileNode.h"

#include "model/ColorText.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "platform/FileKinds.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtAlgorithms>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

namespace
{

// Holds a function that makes key functions, not the keys' function itself, so tagSortKeys can
// fetch a current one for each pass over the children.
std::function<FileNode::TagSortKeyFunction()> &tagSortKeySource()
{
    static std::function<FileNode::TagSortKeyFunction()> source;
    return source;
}

int tintCount = 0;
// Atomic because a node may be constructed on a thread other than the main one.
std::atomic<int> nodeCount{0};

constexpr int iconSize = 16;

// Drawn stand-ins for a desktop without an icon theme, so that no row goes without an icon.
enum class Drawn
{
    // The order matters: drawnIcon uses these values as indices into its array.
    document,
    folder,
    audio,
};

// One stand-in drawn on a 32-unit square, scaled to `side` pixels.
QPixmap drawnPixmap(Drawn kind, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 32.0, side / 32.0);
    if (kind == Drawn::folder) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x4A, 0x9B, 0xE0));
        // The tab goes first; the body, which starts at y 9, then covers its lower part (9 to 12).
        painter.drawRoundedRect(QRectF(2, 6, 12, 6), 2, 2);
        painter.setBrush(QColor(0x6C, 0xB4, 0xF0));
        painter.drawRoundedRect(QRectF(2, 9, 28, 19), 3, 3);
        return QPixmap::fromImage(image);
    }
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF({{7, 3}, {20, 3}, {26, 9}, {26, 29}, {7, 29}}));
    painter.drawPolyline(QPolygonF({{20, 3}, {20, 9}, {26, 9}}));
    if (kind == Drawn::audio) {
        // A pair of beamed notes on the page.
        const QColor ink(0xD0, 0x4A, 0x6A);
        painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(14.2, 23), QPointF(14.2, 13.2));
        painter.drawLine(QPointF(21.2, 21), QPointF(21.2, 11.2));
        painter.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(14.2, 13.2), QPointF(21.2, 11.2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        // The head reaches from x 10.0 to 14.8 and its stem from 13.4 to 15.0, so the two overlap
        // without a gap.
        painter.drawEllipse(QPointF(12.4, 23.2), 2.4, 1.9);
        painter.drawEllipse(QPointF(19.4, 21.2), 2.4, 1.9);
    }
    return QPixmap::fromImage(image);
}

QIcon drawnIcon(Drawn kind)
{
    static const auto make = [](Drawn drawn) {
        QIcon icon;
        // Several sizes are drawn because QIcon does not enlarge a pixmap beyond its own size.
        for (const int side : {16, 32, 64, 128})
            icon.addPixmap(drawnPixmap(drawn, side));
        return icon;
    };
    // Drawn once, at the first call, and shared by every later one. The order must follow Drawn.
    static const QIcon icons[3] = {make(Drawn::document), make(Drawn::folder), make(Drawn::audio)};
    return icons[int(kind)];
}

QIcon themedIcon(const FileEntry &entry)
{
    // Decided from what the listing already knows: asking the file would touch the disk.
    if (entry.isFolder) {
        const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
        return icon.isNull() ? drawnIcon(Drawn::folder) : icon;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(FileKinds::mimeTypeForFileName(entry.name));
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull())
        return icon;
    // A sound shows as one also where the theme has no icon for its kind.
    return type.name().startsWith(QLatin1String("audio/")) ? drawnIcon(Drawn::audio)
                                                           : drawnIcon(Drawn::document);
}

// The non-separable "color" blend: the colour's hue and saturation with the base's luminosity.
double luminosity(double r, double g, double b)
{
    // The weights add up to 1, so adding the same amount to all three channels moves the
    // luminosity by exactly that amount.
    return 0.3 * r + 0.59 * g + 0.11 * b;
}

void setLuminosity(double &r, double &g, double &b, double lum)
{
    const double d = lum - luminosity(r, g, b);
    r += d;
    g += d;
    b += d;
    const double l = luminosity(r, g, b);
    const double n = std::min({r, g, b});
    const double x = std::max({r, g, b});
    // A channel below 0 is brought to 0 by pulling all three towards the luminosity, which stays
    // as it was. Red (1, 0, 0) at luminosity 0.1 shifts to (0.8, -0.2, -0.2); the factor 0.1 / 0.3
    // then gives about (0.33, 0, 0).
    if (n < 0) {
        r = l + (r - l) * l / (l - n);
        g = l + (g - l) * l / (l - n);
        b = l + (b - l) * l / (l - n);
    }
    // The same at the upper end: red at 0.65 shifts to (1.35, 0.35, 0.35), and the factor 0.35 /
    // 0.7 gives (1, 0.5, 0.5). Channels that start between 0 and 1 lie at most 1 apart, so at most
    // one of the two corrections applies and `x` is still current here.
    if (x > 1) {
        r = l + (r - l) * (1 - l) / (x - l);
        g = l + (g - l) * (1 - l) / (x - l);
        b = l + (b - l) * (1 - l) / (x - l);
    }
}

// Lets go of the nodes of long folders a slice per turn of the event loop, so that leaving a
// folder of a million entries does not hold the window while they are torn down.
class NodeReaper : public QObject
{
public:
    // Counts the nodes taken off the batches in one turn, and is also the list length above which
    // releasing is put off at all.
    static constexpr size_t slice = 10000;

    static NodeReaper *shared()
    {
        // The reaper is a child of the application and goes with it. The QPointer then turns null,
        // so a later application gets a reaper of its own, and without an application the answer
        // is null.
        static QPointer<NodeReaper> reaper;
        QCoreApplication *app = QCoreApplication::instance();
        if (!reaper && app && !QCoreApplication::closingDown()) {
            reaper = new NodeReaper(app);
            // What is left goes while the whole application still stands.
            QObject::connect(app, &QCoreApplication::aboutToQuit, reaper, [] {
                if (reaper)
                    reaper->releaseAll();
            });
        }
        return reaper;
    }

    ~NodeReaper() override { releaseAll(); }

    // Takes the nodes to let go of later; false when closing, and the caller lets go of them.
    bool take(std::vector<FileNode::Pointer> &nodes)
    {
        // `nodes` is left untouched when this answers false, so the caller still owns them.
        if (m_closing)
            return false;
        m_batches.push_back(std::move(nodes));
        schedule();
        return true;
    }

    // Takes nodes that nothing refers to any more, to tear down later; false when closing.
    bool takeUnreferenced(std::vector<FileNode *> &nodes)
    {
        if (m_closing)
            return false;
        m_unreferenced.push_back(std::move(nodes));
        schedule();
        return true;
    }

private:
    explicit NodeReaper(QObject *parent)
        : QObject(parent)
    {
    }

    // At most one timer is pending, however many batches arrive in a turn.
    void schedule()
    {
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(0, this, [this] { releaseSome(); });
        }
    }

    void releaseAll()
    {
        // Set before anything is freed: the teardown below may offer long child lists to take(),
        // which must now refuse them, so that they are freed on the spot and the queues do not
        // grow.
        m_closing = true;
        while (!m_batches.empty()) {
            std::vector<FileNode::Pointer> batch = std::move(m_batches.front());
            m_batches.pop_front();
        }
        while (!m_unreferenced.empty()) {
            const std::vector<FileNode *> batch = std::move(m_unreferenced.front());
            m_unreferenced.pop_front();
            qDeleteAll(batch);
        }
    }

    void releaseSome()
    {
        // Cleared before the teardown, so that a batch handed over during it can schedule the next
        // turn. A batch of 25000 nodes takes three turns: 10000, 10000 and 5000.
        m_scheduled = false;
        size_t budget = slice;
        while (budget > 0 && !m_unreferenced.empty()) {
            std::vector<FileNode *> &batch = m_unreferenced.front();
            const size_t count = std::min(budget, batch.size());
            // Taken off the batch first: a node's teardown may hand more batches over.
            const std::vector<FileNode *> doomed(batch.end() - qsizetype(count), batch.end());
            // Shrinking a vector of raw pointers deletes nothing; the nodes live on in `doomed`
            // until qDeleteAll.
            batch.resize(batch.size() - count);
            if (batch.empty())
                m_unreferenced.pop_front();
            qDeleteAll(doomed);
            budget -= count;
        }
        while (budget > 0 && !m_batches.empty()) {
            std::vector<FileNode::Pointer> &batch = m_batches.front();
            const size_t count = std::min(budget, batch.size());
            // Drops the references held by the last `count` elements. A batch added meanwhile goes
            // to the back of the deque, which leaves the reference `batch` valid.
            batch.resize(batch.size() - count); // may hand more batches to take()
            budget -= count;
            if (m_batches.front().empty())
                m_batches.pop_front();
        }
        if (!m_batches.empty() || !m_unreferenced.empty())
            schedule();
    }

    // These batches hold references: a node that something else still uses outlives its batch.
    std::deque<std::vector<FileNode::Pointer>> m_batches;
    // The reference counts of these are already zero, so each pointer must be deleted exactly
    // once, from here.
    std::deque<std::vector<FileNode *>> m_unreferenced;
    bool m_scheduled = false;
    bool m_closing = false;
};

// The holds alive, and the nodes they keep (main thread only).
int teardownHolds = 0;
std::vector<FileNode *> &heldNodes()
{
    static std::vector<FileNode *> nodes;
    return nodes;
}

} // namespace

// Owns `nodes` by value: on each path that does not hand them to the reaper, they are released
// when the function returns. That covers lists of up to 10000, a call without an application or
// from another thread, and a reaper that is closing.
void FileNode::releaseLater(std::vector<Pointer> nodes)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (nodes.size() <= NodeReaper::slice || !app || QThread::currentThread() != app->thread())
        return;
    if (NodeReaper *reaper = NodeReaper::shared())
        reaper->take(nodes);
}

namespace
{

// The deleter of every Pointer made here, run when the last reference goes. On another thread it
// queues the deletion to the application's thread; with no application it deletes at once.
void releaseOnMainThread(FileNode *node)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        if (teardownHolds > 0)
            heldNodes().push_back(node);
        else
            delete node;
        return;
    }
    QMetaObject::invokeMethod(app, [node] { delete node; }, Qt::QueuedConnection);
}

} // namespace

FileNode::FileNode(const FileEntry &e)
    : entry(e)
{
    ++nodeCount;
}

FileNode::FileNode(FileEntry &&e)
    : entry(std::move(e))
{
    ++nodeCount;
}

FileNode::~FileNode()
{
    --nodeCount;
    // Hands on the child list, so a long one goes to the reaper while a short one is torn down
    // within this call, level by level.
    if (children)
        releaseLater(std::move(*children));
}

FileNode::TeardownHold::TeardownHold()
{
    ++teardownHolds;
}

FileNode::TeardownHold::~TeardownHold()
{
    // Only the outermost hold lets go. The count is already 0 by then, so children freed during
    // the deletion below are not collected again.
    if (--teardownHolds > 0 || heldNodes().empty())
        return;
    // Taken out of the shared list first, so that the list is empty before any node is torn down.
    std::vector<FileNode *> nodes = std::exchange(heldNodes(), {});
    const QCoreApplication *app = QCoreApplication::instance();
    NodeReaper *reaper = nodes.size() > NodeReaper::slice && app ? NodeReaper::shared() : nullptr;
    // When the reaper refuses, `nodes` still has its pointers and they are deleted here.
    if (!reaper || !reaper->takeUnreferenced(nodes))
        qDeleteAll(nodes);
}

int FileNode::liveNodes()
{
    return nodeCount.load();
}

FileNode::Pointer FileNode::make(const FileEntry &entry, const Pointer &parent)
{
    Pointer node(new FileNode(entry), releaseOnMainThread);
    // A weak reference: parents own their children, and a strong link back would keep both alive
    // for good.
    node->parent = parent;
    return node;
}

void FileNode::setTagSortKeySource(std::function<TagSortKeyFunction()> source)
{
    tagSortKeySource() = std::move(source);
}

FileNode::TagSortKeyFunction FileNode::tagSortKeys()
{
    // The source may be unset or may return an empty function. Either way callers get something
    // callable, which then gives no key for any URL.
    if (tagSortKeySource()) {
        if (TagSortKeyFunction keys = tagSortKeySource()())
            return keys;
    }
    return [](const QUrl &) { return std::optional<QString>(); };
}

namespace
{

void fillFolderSize(FileEntry &e, const QHash<QString, qint64> &sizes)
{
    // Fills a gap and leaves a size already present alone. Testing for an empty cache first saves
    // standardizing every path for nothing.
    if ((e.isFolder || e.isPackage) && !e.size && !sizes.isEmpty()) {
        const auto cached = sizes.constFind(Text::standardizedPath(e.url.toLocalFile()));
        if (cached != sizes.constEnd())
            e.size = *cached;
    }
}

// The entries, moved into nodes in the order of `sort`.
std::vector<FileNode::Pointer> nodesInOrder(QList<FileEntry> &entries, const FileSort &sort,
                                            const std::weak_ptr<FileNode> &parent,
                                            FileNode::Pointer (*make)(FileEntry &&))
{
    // The order must be complete before the loop starts, because sorting reads the entries and the
    // loop moves them out one by one.
    const std::vector<qsizetype> order =
        sort.sortedOrder(entries.size(), [&](qsizetype i) -> const FileEntry & { return entries.at(i); });
    std::vector<FileNode::Pointer> nodes;
    nodes.reserve(order.size());
    for (qsizetype index : order) {
        FileNode::Pointer node = make(std::move(entries[index]));
        node->parent = parent;
        node->shownRow = int(nodes.size());
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace

FileNode::Pointer FileNode::makeDetachedNode(FileEntry &&entry)
{
    return Pointer(new FileNode(std::move(entry)), releaseOnMainThread);
}

void FileNode::setChildren(const QList<FileEntry> &entries, const FileSort &sort)
{
    const bool fillSizes = Preferences::calculateFolderSizes();
    const QHash<QString, qint64> &sizes = FolderSizeService::shared().cache();
    const TagSortKeyFunction keyOf = tagSortKeys();

    QList<FileEntry> prepared = entries;
    for (FileEntry &e : prepared) {
        // Sizes and tag keys go in before the sort, which may be ordered by either.
        if (fillSizes)
            fillFolderSize(e, sizes);
        e.tagSortKey = keyOf(e.url);
    }
    adoptChildren(nodesInOrder(prepared, sort, weak_from_this(), &FileNode::makeDetachedNode));
}

// Asks neither the preferences, the size service nor the tag source, unlike setChildren: sizes
// come in as an argument, and tag keys count as the entries bring them. An empty `sizes` fills in
// nothing.
std::vector<FileNode::Pointer> FileNode::makeOrdered(QList<FileEntry> entries, const FileSort &sort,
                                                     const QHash<QString, qint64> &sizes,
                                                     const std::weak_ptr<FileNode> &parent)
{
    for (FileEntry &e : entries)
        fillFolderSize(e, sizes);
    return nodesInOrder(entries, sort, parent, &FileNode::makeDetachedNode);
}

namespace
{

// Folds the hash into 32 bits to keep the slots small. Different URLs may share a value, so index
// and match compare the URLs as well.
quint32 locationHash(const QUrl &url)
{
    const size_t hash = qHash(url);
    return quint32(hash ^ (hash >> 32));
}

} // namespace

FileNode::Adoption FileNode::beginAdoption() const
{
    Adoption adoption;
    adoption.generation = childrenGeneration;
    // At most half full, a power of two.
    size_t size = 16;
    // 100 children get 256 slots, and 8 or fewer get 16. At least half the slots stay empty, which
    // is what ends the open-ended probing loops in index and match.
    while (children && size < 2 * children->size())
        size *= 2;
    adoption.slots.resize(size);
    return adoption;
}

bool FileNode::prepared(const Adoption &adoption) const
{
    // False once the list was replaced or reordered after beginAdoption; the slots then hold old
    // row numbers and must not be used.
    return adoption.generation == childrenGeneration && children;
}

// Enters the rows from `from` up to `to` into the table, so a long list can be done in slices. The
// whole list must be indexed before match starts: a slot marked taken no longer holds a row number
// that could be looked up here.
void FileNode::index(Adoption &adoption, size_t from, size_t to) const
{
    if (!children)
        return;
    to = std::min(to, children->size());
    const size_t mask = adoption.slots.size() - 1;
    for (size_t row = from; row < to; ++row) {
        const FileEntry &childEntry = (*children)[row]->entry;
        const quint32 hash = locationHash(childEntry.url);
        // Tries the next slot when one is in use, wrapping at the end: with 16 slots, hash 31
        // starts at 15 and goes on at 0.
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Adoption::Slot &slot = adoption.slots[at];
            if (slot.row == Adoption::empty) {
                slot = {hash, quint32(row)};
                break;
            }
            // Of two children at one location, the later one is kept.
            if (slot.hash == hash && (*children)[slot.row]->entry.url == childEntry.url) {
                slot.row = quint32(row);
                break;
            }
        }
    }
}

// For each new node whose URL an existing child has, puts that child into `detached` in its place
// and gives it the new entry. Existing children thus carry new values before adoptPrepared
// installs the list. A new node without a match stays as it is.
void FileNode::match(Adoption &adoption, std::vector<Pointer> &detached, size_t from, size_t to)
{
    if (!children)
        return;
    to = std::min(to, detached.size());
    const size_t mask = adoption.slots.size() - 1;
    for (size_t i = from; i < to; ++i) {
        Pointer &node = detached[i];
        const quint32 hash = locationHash(node->entry.url);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Adoption::Slot &slot = adoption.slots[at];
            // An empty slot ends the probe: index would have used it had the URL been present.
            if (slot.row == Adoption::empty)
                break;
            if (slot.row == Adoption::taken || slot.hash != hash)
                continue;
            const Pointer &kept = (*children)[slot.row];
            if (kept->entry.url != node->entry.url)
                continue;
            // The cached icons depend on whether the item is a folder, so they are dropped when a
            // file and a folder have changed places at one URL.
            if (kept->entry.isFolder != node->entry.isFolder || kept->entry.isPackage != node->entry.isPackage)
                kept->m_icons.reset();
            // Swapped, not assigned: the old entry goes with the new node, torn down later.
            std::swap(kept->entry, node->entry);
            adoption.replaced.push_back(std::exchange(node, kept));
            // Marked rather than emptied, since an empty slot would cut off the entries probed
            // past it. A second new node with the same URL skips it and stays new, so no child is
            // listed twice.
            slot.row = Adoption::taken;
            break;
        }
    }
}

// Installs the list that match worked on. It does not check the generation itself: callers that
// work in slices must ask prepared() first.
void FileNode::adoptPrepared(std::vector<Pointer> detached, Adoption &adoption)
{
    // Makes any other adoption begun on the old list stale.
    ++childrenGeneration;
    // The list replaced goes later too: letting go of it at once would visit every node of a
    // long folder, kept or not.
    if (children)
        releaseLater(std::exchange(*children, std::move(detached)));
    else
        children = std::move(detached);
    adoption.slots = {};
    // The new nodes that existing ones replaced go later: a reload of a long folder would
    // otherwise tear down as many nodes as it keeps.
    releaseLater(std::move(adoption.replaced));
}

void FileNode::adoptChildren(std::vector<Pointer> detached)
{
    // With no children to keep there is nothing to match, and the new nodes go in directly.
    if (!children || children->empty()) {
        ++childrenGeneration;
        children = std::move(detached); // they name this node as their parent already
        return;
    }
    Adoption adoption = beginAdoption();
    index(adoption, 0, children->size());
    match(adoption, detached, 0, detached.size());
    adoptPrepared(std::move(detached), adoption);
}

void FileNode::resort(const FileSort &sort)
{
    if (!children)
        return;
    const TagSortKeyFunction keyOf = tagSortKeys();
    // Keys are fetched again because tags may have changed since the last sort; the other fields
    // are used as they stand.
    for (const Pointer &child : *children)
        child->entry.tagSortKey = keyOf(child->entry.url);
    const std::vector<Pointer> &list = *children;
    reorderChildren(sort.sortedOrder(qsizetype(list.size()),
                                     [&](qsizetype i) -> const FileEntry & { return list[size_t(i)]->entry; }),
                    sort);
}

// Collects the sort values of the rows from `from` up to `to`. Slices must follow one another from
// row 0, with no reordering in between, for positions in the snapshot to match rows. Tag keys are
// renewed just when the sort is by tags.
void FileNode::appendSortSnapshot(FileSort::Snapshot &values, size_t from, size_t to)
{
    if (!children)
        return;
    to = std::min(to, children->size());
    const bool tags = values.key == FileSortKey::tags;
    const TagSortKeyFunction keyOf = tags ? tagSortKeys() : TagSortKeyFunction();
    for (size_t i = from; i < to; ++i) {
        FileEntry &childEntry = (*children)[i]->entry;
        if (tags)
            childEntry.tagSortKey = keyOf(childEntry.url);
        values.append(childEntry);
    }
}

// `order[i]` is the old row of the child that moves to row i: {2, 0, 1} turns a, b, c into c, a,
// b. Each row must occur once, since its pointer is moved out. An order of another length is
// ignored.
void FileNode::reorderChildren(const std::vector<qsizetype> &order, const FileSort &sort)
{
    if (!children || order.size() != children->size())
        return;
    std::vector<Pointer> &list = *children;
    std::vector<Pointer> sorted;
    sorted.reserve(list.size());
    for (qsizetype index : order)
        sorted.push_back(std::move(list[size_t(index)]));
    list = std::move(sorted);
    ++childrenGeneration; // an adoption under way numbered the rows in the old order
    for (const Pointer &child : list) {
        // Loaded folders below are sorted the same way, each resort coming back here for its own
        // children.
        if (child->children)
            child->resort(sort);
    }
}

std::vector<FileNode::Pointer> FileNode::loadedFolders()
{
    std::vector<Pointer> result;
    // No list means not loaded. An empty list counts as loaded, so an empty folder is included.
    // Folders come before those below them.
    if (!children)
        return result;
    result.push_back(shared_from_this());
    for (const Pointer &child : *children) {
        std::vector<Pointer> below = child->loadedFolders();
        result.insert(result.end(), below.begin(), below.end());
    }
    return result;
}

QIcon FileNode::iconFor(const FileEntry &entry)
{
    return themedIcon(entry);
}

QIcon FileNode::icon()
{
    // Allocated at the first request, so a node whose icon is not asked for carries just a null
    // pointer.
    if (!m_icons)
        m_icons = std::make_unique<Icons>();
    if (!m_icons->plain)
        m_icons->plain = iconFor(entry);
    return *m_icons->plain;
}

QIcon FileNode::icon(const std::optional<QString> &tintedWith)
{
    if (!tintedWith)
        return icon();
    const QIcon base = icon(); // makes m_icons
    // One tint is remembered, the latest; asking for another colour replaces it. Colours are
    // compared as the given text.
    if (m_icons->tinted && m_icons->tinted->first == *tintedWith)
        return m_icons->tinted->second;
    const QColor color = colorFromHex(*tintedWith);
    QIcon tinted;
    // Made at 16 and 32 pixels, for normal and doubled resolution. A base icon that yields no
    // image gives a transparent one of the same size.
    for (int scale : {1, 2}) {
        const int side = iconSize * scale;
        QImage image = base.pixmap(side, side).toImage();
        if (image.isNull()) {
            image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        tinted.addPixmap(QPixmap::fromImage(tint(image, color)));
    }
    // Counts the icons really made; answers from the cache returned above.
    ++tintCount;
    m_icons->tinted = std::make_pair(*tintedWith, tinted);
    return tinted;
}

int FileNode::tintedIconsMade()
{
    return tintCount;
}

QImage FileNode::tint(const QImage &base, const QColor &color)
{
    // Without premultiplied alpha the channels hold the true colour, so the luminosity of a
    // half-transparent pixel is not read as too dark. The pixels are changed in this copy, not in
    // `base`.
    QImage image = base.convertToFormat(QImage::Format_ARGB32);
    const double cr = color.redF(), cg = color.greenF(), cb = color.blueF();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            // Each pixel starts from the tint colour and takes on its own old luminosity: white
            // stays white, black stays black, and greys between become shades of the tint. Alpha
            // is kept, so soft edges remain.
            double r = cr, g = cg, b = cb;
            setLuminosity(r, g, b, luminosity(qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0));
            line[x] = qRgba(int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255)), alpha);
        }
    }
    return image;
}
