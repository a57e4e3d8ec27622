#include "ByteNames.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "platform/AlertPresenter.h"
#include "platform/FileError.h"
#include "settings/CommandLineTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Alert = AlertPresenter::Alert;
const QString kProgram = QStringLiteral("/x/Tovrel");

// A message of the tool: the target as given and the errno whose sentence follows it.
struct Said
{
    QByteArray target;
    int code = 0;
};

// A word for /bin/sh that stands for exactly these bytes.
QByteArray shellWord(QByteArray bytes)
{
    return '\'' + bytes.replace('\'', "'\\''") + '\'';
}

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

Q_DECLARE_METATYPE(Said)

class tst_CommandLineTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scriptText()
    {
        // The program's own path is quoted, so spaces and quotes in it cannot change what the
        // shell runs; the targets follow as one argument list.
        const QString script = CommandLineTool::script(QStringLiteral("/opt/my apps/it's/Tovrel"));
        QVERIFY(script.startsWith(QStringLiteral("#!/bin/sh\n")));
        QVERIFY2(script.contains(
                     QStringLiteral("\nexec '/opt/my apps/it'\\''s/Tovrel' --open \"$@\"\n")),
                 qPrintable(script));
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

    // The script as /bin/sh runs it, as an unprivileged user, from a folder reached through a
    // symbolic link (or from a folder removed while the shell was in it), with CDPATH naming
    // another folder that holds a "sub" of its own. Each row gives the arguments, the paths the
    // program receives in its one call ("P" stands for the physical path of the folder the tool
    // runs in; none: no call), the exit code and what is said on standard error (the target and
    // the reason's errno).
    void installedToolHandsOverPhysicalPaths_data()
    {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QByteArrayList>("paths");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QList<Said>>("said");
        QTest::addColumn<bool>("fromRemovedFolder");
        const auto ok = [](const char *row, const QByteArrayList &arguments,
                           const QByteArrayList &paths, bool fromRemovedFolder = false) {
            QTest::newRow(row) << arguments << paths << 0 << QList<Said>() << fromRemovedFolder;
        };
        const auto refused = [](const char *row, const QByteArrayList &arguments,
                                const QList<Said> &said, bool fromRemovedFolder = false) {
            QTest::newRow(row) << arguments << QByteArrayList() << 1 << said << fromRemovedFolder;
        };
        ok("no arguments: the current folder", {}, {"P"});
        ok("a folder through a link", {"../link"}, {"P"});
        ok("the root folder", {"/"}, {"/"});
        ok("a file", {"a file.txt"}, {"P/a file.txt"});
        ok("a file whose name has a quote", {"it's.txt"}, {"P/it's.txt"});
        ok("a folder named like an option", {"-x"}, {"P/-x"});
        ok("a folder named -", {"-"}, {"P/-"});
        ok("a file named like an option", {"--help"}, {"P/--help"});
        ok("a relative path", {"nested/inner.txt"}, {"P/nested/inner.txt"});
        ok("a relative path through ..", {"nested/../a file.txt"}, {"P/a file.txt"});
        ok("a folder that CDPATH names elsewhere too", {"sub"}, {"P/sub"});
        ok("a link to a file: the link", {"file link"}, {"P/file link"});
        ok("a dangling link", {"dangling"}, {"P/dangling"});
        ok("a file name ending in a newline", {"line\n"}, {"P/line\n"});
        ok("a folder name ending in newlines", {"folder\n\n"}, {"P/folder\n\n"});
        ok("backslashes", {"back\\slash\\n.txt"}, {"P/back\\slash\\n.txt"});
        ok("bytes that are not UTF-8", {"report\xff.txt"}, {"P/report\xff.txt"});
        ok("several, in order", {"a file.txt", "../link", ".", "-x"},
           {"P/a file.txt", "P", "P", "P/-x"});
        refused("a mistyped folder", {"typo/tmp"}, {{"typo/tmp", ENOENT}});
        refused("a mistyped file's folder", {"typo/x.txt"}, {{"typo/x.txt", ENOENT}});
        refused("a mistyped name", {"typo.txt"}, {{"typo.txt", ENOENT}});
        refused("an empty name", {""}, {{"", ENOENT}});
        refused("a file taken for a folder", {"a file.txt/x"}, {{"a file.txt/x", ENOTDIR}});
        refused("a folder that cannot be entered", {"locked"}, {{"locked", EACCES}});
        refused("an item in a folder that cannot be entered", {"locked/x.txt"},
                {{"locked/x.txt", EACCES}});
        refused("an item deeper under a folder that cannot be entered", {"locked/inner/x.txt"},
                {{"locked/inner/x.txt", EACCES}});
        refused("a path that passes through a folder that cannot be entered",
                {"locked/../a file.txt"}, {{"locked/../a file.txt", EACCES}});
        refused("a missing item under a file", {"a file.txt/x/y"}, {{"a file.txt/x/y", ENOTDIR}});
        // The shell still stands in a folder that is gone: what is named from it is missing (its
        // parent too: the folder has no path to name it from), and an absolute path still opens.
        refused("no arguments in a removed folder", {}, {{".", ENOENT}}, true);
        refused("the removed folder itself", {"."}, {{".", ENOENT}}, true);
        refused("a name in a removed folder", {"x.txt"}, {{"x.txt", ENOENT}}, true);
        refused("the parent of a removed folder", {".."}, {{"..", ENOENT}}, true);
        ok("an absolute path from a removed folder", {"/"}, {"/"}, true);
        refused("several with mistyped ones: nothing opens",
                {"a file.txt", "typo/x.txt", "-x", "typo\n"},
                {{"typo/x.txt", ENOENT}, {"typo\n", ENOENT}});
    }

    void installedToolHandsOverPhysicalPaths()
    {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QByteArrayList, paths);
        QFETCH(int, exitCode);
        QFETCH(QList<Said>, said);
        QFETCH(bool, fromRemovedFolder);

        // Everything here is for nobody to read, and the log for nobody to write.
        QTemporaryDir temporary;
        const QByteArray root = QFile::encodeName(temporary.path());
        const ByteNames::Cleanup cleanup{root};
        QVERIFY(::chmod(root.constData(), 0755) == 0);
        const QByteArray logFolder = root + "/log";
        QVERIFY(ByteNames::makeFolder(logFolder));
        QVERIFY(::chmod(logFolder.constData(), 0777) == 0);
        const QByteArray log = logFolder + "/calls";

        // A stand-in for the program logs each call as "call" and its arguments, each ended by a
        // NUL byte.
        const QByteArray program = root + "/it's a program";
        QVERIFY(writeFile(QFile::decodeName(program),
                          "#!/bin/sh\n{ printf 'call\\0'; printf '%s\\0' \"$@\"; } >> "
                              + shellWord(log) + "\n",
                          0755));
        const std::optional<QUrl> tool = CommandLineTool::install(
            QUrl::fromLocalFile(QFile::decodeName(root + "/bin")), false,
            QFile::decodeName(program));
        QVERIFY(tool);

        const QByteArray real = root + "/real folder";
        for (const char *folder :
             {"-x", "-", "sub", "nested", "folder\n\n", "locked", "locked/inner"})
            QVERIFY(ByteNames::makeFolder(real + '/' + folder));
        QVERIFY(ByteNames::makeFolder(root + "/elsewhere/sub"));
        for (const char *file : {"a file.txt", "it's.txt", "--help", "nested/inner.txt", "line\n",
                                 "back\\slash\\n.txt", "report\xff.txt", "locked/x.txt",
                                 "locked/inner/x.txt"})
            QVERIFY(ByteNames::write(real + '/' + file, "x"));
        const QByteArray fileLink = real + "/file link";
        const QByteArray dangling = real + "/dangling";
        const QByteArray link = root + "/link";
        const QByteArray locked = real + "/locked";
        QVERIFY(::symlink("a file.txt", fileLink.constData()) == 0);
        QVERIFY(::symlink("nowhere", dangling.constData()) == 0);
        QVERIFY(::symlink(real.constData(), link.constData()) == 0);
        QVERIFY(::chmod(locked.constData(), 0) == 0);
        const auto unlock = qScopeGuard([&] { ::chmod(locked.constData(), 0755); });
        char resolved[PATH_MAX];
        QVERIFY(::realpath(real.constData(), resolved));
        const QByteArray physical(resolved);

        // The arguments reach the shell byte for byte through a script of their own. A removed
        // folder is made and removed by nobody, in the log folder, the one nobody may write to.
        const QByteArray removed = logFolder + "/removed";
        QByteArray driver = fromRemovedFolder
            ? QByteArray("mkdir " + shellWord(removed) + " && cd " + shellWord(removed)
                         + " && rmdir " + shellWord(removed) + " || exit 99\n")
            : QByteArray("cd " + shellWord(link) + " || exit 99\n");
        driver += "CDPATH=" + shellWord(root + "/elsewhere") + "\nexport CDPATH\n"
            + "exec /bin/sh " + shellWord(QFile::encodeName(tool->toLocalFile()));
        for (const QByteArray &argument : std::as_const(arguments))
            driver += ' ' + shellWord(argument);
        QVERIFY(ByteNames::write(root + "/driver", driver + '\n'));

        QByteArray output;
        const int code = TestEnvironment::runAsNobody(
            QStringLiteral("/bin/sh"), {QFile::decodeName(root + "/driver")}, &output);
        QByteArray expectedOutput;
        for (const Said &message : std::as_const(said)) {
            expectedOutput += "tovrel: " + message.target + ": "
                + FileError(message.code, {}).description().toUtf8() + '\n';
        }
        // In a removed folder each shell that starts (the tool's, the stand-in program's) warns
        // on a line of its own that it has no current folder.
        if (fromRemovedFolder) {
            QByteArrayList lines = output.split('\n');
            lines.removeIf([](const QByteArray &line) { return line.contains("getcwd() failed"); });
            output = lines.join('\n');
        }
        QCOMPARE(output, expectedOutput);
        QCOMPARE(code, exitCode);
        QByteArray expectedLog;
        if (!paths.isEmpty()) {
            expectedLog = QByteArray("call\0--open\0", 12);
            for (const QByteArray &path : std::as_const(paths))
                expectedLog += (path.startsWith('P') ? physical + path.mid(1) : path) + '\0';
        }
        QCOMPARE(ByteNames::exists(log) ? ByteNames::read(log) : QByteArray(), expectedLog);
    }

    // `tovrel *` in a folder of thousands of photos: every one reaches the program, in order, in
    // one call, within seconds. The tool forks once, not once for each target (counted in a
    // process namespace of the test's own, where process numbers are handed out one after
    // another), and never copies its list of paths for each target.
    void installedToolTakesThousandsOfTargets()
    {
        constexpr int count = 15000;
        QTemporaryDir temporary;
        const QByteArray root = QFile::encodeName(temporary.path());
        const QByteArray log = root + "/calls";
        const QByteArray program = root + "/program";
        QVERIFY(writeFile(QFile::decodeName(program),
                          "#!/bin/sh\n{ printf 'call\\0'; printf '%s\\0' \"$@\"; } >> "
                              + shellWord(log) + "\n",
                          0755));
        const std::optional<QUrl> tool = CommandLineTool::install(
            QUrl::fromLocalFile(QFile::decodeName(root + "/bin")), false,
            QFile::decodeName(program));
        QVERIFY(tool);
        const QByteArray photos = root + "/photos";
        QVERIFY(ByteNames::makeFolder(photos));
        char resolved[PATH_MAX];
        QVERIFY(::realpath(photos.constData(), resolved));
        QByteArray expectedLog("call\0--open\0", 12);
        for (int i = 1; i <= count; ++i) {
            const QByteArray name = "IMG_" + QByteArray::number(i).rightJustified(5, '0') + ".jpg";
            QVERIFY(ByteNames::write(photos + '/' + name, ""));
            expectedLog += QByteArray(resolved) + '/' + name + '\0';
        }

        // The shell expands the names in order. Where process numbers can be counted, a last
        // line's number tells how many processes were made before it; the namespace ends with
        // its first process, and that with the test's child.
        const QString unshare = MountNamespace::systemTool(QStringLiteral("unshare"));
        const bool counted = TestEnvironment::canRunAsNobody() && !unshare.isEmpty();
        const QByteArray lastProcess = root + "/last-process";
        const QByteArray run = "/bin/sh " + shellWord(QFile::encodeName(tool->toLocalFile()))
            + " IMG_*";
        QByteArray script = "cd " + shellWord(photos) + " || exit 99\n";
        if (counted)
            script += run + " || exit 98\nsh -c 'echo $$' > " + shellWord(lastProcess) + '\n';
        else
            script += "exec " + run + '\n';
        QVERIFY(ByteNames::write(root + "/driver", script));
        const QString driverPath = QFile::decodeName(root + "/driver");
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedChannels);
        if (counted) {
            driver.start(unshare, {QStringLiteral("--pid"), QStringLiteral("--fork"),
                                   QStringLiteral("--kill-child"), QStringLiteral("/bin/sh"),
                                   driverPath});
        } else {
            driver.start(QStringLiteral("/bin/sh"), {driverPath});
        }
        // A bound far beyond the second it takes, even on a loaded machine.
        QVERIFY2(driver.waitForFinished(60000), "the tool did not finish within a minute");
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
        QVERIFY(ByteNames::read(log) == expectedLog);
        if (counted) {
            // The namespace's first process is the driver (1), the tool its first child (2),
            // which becomes the program; the last line's shell comes after what the tool made.
            const int last = ByteNames::read(lastProcess).trimmed().toInt();
            QVERIFY2(last - 3 <= 2,
                     qPrintable(QStringLiteral("the tool made %1 processes").arg(last - 3)));
        }
    }
};

TOVREL_TEST_MAIN(tst_CommandLineTool)
#include "tst_CommandLineTool.moc"
