#include "TestEnvironment.h"

#include "platform/AlertPresenter.h"
#include "settings/CommandLineTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{
using Alert = AlertPresenter::Alert;
const QString kProgram = QStringLiteral("/x/Tovrel");

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Records every alert shown and answers with the first button.
struct AlertRecorder
{
    QList<Alert> alerts;
    AlertRecorder()
    {
        AlertPresenter::setHandler([this](const Alert &alert, QObject *) {
            alerts.append(alert);
            return 0;
        });
    }
    ~AlertRecorder() { AlertPresenter::setHandler({}); }
};
} // namespace

class tst_CommandLineTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptText()
    {
        // Every target reaches the program by its physical path; the program's own path is
        // quoted, so spaces and quotes in it cannot change what the shell runs.
        const QString expected = QStringLiteral(
            "#!/bin/sh\n"
            "# tovrel: 指定したフォルダやファイル（省略時は今いるフォルダ）を Tovrel で開く\n"
            "[ $# -eq 0 ] && set -- .\n"
            "for target in \"$@\"; do\n"
            "  case \"$target\" in -*) target=\"./$target\" ;; esac\n"
            "  if [ -d \"$target\" ]; then\n"
            "    '/opt/my apps/it'\\''s/Tovrel' --open \"$(cd \"$target\" && pwd -P)\"\n"
            "  else\n"
            "    '/opt/my apps/it'\\''s/Tovrel' --open "
            "\"$(cd \"$(dirname \"$target\")\" && pwd -P)/$(basename \"$target\")\"\n"
            "  fi\n"
            "done\n");
        QCOMPARE(CommandLineTool::script(QStringLiteral("/opt/my apps/it's/Tovrel")), expected);
    }

    void installationDirectory_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("writable folder") << QStringLiteral("bin") << true;
        QTest::newRow("missing folder") << QStringLiteral("missing/bin") << false;
        QTest::newRow("a file, not a folder") << QStringLiteral("file") << false;
    }

    void installationDirectory()
    {
        QFETCH(QString, system);
        QFETCH(bool, chosen);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("bin")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("file")), "x", 0644));
        const QString home = QDir::homePath();
        const QUrl folder = CommandLineTool::installationDirectory(root.filePath(system), home);
        QCOMPARE(folder.toLocalFile(),
                 chosen ? root.filePath(system) : home + QStringLiteral("/.local/bin"));
    }

    // The PATH advice names the start-up file of the user's own shell and a line that shell reads.
    void installReportsWhereTheToolWent_data()
    {
        QTest::addColumn<bool>("belowHome");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("advice"); // empty: none
        const QString exportLine = QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\"");
        const auto advice = [](const QString &file, const QString &line) -> QString {
            return QStringLiteral("\n\n~/.local/bin が PATH に入っていない場合は、") + file
                + QStringLiteral(" に次の行を追加してください。\n") + line;
        };
        QTest::newRow("bash user, fallback folder")
            << true << "/bin/bash" << advice(QStringLiteral("~/.bashrc"), exportLine);
        QTest::newRow("zsh user, fallback folder")
            << true << "/usr/bin/zsh" << advice(QStringLiteral("~/.zshrc"), exportLine);
        QTest::newRow("fish user, fallback folder")
            << true << "/usr/bin/fish"
            << advice(QStringLiteral("~/.config/fish/config.fish"),
                      QStringLiteral("fish_add_path $HOME/.local/bin"));
        QTest::newRow("tcsh user, fallback folder")
            << true << "/bin/tcsh"
            << advice(QStringLiteral("~/.tcshrc"),
                      QStringLiteral("setenv PATH \"$HOME/.local/bin:$PATH\""));
        QTest::newRow("dash user, fallback folder")
            << true << "/bin/dash" << advice(QStringLiteral("~/.profile"), exportLine);
        QTest::newRow("system folder elsewhere: no advice") << false << "/bin/bash" << "";
    }

    void installReportsWhereTheToolWent()
    {
        QFETCH(bool, belowHome);
        QFETCH(QString, shell);
        QFETCH(QString, advice);
        const std::optional<QByteArray> previousShell =
            qEnvironmentVariableIsSet("SHELL") ? std::optional(qgetenv("SHELL")) : std::nullopt;
        qputenv("SHELL", shell.toUtf8());
        const auto restore = qScopeGuard([&] {
            if (previousShell)
                qputenv("SHELL", *previousShell);
            else
                qunsetenv("SHELL");
        });
        QTemporaryDir elsewhere(QStringLiteral("/tmp/tovrel-tool-XXXXXX"));
        const QString folder = belowHome ? QDir::homePath() + QStringLiteral("/.local/bin")
                                         : elsewhere.filePath(QStringLiteral("usr/local/bin"));
        QDir(folder).removeRecursively();

        AlertRecorder recorder;
        const std::optional<QUrl> tool
            = CommandLineTool::install(QUrl::fromLocalFile(folder), true, kProgram);
        QVERIFY(tool);
        QCOMPARE(tool->toLocalFile(), folder + QStringLiteral("/tovrel"));
        QCOMPARE(readAll(tool->toLocalFile()), CommandLineTool::script(kProgram));
        QCOMPARE(modeOf(tool->toLocalFile()), mode_t(0755));

        QCOMPARE(recorder.alerts.size(), 1);
        const Alert &alert = recorder.alerts.first();
        QCOMPARE(alert.title, QStringLiteral("コマンドラインツールをインストールしました"));
        const QString usage
            = QStringLiteral(" に入れました。ターミナルで `tovrel .` と入力すると、今いるフォルダを Tovrel で開けます。");
        const QString shown = belowHome ? QStringLiteral("~/.local/bin/tovrel") : tool->toLocalFile();
        QCOMPARE(alert.message, shown + usage + advice);
    }

    void installReplacesAnEarlierToolWhole()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tovrel"));
        QVERIFY(writeFile(path, QByteArray(20000, 'x'), 0600));
        AlertRecorder recorder;
        const std::optional<QUrl> tool
            = CommandLineTool::install(QUrl::fromLocalFile(folder.path()), false, kProgram);
        QVERIFY(tool);
        QCOMPARE(readAll(path), CommandLineTool::script(kProgram));
        QCOMPARE(modeOf(path), mode_t(0755));
        QVERIFY(recorder.alerts.isEmpty());
    }

    void failureIsReportedAndWritesNothing()
    {
        // A folder below a regular file cannot be made, not even by root.
        QTemporaryDir root;
        const QString blocker = root.filePath(QStringLiteral("blocker"));
        QVERIFY(writeFile(blocker, "x", 0644));
        AlertRecorder recorder;
        const std::optional<QUrl> tool = CommandLineTool::install(
            QUrl::fromLocalFile(blocker + QStringLiteral("/bin")), true, kProgram);
        QVERIFY(!tool);
        QCOMPARE(recorder.alerts.size(), 1);
        QCOMPARE(recorder.alerts.first().style, Alert::Style::warning);
        QVERIFY(!recorder.alerts.first().title.isEmpty());
        QCOMPARE(recorder.alerts.first().message, blocker);
        QCOMPARE(readAll(blocker), QStringLiteral("x"));

        // Without showResult the failure is only the missing result.
        QVERIFY(!CommandLineTool::install(QUrl::fromLocalFile(blocker + QStringLiteral("/bin")),
                                          false, kProgram));
        QCOMPARE(recorder.alerts.size(), 1);
    }

    // The script as /bin/sh runs it, from a folder reached through a symbolic link. Each row
    // gives the arguments and, one call per line, what the program receives ("P" stands for the
    // physical path of the folder the tool runs in).
    void installedToolHandsOverPhysicalPaths_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("no arguments: the current folder") << QStringList() << QStringList{"P"};
        QTest::newRow("a folder through a link") << QStringList{"../link"} << QStringList{"P"};
        QTest::newRow("a file") << QStringList{"a file.txt"} << QStringList{"P/a file.txt"};
        QTest::newRow("a file whose name has a quote")
            << QStringList{"it's.txt"} << QStringList{"P/it's.txt"};
        QTest::newRow("a folder named like an option")
            << QStringList{"-x"} << QStringList{"P/-x"};
        QTest::newRow("a folder named -") << QStringList{"-"} << QStringList{"P/-"};
        QTest::newRow("a file named like an option")
            << QStringList{"--help"} << QStringList{"P/--help"};
        QTest::newRow("several, in order")
            << QStringList{"a file.txt", "../link", ".", "-x"}
            << QStringList{"P/a file.txt", "P", "P", "P/-x"};
    }

    void installedToolHandsOverPhysicalPaths()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, calls);
        // A stand-in for the program logs each call's arguments on one line.
        QTemporaryDir root;
        const QString log = root.filePath(QStringLiteral("calls.log"));
        const QString program = root.filePath(QStringLiteral("it's a program"));
        QVERIFY(writeFile(program,
                          QByteArray("#!/bin/sh\nprintf '%s|' \"$@\" >> '") + QFile::encodeName(log)
                              + "'\necho >> '" + QFile::encodeName(log) + "'\n",
                          0755));
        const std::optional<QUrl> tool
            = CommandLineTool::install(QUrl::fromLocalFile(root.filePath(QStringLiteral("bin"))),
                                       false, program);
        QVERIFY(tool);

        const QString real = root.filePath(QStringLiteral("real folder"));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/-x")));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/-")));
        for (const char *name : {"a file.txt", "it's.txt", "--help"})
            QVERIFY(writeFile(real + u'/' + QString::fromUtf8(name), "x", 0644));
        const QString link = root.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(real, link));
        const QString physical = QFileInfo(real).canonicalFilePath();

        QProcess shell;
        shell.setWorkingDirectory(link);
        shell.start(QStringLiteral("/bin/sh"), QStringList{tool->toLocalFile()} + arguments);
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.readAllStandardError(), QByteArray());
        QCOMPARE(shell.exitCode(), 0);
        QString expected;
        for (const QString &call : calls)
            expected += QStringLiteral("--open|") + physical + call.mid(1) + QStringLiteral("|\n");
        QCOMPARE(readAll(log), expected);
    }
};

TOVREL_TEST_MAIN(tst_CommandLineTool)
#include "tst_CommandLineTool.moc"
