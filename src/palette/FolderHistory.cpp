#include "FolderHistory.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SetAside.h"
#include "platform/StoredFile.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimeZone>
#include <QWaitCondition>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <variant>

namespace
{
Q_LOGGING_CATEGORY(lcHistory, "tovrel.history")

constexpr int listLimit = 5000;
constexpr double agingThreshold = 10000.0;
// How long the statements of one piece of work may run before they are interrupted: reading a
// history of the size the aging allows takes a few milliseconds.
constexpr int statementMilliseconds = 2000;
// How long the checks at opening may run.
constexpr int openingMilliseconds = 10000;
// How long a statement waits for a lock another program holds before that call gives up.
constexpr int busyMilliseconds = 1000;
// SQLite calls the progress handler after this many steps of a statement.
constexpr int progressSteps = 1000;
// The aging holds a history near ten thousand rows of a path each (a few megabytes at most): a
// file far beyond that is no history of ours.
constexpr qint64 fileSizeLimit = qint64(256) << 20;
// What SQLite keeps beside the file, which goes along when the file is set aside: a journal left
// behind would otherwise be played into the fresh file.
const QStringList companions = {QStringLiteral("-journal"), QStringLiteral("-wal"),
                                QStringLiteral("-shm")};

std::atomic<int> &timeLimitOverride()
{
    static std::atomic<int> milliseconds{-1};
    return milliseconds;
}

double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime dateFromSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// Finalizes a prepared statement when it goes out of scope.
struct Statement
{
    sqlite3_stmt *handle = nullptr;
    int status = SQLITE_MISUSE; // of the preparation
    Statement(sqlite3 *db, const char *text)
    {
        if (!db)
            return;
        status = sqlite3_prepare_v2(db, text, -1, &handle, nullptr);
        if (status != SQLITE_OK) {
            sqlite3_finalize(handle);
            handle = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

bool isDamage(int status)
{
    return (status & 0xff) == SQLITE_CORRUPT || (status & 0xff) == SQLITE_NOTADB;
}

// Which remembered paths name nothing any more: a path that now names a file still exists, a
// dangling link does not.
QStringList missingPaths(const QStringList &paths)
{
    QStringList missing;
    for (const QString &path : paths) {
        const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
        const bool exists = status
            && (!status->isSymbolicLink || FileSystem::canonicalPath(path).has_value());
        if (!exists)
            missing.append(path);
    }
    return missing;
}

// A column of `folders` as PRAGMA table_info gives it.
struct Column
{
    QByteArray name;
    QByteArray type;
    bool notNull = false;
    bool primaryKey = false;
    bool operator==(const Column &) const = default;
};

const QList<Column> expectedColumns = {
    {"path", "TEXT", false, true},
    {"rank", "REAL", true, false},
    {"last_access", "REAL", true, false},
};
} // namespace

// The connection and what one piece of work needs of it. Used on the pools only, by one piece
// of work at a time (the queue runs them in order); `open` is read on the main thread.
class FolderHistory::Database
{
public:
    using Value = std::variant<QByteArray, double>; // text (as bytes) or real

    explicit Database(const QString &path)
        : m_path(path)
    {
    }
    ~Database() { close(); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    std::atomic<bool> open{false};

    // Begins one piece of work: opens the file when it is not open and starts the time its
    // statements may take. False when the history cannot be used for this piece.
    bool begin()
    {
        if (m_damaged) {
            // A statement found the file damaged: it is kept as it is and a fresh one started.
            m_damaged = false;
            close();
            if (!setAside("it is damaged"))
                return false;
        }
        if (!m_db && !openFile())
            return false;
        const int limit = timeLimitOverride().load();
        m_deadline = QDeadlineTimer(limit >= 0 ? limit : statementMilliseconds);
        return true;
    }

    void close()
    {
        sqlite3_close(m_db);
        m_db = nullptr;
        open = false;
    }

    // Runs one parameterised statement; its result code.
    int run(const char *statement, const QList<Value> &bind)
    {
        Statement prepared(m_db, statement);
        if (!prepared)
            return note(prepared.status);
        int index = 1;
        for (const Value &value : bind) {
            if (const auto *text = std::get_if<QByteArray>(&value))
                sqlite3_bind_text(prepared.handle, index, text->constData(), int(text->size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_double(prepared.handle, index, std::get<double>(value));
            ++index;
        }
        return note(sqlite3_step(prepared.handle));
    }

    void visit(const QByteArray &path, double seconds)
    {
        if (!begin())
            return;
        run("INSERT INTO folders (path, rank, last_access) VALUES (?, 1, ?)\n"
            "ON CONFLICT(path) DO UPDATE SET rank = rank + 1, last_access = excluded.last_access",
            {path, seconds});
        age();
    }

    // The listing; absent when it could not be read whole.
    std::optional<QList<Entry>> list()
    {
        if (!begin())
            return std::nullopt;
        Statement query(
            m_db, "SELECT path, rank, last_access FROM folders ORDER BY rank DESC LIMIT 5000");
        if (!query) {
            note(query.status);
            return std::nullopt;
        }
        QList<Entry> entries;
        entries.reserve(64);
        int status = SQLITE_DONE;
        while ((status = sqlite3_step(query.handle)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(query.handle, 0));
            if (!text)
                continue;
            const int length = sqlite3_column_bytes(query.handle, 0);
            entries.append(Entry{FileSystem::decodePath(text, length),
                                 sqlite3_column_double(query.handle, 1),
                                 dateFromSeconds(sqlite3_column_double(query.handle, 2))});
            if (entries.size() == listLimit) {
                status = SQLITE_DONE;
                break;
            }
        }
        if (note(status) != SQLITE_DONE)
            return std::nullopt;
        return entries;
    }

    void remove(const QList<QByteArray> &paths)
    {
        if (!begin())
            return;
        // One transaction: a pruned history of thousands of folders would otherwise wait for the
        // disk once per row.
        if (note(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr)) != SQLITE_OK)
            return;
        for (const QByteArray &path : paths)
            run("DELETE FROM folders WHERE path = ?", {path});
        if (note(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void clear()
    {
        if (begin())
            note(sqlite3_exec(m_db, "DELETE FROM folders", nullptr, nullptr, nullptr));
    }

private:
    enum class Verdict
    {
        usable,
        later,      // locked by another program, or the check ran out of time
        unexpected, // damaged, or not the history's format
        unusable,   // cannot be opened or read at all
    };

    static Verdict verdictOf(int status)
    {
        switch (status & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_INTERRUPT:
            return Verdict::later;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Verdict::unexpected;
        default:
            return Verdict::unusable;
        }
    }

    static int progress(void *database)
    {
        return static_cast<Database *>(database)->m_deadline.hasExpired() ? 1 : 0;
    }

    int note(int status)
    {
        if (isDamage(status))
            m_damaged = true;
        return status;
    }

    bool openFile()
    {
        // The folders are made for the first opening, where a history that has none yet starts.
        // A later opening (after a lock, or a file set aside) finds its folder or fails: one
        // removed meanwhile, with whatever held it, is not made again behind its owner's back.
        const qsizetype slash = m_path.lastIndexOf(u'/');
        if (slash > 0 && !m_openedBefore)
            QDir().mkpath(m_path.left(slash)); // a failure shows when the file is opened
        m_openedBefore = true;
        const QByteArray native = FileSystem::encodePath(m_path);
        // At most twice: a file set aside leaves the place to a fresh one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // SQLite opens what it finds: a FIFO would hold the open, a device would feed it
            // zeros or take its writes. Neither, nor a file far larger than a history grows, is
            // handed to it.
            const StoredFile::Found found = StoredFile::examine(m_path);
            if (found.kind == StoredFile::Found::Kind::other) {
                if (!setAside("it is not a regular file"))
                    return false;
            } else if (found.kind == StoredFile::Found::Kind::regularFile
                       && found.size > fileSizeLimit) {
                if (!setAside("it is far larger than a history grows"))
                    return false;
            }
            int result = sqlite3_open_v2(native.constData(), &m_db,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            if (result != SQLITE_OK) {
                cannotUse(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                               : QString::fromUtf8(sqlite3_errstr(result)));
                close();
                return false;
            }
            sqlite3_busy_timeout(m_db, busyMilliseconds);
            sqlite3_progress_handler(m_db, progressSteps, &Database::progress, this);
            m_deadline = QDeadlineTimer(openingMilliseconds);
            // SQLite opens lazily: a folder or a file that is no database in the place of the
            // file only shows here.
            const Verdict verdict = check(&result);
            switch (verdict) {
            case Verdict::usable:
                open = true;
                return true;
            case Verdict::later:
                close();
                return false;
            case Verdict::unusable:
                cannotUse(QString::fromUtf8(sqlite3_errstr(result)));
                close();
                return false;
            case Verdict::unexpected:
                close();
                if (!setAside("it is damaged or not a history"))
                    return false;
                break;
            }
        }
        return false;
    }

    // Whether the open file is a sound history of the expected form (or a new, empty file, which
    // it then makes one); `status` gets the result code that decided otherwise.
    Verdict check(int *status)
    {
        {
            Statement integrity(m_db, "PRAGMA quick_check");
            if (!integrity)
                return verdictOf(*status = integrity.status);
            *status = sqlite3_step(integrity.handle);
            if (*status != SQLITE_ROW)
                return verdictOf(*status);
            const auto *text =
                reinterpret_cast<const char *>(sqlite3_column_text(integrity.handle, 0));
            if (!text || qstrcmp(text, "ok") != 0)
                return Verdict::unexpected;
        }
        {
            // No trigger anywhere (a statement on the table would run it), and `folders`, when
            // there, a table.
            Statement schema(m_db, "SELECT type FROM sqlite_master "
                                   "WHERE type = 'trigger' OR name = 'folders' COLLATE NOCASE");
            if (!schema)
                return verdictOf(*status = schema.status);
            bool hasTable = false;
            while ((*status = sqlite3_step(schema.handle)) == SQLITE_ROW) {
                const auto *type =
                    reinterpret_cast<const char *>(sqlite3_column_text(schema.handle, 0));
                if (!type || qstrcmp(type, "table") != 0)
                    return Verdict::unexpected;
                hasTable = true;
            }
            if (*status != SQLITE_DONE)
                return verdictOf(*status);
            if (hasTable) {
                Statement info(m_db, "PRAGMA table_info(folders)");
                if (!info)
                    return verdictOf(*status = info.status);
                QList<Column> columns;
                const auto text = [&info](int column) {
                    return QByteArray(
                        reinterpret_cast<const char *>(sqlite3_column_text(info.handle, column)));
                };
                while ((*status = sqlite3_step(info.handle)) == SQLITE_ROW) {
                    columns.append(Column{text(1), text(2).toUpper(),
                                          sqlite3_column_int(info.handle, 3) != 0,
                                          sqlite3_column_int(info.handle, 5) != 0});
                }
                if (*status != SQLITE_DONE)
                    return verdictOf(*status);
                if (columns != expectedColumns)
                    return Verdict::unexpected;
            }
        }
        *status = sqlite3_exec(m_db, createTableStatement, nullptr, nullptr, nullptr);
        return *status == SQLITE_OK ? Verdict::usable : verdictOf(*status);
    }

    // Keeps the file as it is under its set-aside name, for the user to take back.
    bool setAside(const char *reason)
    {
        int error = 0;
        const std::optional<QString> aside = SetAside::moveFile(m_path, companions, &error);
        if (!aside) {
            cannotUse(QStringLiteral("it cannot be set aside (") + QString::fromLocal8Bit(
                          strerror(error)) + QLatin1Char(')'));
            return false;
        }
        qCWarning(lcHistory).noquote()
            << "the folder history" << FileSystem::displayName(m_path) << "was set aside as"
            << FileSystem::displayName(*aside) << "since" << reason
            << "- a new history starts";
        return true;
    }

    void cannotUse(const QString &why)
    {
        if (m_logged)
            return;
        m_logged = true;
        qCWarning(lcHistory).noquote()
            << "cannot use the folder history" << FileSystem::displayName(m_path) << ":" << why
            << "- folders visited now are not remembered";
    }

    // Ages the table: above a total rank of 10000 every rank loses a tenth, and what falls under
    // 1 is forgotten.
    void age()
    {
        Statement sum(m_db, "SELECT SUM(rank) FROM folders");
        if (!sum) {
            note(sum.status);
            return;
        }
        // An empty table sums to NULL, which reads as 0.
        const int status = note(sqlite3_step(sum.handle));
        if (status == SQLITE_ROW && sqlite3_column_double(sum.handle, 0) > agingThreshold) {
            note(sqlite3_exec(m_db, "UPDATE folders SET rank = rank * 0.9", nullptr, nullptr,
                              nullptr));
            note(sqlite3_exec(m_db, "DELETE FROM folders WHERE rank < 1", nullptr, nullptr,
                              nullptr));
        }
    }

    const QString m_path;
    sqlite3 *m_db = nullptr;
    QDeadlineTimer m_deadline;
    bool m_damaged = false;
    bool m_logged = false;
    bool m_openedBefore = false; // whether an opening was tried already
};

const char *const FolderHistory::createTableStatement = "CREATE TABLE IF NOT EXISTS folders (\n"
                                                        "    path TEXT PRIMARY KEY,\n"
                                                        "    rank REAL NOT NULL,\n"
                                                        "    last_access REAL NOT NULL\n"
                                                        ")";

FolderHistory *&FolderHistory::replacement()
{
    static FolderHistory *history = nullptr;
    return history;
}

FolderHistory *FolderHistory::shared()
{
    if (FolderHistory *installed = replacement())
        return installed;
    static FolderHistory *history = new FolderHistory(defaultPath());
    return history;
}

void FolderHistory::setSharedForTesting(FolderHistory *history)
{
    replacement() = history;
}

void FolderHistory::setTimeLimitForTesting(std::optional<int> milliseconds)
{
    timeLimitOverride() = milliseconds.value_or(-1);
}

QString FolderHistory::defaultPath()
{
    if (const auto path = Environment::valueIfSet(Environment::Variable::historyPath))
        return *path;
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        dataFolder = QDir::homePath() + QStringLiteral("/.local/share");
    return dataFolder + QStringLiteral("/Tovrel/history.sqlite");
}

// Runs the pieces of work on the pools one after another, in the order they were queued: a
// drain on the pool of the piece that found it idle takes them in turn. (Chaining the pieces with
// QFuture::then can run a continuation twice in Qt 6.4 when it is attached while its parent
// finishes.)
class FolderHistory::WorkQueue
{
public:
    explicit WorkQueue(const QString &path)
        : m_database(path)
    {
    }

    template <typename Work>
    auto post(QThreadPool *pool, Work work)
    {
        using Result = std::invoke_result_t<Work, Database &>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        push(pool, [promise, work = std::move(work)](Database &database) mutable {
            if constexpr (std::is_void_v<Result>)
                work(database);
            else
                promise->addResult(work(database));
            promise->finish();
        });
        return future;
    }

    // Waits until every piece queued has run.
    void waitUntilIdle()
    {
        QMutexLocker lock(&m_mutex);
        while (m_running)
            m_idle.wait(&m_mutex);
    }

    Database &database() { return m_database; }

private:
    using Job = std::function<void(Database &)>;

    void push(QThreadPool *pool, Job job)
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_running)
            return;
        m_running = true;
        pool->start([this] { drain(); });
    }

    void drain()
    {
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&m_mutex);
                if (m_jobs.empty()) {
                    m_running = false;
                    m_idle.wakeAll();
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(m_database);
        }
    }

    Database m_database; // used by the drain only
    QMutex m_mutex;
    QWaitCondition m_idle;
    std::deque<Job> m_jobs;
    bool m_running = false;
};

template <typename Work>
auto FolderHistory::enqueue(QThreadPool *pool, Work work)
{
    return m_queue->post(pool, std::move(work));
}

FolderHistory::FolderHistory(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_queue(std::make_unique<WorkQueue>(filePath))
{
    enqueue(ThreadPools::utility(), [](Database &database) { database.begin(); });
}

FolderHistory::~FolderHistory()
{
    m_queue->waitUntilIdle();
}

bool FolderHistory::isOpen() const
{
    return m_queue->database().open;
}

void FolderHistory::changed()
{
    ++m_generation;
    m_cache.reset();
}

void FolderHistory::visit(const QUrl &folder, const QDateTime &now)
{
    const QByteArray path = FileSystem::encodePath(Text::standardizedPath(folder.toLocalFile()));
    const double seconds = secondsSince1970(now);
    changed();
    enqueue(ThreadPools::utility(),
            [path, seconds](Database &database) { database.visit(path, seconds); });
}

QCoro::Task<QList<FolderHistory::Entry>> FolderHistory::entries()
{
    if (m_cache) {
        // A copy: co_return moves from what it is given (QCoro's promise takes it as its own).
        QList<Entry> cached = *m_cache;
        co_return cached;
    }
    const quint64 generation = m_generation;
    QPointer<FolderHistory> self(this);
    auto reading = enqueue(ThreadPools::userInitiated(),
                           [](Database &database) { return database.list(); });
    const std::optional<QList<Entry>> read = co_await reading;
    // A change queued meanwhile makes the list stale.
    if (self && read && self->m_generation == generation)
        self->m_cache = *read;
    co_return read.value_or(QList<Entry>());
}

void FolderHistory::loadEntries()
{
    if (m_cache || m_reading)
        return;
    m_reading = true;
    [](QPointer<FolderHistory> self) -> QCoro::Task<> {
        auto reading = self->entries();
        co_await reading;
        if (!self)
            co_return;
        self->m_reading = false;
        Q_EMIT self->entriesRead();
    }(this);
}

QCoro::Task<> FolderHistory::removeMissing()
{
    QPointer<FolderHistory> self(this);
    auto listing = entries();
    const QList<Entry> listed = co_await listing;
    if (!self)
        co_return;
    QStringList paths;
    for (const Entry &entry : listed)
        paths.append(entry.path);
    auto checking = ThreadPools::run(ThreadPools::utility(), [paths] { return missingPaths(paths); });
    const QStringList missing = co_await checking;
    if (!self || missing.isEmpty())
        co_return;
    QList<QByteArray> encoded;
    for (const QString &path : missing)
        encoded.append(FileSystem::encodePath(path));
    self->changed();
    auto removing = self->enqueue(ThreadPools::utility(),
                                  [encoded](Database &database) { database.remove(encoded); });
    co_await removing;
}

void FolderHistory::clear()
{
    changed();
    enqueue(ThreadPools::utility(), [](Database &database) { database.clear(); });
}

QCoro::Task<> FolderHistory::settle()
{
    auto waiting = enqueue(ThreadPools::utility(), [](Database &) {});
    co_await waiting;
}
