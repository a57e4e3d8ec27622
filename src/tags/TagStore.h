#pragma once

// The tag library of the process: every tag and every tagged item, read from tags.json when the
// store is made and written back whole, atomically, after each change. Confined to the main
// thread. Every changing operation saves and then posts NotificationHub::tovrelTagsChanged(this);
// observers have run before the operation returns. Loading never posts.
//
// Saving: the operation hands a snapshot of the library (shared, not copied) to one write at a
// time on the utility pool; the main thread never encodes or writes the file, whose encoding takes
// tens of milliseconds for a large library. Writes happen in the order of the changes; changes made
// while a write runs are written together by the next one, which holds the latest state. A failed
// write is logged ("タグを保存できませんでした: …") when it ends; the change stays in memory and the
// next save writes it. flush() waits for the file to catch up: the store calls it when destroyed,
// and the shared store when the application object goes, so a quit right after a change keeps it.
//
// Items are keyed by the precomposed (NFC) form of their standardized path, so a URL finds its
// item whatever normalization it is spelled in; the URLs handed back are made from the stored
// path, which keeps the spelling the file system used (on Linux, NFC and NFD names are two files).
//
// An existing tags.json that breaks the reading rules is never overwritten, nor does it cost more
// than what cannot be read in it: the store keeps every record it can read (TagLibrary::salvage),
// and at once moves the file aside in its folder as tags.json.unreadable-<yyyyMMdd-HHmmss> and
// writes what it kept. unreadable() says what could not be read and where the file went, for the
// application to tell once (the next start reads the new file).

#include "model/EntryURL.h"
#include "tags/Tag.h"
#include "tags/TagLibrary.h"
#include "tags/TaggedItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>
#include <QFutureWatcher>

#include <functional>
#include <optional>

class TagStore : public QObject
{
    Q_OBJECT

public:
    // The one store of the process, made on first use from defaultPath().
    static TagStore *shared();
    // For tests, which run in one process: drops the shared store so that the next shared()
    // reads the file (and TOVREL_TAGS_PATH) again. Pointers to the old store become invalid.
    static void resetSharedForTesting();

    // TOVREL_TAGS_PATH when set (taken as it stands), else <generic data>/Tovrel/tags.json.
    static QString defaultPath();

    static const QUuid favoritesID;
    static const QString favoritesName;
    static const QString favoritesColor;
    static const QStringList palette;

    // Typed text to a tag name: levels split at "/", trimmed of blanks (Unicode Zs and tab),
    // empty levels dropped; empty when no level remains.
    static QString normalize(const QString &text);

    // A library of a hundred thousand tagged items takes some 30 MB; a larger file is not read
    // and is kept aside like one that cannot be decoded.
    static constexpr qint64 fileSizeLimit = 64 * 1024 * 1024;

    // Loads the library from `filePath` at once; never fails (an unusable file, or anything but a
    // regular file, gives an empty library holding the favourites tag, and the first save keeps
    // that file aside as it is).
    explicit TagStore(const QString &filePath, QObject *parent = nullptr);
    ~TagStore() override;

    QString filePath() const { return m_filePath; }

    // What loading could not read of an existing file.
    struct Unreadable
    {
        bool wholeFile = false; // nothing of it could be used
        qsizetype tagsLeftOut = 0;
        qsizetype itemsLeftOut = 0;
        qsizetype valuesLeftOut = 0; // see TagLibrary::Salvage
        qsizetype textsWithForeignBytes = 0;
        bool keepingEnded = false; // the file has been moved aside, or that failed
        QString keptAs; // where the file was moved; empty when it could not be

        bool operator==(const Unreadable &) const = default;
    };
    // Nothing when the file was read in full or did not exist.
    const std::optional<Unreadable> &unreadable() const { return m_unreadable; }

    // Blocks until every change made so far is written to the file, or its write has failed and
    // been logged. Whoever reads the file itself while the store lives calls this first.
    void flush();

    const QList<Tag> &tags() const { return m_tags; }
    // True once loading had to create the favourites tag; its one reader sets it back.
    bool createdFavoritesTag() const { return m_createdFavoritesTag; }
    void setCreatedFavoritesTag(bool created) { m_createdFavoritesTag = created; }

    // The document a save writes: tags in stored order, items in path order, manualOrder true.
    TagLibrary library() const;

    // --- Queries (read only; nothing is saved or posted) ---

    // Depth first over the name hierarchy, siblings in stored order, tags whose parent level has
    // no tag last in stored order; every tag exactly once.
    QList<Tag> sortedTags() const;
    QList<Tag> rootTags() const;
    QList<Tag> children(const Tag &of) const;
    std::optional<Tag> tag(const QUuid &id) const;
    // The first tag whose full name equals `named` ignoring letter case; `named` is used as is.
    std::optional<Tag> tag(const QString &named) const;
    // The tags the URL's item carries itself, tree order.
    QList<Tag> explicitTags(const QUrl &url) const;
    // The explicit tags and every tag above them, tree order.
    QList<Tag> tags(const QUrl &url) const;
    // The colour of the first explicit tag other than the favourites tag, when folders are
    // coloured by tag.
    std::optional<QString> folderColor(const QUrl &url) const;
    bool hasTag(const QUuid &id, const QUrl &url) const;
    // Whether the URL's item carries the tag itself (a tag below it does not count).
    bool carriesTag(const QUuid &id, const QUrl &url) const;
    // The outline's tag sort key of a URL: "%05d" of the position, in tree order, of the first
    // tag the item carries itself; nothing for an item without tags. The function answers from a
    // snapshot of the tree order; use it at once (main thread) and drop it.
    std::function<std::optional<QString>(const EntryURL &)> tagSortKeyFunction() const;
    // File URLs of the stored paths, sorted by file name (localized standard order).
    QList<QUrl> urls(const QUuid &taggedWith, bool includingDescendants) const;
    // For every tag, how many stored items carry it or a tag below it (each item counted once),
    // in one pass over the library: the size of urls(id, true) without listing or sorting them.
    QHash<QUuid, int> itemCounts() const;

    // --- Assigning tags and following moved items ---

    void assign(const QUuid &id, const QList<QUrl> &urls);
    // Takes the tag, and unless told otherwise every tag below it, off each URL's item.
    void unassign(const QUuid &id, const QList<QUrl> &urls, bool includingDescendants = true);
    void toggle(const QUuid &id, const QList<QUrl> &urls);
    // Re-keys the item at `from` and every item below it; call after the move succeeded.
    void itemMoved(const QUrl &from, const QUrl &to);
    // Finds items moved by other programs through their bookmarks (in the background) and
    // re-keys them.
    QCoro::Task<> resolveMovedItems();
    // The same for the items last known in `folder`, or below a folder in it that is gone: what a
    // view listing the folder calls, so that it shows the tags of what another program renamed
    // there. Folders asked for while a search runs are searched together after it.
    void lookForMovedItems(const QString &folder);

    // --- Creating, colouring, renaming and deleting ---

    std::optional<Tag> createTag(const QString &named,
                                 const std::optional<QString> &color = std::nullopt);
    void setColor(const QUuid &id, const QString &color);
    bool renameTag(const QUuid &id, const QString &newName);
    void deleteTag(const QUuid &id);

    // --- Moving and reordering ---

    bool canMoveTag(const QUuid &id, const std::optional<QUuid> &under) const;
    bool moveTag(const QUuid &id, const std::optional<QUuid> &under, std::optional<int> at);

Q_SIGNALS:
    // Observation of the two stored fields, for views that redraw from them.
    void tagsChanged();
    void itemsChanged();
    // The file that could not be read in full has been moved aside, or that failed: unreadable()
    // says which.
    void unreadableFileKept();

private:
    static QString itemKey(const QUrl &url);
    const TaggedItem *item(const QUrl &url) const;
    QSet<QUuid> selfAndDescendantIDs(const QUuid &id) const;
    // The ids of the tags whose name equals `name` or lies under it (exact, canonical
    // equivalence), the favourites tag left out when asked.
    QSet<QUuid> sweep(const QString &name, bool withoutFavorites) const;

    void load();
    void ensureFavoritesTag();
    void save(bool notify);
    void startWrite();
    // Takes the outcome of the finished write and starts the next one if changes wait.
    void collectWrite();
    void reorder(const QUuid &id, int position, bool countingSelf);
    QCoro::Task<> searchFolders();

    const QString m_filePath;
    QList<Tag> m_tags;
    QHash<QString, TaggedItem> m_itemsByPath;
    bool m_createdFavoritesTag = false;
    // The file exists but could not be read; it is moved aside before the first write.
    bool m_preserveUnreadableFile = false;
    std::optional<Unreadable> m_unreadable;
    QSet<QString> m_foldersToSearch; // keyed as items are
    bool m_folderSearchPending = false; // queued or running

    // The library as it stood at the last save that no write has taken yet.
    struct Snapshot
    {
        QList<Tag> tags;
        QHash<QString, TaggedItem> itemsByPath;
    };
    std::optional<Snapshot> m_unwritten;
    struct WriteOutcome
    {
        QString error; // empty on success
        bool setAsideDone = false;
        QString keptAs; // where the unreadable file went
    };
    QFutureWatcher<WriteOutcome> *m_writing; // child of this
    bool m_writeRunning = false;
    bool m_writeSetsAside = false;
};
