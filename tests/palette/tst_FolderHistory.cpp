#include "TestEnvironment.h"

#include "HostileStoredFile.h"

#include "palette/FolderHistory.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"

#include <QCoroTask>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using Entry = FolderHistory::Entry;

namespace
{
// The one table of a history, as other versions write it.
const char *const createTable = "CREATE TABLE folders (path TEXT PRIMARY KEY, rank REAL NOT NULL, "
                                "last_access REAL NOT NULL)";
} // namespace

// The folder history over real SQLite files in a temporary folder, read back both through the
// store and through the sqlite3 tool.
class tst_FolderHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString databasePath() const { return m_dir->filePath(QStringLiteral("history.sqlite")); }

    static QDateTime at(qint64 seconds)
    {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    }

    // Runs SQL on the file with the sqlite3 tool; returns its output.
    static QString sqlite(const QString &file, const QString &sql)
    {
        QProcess process;
        process.start(QStringLiteral("sqlite3"), {file, sql});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            qFatal("sqlite3 failed: %s", process.readAllStandardError().constData());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The entries, read as the palette reads them: after the work queued before.
    static QList<Entry> entriesOf(FolderHistory &history)
    {
        return QCoro::waitFor(history.entries());
    }

    static void settle(FolderHistory &history) { QCoro::waitFor(history.settle()); }

    static QStringList setAside(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.unreadable-*")},
                                      QDir::Files | QDir::Hidden);
    }

    static QStringList paths(const QList<Entry> &entries)
    {
        QStringList list;
        for (const Entry &entry : entries)
            list.append(entry.path);
        return list;
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void storedSchemaIsTheFileFormat()
    {
        {
            FolderHistory history(databasePath());
            settle(history);
            QVERIFY(history.isOpen());
        }
        // SQLite keeps the statement as run, less its "IF NOT EXISTS". Other versions read
        // this file: the text is the format, written out here rather than taken from the code.
        QCOMPARE(sqlite(databasePath(), QStringLiteral(".schema")),
                 QStringLiteral("CREATE TABLE folders (\n"
                                "    path TEXT PRIMARY KEY,\n"
                                "    rank REAL NOT NULL,\n"
                                "    last_access REAL NOT NULL\n"
                                ");\n"));
    }

    void visitsOfOneFolderCountOnce_data()
    {
        QTest::addColumn<QString>("secondSpelling");
        QTest::newRow("same path") << "/data/projects";
        QTest::newRow("trailing slash") << "/data/projects/";
        QTest::newRow("dot segment") << "/data/./projects";
        QTest::newRow("dot-dot segment") << "/data/other/../projects";
        QTest::newRow("doubled slash") << "/data//projects";
    }

    void visitsOfOneFolderCountOnce()
    {
        QFETCH(QString, secondSpelling);
        FolderHistory history(databasePath());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/data/projects")), at(1000));
        QCOMPARE(entriesOf(history), (QList<Entry>{{"/data/projects", 1, at(1000)}}));
        history.visit(QUrl::fromLocalFile(secondSpelling), at(2000));
        QCOMPARE(entriesOf(history), (QList<Entry>{{"/data/projects", 2, at(2000)}}));
        QCOMPARE(sqlite(databasePath(), QStringLiteral("SELECT path, rank, last_access FROM folders")),
                 QStringLiteral("/data/projects|2.0|2000.0\n"));
    }

    void agingAtTheBoundary_data()
    {
        QTest::addColumn<QStringList>("visits");
        QTest::addColumn<QStringList>("expected");
        // Before the visits: /big 9996, /pair 2, /one 1 (9999 in all).
        QTest::newRow("total of 10000 does not age")
            << QStringList{"/new"} << QStringList{"/big|9996.0", "/pair|2.0", "/new|1.0", "/one|1.0"};
        QTest::newRow("total of 10001 ages and forgets rank 1")
            << QStringList{"/new", "/another"} << QStringList{"/big|8996.4", "/pair|1.8"};
    }

    void agingAtTheBoundary()
    {
        QFETCH(QStringList, visits);
        QFETCH(QStringList, expected);
        {
            FolderHistory history(databasePath());
        }
        sqlite(databasePath(), QStringLiteral("INSERT INTO folders VALUES ('/big', 9996, 10), "
                                              "('/pair', 2, 10), ('/one', 1, 10)"));
        FolderHistory history(databasePath());
        for (const QString &path : std::as_const(visits))
            history.visit(QUrl::fromLocalFile(path), at(100));
        settle(history);
        const QString rows = sqlite(databasePath(),
                                    QStringLiteral("SELECT path, round(rank, 6) FROM folders "
                                                   "ORDER BY rank DESC, path"));
        QCOMPARE(rows.split(u'\n', Qt::SkipEmptyParts), expected);
    }

    void entriesAreCachedUntilAChange()
    {
        FolderHistory history(databasePath());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/a")), at(10));
        QCOMPARE(paths(entriesOf(history)), QStringList{"/a"});
        sqlite(databasePath(), QStringLiteral("INSERT INTO folders VALUES ('/b', 5, 10)"));
        QCOMPARE(paths(entriesOf(history)), QStringList{"/a"});
        history.visit(QUrl::fromLocalFile(QStringLiteral("/c")), at(20));
        QCOMPARE(paths(entriesOf(history)), (QStringList{"/b", "/a", "/c"}));
        history.clear();
        QCOMPARE(entriesOf(history), QList<Entry>());
        QCOMPARE(sqlite(databasePath(), QStringLiteral("SELECT count(*) FROM folders")),
                 QStringLiteral("0\n"));
    }

    void listsTheHighestFiveThousand()
    {
        {
            FolderHistory history(databasePath());
        }
        sqlite(databasePath(),
               QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 5001) INSERT INTO folders SELECT '/gone/' || i, i, 0 "
                              "FROM n"));
        FolderHistory history(databasePath());
        const QList<Entry> entries = entriesOf(history);
        QCOMPARE(entries.size(), 5000);
        QCOMPARE(entries.first().path, QStringLiteral("/gone/5001"));
        QCOMPARE(entries.last().path, QStringLiteral("/gone/2"));
        // Only the listed rows are examined: the lowest one stays although it is missing too.
        QCoro::waitFor(history.removeMissing());
        QCOMPARE(sqlite(databasePath(), QStringLiteral("SELECT path FROM folders")),
                 QStringLiteral("/gone/1\n"));
    }

    void removeMissingKeepsWhatStillExists_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("folder still there") << "none" << true;
        QTest::newRow("folder replaced by a file") << "file" << true;
        QTest::newRow("folder deleted") << "delete" << false;
        QTest::newRow("folder moved away") << "move" << false;
        QTest::newRow("folder replaced by a dangling link") << "dangling" << false;
    }

    void removeMissingKeepsWhatStillExists()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        const QString folder = m_dir->filePath(QStringLiteral("place"));
        const QString other = m_dir->filePath(QStringLiteral("kept"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(other));
        FolderHistory history(databasePath());
        history.visit(QUrl::fromLocalFile(folder), at(10));
        history.visit(QUrl::fromLocalFile(other), at(10));
        if (change != QLatin1String("none"))
            QVERIFY(QDir(folder).removeRecursively());
        if (change == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (change == QLatin1String("move")) {
            QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("elsewhere"))));
        } else if (change == QLatin1String("dangling")) {
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), folder));
        }
        QCOMPARE(entriesOf(history).size(), 2);
        QCoro::waitFor(history.removeMissing());
        QStringList expected{other};
        if (kept)
            expected.prepend(folder);
        QStringList listed = paths(entriesOf(history));
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
    }

    void undecodableNamesComeBackAsTheSameFolder()
    {
        const QString name = FileSystem::decodePath(QByteArray("caf\xe9"));
        const QString folder = m_dir->path() + u'/' + name;
        QVERIFY(::mkdir(FileSystem::encodePath(folder).constData(), 0700) == 0);
        {
            FolderHistory history(databasePath());
            history.visit(QUrl::fromLocalFile(folder), at(10));
        }
        FolderHistory history(databasePath());
        QCOMPARE(paths(entriesOf(history)), QStringList{folder});
        QCoro::waitFor(history.removeMissing());
        QCOMPARE(paths(entriesOf(history)), QStringList{folder});
        QVERIFY(::rmdir(FileSystem::encodePath(folder).constData()) == 0);
    }

    void environmentNamesTheFileAndItsFolderIsMade()
    {
        const QString path = m_dir->filePath(QStringLiteral("deep/er/h.sqlite"));
        const QByteArray saved = qgetenv("TOVREL_HISTORY_PATH");
        qputenv("TOVREL_HISTORY_PATH", FileSystem::encodePath(path));
        const QString chosen = FolderHistory::defaultPath();
        qputenv("TOVREL_HISTORY_PATH", saved);
        QCOMPARE(chosen, path);
        FolderHistory history(chosen);
        history.visit(QUrl::fromLocalFile(QStringLiteral("/x")), at(1));
        settle(history);
        QVERIFY(history.isOpen());
        QCOMPARE(sqlite(path, QStringLiteral("SELECT path FROM folders")), QStringLiteral("/x\n"));
    }

    // A folder in the place of the file: nothing is touched, and the store works without one.
    void aFolderInPlaceGivesAnEmptyHistory()
    {
        const QString path = databasePath();
        QVERIFY(QDir().mkpath(path));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("cannot use the folder history")));
        FolderHistory history(path);
        history.visit(QUrl::fromLocalFile(QStringLiteral("/a")), at(1));
        QCOMPARE(entriesOf(history), QList<Entry>());
        QVERIFY(!history.isOpen());
        QCOMPARE(entriesOf(history), QList<Entry>());
        QVERIFY(!history.cachedEntries());
        QCoro::waitFor(history.removeMissing());
        history.clear();
        settle(history);
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Files found in place of the history that are no history of ours: each is set aside whole
    // under "<file>.unreadable-<time>" and a fresh history starts in its place.
    void unexpectedDatabaseIsSetAside_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::newRow("folders is an endless view")
            << "CREATE VIEW folders AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
               "FROM n) SELECT '/v/' || i AS path, 1.0 AS rank, 0.0 AS last_access FROM n";
        QTest::newRow("folders has other columns")
            << "CREATE TABLE folders (path TEXT PRIMARY KEY, weight REAL)";
        QTest::newRow("a trigger on folders")
            << QString::fromLatin1(createTable) + ";"
                   "CREATE TABLE log (n INTEGER);"
                   "CREATE TRIGGER endless AFTER INSERT ON folders BEGIN "
                   "INSERT INTO log WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                   "FROM n) SELECT i FROM n; END";
        QTest::newRow("an overwritten page") << "damage";
        QTest::newRow("a file that is no database") << "text";
    }

    void unexpectedDatabaseIsSetAside()
    {
        QFETCH(QString, schema);
        const QString path = databasePath();
        if (schema == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("notes that are not a database\n").repeated(200));
        } else if (schema == QLatin1String("damage")) {
            sqlite(path, QString::fromLatin1(createTable)
                             + QStringLiteral(";WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                              "i + 1 FROM n WHERE i < 400) INSERT INTO folders "
                                              "SELECT '/kept/' || i, i, 0 FROM n"));
            // The table's first page, written over as a failing disk or another program would.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 3 * 4096);
            QVERIFY(file.seek(4096));
            file.write(QByteArray(4096, '\xff'));
        } else {
            sqlite(path, schema);
        }
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        FolderHistory history(path);
        history.visit(QUrl::fromLocalFile(QStringLiteral("/fresh")), at(7));
        QCOMPARE(entriesOf(history), (QList<Entry>{{"/fresh", 1, at(7)}}));

        const QStringList aside = QDir(m_dir->path())
                                      .entryList({QStringLiteral("history.sqlite.unreadable-*")},
                                                 QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^history\\.sqlite\\.unreadable-\\d{8}-\\d{6}$"))
                     .match(aside.first())
                     .hasMatch(),
                 qPrintable(aside.first()));
        QFile kept(m_dir->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        // The fresh file is a history of the expected form and holds the new visit.
        QCOMPARE(sqlite(path, QStringLiteral("PRAGMA quick_check")), QStringLiteral("ok\n"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY name")),
                 QStringLiteral("table|folders\nindex|sqlite_autoindex_folders_1\n"));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT path FROM folders")), QStringLiteral("/fresh\n"));
    }

    // A FIFO or a link to /dev/zero in the place of the history is never handed to SQLite (it
    // would wait on the FIFO, or take a device for an empty database): it is set aside as it is
    // and a fresh history starts.
    void aFileThatIsNoRegularFileIsSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << HostileStoredFile::fifo;
        QTest::newRow("link to /dev/zero") << HostileStoredFile::endless;
    }

    void aFileThatIsNoRegularFileIsSetAside()
    {
        QFETCH(QString, kind);
        const QString path = databasePath();
        QVERIFY(HostileStoredFile::make(kind, path));

        FolderHistory history(path);
        history.visit(QUrl::fromLocalFile(QStringLiteral("/fresh")), at(7));
        QCOMPARE(entriesOf(history), (QList<Entry>{{"/fresh", 1, at(7)}}));
        QVERIFY(history.isOpen());

        const QStringList aside = QDir(m_dir->path()).entryList(
            {QStringLiteral("history.sqlite.unreadable-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(HostileStoredFile::isIntact(kind, m_dir->filePath(aside.first())));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT path FROM folders")), QStringLiteral("/fresh\n"));
    }

    // Another program holding the file locked at launch costs the calls made while it does, not
    // the history of the whole session; a lock that goes within a moment costs nothing.
    void aLockedDatabaseIsWaitedFor()
    {
        {
            FolderHistory history(databasePath());
            history.visit(QUrl::fromLocalFile(QStringLiteral("/before")), at(1));
        }
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(FileSystem::encodePath(databasePath()).constData(), &other),
                 SQLITE_OK);
        const auto close = qScopeGuard([other] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        // Locked through the opening and a visit: both give up after a moment.
        FolderHistory history(databasePath());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/during")), at(2));
        settle(history);
        QVERIFY(!history.isOpen());
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

        // Free again: the same store opens and records.
        history.visit(QUrl::fromLocalFile(QStringLiteral("/after")), at(3));
        QStringList listed = paths(entriesOf(history));
        QVERIFY(history.isOpen());
        listed.sort();
        QCOMPARE(listed, (QStringList{"/after", "/before"}));

        // A lock that goes within a moment is waited for.
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QTimer::singleShot(200, [other] {
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        history.visit(QUrl::fromLocalFile(QStringLiteral("/brief")), at(4));
        settle(history);
        QTRY_COMPARE(sqlite3_get_autocommit(other), 1);
        listed = paths(entriesOf(history));
        listed.sort();
        QCOMPARE(listed, (QStringList{"/after", "/before", "/brief"}));
        QCOMPARE(setAside(m_dir->path()), QStringList());
    }

    // The history's folder is made when the store first opens; a folder removed later, while the
    // store could not open (another program held the file), is not made again by the next
    // opening: that one fails as for any folder that cannot be written, and says so.
    void aFolderRemovedSinceTheFirstOpeningIsNotMadeAgain()
    {
        const QString folder = m_dir->filePath(QStringLiteral("data/Tovrel"));
        const QString path = folder + QStringLiteral("/history.sqlite");
        {
            FolderHistory history(path);
            settle(history);
            QVERIFY(history.isOpen());
        }
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(FileSystem::encodePath(path).constData(), &other), SQLITE_OK);
        const auto close = qScopeGuard([&other] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        FolderHistory history(path);
        settle(history);
        QVERIFY(!history.isOpen());
        QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        other = nullptr;

        QVERIFY(QDir(m_dir->filePath(QStringLiteral("data"))).removeRecursively());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("cannot use the folder history")));
        history.visit(QUrl::fromLocalFile(QStringLiteral("/after")), at(3));
        QCOMPARE(entriesOf(history), QList<Entry>());
        QVERIFY(!history.isOpen());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("data"))));
    }

    // Statements have a bound in time: one that runs past it is interrupted, that call gives
    // nothing, and the file is kept as it is. (The next call is given all the time it needs: how
    // long the read takes is no concern of this test, and the sanitizer build beside other work
    // can take longer than the real bound.)
    void aStatementThatRunsTooLongIsStopped()
    {
        {
            FolderHistory history(databasePath());
        }
        sqlite(databasePath(),
               QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 20000) INSERT INTO folders SELECT '/f/' || i, i, 0 "
                              "FROM n"));
        FolderHistory history(databasePath());
        settle(history);
        QVERIFY(history.isOpen());
        FolderHistory::setTimeLimitForTesting(0);
        const auto restore = qScopeGuard([] { FolderHistory::setTimeLimitForTesting({}); });
        QCOMPARE(entriesOf(history), QList<Entry>());
        QVERIFY(!history.cachedEntries());
        FolderHistory::setTimeLimitForTesting(600000);
        QCOMPARE(entriesOf(history).size(), 5000);
        QVERIFY(history.cachedEntries());
        QCOMPARE(setAside(m_dir->path()), QStringList());
    }

    // The window never waits for the file: the calls return at once, and the work is done on a
    // pool in the order the calls were made. While every thread of the pool is kept busy, the
    // calls return and the file holds none of their work; once the pool is free, it does.
    // (Done on this thread, each would have waited for a file another program holds locked.)
    void callsDoNotWaitForTheFile()
    {
        {
            FolderHistory history(databasePath());
        }
        std::unique_ptr<FolderHistory> history; // goes once the pool is free again
        QThreadPool *pool = ThreadPools::utility();
        const int threads = pool->maxThreadCount();
        // Shared with the pool's threads, which may still be leaving them as the test ends.
        const auto busy = std::make_shared<QSemaphore>();
        const auto free = std::make_shared<QSemaphore>();
        for (int thread = 0; thread < threads; ++thread) {
            pool->start([busy, free] {
                busy->release();
                free->acquire();
            });
        }
        const auto freePool = qScopeGuard([free, threads] { free->release(threads); });
        QVERIFY(busy->tryAcquire(threads, 30000));

        history = std::make_unique<FolderHistory>(databasePath());
        history->visit(QUrl::fromLocalFile(QStringLiteral("/a")), at(1));
        QCoro::Task<QList<Entry>> reading = history->entries();
        history->visit(QUrl::fromLocalFile(QStringLiteral("/b")), at(2));
        QCOMPARE(sqlite(databasePath(), QStringLiteral("SELECT count(*) FROM folders")),
                 QStringLiteral("0\n"));

        free->release(threads);
        QCOMPARE(paths(QCoro::waitFor(std::move(reading))), QStringList{QStringLiteral("/a")});
        settle(*history);
        QCOMPARE(sqlite(databasePath(), QStringLiteral("SELECT path FROM folders ORDER BY path")),
                 QStringLiteral("/a\n/b\n"));
    }

    // A real history file its user may not read: as root nothing is denied, so a copy of this
    // program opens it as another user.
    void unreadableDatabaseIsLeftAsItIs()
    {
        if (!TestEnvironment::canRunAsNobody())
            QSKIP("needs root to drop to another user");
        QTemporaryDir shared(QStringLiteral("/tmp/tovrel-history-XXXXXX"));
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(FileSystem::encodePath(shared.path()).constData(), 0755) == 0);
        const QString path = shared.filePath(QStringLiteral("history.sqlite"));
        {
            FolderHistory history(path);
            history.visit(QUrl::fromLocalFile(QStringLiteral("/kept")), at(5));
        }
        QVERIFY(::chmod(FileSystem::encodePath(path).constData(), 0) == 0);
        const QString program = shared.filePath(QStringLiteral("opener"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(::chmod(FileSystem::encodePath(program).constData(), 0755) == 0);
        QByteArray output;
        QCOMPARE(TestEnvironment::runAsNobody(program, {QStringLiteral("--open"), path}, &output), 0);
        QVERIFY2(output.contains("cannot use the folder history"), output.constData());
        struct stat info;
        QVERIFY(::stat(FileSystem::encodePath(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT path, rank FROM folders")),
                 QStringLiteral("/kept|1.0\n"));
    }
};

// `--open FILE` lets the permission test open a history as another user: exits with 0 when the
// store works without its database (not open, nothing listed, a visit changes nothing).
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--open") == 0) {
        QCoreApplication app(argc, argv);
        FolderHistory history(FileSystem::decodePath(QByteArray(argv[2])));
        history.visit(QUrl::fromLocalFile(QStringLiteral("/other")), QDateTime::currentDateTimeUtc());
        const bool empty = QCoro::waitFor(history.entries()).isEmpty();
        return !history.isOpen() && empty ? 0 : 1;
    }
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    tst_FolderHistory tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_FolderHistory.moc"
