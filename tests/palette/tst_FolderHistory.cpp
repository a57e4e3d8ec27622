#include "TestEnvironment.h"

#include "palette/FolderHistory.h"
#include "platform/FileSystem.h"

#include <QCoroTask>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Entry = FolderHistory::Entry;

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
        QCOMPARE(history.entries(), (QList<Entry>{{"/data/projects", 1, at(1000)}}));
        history.visit(QUrl::fromLocalFile(secondSpelling), at(2000));
        QCOMPARE(history.entries(), (QList<Entry>{{"/data/projects", 2, at(2000)}}));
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
        const QString rows = sqlite(databasePath(),
                                    QStringLiteral("SELECT path, round(rank, 6) FROM folders "
                                                   "ORDER BY rank DESC, path"));
        QCOMPARE(rows.split(u'\n', Qt::SkipEmptyParts), expected);
    }

    void entriesAreCachedUntilAChange()
    {
        FolderHistory history(databasePath());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/a")), at(10));
        QCOMPARE(paths(history.entries()), QStringList{"/a"});
        sqlite(databasePath(), QStringLiteral("INSERT INTO folders VALUES ('/b', 5, 10)"));
        QCOMPARE(paths(history.entries()), QStringList{"/a"});
        history.visit(QUrl::fromLocalFile(QStringLiteral("/c")), at(20));
        QCOMPARE(paths(history.entries()), (QStringList{"/b", "/a", "/c"}));
        history.clear();
        QCOMPARE(history.entries(), QList<Entry>());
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
        const QList<Entry> entries = history.entries();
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
        QCOMPARE(history.entries().size(), 2);
        QCoro::waitFor(history.removeMissing());
        QStringList expected{other};
        if (kept)
            expected.prepend(folder);
        QStringList listed = paths(history.entries());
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
        QCOMPARE(paths(history.entries()), QStringList{folder});
        QCoro::waitFor(history.removeMissing());
        QCOMPARE(paths(history.entries()), QStringList{folder});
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
        QVERIFY(history.isOpen());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/x")), at(1));
        QCOMPARE(sqlite(path, QStringLiteral("SELECT path FROM folders")), QStringLiteral("/x\n"));
    }

    void unusableDatabaseGivesAnEmptyHistory_data()
    {
        QTest::addColumn<QString>("occupant");
        QTest::newRow("folder in its place") << "folder";
        QTest::newRow("file that is no database") << "text";
    }

    void unusableDatabaseGivesAnEmptyHistory()
    {
        QFETCH(QString, occupant);
        const QString path = databasePath();
        const QByteArray text = QByteArray("notes that are not a database\n").repeated(200);
        if (occupant == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("cannot use the folder history")));
        FolderHistory history(path);
        QVERIFY(!history.isOpen());
        history.visit(QUrl::fromLocalFile(QStringLiteral("/a")), at(1));
        QCOMPARE(history.entries(), QList<Entry>());
        QCOMPARE(history.entries(), QList<Entry>());
        QCoro::waitFor(history.removeMissing());
        history.clear();
        if (occupant == QLatin1String("folder")) {
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), text);
        }
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
                 occupant == QLatin1String("folder") ? 0 : 1);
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
        return !history.isOpen() && history.entries().isEmpty() ? 0 : 1;
    }
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    tst_FolderHistory tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_FolderHistory.moc"
