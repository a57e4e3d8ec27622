#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileError.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How long a second start of the real program may take to hand over its message and end: far
// more than it needs, since in the sanitizer build beside other work it takes well over ten
// seconds. A wait for what the test asserts, not a bound on its speed.
constexpr int programRunMs = 60000;

using Outcome = SingleInstance::HandOver::Outcome;

// A stand-in for the program a hand-over starts when none runs: it leaves `marker` behind and
// ends at once, so a hand-over that started it has seen it end before it returns.
QString markingProgram(const QTemporaryDir &folder)
{
    const QString program = folder.filePath(QStringLiteral("program"));
    QFile file(program);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n: > \"$(dirname \"$0\")/marker\"\nexit 0\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// The messages waiting for a listener that took none so far, as the peers sent them. Every
// connection made is in the kernel's queue already: none is waited for.
QList<QJsonObject> pendingMessages(QLocalServer &server)
{
    QList<QJsonObject> messages;
    while (server.hasPendingConnections() || server.waitForNewConnection(0)) {
        QLocalSocket *connection = server.nextPendingConnection();
        while (!connection->canReadLine() && connection->waitForReadyRead(10000)) {
        }
        messages.append(QJsonDocument::fromJson(connection->readLine()).object());
    }
    return messages;
}
} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

private Q_SLOTS:
    void initTestCase()
    {
        // The socket lives in this test's own runtime folder.
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(SingleInstance::socketPath().startsWith(m_runtime.path()));
    }

    void secondStartReachesTheFirst()
    {
        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));

        // The socket is open to its user only.
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 077, 0u);

        QProcess second;
        second.setWorkingDirectory(QDir::tempPath());
        second.start(QStringLiteral(TOVREL_BINARY), {QStringLiteral("some folder"), QStringLiteral("/usr")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, programRunMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(received.first().at(0).toStringList(), (QStringList{"some folder", "/usr"}));
        QCOMPARE(QFileInfo(received.first().at(1).toString()).canonicalFilePath(),
                 QFileInfo(QDir::tempPath()).canonicalFilePath());

        // A start without arguments is a reopening: it arrives with an empty list.
        QProcess third;
        third.start(QStringLiteral(TOVREL_BINARY), {});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, programRunMs);
        QTRY_COMPARE_WITH_TIMEOUT(third.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(received.at(1).at(0).toStringList().isEmpty());
    }

    // A running instance that is slow to answer (still starting, on a loaded machine) is still
    // the running one: a second start waits for it and never takes its socket over.
    void aBusyInstanceIsWaitedFor()
    {
        QLocalServer::removeServer(SingleInstance::socketPath());
        QLocalServer busy;
        QVERIFY(busy.listen(SingleInstance::socketPath()));
        QProcess second;
        second.start(QStringLiteral(TOVREL_BINARY), {QStringLiteral("x")});
        QVERIFY(busy.waitForNewConnection(30000));
        QLocalSocket *connection = busy.nextPendingConnection();
        QVERIFY(connection);
        // The instance's main thread is held up a while longer before it reads the message.
        QTest::qSleep(1500);
        QVERIFY(connection->waitForReadyRead(10000) || connection->canReadLine());
        while (!connection->canReadLine())
            QVERIFY(connection->waitForReadyRead(10000));
        const QJsonObject message = QJsonDocument::fromJson(connection->readLine()).object();
        QCOMPARE(message.value(QStringLiteral("arguments")).toArray().first().toString(),
                 QStringLiteral("x"));
        connection->write("ok\n");
        QVERIFY(connection->waitForBytesWritten(10000));
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
        QCOMPARE(second.exitCode(), 0);
        // The socket is still the running instance's own.
        QLocalSocket again;
        again.connectToServer(SingleInstance::socketPath());
        QVERIFY(again.waitForConnected(5000));
        QVERIFY(busy.waitForNewConnection(5000));
    }

    // A second start's paths and working folder reach the running one as their exact bytes.
    void secondStartHandsOverNamesOfAnyBytes_data() { ByteNames::addRows(); }

    void secondStartHandsOverNamesOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = FileSystem::encodePath(dir.path()) + '/' + name + ".d";
        QVERIFY(ByteNames::makeFolder(folder));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));

        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));
        // The shell's printf makes the bytes from octal escapes: every argument here is ASCII.
        const auto octal = [](const QByteArray &bytes) {
            QByteArray escaped;
            for (const char c : bytes)
                escaped += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
            return QString::fromLatin1(escaped);
        };
        QProcess second;
        second.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("cd \"$(printf \"$2\")\" && exec \"$1\" \"$(printf \"$3\")\" "
                                     "\"$(printf \"$4\")\""),
                      QStringLiteral("sh"), QStringLiteral(TOVREL_BINARY), octal(folder),
                      octal(name), octal(folder + '/' + name)});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, programRunMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(second.exitCode(), 0);
        const QStringList arguments = received.first().at(0).toStringList();
        QCOMPARE(arguments.size(), 2);
        QCOMPARE(FileSystem::encodePath(arguments.at(0)), name);
        QCOMPARE(FileSystem::encodePath(arguments.at(1)), folder + '/' + name);
        QCOMPARE(FileSystem::encodePath(received.first().at(1).toString()), folder);
        QCOMPARE(ByteNames::namesOnDisk(folder).size(), ByteNames::all().size());
    }

    void staleSocketIsReplaced()
    {
        {
            QFile stale(SingleInstance::socketPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance instance;
        QSignalSpy received(&instance, &SingleInstance::messageReceived);
        QVERIFY(!instance.start({}));
        QProcess second;
        second.start(QStringLiteral(TOVREL_BINARY), {QStringLiteral("x")});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, programRunMs);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(second.exitCode(), 0);
    }

    void openHandsPathsToTheRunningInstance()
    {
        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));
        QProcess opener;
        const QString open = QStringLiteral("--open");
        opener.start(QStringLiteral(TOVREL_BINARY), {open, QStringLiteral("/a folder"), open});
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, programRunMs);
        QTRY_COMPARE_WITH_TIMEOUT(opener.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(opener.exitCode(), 0);
        // Everything after the first "--open" is a path, even a second "--open".
        QCOMPARE(received.first().at(0).toStringList(),
                 (QStringList{"/a folder", "--open"}));
    }

    void openStartsAnInstanceWhenNoneRuns()
    {
        QLocalServer::removeServer(SingleInstance::socketPath());
        QProcess opener;
        opener.start(QStringLiteral(TOVREL_BINARY), {QStringLiteral("--open"), QDir::tempPath()});
        QVERIFY(opener.waitForFinished(30000));
        QCOMPARE(opener.exitCode(), 0);

        // The started instance is still running, apart from the opener: find it by the
        // credentials of its end of the socket, and end it.
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::socketPath());
        QVERIFY(socket.waitForConnected(5000));
        struct ucred credentials {};
        socklen_t length = sizeof(credentials);
        QCOMPARE(getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                            &length),
                 0);
        QVERIFY(credentials.pid > 0);
        QVERIFY(credentials.pid != getpid());
        socket.abort();
        QCOMPARE(::kill(credentials.pid, SIGTERM), 0);
    }

    // With none running, a program that cannot start is not waited out: its end and its words
    // come back at once (the limit here is far beyond any test's), and one that never listens
    // is given up on in time.
    void handOverWithoutAnInstance_data()
    {
        using Outcome = SingleInstance::HandOver::Outcome;
        QTest::addColumn<QByteArray>("script"); // none: no program at all
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("outcome"); // a SingleInstance::HandOver::Outcome
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("said");
        const int unlimited = 24 * 3600 * 1000;
        QTest::newRow("it says why and ends")
            << QByteArray("echo 'Tovrel: no display' >&2; exit 2") << unlimited
            << int(Outcome::ended) << 2 << QByteArray("Tovrel: no display\n");
        QTest::newRow("it ends without a word")
            << QByteArray("exit 0") << unlimited << int(Outcome::ended) << 0 << QByteArray();
        QTest::newRow("it never listens")
            << QByteArray("exec sleep 5") << 300 << int(Outcome::timedOut) << -1 << QByteArray();
        QTest::newRow("there is no program")
            << QByteArray() << unlimited << int(Outcome::notStarted) << -1 << QByteArray();
    }

    void handOverWithoutAnInstance()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, limitMs);
        QFETCH(int, outcome);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, said);
        QLocalServer::removeServer(SingleInstance::socketPath());
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("program"));
        if (!script.isEmpty()) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script + '\n');
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const SingleInstance::HandOver handed
            = SingleInstance::handOver({QStringLiteral("/usr")}, program, limitMs);
        QCOMPARE(int(handed.outcome), outcome);
        QCOMPARE(handed.program.exitStatus, exitStatus);
        QCOMPARE(handed.program.errors, said);
    }

    // A start from a folder that was removed while the shell stood in it: what it names
    // relatively names nothing, and nothing opens (the running one would take it from a folder of
    // its own); an absolute path still goes.
    void startFromARemovedFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QStringList>("delivered"); // none: nothing reached the running one
        const QByteArray missing = FileError(ENOENT, {}).description().toUtf8();
        QTest::newRow("a second start, the folder itself")
            << QStringList{"."} << "Tovrel: .: " + missing + '\n' << QStringList();
        QTest::newRow("the command's hand-over, the folder itself")
            << QStringList{"--open", "."} << "Tovrel: .: " + missing + '\n' << QStringList();
        QTest::newRow("a relative path beside an absolute one")
            << QStringList{"/usr", "../x"} << "Tovrel: ../x: " + missing + '\n' << QStringList();
        QTest::newRow("an absolute path") << QStringList{"--open", "/usr"} << QByteArray()
                                          << QStringList{"/usr"};
    }

    void startFromARemovedFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, said);
        QFETCH(QStringList, delivered);
        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess second;
        second.start(QStringLiteral("/bin/sh"),
                     QStringList{QStringLiteral("-c"),
                                 QStringLiteral("mkdir \"$0\" && cd \"$0\" && rmdir \"$0\" && "
                                                "exec \"$@\""),
                                 folder.filePath(QStringLiteral("gone")),
                                 QStringLiteral(TOVREL_BINARY)}
                         + arguments);
        // The running one answers a hand-over before the start ends, so what it received is
        // whole once the start has ended.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, programRunMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        if (delivered.isEmpty()) {
            QCOMPARE(second.readAllStandardError(), said);
            QCOMPARE(second.exitCode(), 1);
            QCOMPARE(received.size(), 0);
        } else {
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().at(0).toStringList(), delivered);
        }
    }

    // A Tovrel that listens but whose main thread is held (stopped in its terminal, busy) longer
    // than a start waits for its answer: the request is its own. The start says that it did not
    // answer and ends; it starts no program, sends nothing again and never listens beside it.
    // Also when its queue of connections is full, so that a connection waits.
    void heldInstanceKeepsTheRequest_data()
    {
        QTest::addColumn<bool>("handOver"); // the command's hand-over, else a second start
        QTest::addColumn<bool>("fullQueue");
        QTest::newRow("the command's hand-over") << true << false;
        QTest::newRow("a second start") << false << false;
        QTest::newRow("the command's hand-over, a full queue") << true << true;
        QTest::newRow("a second start, a full queue") << false << true;
    }

    void heldInstanceKeepsTheRequest()
    {
        QFETCH(bool, handOver);
        QFETCH(bool, fullQueue);
        QTemporaryDir folder;
        const QString program = markingProgram(folder);
        QVERIFY(!program.isEmpty());
        const QString socket = SingleInstance::socketPath();
        QLocalServer::removeServer(socket);
        QLocalServer held;
        // The kernel queues a connection to a listener that takes none, beyond its backlog
        // (zero here) only when the queue has room: a connection made first fills it.
        held.setListenBacklogSize(0);
        QVERIFY(held.listen(socket));
        QLocalSocket filler;
        if (fullQueue) {
            filler.connectToServer(socket);
            QVERIFY(filler.waitForConnected(5000));
            filler.write("{\"arguments\": [\"/filler\"]}\n");
            QVERIFY(filler.waitForBytesWritten(5000));
        }
        const int answerMs = 500;
        SingleInstance second;
        const QStringList deep = {QStringLiteral("/deep")};
        const SingleInstance::HandOver handed = handOver
            ? SingleInstance::handOver(deep, program, 15000, answerMs)
            : second.start(deep, answerMs).value_or(SingleInstance::HandOver{});
        QCOMPARE(int(handed.outcome), int(Outcome::notAnswered));
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("marker"))));

        // The held one comes round: it finds the request once, or, where the queue had no room
        // for it, only what was there before.
        const QList<QJsonObject> messages = pendingMessages(held);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().value(QStringLiteral("arguments")).toArray(),
                 QJsonArray({fullQueue ? QStringLiteral("/filler") : QStringLiteral("/deep")}));
        // The socket is still the held one's own.
        QLocalSocket again;
        again.connectToServer(socket);
        QVERIFY(again.waitForConnected(5000));
        QVERIFY(held.waitForNewConnection(5000));
    }

    // What a user can select goes in one message, whole; a list more than any start can be
    // handed is said to be too many, and is not taken for a Tovrel that does not run.
    void manyTargets_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length"); // of each path
        QTest::addColumn<int>("outcome");
        const qint64 limit = SingleInstance::maximumMessageBytes;
        QTest::newRow("a folder of 15,000 photos") << 15000 << 88 << int(Outcome::handedOver);
        QTest::newRow("over the limit") << int(limit / 4000 + 1) << 4000 << int(Outcome::tooMany);
    }

    void manyTargets()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(int, outcome);
        QTemporaryDir folder;
        const QString program = markingProgram(folder);
        QVERIFY(!program.isEmpty());
        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString number = QString::number(i);
            paths.append(QStringLiteral("/photos/") + QString(length - 9 - number.size(), u'p')
                         + u'/' + number);
        }
        // The hand-over waits on its own thread while this one's loop serves the running one.
        QFuture<SingleInstance::HandOver> handing = QtConcurrent::run(
            [paths, program] { return SingleInstance::handOver(paths, program); });
        QTRY_VERIFY_WITH_TIMEOUT(handing.isFinished(), programRunMs);
        QCOMPARE(int(handing.result().outcome), outcome);
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("marker"))));
        if (Outcome(outcome) == Outcome::handedOver) {
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().at(0).toStringList(), paths);
        } else {
            QCOMPARE(received.size(), 0);
        }
    }

    // A peer that sends more than a message may hold is told so and let go; the instance keeps
    // nothing of it and still takes the next one.
    void oversizedMessageIsRefused()
    {
        SingleInstance first;
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QVERIFY(!first.start({}));
        QLocalSocket peer;
        peer.connectToServer(SingleInstance::socketPath());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(QByteArray(SingleInstance::maximumMessageBytes + 1, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), programRunMs);
        QCOMPARE(peer.readLine(), QByteArray("too-large\n"));
        QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, programRunMs);
        QCOMPARE(received.size(), 0);

        QFuture<bool> sending = QtConcurrent::run(
            [] { return SingleInstance::sendToRunning({QStringLiteral("/usr")}, QString()); });
        QTRY_VERIFY_WITH_TIMEOUT(sending.isFinished(), programRunMs);
        QVERIFY(sending.result());
        QCOMPARE(received.size(), 1);
    }

    void unsafeRuntimeFolderIsNotUsed()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemporary = qgetenv("TMPDIR");
        QTemporaryDir open;
        // The private folder made in its place goes with this temporary folder.
        QTemporaryDir temporary;
        QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const QString path = SingleInstance::socketPath();
        qputenv("XDG_RUNTIME_DIR", saved);
        qputenv("TMPDIR", savedTemporary);
        QCOMPARE(path, temporary.path() + QStringLiteral("/tovrel-") + QString::number(geteuid())
                           + QStringLiteral("/tovrel.socket"));
    }
};

TOVREL_TEST_MAIN(tst_SingleInstance)
#include "tst_SingleInstance.moc"
