// scripts/install-deps run against stand-ins for apt-get, dpkg-query and sudo on PATH: what it does
// when another apt holds the package manager's lock.

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the script once per data row in a fresh temporary folder, then checks its exit code, what
// it wrote to stderr and how many installs went through. The row reaches the fake apt-get through
// STUB_ variables in the environment, and the fake keeps its state in files in that folder: one
// counts its runs, the other gains a line per successful install. The tools must therefore be
// written and the environment set before the script starts, and the install file is read only
// after it has ended.
class tst_InstallDeps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsForAnotherAptsLock_data();
    void waitsForAnotherAptsLock();

private:
    // The execute bits are needed because the shell finds these tools by name on PATH and runs
    // them as programs.
    static void writeTool(const QString &path, const QByteArray &body)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/usr/bin/env bash\n" + body);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                    | QFile::ExeOther));
    }
};

void tst_InstallDeps::waitsForAnotherAptsLock_data()
{
    QTest::addColumn<int>("lockedRuns");  // how many apt-get runs find the lock held
    QTest::addColumn<QString>("waitBound"); // TOVREL_APT_WAIT
    QTest::addColumn<QString>("otherError"); // an error of apt-get's that is not the lock
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("installs"); // install runs that went through

    QTest::newRow("no lock: installs at once") << 0 << QString() << QString() << 0 << QString() << 1;
    QTest::newRow("lock held for a while: waits, says so, installs")
        << 1 << QString("60") << QString() << 0 << QString("waiting for it") << 1;
    // With 1000 locked runs the lock outlasts the test, so a bound of 0 has to end the wait.
    QTest::newRow("lock held past the bound: gives up and says why")
        << 1000 << QString("0") << QString() << 1 << QString("still holds apt's lock") << 0;
    QTest::newRow("another error: no wait, names the package")
        << 0 << QString("60") << QString("E: Unable to locate package") << 1
        << QString("could not install package") << 0;
}

void tst_InstallDeps::waitsForAnotherAptsLock()
{
    QFETCH(int, lockedRuns);
    QFETCH(QString, waitBound);
    QFETCH(QString, otherError);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(int, installs);

    const QString script = QFINDTESTDATA("../scripts/install-deps");
    QVERIFY(!script.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bin = dir.filePath("bin");
    QVERIFY(QDir().mkpath(bin));

    // Every package reads as missing; sudo runs what it is given.
    writeTool(bin + "/dpkg-query", "exit 1\n");
    writeTool(bin + "/sudo", "exec \"$@\"\n");
    // apt-get finds the lock held for its first runs, as apt prints it, then succeeds (or fails
    // with another error).
    writeTool(bin + "/apt-get",
              "state=\"$STUB_DIR/runs\"\n"
              "n=$(cat \"$state\" 2>/dev/null || echo 0); echo $((n + 1)) >\"$state\"\n"
              "if [ \"$n\" -lt \"$STUB_LOCKED\" ]; then\n"
              "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 "
              "(apt-get)' >&2\n"
              "  exit 100\n"
              "fi\n"
              "case \" $* \" in *' update '*) exit 0;; esac\n"
              "if [ -n \"$STUB_ERROR\" ]; then\n"
              "  echo \"$STUB_ERROR\" >&2; exit 100\n"
              "fi\n"
              "case \" $* \" in *' install '*) echo x >>\"$STUB_DIR/installs\";; esac\n"
              "exit 0\n");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    env.insert("STUB_DIR", dir.path());
    // With 1, the first apt-get run reads a count of 0 and fails with 100; the second reads 1 and
    // goes on. Update and install runs share this count.
    env.insert("STUB_LOCKED", QString::number(lockedRuns));
    // The fake answers an update before it looks at this error, so only later steps such as the
    // install fail with it.
    env.insert("STUB_ERROR", otherError);
    env.insert("TMPDIR", dir.path());
    // An empty bound means unset: a value inherited from the caller's environment must not decide
    // the row.
    if (waitBound.isEmpty())
        env.remove("TOVREL_APT_WAIT");
    else
        env.insert("TOVREL_APT_WAIT", waitBound);
    process.setProcessEnvironment(env);
    process.start("bash", {script});
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());

    QCOMPARE(process.exitCode(), exitCode);
    if (says.isEmpty())
        QVERIFY2(!err.contains("waiting"), qPrintable(err));
    else
        QVERIFY2(err.contains(says), qPrintable(err));
    // The notice is expected once, and only where the wait ends in success; the row that gives up
    // must not print it.
    QCOMPARE(err.count("waiting for it"), lockedRuns > 0 && exitCode == 0 ? 1 : 0);

    QFile installed(dir.filePath("installs"));
    // The file does not exist until an install succeeds, so failing to open it counts as 0.
    const int done = installed.open(QIODevice::ReadOnly) ? installed.readAll().count('x') : 0;
    QCOMPARE(done, installs);
}

TOVREL_TEST_MAIN(tst_InstallDeps)
#include "tst_InstallDeps.moc"
