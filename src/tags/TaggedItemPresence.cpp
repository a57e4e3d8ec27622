/*
 * Keeps the set of stored items that are gone from disk. sync() compares the store's items with
 * those known and queues new keys, and foldersChanged() queues the keys of a changed folder. Both
 * end in startNext(), which looks at the queue on a worker thread and takes the results in
 * afterwards. The maps from key to path and from folder to keys must change together, since a key
 * queued through its folder is then looked up for its path.
 */
#include "TaggedItemPresence.h"

#include "platform/DirectoryWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace
{

// The watcher's latency, as a pane's.
constexpr double watchLatency = 0.3;

// An item right under the root has its slash at 0 and gives the folder "/"; /a/b gives /a.
QString folderOf(const QString &path)
{
    const QString standardized = Text::standardizedPath(path);
    const qsizetype slash = standardized.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : standardized.left(slash);
}

using Looks = QList<std::pair<QString, bool>>; // key → whether the item is there

} // namespace

TaggedItemPresence::TaggedItemPresence(TagStore *store)
    : QObject(store)
    , m_store(store)
{
    QPointer<TaggedItemPresence> self(this);
    m_watcher = std::make_unique<DirectoryWatcher>(QUrl(), watchLatency,
                                                   [self](const QStringList &folders) {
                                                       if (self)
                                                           self->foldersChanged(folders);
                                                   });
    connect(store, &TagStore::itemsChanged, this, [this] {
        // Many changes in one turn of the event loop lead to one sync(). The flag is cleared
        // before it runs, so a change made during it schedules another.
        if (std::exchange(m_syncScheduled, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_syncScheduled = false;
            sync();
        });
    });
    sync();
}

TaggedItemPresence::~TaggedItemPresence()
{
    if (m_watcher)
        m_watcher->stop();
}

void TaggedItemPresence::sync()
{
    const QHash<QString, TaggedItem> &items = m_store->items();
    bool forgot = false;
    // What the store no longer holds, or holds under another path now.
    for (auto known = m_pathOfKey.begin(); known != m_pathOfKey.end();) {
        const auto item = items.constFind(known.key());
        // A key whose path changed is dropped here and taken in again as new below, so its old
        // result goes and the new path is looked at.
        if (item != items.cend() && item->path == known.value()) {
            ++known;
            continue;
        }
        const QString folder = folderOf(known.value());
        auto inFolder = m_keysInFolder.find(folder);
        if (inFolder != m_keysInFolder.end()) {
            inFolder->remove(known.key());
            if (inFolder->isEmpty()) {
                m_keysInFolder.erase(inFolder);
                m_watcher->removeFolder(folder);
            }
        }
        // The removal stands first: after `forgot ||` it would be skipped once one key had been
        // forgotten.
        forgot = m_missing.remove(known.key()) || forgot;
        m_pending.remove(known.key());
        known = m_pathOfKey.erase(known);
    }
    // What is new: watched where it lies, and looked at.
    for (auto item = items.cbegin(); item != items.cend(); ++item) {
        if (m_pathOfKey.contains(item.key()))
            continue;
        m_pathOfKey.insert(item.key(), item->path);
        const QString folder = folderOf(item->path);
        QSet<QString> &inFolder = m_keysInFolder[folder];
        // The first key in a folder starts its watch, as the last one leaving ends it above.
        if (inFolder.isEmpty())
            m_watcher->addFolder(folder);
        inFolder.insert(item.key());
        m_pending.insert(item.key());
    }
    if (forgot)
        Q_EMIT changed();
    startNext();
}

void TaggedItemPresence::foldersChanged(const QStringList &folders)
{
    for (const QString &folder : folders) {
        // Brought to the form folderOf() uses, or the lookup could miss.
        const auto inFolder = m_keysInFolder.constFind(Text::standardizedPath(folder));
        if (inFolder != m_keysInFolder.cend())
            m_pending.unite(*inFolder);
    }
    startNext();
}

void TaggedItemPresence::startNext()
{
    // One look at a time: keys queued meanwhile stay in m_pending until the running one ends and
    // calls this again.
    if (m_running || m_pending.isEmpty())
        return;
    QList<std::pair<QString, QString>> batch; // key → path
    batch.reserve(m_pending.size());
    for (const QString &key : std::as_const(m_pending))
        batch.append({key, m_pathOfKey.value(key)});
    m_pending.clear();
    m_running = true;
    // The worker gets a copy of the keys and paths and touches no member, as those belong to the
    // main thread.
    QFuture<Looks> looking = ThreadPools::run(ThreadPools::utility(), [batch] {
        Looks looks;
        looks.reserve(batch.size());
        for (const auto &[key, path] : batch)
            looks.append({key, FileSystem::itemExists(path)});
        return looks;
    });
    QPointer<TaggedItemPresence> self(this);
    ThreadPools::whenDone(looking, this, [self, batch](const Looks &looks) {
        if (!self)
            return;
        self->m_running = false;
        bool changed = false;
        bool newlyGone = false;
        for (qsizetype i = 0; i < looks.size(); ++i) {
            const auto &[key, there] = looks.at(i);
            // An item that went from the store, or moved to another path, while it was looked at
            // is not this look's.
            const auto known = self->m_pathOfKey.constFind(key);
            // Looks keep the order of the batch, so index i gives the path that was looked at.
            if (known == self->m_pathOfKey.cend() || *known != batch.at(i).second)
                continue;
            if (there)
                changed = self->m_missing.remove(key) || changed;
            else if (!self->m_missing.contains(key)) {
                self->m_missing.insert(key);
                changed = newlyGone = true;
            }
        }
        if (changed)
            Q_EMIT self->changed();
        // A receiver of changed() may have deleted this object.
        if (!self)
            return;
        // Moved elsewhere by another program: found again through its bookmark, it is stored
        // under its new path and counts again.
        if (newlyGone)
            self->m_store->resolveMovedItems();
        // Takes up what was queued during the look.
        self->startNext();
    });
}
