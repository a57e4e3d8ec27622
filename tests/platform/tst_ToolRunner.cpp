#include "TestEnvironment.h"

#include "ByteNames.h"

#include "platform/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using ToolRunner::Outcome;

Q_DECLARE_METATYPE(ToolRunner::Outcome)

namespace
{
const QString shell = QStringLiteral("/bin/sh");

// Whether a process runs (a zombie waiting for its parent does not count).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text.at(end + 2) != 'Z';
}
} // namespace

class tst_ToolRunner : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dir() const { return m_dir->path(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/r-XXXXXX");
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { ByteNames::removeTree(FileSystem::encodePath(dir())); }

    // Callers decide by the exit status (unzip's 1 is a warning, git config's 1 "no such key").
    void outcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("exitStatus");

        QTest::newRow("status 0") << "/bin/true" << QStringList() << Outcome::exited << 0;
        QTest::newRow("status 1") << "/bin/false" << QStringList() << Outcome::exited << 1;
        QTest::newRow("status 82") << shell << QStringList{"-c", "exit 82"} << Outcome::exited
                                   << 82;
        QTest::newRow("ended by a signal")
            << shell << QStringList{"-c", "kill -KILL $$"} << Outcome::signalled << -1;
        QTest::newRow("no such program")
            << "/nonexistent/tool" << QStringList() << Outcome::notStarted << -1;
        QTest::newRow("not executable") << "/etc/hostname" << QStringList() << Outcome::notStarted
                                        << -1;
    }
    void outcomes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(Outcome, outcome);
        QFETCH(int, exitStatus);
        const ToolRunner::Result result = ToolRunner::run(program, arguments);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.exitStatus, exitStatus);
        QCOMPARE(result.succeeded(), outcome == Outcome::exited && exitStatus == 0);
    }

    // A watched program is told the same way, on the event loop, once it has ended; its working
    // folder and arguments are those given.
    void watchedOutcomes_data() { outcomes_data(); }
    void watchedOutcomes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(Outcome, outcome);
        QFETCH(int, exitStatus);
        std::optional<ToolRunner::Result> ended;
        ToolRunner::startWatched(program, arguments, {}, this,
                                 [&ended](const ToolRunner::Result &result) { ended = result; });
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
        QCOMPARE(ended->outcome, outcome);
        QCOMPARE(ended->exitStatus, exitStatus);
    }

    void watchedProgramRunsUntilItEnds()
    {
        const QString flag = dir() + "/go";
        const QString seen = dir() + "/seen";
        ToolRunner::Options options;
        options.workingDirectory = dir();
        std::optional<ToolRunner::Result> ended;
        ToolRunner::startWatched(
            shell, {"-c", "pwd > seen; while [ ! -e go ]; do sleep 0.05; done; exit 7"}, options,
            this, [&ended](const ToolRunner::Result &result) { ended = result; });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 30000);
        QVERIFY(!ended); // still waiting for the flag
        QFile file(flag);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
        QVERIFY(ended->exitedWith(7));
        QFile written(seen);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).trimmed(), dir());
    }

    // The child leads a session of its own, so it has no controlling terminal a question could
    // wait on (a zip password prompt), and reads nothing.
    void childHasNoTerminalAndNoInput()
    {
        ToolRunner::Options options;
        options.capturesOutput = true;
        const ToolRunner::Result stat =
            ToolRunner::run("/bin/cat", {"/proc/self/stat"}, options);
        QVERIFY(stat.succeeded());
        // pid (comm) state ppid pgrp session tty_nr ...
        const QByteArray text = stat.output;
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        QVERIFY(fields.size() > 5);
        const QByteArray pid = text.left(text.indexOf(' '));
        QCOMPARE(fields.at(3), pid); // session
        QCOMPARE(fields.at(2), pid); // process group
        QCOMPARE(fields.at(4), QByteArray("0")); // no controlling terminal

        const ToolRunner::Result input =
            ToolRunner::run("/usr/bin/readlink", {"/proc/self/fd/0"}, options);
        QCOMPARE(input.output, QByteArray("/dev/null\n"));
        // A tool that would read its input ends at once.
        const ToolRunner::Result reading = ToolRunner::run("/bin/cat", {}, options);
        QVERIFY(reading.succeeded());
        QCOMPARE(reading.output, QByteArray());
    }

    // Arguments and the working folder reach the child as the very bytes of the names.
    void argumentsAndFolderAreBytes_data() { ByteNames::addNameRows(); }
    void argumentsAndFolderAreBytes()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = ByteNames::nativePath(dir(), "in " + name);
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);

        ToolRunner::Options options;
        options.workingDirectory = FileSystem::decodePath(folder);
        const ToolRunner::Result result = ToolRunner::run(
            "/usr/bin/touch", {"--", FileSystem::decodePath(name), "-x; $(y) *"}, options);
        QVERIFY(result.succeeded());
        QList<QByteArray> expected{name, "-x; $(y) *"};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(ByteNames::names(folder), expected);
    }

    // The output is read while the child runs: a child that writes far more than a pipe holds
    // is not stalled, and nothing of it is lost.
    void capturesLargeOutput()
    {
        ToolRunner::Options options;
        options.capturesOutput = true;
        const ToolRunner::Result result =
            ToolRunner::run("/usr/bin/seq", {"1", "2000000"}, options);
        QVERIFY(result.succeeded());
        QVERIFY(result.output.startsWith("1\n2\n3\n"));
        QVERIFY(result.output.endsWith("\n1999999\n2000000\n"));
        QCOMPARE(result.output.count('\n'), 2000000);

        options.capturesOutput = false;
        QCOMPARE(ToolRunner::run("/usr/bin/seq", {"1", "10"}, options).output, QByteArray());
    }

    // A file handed to the child is the file opened, and its output goes into the file given,
    // whatever their names lead to by the time the child runs: both are exchanged for other
    // files first.
    void handsFilesByDescriptor()
    {
        const QByteArray root = FileSystem::encodePath(dir());
        QVERIFY(ByteNames::write(root + "/in", "handed"));
        QVERIFY(ByteNames::write(root + "/out", ""));
        const int in = ::open(QByteArray(root + "/in").constData(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(QByteArray(root + "/out").constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(in >= 0 && out >= 0);
        for (const QByteArray name : {"in", "out"}) {
            QCOMPARE(::rename(QByteArray(root + '/' + name).constData(),
                              QByteArray(root + "/held " + name).constData()),
                     0);
            QVERIFY(ByteNames::write(root + '/' + name, "another"));
        }

        ToolRunner::Options options;
        options.handedFile = in;
        options.outputFile = out;
        const ToolRunner::Result result =
            ToolRunner::run(shell, {"-c", "cat /proc/self/fd/3; echo ' and written'"}, options);
        ::close(in);
        ::close(out);
        QVERIFY(result.succeeded());
        QCOMPARE(ByteNames::read(root + "/held out"), QByteArray("handed and written\n"));
        QCOMPARE(ByteNames::read(root + "/out"), QByteArray("another"));
        QCOMPARE(ByteNames::read(root + "/in"), QByteArray("another"));
    }

    // A tool says why it failed on its error stream; that is kept apart from its output, read
    // while it runs (a long complaint does not stall it), and dropped unless asked for.
    void capturesTheErrorStream_data()
    {
        QTest::addColumn<bool>("capturesOutput");
        QTest::addColumn<bool>("capturesErrors");
        QTest::newRow("both") << true << true;
        QTest::newRow("errors only") << false << true;
        QTest::newRow("output only") << true << false;
        QTest::newRow("neither") << false << false;
    }
    void capturesTheErrorStream()
    {
        QFETCH(bool, capturesOutput);
        QFETCH(bool, capturesErrors);
        ToolRunner::Options options;
        options.capturesOutput = capturesOutput;
        options.capturesErrors = capturesErrors;
        const ToolRunner::Result result = ToolRunner::run(
            shell, {"-c", "echo out; seq 1 200000 >&2; echo failed >&2; exit 3"}, options);
        QVERIFY(result.exitedWith(3));
        QCOMPARE(result.output, capturesOutput ? QByteArray("out\n") : QByteArray());
        if (capturesErrors) {
            QVERIFY(result.errors.startsWith("1\n2\n"));
            QVERIFY(result.errors.endsWith("\n200000\nfailed\n"));
        } else {
            QCOMPARE(result.errors, QByteArray());
        }
    }

    // Variables are set on top of the environment; one already set is replaced, not repeated.
    void environment()
    {
        qputenv("TOVREL_RUNNER_OLD", "old");
        ToolRunner::Options options;
        options.capturesOutput = true;
        options.environment = {{"TOVREL_RUNNER_OLD", "new"}, {"TOVREL_RUNNER_ADDED", "a=b"}};
        const ToolRunner::Result result = ToolRunner::run("/usr/bin/env", {}, options);
        QVERIFY(result.succeeded());
        const QList<QByteArray> lines = result.output.split('\n');
        QCOMPARE(lines.count("TOVREL_RUNNER_OLD=new"), 1);
        QCOMPARE(lines.count("TOVREL_RUNNER_OLD=old"), 0);
        QCOMPARE(lines.count("TOVREL_RUNNER_ADDED=a=b"), 1);
        QVERIFY(lines.contains("HOME=" + qgetenv("HOME")));
        qunsetenv("TOVREL_RUNNER_OLD");
    }

    // A cancel stops the tool and what it started: the whole process group gets the signal.
    void cancelStopsTheToolAndItsChildren()
    {
        const QString pidFile = dir() + "/pid";
        ToolRunner::Options options;
        options.cancelled = [pidFile] { return QFile(pidFile).size() > 0; };
        const ToolRunner::Result result = ToolRunner::run(
            shell, {"-c", "sleep 300 & echo $! > \"$0\"; wait", pidFile}, options);
        QCOMPARE(result.outcome, Outcome::cancelled);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 sleeper = file.readAll().trimmed().toLongLong();
        QVERIFY(sleeper > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(sleeper), 20000);
    }

    // A tool ends with the process that runs it, on whichever thread: a Tovrel killed leaves no
    // tool writing on (an unzip filling its work folder).
    void toolEndsWithItsRunner_data()
    {
        QTest::addColumn<bool>("onPool");
        QTest::newRow("run on the main thread") << false;
        QTest::newRow("run on a pool thread") << true;
    }
    void toolEndsWithItsRunner()
    {
        QFETCH(bool, onPool);
        const QString pidFile = dir() + "/pid";
        const auto runTool = [pidFile] {
            ToolRunner::run(shell, {"-c", "echo $$ > \"$0\"; exec sleep 300", pidFile});
        };
        std::fflush(nullptr);
        const pid_t runner = ::fork();
        if (runner == 0) {
            if (onPool)
                std::thread(runTool).join();
            else
                runTool();
            ::_exit(0);
        }
        qint64 tool = 0;
        const auto endBoth = qScopeGuard([&] {
            ::kill(runner, SIGKILL);
            ::waitpid(runner, nullptr, 0);
            if (tool > 0)
                ::kill(pid_t(tool), SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 20000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        tool = file.readAll().trimmed().toLongLong();
        QVERIFY(tool > 0 && running(tool));

        QCOMPARE(::kill(runner, SIGKILL), 0);
        QCOMPARE(::waitpid(runner, nullptr, 0), runner);
        QTRY_VERIFY_WITH_TIMEOUT(!running(tool), 20000);
    }

    // A tool that ignores SIGTERM is killed after the grace period.
    void cancelKillsAToolThatIgnoresTheRequest()
    {
        const QString readyFile = dir() + "/ready";
        std::atomic<int> asked = 0;
        ToolRunner::Options options;
        options.cancelled = [&] {
            ++asked;
            return QFile::exists(readyFile);
        };
        const ToolRunner::Result result = ToolRunner::run(
            shell, {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 1; done", readyFile},
            options);
        QCOMPARE(result.outcome, Outcome::cancelled);
        QVERIFY(asked > 0);
    }

    // A launched program that ends says how, with what it wrote on its standard error.
    void launchEnds_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("errorsStart");
        QTest::addColumn<int>("errorsSize");
        QTest::newRow("its reason, then status 3")
            << shell << QStringList{"-c", "echo out; echo 'no display' >&2; echo more >&2; exit 3"}
            << Outcome::exited << 3 << QByteArray("no display\nmore\n") << 16;
        QTest::newRow("ended by a signal")
            << shell << QStringList{"-c", "printf gone >&2; kill -KILL $$"} << Outcome::signalled
            << -1 << QByteArray("gone") << 4;
        QTest::newRow("a long complaint is cut, not waited on")
            << shell << QStringList{"-c", "seq 1 100000 >&2; exit 5"} << Outcome::exited << 5
            << QByteArray("1\n2\n3\n") << 64 * 1024;
        // Started from a shell in a folder on a stick, it keeps no folder of the drive busy.
        QTest::newRow("in the root folder, not the caller's")
            << shell << QStringList{"-c", "pwd >&2"} << Outcome::exited << 0 << QByteArray("/\n")
            << 2;
        QTest::newRow("no such program") << "/nonexistent/tool" << QStringList()
                                         << Outcome::notStarted << -1 << QByteArray() << 0;
    }
    void launchEnds()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(Outcome, outcome);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, errorsStart);
        QFETCH(int, errorsSize);
        ToolRunner::Launch launch(program, arguments);
        QCOMPARE(launch.isStarted(), outcome != Outcome::notStarted);
        QTRY_VERIFY_WITH_TIMEOUT(launch.waitForEnd(100), 30000);
        QCOMPARE(launch.result().outcome, outcome);
        QCOMPARE(launch.result().exitStatus, exitStatus);
        QVERIFY(launch.result().errors.startsWith(errorsStart));
        QCOMPARE(launch.result().errors.size(), errorsSize);
    }

    // A launched program runs on once its watcher has gone, in a session of its own (a terminal
    // that closes does not end it), and a write to its standard error then fails without ending
    // it (a pipe would end it by SIGPIPE).
    void launchedProgramOutlivesItsWatcher()
    {
        const QString go = dir() + "/go";
        const QString lived = dir() + "/lived";
        const QString pidFile = dir() + "/pid";
        pid_t pid = 0;
        {
            ToolRunner::Launch launch(
                shell, {"-c",
                        "echo $$ > \"$1\"; echo started >&2;"
                        " while [ ! -e \"$2\" ]; do sleep 0.05; done;"
                        " echo again >&2; echo and again >&2; : > \"$3\"",
                        "sh", pidFile, go, lived});
            QVERIFY(launch.isStarted());
            QTRY_VERIFY_WITH_TIMEOUT(
                (launch.waitForEnd(50), launch.result().errors == "started\n"), 30000);
            QVERIFY(!launch.waitForEnd(0));
            QFile file(pidFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            pid = pid_t(file.readAll().trimmed().toLongLong());
            QVERIFY(pid > 0);
            QCOMPARE(::getsid(pid), pid);
        }
        QFile flag(go);
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lived), 30000);
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
    }
};

TOVREL_TEST_MAIN(tst_ToolRunner)
#include "tst_ToolRunner.moc"
