#pragma once

// Every test runs against a private home: HOME and the XDG folders point into a fresh temporary
// folder made before the application object exists, so no test reads or writes the user's files.
// The shared MIME database is the tests' own (what shared-mime-info ships), whatever other
// packages the machine has added to the system's; the system's other data folders stay. No proxy
// of the machine's is set: its variables are unset, and GSettings keeps the process's settings in
// memory.
// Use TOVREL_TEST_MAIN / TOVREL_TEST_GUI_MAIN in place of QTEST_MAIN / QTEST_GUILESS_MAIN.

#include <QString>
#include <QtTest>

namespace TestEnvironment
{

// Creates the private home and points the environment at it. Idempotent.
void setUp();

// The private home folder made by setUp().
QString root();

// The shared MIME database the tests read (a "mime" folder), for tests that set up data folders
// of their own.
QString mimeDatabase();

// Runs `program` with `arguments` as the unprivileged user nobody (uid/gid 65534), so that
// permission checks apply even when the tests run as root. Returns the exit code, or -1 when
// the child could not be started. Output is captured into `output` when given.
int runAsNobody(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// Whether this process can drop to another user (it runs as root).
bool canRunAsNobody();

// Runs the test functions of `test` as QTest::qExec does. With TOVREL_TEST_PART=<i>/<n> set and
// no functions named on the command line, only the i-th of n parts of the functions runs: a test
// whose rows each start a web engine is registered in parts, each well within CTest's limit on a
// loaded machine. The parts are balanced by cost, not by count: a test class gives the cost of
// each of its costly functions as class info, Q_CLASSINFO("cost:<function>", "<seconds>"), the
// time its rows take in the sanitizer build; a function it does not name costs one second.
int exec(QObject *test, int argc, char **argv);

} // namespace TestEnvironment

#define TOVREL_TEST_MAIN_IMPL(TestObject, AppType)                                                 \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        TestEnvironment::setUp();                                                                  \
        AppType app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestEnvironment::exec(&tc, argc, argv);                                                      \
    }

#define TOVREL_TEST_MAIN(TestObject) TOVREL_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define TOVREL_TEST_GUI_MAIN(TestObject) TOVREL_TEST_MAIN_IMPL(TestObject, QApplication)
