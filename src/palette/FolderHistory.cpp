#include "FolderHistory.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>

namespace
{
Q_LOGGING_CATEGORY(lcHistory, "tovrel.history")

constexpr int listLimit = 5000;
constexpr double agingThreshold = 10000.0;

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
    Statement(sqlite3 *db, const char *text)
    {
        if (db && sqlite3_prepare_v2(db, text, -1, &handle, nullptr) != SQLITE_OK) {
            sqlite3_finalize(handle);
            handle = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return handle != nullptr; }
};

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
} // namespace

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

QString FolderHistory::defaultPath()
{
    if (qEnvironmentVariableIsSet("TOVREL_HISTORY_PATH"))
        return qEnvironmentVariable("TOVREL_HISTORY_PATH");
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        dataFolder = QDir::homePath() + QStringLiteral("/.local/share");
    return dataFolder + QStringLiteral("/Tovrel/history.sqlite");
}

FolderHistory::FolderHistory(const QString &filePath, QObject *parent)
    : QObject(parent)
{
    const QByteArray native = FileSystem::encodePath(filePath);
    const qsizetype slash = filePath.lastIndexOf(u'/');
    if (slash > 0)
        QDir().mkpath(filePath.left(slash)); // a failure shows when the file is opened

    sqlite3 *db = nullptr;
    int status = sqlite3_open_v2(native.constData(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (status == SQLITE_OK) {
        // SQLite opens lazily: a folder or a file that is no database in the place of the file
        // only shows here. Nothing is written to such a file.
        status = sqlite3_exec(db, createTableStatement, nullptr, nullptr, nullptr);
    }
    if (status != SQLITE_OK) {
        qCWarning(lcHistory).noquote()
            << "cannot use the folder history" << FileSystem::displayName(filePath) << ":"
            << QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(status))
            << "- folders visited now are not remembered";
        sqlite3_close(db);
        return;
    }
    m_db = db;
}

FolderHistory::~FolderHistory()
{
    sqlite3_close(m_db);
}

void FolderHistory::run(const char *statement, const QList<Value> &bind)
{
    Statement prepared(m_db, statement);
    if (!prepared)
        return;
    int index = 1;
    for (const Value &value : bind) {
        if (const auto *text = std::get_if<QByteArray>(&value))
            sqlite3_bind_text(prepared.handle, index, text->constData(), int(text->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_double(prepared.handle, index, std::get<double>(value));
        ++index;
    }
    sqlite3_step(prepared.handle);
}

void FolderHistory::visit(const QUrl &folder, const QDateTime &now)
{
    const QString path = Text::standardizedPath(folder.toLocalFile());
    run("INSERT INTO folders (path, rank, last_access) VALUES (?, 1, ?)\n"
        "ON CONFLICT(path) DO UPDATE SET rank = rank + 1, last_access = excluded.last_access",
        {FileSystem::encodePath(path), secondsSince1970(now)});
    age();
    m_cache.reset();
}

void FolderHistory::age()
{
    Statement sum(m_db, "SELECT SUM(rank) FROM folders");
    if (!sum)
        return;
    // An empty table sums to NULL, which reads as 0.
    if (sqlite3_step(sum.handle) == SQLITE_ROW && sqlite3_column_double(sum.handle, 0) > agingThreshold) {
        sqlite3_exec(m_db, "UPDATE folders SET rank = rank * 0.9", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "DELETE FROM folders WHERE rank < 1", nullptr, nullptr, nullptr);
    }
}

QList<FolderHistory::Entry> FolderHistory::entries()
{
    if (m_cache)
        return *m_cache;
    Statement query(m_db, "SELECT path, rank, last_access FROM folders ORDER BY rank DESC LIMIT 5000");
    if (!query)
        return {};
    QList<Entry> list;
    list.reserve(64);
    while (sqlite3_step(query.handle) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(query.handle, 0));
        if (!text)
            continue;
        const int length = sqlite3_column_bytes(query.handle, 0);
        list.append(Entry{FileSystem::decodePath(text, length),
                          sqlite3_column_double(query.handle, 1),
                          dateFromSeconds(sqlite3_column_double(query.handle, 2))});
        if (list.size() == listLimit)
            break;
    }
    m_cache = list;
    return list;
}

QCoro::Task<> FolderHistory::removeMissing()
{
    QStringList paths;
    for (const Entry &entry : entries())
        paths.append(entry.path);
    QPointer<FolderHistory> self(this);
    auto checking = ThreadPools::run(ThreadPools::utility(), [paths] { return missingPaths(paths); });
    const QStringList missing = co_await checking;
    if (!self)
        co_return;
    if (missing.isEmpty())
        co_return;
    // One transaction: a pruned history of thousands of folders would otherwise wait for the
    // disk once per row.
    if (m_db)
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QString &path : missing) {
        run("DELETE FROM folders WHERE path = ?", {FileSystem::encodePath(path)});
        m_cache.reset();
    }
    if (m_db)
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

void FolderHistory::clear()
{
    if (m_db)
        sqlite3_exec(m_db, "DELETE FROM folders", nullptr, nullptr, nullptr);
    m_cache.reset();
}
