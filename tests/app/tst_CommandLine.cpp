#include "TestEnvironment.h"

#include "app/CommandLine.h"

#include <QProcess>

// The program's own arguments: what it answers on the terminal, and which arguments are paths.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Answered and ended as command-line programs do: no display is needed, none is opened,
    // and nothing reaches a running Tovrel.
    void answersOnTheTerminal_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");

        QTest::newRow("--help") << QStringList{"--help"} << "使い方: Tovrel [オプション] [パス…]";
        QTest::newRow("-h") << QStringList{"-h"} << "使い方: Tovrel [オプション] [パス…]";
        QTest::newRow("--help after a path")
            << QStringList{"/usr", "--help"} << "使い方: Tovrel [オプション] [パス…]";
        QTest::newRow("--version") << QStringList{"--version"}
                                   << QStringLiteral("Tovrel " TOVREL_VERSION);
    }

    void answersOnTheTerminal()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A start that wanted a window would fail here at once.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOVREL_BINARY), arguments);
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QCOMPARE(output.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY(output.endsWith(QLatin1Char('\n')));
    }

    void paths_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("paths");

        QTest::newRow("none") << QStringList{} << false << QStringList{};
        QTest::newRow("paths as given") << QStringList{"a", "/b c"} << false
                                        << QStringList{"a", "/b c"};
        QTest::newRow("a folder named --help after --")
            << QStringList{"--", "--help"} << false << QStringList{"--help"};
        QTest::newRow("only the first -- ends the options")
            << QStringList{"a", "--", "--"} << false << QStringList{"a", "--"};
        QTest::newRow("an unknown option stays a path")
            << QStringList{"--unknown"} << false << QStringList{"--unknown"};
        QTest::newRow("--help wins over paths") << QStringList{"a", "--help"} << true
                                                << QStringList{"a", "--help"};
    }

    void paths()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answered);
        QFETCH(QStringList, paths);
        const QStringList given = QStringList{QStringLiteral("Tovrel")} + arguments;
        QCOMPARE(CommandLine::immediateAnswer(given, QStringLiteral("1.0")).has_value(), answered);
        QCOMPARE(CommandLine::paths(given), paths);
    }
};

TOVREL_TEST_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
