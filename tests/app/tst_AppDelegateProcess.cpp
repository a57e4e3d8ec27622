#include "TestEnvironment.h"

#include "ByteNames.h"
#include "TemporaryFolder.h"

#include "app/AppDelegate.h"
#include "operations/BulkRenameJournal.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The real program, as a user's session runs it: its own home, settings and runtime folder, no
// test harness, no display of its own (offscreen).
class tst_AppDelegateProcess : public QObject
{
    Q_OBJECT
    // What the costly functions take against the others (TestEnvironment::exec): the folder of
    // 100,000 items four times over, the session of 2,000 tabs.
    Q_CLASSINFO("cost:aQuitEndsTheWaitsOfALongFolder", "5")
    Q_CLASSINFO("cost:signalsQuitAndKeepTheSession", "3")

    std::unique_ptr<TemporaryFolder> m_root; // holds names that are not UTF-8
    std::unique_ptr<QProcess> m_tovrel;

    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString settingsFile() const { return path(QStringLiteral("config/Tovrel/standard.json")); }

    bool m_askToMove = false;
    // The screens Tovrel finds (none: the platform's own) and the scale factor it runs at.
    QJsonArray m_screens;
    QByteArray m_scaleFactor;
    // Variables set for the program on top of its session's.
    QList<std::pair<QString, QString>> m_extraVariables;
    // The program started and its arguments: the real one, or the build that copies at launch.
    QString m_program = QStringLiteral(TOVREL_BINARY);
    QStringList m_arguments;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"TOVREL_TESTING", "XCTestConfigurationFilePath",
                                 "TOVREL_DEFAULTS_SUITE", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!m_screens.isEmpty()) {
            const QString configuration = path(QStringLiteral("screens.json"));
            QFile file(configuration);
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), m_screens}})
                               .toJson());
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                               QStringLiteral("offscreen:configfile=") + configuration);
        }
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        if (!m_scaleFactor.isEmpty())
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"),
                               QString::fromLatin1(m_scaleFactor));
        if (!m_askToMove)
            environment.insert(QStringLiteral("TOVREL_MOVE_ANSWER"), QStringLiteral("no"));
        for (const auto &[name, value] : m_extraVariables)
            environment.insert(name, value);
        return environment;
    }

    QJsonObject settings() const
    {
        QFile file(settingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The settings Tovrel finds at its start.
    void writeSettings(const QJsonObject &values) const
    {
        QSaveFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
        QVERIFY(file.commit());
    }

    // Another program (another Tovrel, say) changes keys of the settings file while Tovrel runs,
    // holding the lock that writers of the file hold.
    void changeSettings(const QJsonObject &changes) const
    {
        QLockFile lock(settingsFile() + QStringLiteral(".lock"));
        QVERIFY(lock.tryLock(10000));
        QJsonObject values = settings();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value());
        QSaveFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
        QVERIFY(file.commit());
    }

    // The saved session as stored, and what Tovrel finds of it at its start.
    QByteArray savedSession() const
    {
        const QJsonObject data = settings().value(AppDelegate::savedWindowsKey).toObject();
        return QByteArray::fromBase64(data.value(QStringLiteral("$data")).toString().toLatin1());
    }

    void writeSession(const QByteArray &session) const
    {
        writeSettings({{QStringLiteral("checkForUpdates"), false},
                       {AppDelegate::savedWindowsKey,
                        QJsonObject{{QStringLiteral("$data"),
                                     QString::fromLatin1(session.toBase64())}}}});
    }

    // The folders of the tabs of the saved session, depth first.
    QStringList savedFolders() const
    {
        const QByteArray session = savedSession();
        QStringList folders;
        const auto windows = AppDelegate::decodeSession(session);
        if (!windows)
            return {QStringLiteral("(unreadable)")};
        for (const AppDelegate::SavedWindow &window : *windows) {
            for (const PaneLayout &tab : window.tabs)
                folders += tab.paths;
        }
        return folders;
    }

    // Starts Tovrel and hands it `folder` as a second start does: once Tovrel has confirmed it,
    // the launch has run and the folder's tab is open. (Handed over from here, with time to
    // answer however loaded the machine is.)
    void startWithFolder(const QString &folder)
    {
        m_tovrel = std::make_unique<QProcess>();
        m_tovrel->setProcessEnvironment(environment());
        m_tovrel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tovrel->start(m_program, m_arguments);
        QVERIFY(m_tovrel->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(QStringLiteral("run/tovrel.socket"))),
                                 30000);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("run"))));
        QCOMPARE(SingleInstance::socketPath(), path(QStringLiteral("run/tovrel.socket")));
        QVERIFY(SingleInstance::sendToRunning({folder}, path(QStringLiteral("home")), 60000));
        QCOMPARE(m_tovrel->state(), QProcess::Running);
    }

    void endWith(int signalNumber)
    {
        QCOMPARE(::kill(pid_t(m_tovrel->processId()), signalNumber), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_tovrel->state(), QProcess::NotRunning, 30000);
        QCOMPARE(m_tovrel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tovrel->exitCode(), 0);
    }

private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<TemporaryFolder>();
        for (const char *folder : {"home/work", "config/Tovrel", "data", "cache", "run"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        QFile::setPermissions(path(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No update check reaches out of the machine.
        writeSettings({{QStringLiteral("checkForUpdates"), false}});
    }

    void cleanup()
    {
        m_askToMove = false;
        m_screens = {};
        m_scaleFactor.clear();
        m_extraVariables.clear();
        m_program = QStringLiteral(TOVREL_BINARY);
        m_arguments.clear();
        if (m_tovrel && m_tovrel->state() != QProcess::NotRunning) {
            m_tovrel->kill();
            m_tovrel->waitForFinished();
        }
        m_tovrel.reset();
        m_root.reset();
    }

    // The system's and the terminal's requests to end (shutdown, `kill`, Ctrl+C, a closed
    // terminal) quit as the Quit command does: the windows are kept for the next start.
    void signalsQuitAndKeepTheSession_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("questionOpen"); // the offer to move the program waits
        QTest::addColumn<QString>("variable");  // set for the program, "NAME=value"
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << QString();
        QTest::newRow("SIGINT") << int(SIGINT) << false << QString();
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << QString();
        // The question has no cancel button: it cannot be closed, and must not hold the quit.
        QTest::newRow("SIGTERM with a question open") << int(SIGTERM) << true << QString();
        // Another tool's test harness leaves its variable in a developer's shell: the program
        // started from there is the user's program all the same, not the tests' one.
        QTest::newRow("another harness's variable")
            << int(SIGTERM) << false << QStringLiteral("XCTestConfigurationFilePath=/dev/null");
    }

    void signalsQuitAndKeepTheSession()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, questionOpen);
        QFETCH(QString, variable);
        m_askToMove = questionOpen; // this program is outside the applications folders
        if (!variable.isEmpty())
            m_extraVariables.append({variable.section(u'=', 0, 0), variable.section(u'=', 1)});
        const QString work = path(QStringLiteral("home/work"));
        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        endWith(signalNumber);
        QCOMPARE(savedFolders(), (QStringList{path(QStringLiteral("home")), work}));
    }

    // A main thread held in a blocking call (a FIFO, a mount that does not answer) never gets
    // back to the event loop that answers a request to end: the program ends all the same, within
    // seconds, by the signal itself.
    void aSignalEndsAProgramWhoseMainThreadIsHeld_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void aSignalEndsAProgramWhoseMainThreadIsHeld()
    {
        QFETCH(int, signalNumber);
        const QString fifo = path(QStringLiteral("home/fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        m_tovrel = std::make_unique<QProcess>();
        m_tovrel->setProcessEnvironment(environment());
        m_tovrel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_tovrel->start(QStringLiteral(TOVREL_STUCK_BINARY), {fifo});
        QVERIFY(m_tovrel->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fifo + QStringLiteral(".held")), 60000);

        QCOMPARE(::kill(pid_t(m_tovrel->processId()), signalNumber), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_tovrel->state(), QProcess::NotRunning, 15000);
        QCOMPARE(m_tovrel->exitStatus(), QProcess::CrashExit); // ended by the signal
    }

    // Ended by the system while a copy runs: the copy is cancelled and removes what it had made,
    // the session is saved, and the program ends at once, well before the copy would have. The
    // copy is held at one file of the tree (a lease on it makes the copy's open wait) until the
    // request has been answered, so it is surely half-way when the signal comes.
    void aSignalDuringACopyCancelsIt_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void aSignalDuringACopyCancelsIt()
    {
        QFETCH(int, signalNumber);
        const QString tree = path(QStringLiteral("home/tree"));
        for (int i = 0; i < 400; ++i) {
            const QString folder = tree + QStringLiteral("/folder %1").arg(i / 100);
            QVERIFY(QDir().mkpath(folder));
            QFile file(folder + QStringLiteral("/file %1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64, 'x'));
        }
        const QString gatePath = tree + QStringLiteral("/folder 2/file 250.txt");
        const QString copies = path(QStringLiteral("home/copies"));
        QVERIFY(QDir().mkpath(copies));

        // Whoever holds a write lease is asked before another process may open the file, and
        // that open waits until the lease is given up.
        ::signal(SIGIO, SIG_IGN);
        const int gate = ::open(QFile::encodeName(gatePath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(gate >= 0);
        const auto closeGate = qScopeGuard([gate] { ::close(gate); });
        if (::fcntl(gate, F_SETLEASE, F_WRLCK) != 0)
            QSKIP("this file system grants no leases");

        m_program = QStringLiteral(TOVREL_COPYING_BINARY);
        m_arguments = {tree, copies};
        const QString work = path(QStringLiteral("home/work"));
        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        // The copy has reached the gate: it is half-way through the tree.
        QTRY_VERIFY_WITH_TIMEOUT(::fcntl(gate, F_GETLEASE) != F_WRLCK, 60000);
        QVERIFY(!QDir(copies).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        QCOMPARE(::kill(pid_t(m_tovrel->processId()), signalNumber), 0);
        // The request has been answered (the session is saved) before the copy may go on.
        QTRY_VERIFY_WITH_TIMEOUT(settings().contains(AppDelegate::savedWindowsKey), 30000);
        QCOMPARE(::fcntl(gate, F_SETLEASE, F_UNLCK), 0);

        QTRY_COMPARE_WITH_TIMEOUT(m_tovrel->state(), QProcess::NotRunning, 30000);
        QCOMPARE(m_tovrel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tovrel->exitCode(), 0);
        QCOMPARE(savedFolders(), (QStringList{path(QStringLiteral("home")), work}));
        // Nothing under the copy's name, and nothing hidden left behind.
        QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);
    }

    // A bulk rename an earlier run left half-done (its items under hidden names, its journal in
    // the data folder) is finished when the program starts, names that are not UTF-8 included.
    void anInterruptedBulkRenameIsFinishedAtLaunch()
    {
        const QString work = path(QStringLiteral("home/work"));
        const QByteArray folder = QFile::encodeName(work);
        const QByteArray oddName = ByteNames::ffName;
        // Cut between the phases: both items are under their hidden names.
        QVERIFY(ByteNames::write(folder + "/.tovrel-rename-1-0", "first"));
        QVERIFY(ByteNames::write(folder + "/.tovrel-rename-1-1", "second"));
        const QList<BulkRenameJournal::Entry> plan{
            {work, QStringLiteral("a.txt"), QStringLiteral(".tovrel-rename-1-0"),
             FileSystem::decodePath(oddName),
             FileIdentity::of(work + QStringLiteral("/.tovrel-rename-1-0"))},
            {work, FileSystem::decodePath(oddName), QStringLiteral(".tovrel-rename-1-1"),
             QStringLiteral("a.txt"),
             FileIdentity::of(work + QStringLiteral("/.tovrel-rename-1-1"))},
        };
        QVERIFY(plan.first().identity && plan.last().identity);
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        std::optional<BulkRenameJournal::Held> written = BulkRenameJournal::write(plan);
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY(written);
        // Left as a run cut short leaves it: on disk, held by nobody.
        written->release();
        const QString journal = written->path();
        QVERIFY(journal.startsWith(path(QStringLiteral("data/Tovrel/"))));

        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(journal), 30000);
        QCOMPARE(ByteNames::names(folder), (QList<QByteArray>{"a.txt", oddName}));
        QCOMPARE(ByteNames::read(folder + '/' + oddName), QByteArray("first"));
        QCOMPARE(ByteNames::read(folder + "/a.txt"), QByteArray("second"));
        endWith(SIGTERM);
    }

    // Every window comes whole onto a screen there is now, in the device-independent points the
    // scale factor makes, with its frame (the offscreen platform frames a window with 2 pixels on
    // each side): the first window of a fresh start, on the primary screen; a window saved on
    // another screen, on the one it was on, or the primary when that one is gone.
    void windowsFitTheScreens_data()
    {
        QTest::addColumn<QJsonArray>("screens");
        QTest::addColumn<QByteArray>("scaleFactor");
        QTest::addColumn<QString>("frame"); // none: a fresh start, no session
        QTest::addColumn<QRect>("area"); // where the window must be, in points, y from the top
        const auto screen = [](int x, int y, int width, int height) {
            return QJsonObject{{"name", QStringLiteral("screen at %1").arg(x)}, {"x", x}, {"y", y},
                               {"width", width}, {"height", height}, {"logicalDpi", 96},
                               {"logicalBaseDpi", 96}, {"dpr", 1}};
        };
        const QString large = QStringLiteral("{{50, 25}, {1300, 850}}"); // from a 1400 x 900 screen
        const QJsonArray small{screen(0, 0, 1024, 768)};
        const QJsonArray twoScreens{screen(0, 0, 1400, 900), screen(1400, 0, 1024, 768)};
        QTest::newRow("fresh start, 1024 x 768")
            << small << QByteArray() << QString() << QRect(0, 0, 1024, 768);
        QTest::newRow("fresh start, scale factor 2")
            << QJsonArray{screen(0, 0, 1400, 900)} << QByteArray("2") << QString()
            << QRect(0, 0, 700, 450);
        QTest::newRow("fresh start, two screens")
            << twoScreens << QByteArray() << QString() << QRect(0, 0, 1400, 900);
        QTest::newRow("restored, a smaller screen")
            << small << QByteArray() << large << QRect(0, 0, 1024, 768);
        QTest::newRow("restored, the screen's own size")
            << small << QByteArray() << QStringLiteral("{{0, 0}, {1024, 768}}")
            << QRect(0, 0, 1024, 768);
        QTest::newRow("restored, scale factor 2")
            << QJsonArray{screen(0, 0, 1400, 900)} << QByteArray("2") << large
            << QRect(0, 0, 700, 450);
        QTest::newRow("restored, a screen that is gone")
            << QJsonArray{screen(0, 0, 1400, 900)} << QByteArray()
            << QStringLiteral("{{1700, 200}, {900, 600}}") << QRect(0, 0, 1400, 900);
        QTest::newRow("restored, the second screen")
            << twoScreens << QByteArray() << QStringLiteral("{{1500, 200}, {1300, 850}}")
            << QRect(1400, 0, 1024, 768);
    }

    void windowsFitTheScreens()
    {
        QFETCH(QJsonArray, screens);
        QFETCH(QByteArray, scaleFactor);
        QFETCH(QString, frame);
        QFETCH(QRect, area);
        m_screens = screens;
        m_scaleFactor = scaleFactor;
        const QString work = path(QStringLiteral("home/work"));
        if (!frame.isEmpty()) {
            AppDelegate::SavedWindow window;
            window.frame = frame;
            window.tabs = {PaneLayout::onePath(work)};
            writeSession(AppDelegate::encodeSession({window}));
        }

        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        endWith(SIGTERM);
        const auto saved = AppDelegate::decodeSession(savedSession());
        QVERIFY(saved && !saved->isEmpty());
        const double scale = scaleFactor.isEmpty() ? 1.0 : scaleFactor.toDouble();
        // The primary screen's height in points, from which the frame's y is counted.
        const int height = qRound(screens.first()["height"].toInt() / scale);
        const int border = int(std::ceil(2 / scale));
        for (const AppDelegate::SavedWindow &record : *saved) {
            static const QRegularExpression pattern(
                QStringLiteral(R"(\{\{(-?\d+), (-?\d+)\}, \{(\d+), (\d+)\}\})"));
            const QRegularExpressionMatch numbers = pattern.match(record.frame);
            QVERIFY2(numbers.hasMatch(), qPrintable(record.frame));
            const int w = numbers.captured(3).toInt();
            const int h = numbers.captured(4).toInt();
            const QRect geometry(numbers.captured(1).toInt(),
                                 height - numbers.captured(2).toInt() - h, w, h);
            const QRect outer = geometry.adjusted(-border, -border, border, border);
            QVERIFY2(area.contains(outer), qPrintable(record.frame));
        }
    }

    // However a stored session was made, the start brings back what windows can hold and takes
    // no longer than such a session does: the second start is answered, the quit is prompt, and
    // the session saved then has at most six panes in any tab.
    void aHostileSessionDoesNotHoldUpTheStart_data()
    {
        QTest::addColumn<int>("panes");
        QTest::addColumn<int>("tabs");
        QTest::newRow("3,000 panes in one split") << 3000 << 1;
        QTest::newRow("2,000 tabs") << 1 << 2000;
    }

    void aHostileSessionDoesNotHoldUpTheStart()
    {
        QFETCH(int, panes);
        QFETCH(int, tabs);
        const QString work = path(QStringLiteral("home/work"));
        PaneLayout layout;
        std::vector<PaneTreeLayout> leaves(size_t(panes), PaneTreeLayout::pane(work));
        layout.tree = panes == 1 ? leaves.front() : PaneTreeLayout::group(true, leaves);
        AppDelegate::SavedWindow window;
        window.frame = QStringLiteral("{{0, 0}, {1000, 700}}");
        window.tabs = QList<PaneLayout>(tabs, layout);
        writeSession(AppDelegate::encodeSession({window}));

        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        endWith(SIGTERM);
        // Read as stored, not through the reading that cuts it.
        const QJsonArray saved = QJsonDocument::fromJson(savedSession()).array();
        QVERIFY(!saved.isEmpty());
        qsizetype savedTabs = 0;
        for (const QJsonValue &record : saved) {
            const QJsonArray savedTabList = record[QStringLiteral("tabs")].toArray();
            for (const QJsonValue &tab : savedTabList) {
                QVERIFY(tab[QStringLiteral("paths")].toArray().size() <= 6);
                ++savedTabs;
            }
        }
        // The tabs restored and the one the second start opened.
        QVERIFY2(savedTabs <= 101, qPrintable(QString::number(savedTabs)));
    }

    // A bulk rename still on its way in another process (one stopped, or slow on a hung mount,
    // long enough for a second start to open its own window) holds its journal: the start
    // finishes the journals nobody holds and leaves that one, and its hidden items, to its run.
    void aJournalHeldByARunningRenameIsLeftToIt()
    {
        const QString work = path(QStringLiteral("home/work"));
        const QByteArray folder = QFile::encodeName(work);
        QVERIFY(ByteNames::write(folder + "/.tovrel-rename-1-0", "running"));
        QVERIFY(ByteNames::write(folder + "/.tovrel-rename-2-0", "cut short"));
        const auto planOf = [&](const QString &hidden, const QString &newName) {
            return QList<BulkRenameJournal::Entry>{
                {work, QStringLiteral("old ") + newName, hidden, newName,
                 FileIdentity::of(work + u'/' + hidden)}};
        };
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
        std::optional<BulkRenameJournal::Held> running =
            BulkRenameJournal::write(planOf(QStringLiteral(".tovrel-rename-1-0"),
                                            QStringLiteral("running.txt")));
        std::optional<BulkRenameJournal::Held> cutShort =
            BulkRenameJournal::write(planOf(QStringLiteral(".tovrel-rename-2-0"),
                                            QStringLiteral("cut short.txt")));
        qputenv("XDG_DATA_HOME", dataHome);
        QVERIFY(running && cutShort);
        cutShort->release();
        // Named so that the held one is taken up first: once the other is done, the start has
        // been through both. The lock stays with the file under its new name.
        const QString held = path(QStringLiteral(
            "data/Tovrel/bulk-rename-00000000-0000-0000-0000-000000000000.json"));
        const QString free = path(QStringLiteral(
            "data/Tovrel/bulk-rename-FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF.json"));
        QVERIFY(QFile::rename(running->path(), held));
        QVERIFY(QFile::rename(cutShort->path(), free));

        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(free), 30000);
        QCOMPARE(ByteNames::names(folder),
                 (QList<QByteArray>{".tovrel-rename-1-0", "cut short.txt"}));
        QVERIFY(QFileInfo::exists(held));
        endWith(SIGTERM);
    }

    // A quit writes the session into the settings file; what another program changed there
    // meanwhile (the sort order chosen in another Tovrel) stays as that program left it.
    void quittingKeepsSettingsChangedElsewhere()
    {
        const QString work = path(QStringLiteral("home/work"));
        startWithFolder(work);
        if (QTest::currentTestFailed())
            return;
        changeSettings({{QStringLiteral("sortKey"), QStringLiteral("name")},
                        {QStringLiteral("sortAscending"), false}});

        endWith(SIGTERM);
        const QJsonObject after = settings();
        QCOMPARE(after.value(QStringLiteral("sortKey")).toString(), QStringLiteral("name"));
        QCOMPARE(after.value(QStringLiteral("sortAscending")), QJsonValue(false));
        QCOMPARE(savedFolders(), (QStringList{path(QStringLiteral("home")), work}));
    }

    // Quit while a pane works through a long folder, a slice per turn on the main thread and its
    // steps on a pool (reading the folder again, ordering the listing and matching it with the
    // rows; re-sorting the rows): every task waiting for its next slice or for a step ends as the
    // pane goes, and lets go of the folder's nodes. The program quits itself at the first wait of
    // the kind and says by its exit code when nodes were still held at its end; in the sanitizer
    // build a leak fails it too.
    void aQuitEndsTheWaitsOfALongFolder_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("wait");
        QTest::newRow("matching a folder read again") << "reread" << "slice";
        QTest::newRow("reading a folder again") << "reread" << "step";
        QTest::newRow("re-sorting, between slices") << "resort" << "slice";
        QTest::newRow("re-sorting, its sort on a pool") << "resort" << "step";
    }

    void aQuitEndsTheWaitsOfALongFolder()
    {
        QFETCH(QString, work);
        QFETCH(QString, wait);
        // Long enough that the matching takes turns, and a re-sort more than one slice.
        const int count = 100000;
        const QString folder = path(QStringLiteral("home/long"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray base = QFile::encodeName(folder) + "/file ";
        for (int i = 0; i < count; ++i) {
            const QByteArray name = base + QByteArray::number(i);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }

        m_program = QStringLiteral(TOVREL_QUITTING_BINARY);
        m_arguments = {work, wait, folder};
        startWithFolder(folder);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_tovrel->state(), QProcess::NotRunning, 240000);
        QCOMPARE(m_tovrel->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_tovrel->exitCode(), 0);
    }
};

TOVREL_TEST_MAIN(tst_AppDelegateProcess)
#include "tst_AppDelegateProcess.moc"
