#pragma once

// The folders the user has visited, ranked by frecency, in one SQLite file (history.sqlite in
// the data folder, or the file named by TOVREL_HISTORY_PATH). Every pane records each navigation
// to a folder on disk here; the palette reads the entries to offer and rank folders.
//
// The table, its statements and the aging are a file format shared with other versions: keep
// them as they are. Every value reaches SQLite as a bound parameter. Paths are stored as the
// bytes of the file system's name (UTF-8 for every valid name), so a name that is not UTF-8
// comes back as the same folder.
//
// The file comes from outside and is trusted for nothing. The calls are made on the main thread
// and return at once; the database is opened and every statement runs on a pool, one piece of
// work after another in the order the calls were made, each bounded in time (SQLite's progress
// handler interrupts a statement that runs too long; a lock another program holds is waited
// for a moment, then that one call gives up). At opening the file is checked (a quick integrity
// check, and `folders` must be the table of the format, with no trigger): a damaged or
// unexpected file is set aside whole as "<file>.unreadable-<time>" (SetAside) and a fresh
// history starts in its place. A file that cannot be opened at all (a folder in its place, no
// permission) is left untouched, logged once, and the store works without it: visits are lost
// and the list is empty. A lock or a check cut short costs that call only: the next one opens
// again.
//
// The entries last read are kept on the main thread until the next change; the palette takes
// them from there (cachedEntries()) and asks for a read when there are none (loadEntries()).

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QThreadPool;

class FolderHistory : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QString path; // standardized path, as decoded from the file system's bytes
        double rank = 0;
        QDateTime lastAccess;

        bool operator==(const Entry &) const = default;
    };

    // The store of the process, opened at defaultPath() on first use and never released.
    static FolderHistory *shared();
    // Makes shared() answer `history` (not owned) instead; nullptr restores the store.
    static void setSharedForTesting(FolderHistory *history);

    // Starts opening the file on a pool and returns at once.
    explicit FolderHistory(const QString &filePath, QObject *parent = nullptr);
    // Waits for the work still queued (each piece is bounded in time), so no visit is lost.
    ~FolderHistory() override;

    // Whether the database was open when the last piece of work ended (false before any did).
    bool isOpen() const;

    // Records one visit of the folder at `now`, then ages the table.
    void visit(const QUrl &folder, const QDateTime &now);
    // At most 5000 entries, highest rank first: the cached list at once, else read after the
    // work queued before. A read that fails gives an empty list, which is not cached.
    QCoro::Task<QList<Entry>> entries();
    // The entries as last read, while nothing has changed since; absent otherwise.
    const std::optional<QList<Entry>> &cachedEntries() const { return m_cache; }
    // Starts a read when no entries are cached and none is under way; entriesRead follows.
    void loadEntries();
    // Deletes the rows (of the 5000 listed) whose path no longer names anything. The existence
    // checks run on a background pool, since a remembered folder may sit on a slow mount.
    QCoro::Task<> removeMissing();
    void clear();
    // Ends once every piece of work queued before it has run.
    QCoro::Task<> settle();

    // TOVREL_HISTORY_PATH when set, else Tovrel/history.sqlite in the user's data folder.
    static QString defaultPath();

    // The statement that makes the one table, as the file holds it.
    static const char *const createTableStatement;

    // Test hook: how long one piece of work may run its statements, in milliseconds; empty
    // restores the real bound.
    static void setTimeLimitForTesting(std::optional<int> milliseconds);

Q_SIGNALS:
    // A read that loadEntries() started has ended; cachedEntries() holds its list when it worked.
    void entriesRead();

private:
    class Database;
    class WorkQueue;

    static FolderHistory *&replacement();
    // Queues `work` on `pool` after everything queued before.
    template <typename Work>
    auto enqueue(QThreadPool *pool, Work work);
    void changed();

    std::unique_ptr<WorkQueue> m_queue;
    std::optional<QList<Entry>> m_cache;
    quint64 m_generation = 0; // counts changes, so a read that a change overtook is not cached
    bool m_reading = false;   // a read loadEntries() started is under way
};
