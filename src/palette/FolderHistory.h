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
// Main thread only: the connection is never shared with another thread. A database that cannot
// be opened or is no database (a folder or another file in its place) is left untouched, logged
// once, and the store works without one: visits are lost and the list is empty.

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

struct sqlite3;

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

    explicit FolderHistory(const QString &filePath, QObject *parent = nullptr);
    ~FolderHistory() override;

    // Whether the database is open (false after a failed open).
    bool isOpen() const { return m_db != nullptr; }

    // Records one visit of the folder at `now`, then ages the table.
    void visit(const QUrl &folder, const QDateTime &now);
    // At most 5000 entries, highest rank first; cached until the next change.
    QList<Entry> entries();
    // Deletes the rows (of the 5000 listed) whose path no longer names anything. The existence
    // checks run on a background pool, since a remembered folder may sit on a slow mount; the
    // deletions run here when they are done.
    QCoro::Task<> removeMissing();
    void clear();

    // TOVREL_HISTORY_PATH when set, else Tovrel/history.sqlite in the user's data folder.
    static QString defaultPath();

    // The statement that makes the one table, as the file holds it.
    static const char *const createTableStatement;

private:
    static FolderHistory *&replacement();
    using Value = std::variant<QByteArray, double>; // text (as bytes) or real
    void run(const char *statement, const QList<Value> &bind);
    void age();

    sqlite3 *m_db = nullptr;
    std::optional<QList<Entry>> m_cache;
};
