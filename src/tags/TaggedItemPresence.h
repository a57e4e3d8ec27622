#pragma once

// Which items of a tag store are there on disk, as a tag view finds them: an item counts as there
// until it is found gone (FileSystem::itemExists, looked at on the utility pool, one look at a
// time). The folders holding the items are watched, so that an item removed, renamed away or made
// again by any program is looked at again; an item found gone is searched for where it may have
// been moved (TagStore::resolveMovedItems()), as a tag view does before it lists. New items are
// looked at as they are stored. Main thread only; made by its store, which it follows.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class DirectoryWatcher;
class TagStore;

class TaggedItemPresence : public QObject
{
    Q_OBJECT

public:
    explicit TaggedItemPresence(TagStore *store);
    ~TaggedItemPresence() override;

    // The keys (TagStore's item keys) of the items found gone.
    const QSet<QString> &missing() const { return m_missing; }
    // Whether looks are queued or running.
    bool isChecking() const { return m_running || !m_pending.isEmpty(); }

Q_SIGNALS:
    // An item was found gone, or there again.
    void changed();

private:
    // Takes in the store's items as they are now: new ones are looked at, their folders watched,
    // and what the store no longer holds is let go.
    void sync();
    void foldersChanged(const QStringList &folders);
    void startNext();

    TagStore *m_store; // the parent
    std::unique_ptr<DirectoryWatcher> m_watcher;
    QHash<QString, QString> m_pathOfKey;          // the items known: key → stored path
    QHash<QString, QSet<QString>> m_keysInFolder; // folder → keys of the items in it
    QSet<QString> m_missing;
    QSet<QString> m_pending; // keys to look at
    bool m_running = false;
    bool m_syncScheduled = false;
};
