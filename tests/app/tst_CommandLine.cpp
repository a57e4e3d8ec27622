#include "TestEnvironment.h"

#include "app/CommandLine.h"

#include <QProcess>

// The program's own arguments: what it answers on the terminal, and which arguments are paths.
class tst_CommandLine : public QObject
{
    Q_OBJECT

    // Runs the program to its end with no display to open: a start that wanted a window fails at
    // once.
    static void runWithoutDisplay(QProcess &program, const QStringList &arguments,
                                  const QStringList &variables = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const QString &variable : variables) // NAME=value
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOVREL_BINARY), arguments);
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(program.state(), QProcess::NotRunning, 30000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }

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
        runWithoutDisplay(program, arguments);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(program.exitCode(), 0);
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QCOMPARE(output.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY(output.endsWith(QLatin1Char('\n')));
    }

    // An option that is neither ours nor Qt's is an error, said on standard error with the
    // usage, before anything needs a display; so is the lack of a display, in Japanese.
    void refusesOnTheTerminal_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("variables"); // set for the program, NAME=value

        QTest::newRow("--bogus") << QStringList{"--bogus"}
                                 << "Tovrel: 不明なオプションです: --bogus" << 2 << QStringList{};
        QTest::newRow("-x after a path")
            << QStringList{"/usr", "-x"} << "Tovrel: 不明なオプションです: -x" << 2 << QStringList{};
        QTest::newRow("no display")
            << QStringList{"/usr"}
            << "Tovrel: 画面を表示できません。ディスプレイがありません（DISPLAY も WAYLAND_DISPLAY "
               "も設定されていません）。"
            << 1 << QStringList{};
        QTest::newRow("no display, a path after -- that looks like an option")
            << QStringList{"--", "--bogus"}
            << "Tovrel: 画面を表示できません。ディスプレイがありません（DISPLAY も WAYLAND_DISPLAY "
               "も設定されていません）。"
            << 1 << QStringList{};
        // A display named but out of reach: said in Japanese, not in the window system's English,
        // and ended as without a display rather than aborted.
        QTest::newRow("a display that cannot be reached")
            << QStringList{"/usr"}
            << "Tovrel: 画面を表示できません。ディスプレイ（DISPLAY=:65000）に接続できませんでした。"
            << 1 << QStringList{"DISPLAY=:65000"};
        QTest::newRow("a Wayland display that cannot be reached")
            << QStringList{"/usr"}
            << "Tovrel: 画面を表示できません。ディスプレイ（WAYLAND_DISPLAY=tovrel-no-such-display）"
               "に接続できませんでした。"
            << 1 << QStringList{"WAYLAND_DISPLAY=tovrel-no-such-display"};
        // What the `tovrel` command runs, with no Tovrel running: the Tovrel it starts cannot
        // run, and its reason is said at once.
        QTest::newRow("--open, no display")
            << QStringList{"--open", "/usr"}
            << "Tovrel: 画面を表示できません。ディスプレイがありません（DISPLAY も WAYLAND_DISPLAY "
               "も設定されていません）。"
            << 1 << QStringList{};
        QTest::newRow("--open, a display that cannot be reached")
            << QStringList{"--open", "/usr"}
            << "Tovrel: 画面を表示できません。ディスプレイ（DISPLAY=:65000）に接続できませんでした。"
            << 1 << QStringList{"DISPLAY=:65000"};
    }

    void refusesOnTheTerminal()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        QFETCH(int, exitCode);
        QFETCH(QStringList, variables);

        QProcess program;
        runWithoutDisplay(program, arguments, variables);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY(program.readAllStandardOutput().isEmpty());
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(errors.section(QLatin1Char('\n'), 0, 0), firstLine);
        // The usage follows an unknown option, as --help shows it.
        QCOMPARE(errors.contains(QStringLiteral("使い方: Tovrel [オプション] [パス…]")),
                 exitCode == 2);
    }

    // A hand-over that reached no Tovrel: the started one's own words pass as they came; a
    // sentence of ours stands in only for silence.
    void handOverFailure_data()
    {
        using Outcome = SingleInstance::HandOver::Outcome;
        QTest::addColumn<int>("outcome"); // a SingleInstance::HandOver::Outcome
        QTest::addColumn<int>("programOutcome"); // a ToolRunner::Outcome
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("exitCode");
        const int exited = int(ToolRunner::Outcome::exited);
        QTest::newRow("handed over") << int(Outcome::handedOver) << exited << 0 << QByteArray()
                                     << QByteArray() << 0;
        QTest::newRow("its reason, as it said it")
            << int(Outcome::ended) << exited << 1 << QByteArray("Tovrel: 理由。\n次の行\n")
            << QByteArray("Tovrel: 理由。\n次の行\n") << 1;
        QTest::newRow("its reason, the last line unended")
            << int(Outcome::ended) << exited << 3 << QByteArray("reason")
            << QByteArray("reason\n") << 3;
        QTest::newRow("ended without a word")
            << int(Outcome::ended) << exited << 4 << QByteArray()
            << QStringLiteral("Tovrel: 起動した Tovrel が、開く前に終了しました（終了コード 4）。\n")
                   .toUtf8()
            << 4;
        QTest::newRow("ended well without listening")
            << int(Outcome::ended) << exited << 0 << QByteArray()
            << QStringLiteral("Tovrel: 起動した Tovrel が、開く前に終了しました（終了コード 0）。\n")
                   .toUtf8()
            << 1;
        QTest::newRow("ended by a signal")
            << int(Outcome::ended) << int(ToolRunner::Outcome::signalled) << -1 << QByteArray()
            << QStringLiteral("Tovrel: 起動した Tovrel が、開く前に異常終了しました。\n").toUtf8()
            << 1;
        QTest::newRow("not started")
            << int(Outcome::notStarted) << int(ToolRunner::Outcome::notStarted) << -1
            << QByteArray()
            << QStringLiteral("Tovrel: Tovrel を起動できませんでした。\n").toUtf8() << 1;
        QTest::newRow("no answer in time")
            << int(Outcome::timedOut) << int(ToolRunner::Outcome::notStarted) << -1
            << QByteArray()
            << QStringLiteral("Tovrel: 起動した Tovrel から時間内に応答がありませんでした。\n")
                   .toUtf8()
            << 1;
        QTest::newRow("the running one did not answer in time")
            << int(Outcome::notAnswered) << int(ToolRunner::Outcome::notStarted) << -1
            << QByteArray()
            << QStringLiteral("Tovrel: 動いている Tovrel から時間内に応答がありませんでした。\n")
                   .toUtf8()
            << 1;
        QTest::newRow("too many items")
            << int(Outcome::tooMany) << int(ToolRunner::Outcome::notStarted) << -1 << QByteArray()
            << QStringLiteral("Tovrel: 開く項目が多すぎて、Tovrel に渡せません。\n").toUtf8() << 1;
    }

    void handOverFailure()
    {
        QFETCH(int, outcome);
        QFETCH(int, programOutcome);
        QFETCH(int, exitStatus);
        QFETCH(QByteArray, said);
        QFETCH(QByteArray, message);
        QFETCH(int, exitCode);
        SingleInstance::HandOver handOver;
        handOver.outcome = SingleInstance::HandOver::Outcome(outcome);
        handOver.program.outcome = ToolRunner::Outcome(programOutcome);
        handOver.program.exitStatus = exitStatus;
        handOver.program.errors = said;
        QCOMPARE(CommandLine::handOverFailureMessage(handOver), message);
        QCOMPARE(CommandLine::handOverExitCode(handOver), exitCode);
    }

    void paths_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("unknown"); // empty: none
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("qtArguments"); // the program's name included

        QTest::newRow("none") << QStringList{} << false << "" << QStringList{} << 1;
        QTest::newRow("paths as given") << QStringList{"a", "/b c"} << false << ""
                                        << QStringList{"a", "/b c"} << 3;
        QTest::newRow("a folder named --help after --")
            << QStringList{"--", "--help"} << false << "" << QStringList{"--help"} << 1;
        QTest::newRow("only the first -- ends the options")
            << QStringList{"a", "--", "--"} << false << "" << QStringList{"a", "--"} << 2;
        QTest::newRow("an unknown option")
            << QStringList{"a", "--unknown", "-y"} << false << "--unknown"
            << QStringList{"a", "--unknown", "-y"} << 4;
        QTest::newRow("a single letter that is not ours")
            << QStringList{"-v"} << false << "-v" << QStringList{"-v"} << 2;
        QTest::newRow("an unknown option after -- is a path")
            << QStringList{"a", "--", "--unknown", "-platform"} << false << ""
            << QStringList{"a", "--unknown", "-platform"} << 2;
        QTest::newRow("a lone dash is a path")
            << QStringList{"-"} << false << "" << QStringList{"-"} << 2;
        QTest::newRow("Qt's options and their values are no paths")
            << QStringList{"-platform", "offscreen", "a", "--style=fusion", "-reverse",
                           "-session", "1234", "b"}
            << false << "" << QStringList{"a", "b"} << 9;
        QTest::newRow("a value of Qt's is no option")
            << QStringList{"-qwindowtitle", "--help", "-stylesheet", "-x.qss"} << false << ""
            << QStringList{} << 5;
        QTest::newRow("--help wins over paths") << QStringList{"a", "--help"} << true << ""
                                                << QStringList{"a", "--help"} << 3;
    }

    void paths()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answered);
        QFETCH(QString, unknown);
        QFETCH(QStringList, paths);
        QFETCH(int, qtArguments);
        const QStringList given = QStringList{QStringLiteral("Tovrel")} + arguments;
        QCOMPARE(CommandLine::immediateAnswer(given, QStringLiteral("1.0")).has_value(), answered);
        QCOMPARE(CommandLine::unknownOption(given).value_or(QString()), unknown);
        QCOMPARE(CommandLine::paths(given), paths);
        QCOMPARE(CommandLine::qtArgumentCount(given), qtArguments);
    }

    // A window system is reachable when the environment names a display or Qt is given a
    // platform (the tests' offscreen one among them).
    void display_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("reachable");

        QTest::newRow("nothing") << QStringList{} << QStringList{} << false;
        QTest::newRow("empty values") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="}
                                      << QStringList{} << false;
        QTest::newRow("X11") << QStringList{"DISPLAY=:0"} << QStringList{} << true;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QStringList{}
                                 << true;
        QTest::newRow("offscreen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{}
                                   << true;
        QTest::newRow("-platform") << QStringList{} << QStringList{"-platform", "offscreen"}
                                   << true;
        QTest::newRow("-display") << QStringList{} << QStringList{"-display", ":1"} << true;
        QTest::newRow("a folder named -platform after --")
            << QStringList{} << QStringList{"--", "-platform", "x"} << false;
    }

    void display()
    {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(bool, reachable);
        QProcessEnvironment given;
        for (const QString &variable : environment)
            given.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const auto variable = [&given](Environment::Variable name) {
            return given.value(QLatin1String(Environment::name(name)));
        };
        QCOMPARE(
            CommandLine::hasDisplay(QStringList{QStringLiteral("Tovrel")} + arguments, variable),
            reachable);
    }
};

TOVREL_TEST_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
