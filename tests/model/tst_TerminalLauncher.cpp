/*
 * Runs the terminal and editor launchers against shell scripts that stand in for real programs,
 * then compares the arguments and working folder each script logged. initTestCase creates the
 * folders and points PATH and XDG_DATA_DIRS at them, init empties programs, desktop entries and
 * stored choices before each test, and addProgram and addDesktopEntry install what a test needs. A
 * launch is detached, so record polls for the log, parses it and deletes it. Launches that must
 * fail are observed through the Beep count.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/EditorLauncher.h"
#include "model/TerminalLauncher.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Fake terminals and editors: programs on a private PATH and desktop entries in a private
// XDG_DATA_DIRS that record their arguments and working folder, so what each launcher starts is
// read back exactly.
class tst_TerminalLauncher : public QObject
{
    Q_OBJECT

private:
    // Root of the paths below; QTemporaryDir removes the whole tree when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_bin;
    QString m_logs;
    QString m_applications;
    QString m_folder;

    // One start as its script logged it: $PWD on the first line, then one argument per line.
    // Arguments with a line feed in them would be split, so tests must not use any.
    struct Record
    {
        QString workingDirectory;
        QStringList arguments;
    };

    // Installs a script in m_bin that logs to the file of the same name in m_logs. A failing
    // QVERIFY returns from this helper only, so by default the failure is recorded and the calling
    // test still goes on.
    void addProgram(const QString &name)
    {
        const QString path = m_bin + u'/' + name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString log = m_logs + u'/' + name;
        // The script writes to a .tmp file and renames it into place, so a log that exists is
        // complete; otherwise record could read half of it. mv is given by its full path because
        // PATH holds nothing but m_bin. The log path stands in single quotes and so must not
        // contain one.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "{ echo \"$PWD\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                                  " > '%1.tmp'\n"
                                  "/bin/mv '%1.tmp' '%1'\n")
                       .arg(log)
                       .toUtf8());
        // Closed before anything can start it: Linux refuses to execute a file that is still open
        // for writing.
        file.close();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner
                                                | QFile::ExeOwner | QFile::ReadOther
                                                | QFile::ExeOther));
    }

    // The id is the full file name, ".desktop" included. The body brings the remaining keys, each
    // with its own line feed.
    void addDesktopEntry(const QString &id, const QString &body)
    {
        QFile file(m_applications + u'/' + id);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\n" + body.toUtf8());
    }

    // The arguments the program recorded, waiting for the detached start to happen.
    std::optional<Record> record(const QString &program)
    {
        const QString path = m_logs + u'/' + program;
        // At most 100 waits of 50 ms, about five seconds, with the event loop kept running. A
        // program that does not start costs that whole time before nullopt comes back, so this
        // suits starts that are expected.
        for (int i = 0; i < 100 && !QFile::exists(path); ++i)
            QTest::qWait(50);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast(); // after the final line feed
        file.close();
        // Removed so that the next call for the same program waits for a new log instead of
        // reading this one again.
        QFile::remove(path);
        // value(0) gives an empty string for an empty log instead of failing, and mid(1) is an
        // empty list for a start without arguments.
        return Record{lines.value(0), lines.mid(1)};
    }

    // For tests that expect no start: there is no log to poll for, so an unwanted start gets 300
    // ms to show itself.
    void settle() { QTest::qWait(300); }

private Q_SLOTS:
    void initTestCase()
    {
        m_bin = m_dir.filePath("bin");
        m_logs = m_dir.filePath("logs");
        m_applications = m_dir.filePath("share/applications");
        // The space, both kinds of quote and $HOME make splitting, unquoting or shell expansion on
        // the way to the program visible as a changed argument.
        m_folder = m_dir.filePath("work/a \"quoted\" folder's $HOME");
        for (const QString &path : {m_bin, m_logs, m_applications, m_folder})
            QVERIFY(QDir().mkpath(path));
        // Replaced, not extended: terminals and editors installed on the machine must not be
        // found, or the fallback tests would depend on it.
        qputenv("PATH", QFile::encodeName(m_bin));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath("share")));
        // As the application sets it at launch.
        Workspace::setTerminalCommand(&TerminalLauncher::commandLine);
    }

    // Qt Test calls this before each test and each data row. Scripts and entries go with their
    // folders, but m_logs is left as it is, which is why the log readers delete what they have
    // read.
    void init()
    {
        QDir(m_bin).removeRecursively();
        QDir(m_applications).removeRecursively();
        QDir().mkpath(m_bin);
        QDir().mkpath(m_applications);
        AppDefaults::store()->remove("terminalBundleIdentifier");
        AppDefaults::store()->remove("editorBundleIdentifier");
        AppDefaults::store()->remove("openTerminalInNewTab");
        Beep::resetCount();
    }

    void systemTerminalIsTheDefault()
    {
        addProgram("x-terminal-emulator");
        addProgram("wezterm");
        // With no stored choice the first entry of terminals() is selected, although a second
        // terminal is installed as well.
        QCOMPARE(TerminalLauncher::selected(),
                 std::optional<ExternalApp>(ExternalApp::terminals().first()));
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        const auto started = record("x-terminal-emulator");
        QVERIFY(started);
        QCOMPARE(started->workingDirectory, m_folder);
        // The system terminal gets no arguments; it learns the folder from its working directory
        // alone.
        QCOMPARE(started->arguments, QStringList());
        QCOMPARE(Beep::count(), 0);
    }

    void missingChoiceFallsBackInListOrder()
    {
        addProgram("wezterm");
        AppDefaults::store()->setValue("terminalBundleIdentifier", "com.googlecode.iterm2");
        // Neither the stored terminal nor the system one is installed, so the choice passes on to
        // the one that is.
        QCOMPARE(TerminalLauncher::selected()->bundleIdentifier, "com.github.wez.wezterm");
    }

    void noTerminalBeeps()
    {
        QCOMPARE(TerminalLauncher::selected(), std::optional<ExternalApp>());
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        // The count is read without waiting, so the beep has to come before open returns.
        QCOMPARE(Beep::count(), 1);
    }

    void wezTermStartsInTheFolder()
    {
        addProgram("x-terminal-emulator");
        addProgram("wezterm");
        AppDefaults::store()->setValue("terminalBundleIdentifier", "com.github.wez.wezterm");
        AppDefaults::store()->setBool("openTerminalInNewTab", true); // not running: no tab
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        const auto started = record("wezterm");
        QVERIFY(started);
        QCOMPARE(started->arguments, (QStringList{"start", "--cwd", m_folder}));
        // The folder is handed over twice, as --cwd and as the working directory of the started
        // process.
        QCOMPARE(started->workingDirectory, m_folder);
    }

    void runningWezTermGetsATab()
    {
        addProgram("wezterm");
        // A process named like WezTerm's window process.
        QFile gui(m_bin + "/wezterm-gui");
        QVERIFY(gui.open(QIODevice::WriteOnly));
        // The shell itself must stay the process (an exec would rename it to "sleep").
        gui.write("#!/bin/sh\n/bin/sleep 30 &\nchild=$!\ntrap 'kill $child; exit 0' TERM\n"
                  "wait\n");
        gui.close();
        gui.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QProcess running;
        running.start(m_bin + "/wezterm-gui", {});
        QVERIFY(running.waitForStarted());
        QTest::qWait(200);

        AppDefaults::store()->setValue("terminalBundleIdentifier", "com.github.wez.wezterm");
        AppDefaults::store()->setBool("openTerminalInNewTab", true);
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        const auto started = record("wezterm");
        // Ended before the checks, because a failing QVERIFY returns at once. The QProcess
        // destructor would then kill the shell without running its trap, and the sleep would live
        // on.
        running.terminate();
        running.waitForFinished();
        QVERIFY(started);
        // The same settings as in wezTermStartsInTheFolder; the running window process alone turns
        // "start" into "cli spawn".
        QCOMPARE(started->arguments, (QStringList{"cli", "spawn", "--cwd", m_folder}));
    }

    void ghosttyFromItsDesktopEntry()
    {
        // The program's name differs from that of the application, so it can be found only through
        // the Exec line of the entry.
        addProgram("ghostty-bin");
        addDesktopEntry("com.mitchellh.ghostty.desktop",
                        "Name=Ghostty\nExec=" + m_bin + "/ghostty-bin\n");
        AppDefaults::store()->setValue("terminalBundleIdentifier", "com.mitchellh.ghostty");
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        const auto started = record("ghostty-bin");
        QVERIFY(started);
        // Option and folder form one argument joined by "=", not two.
        QCOMPARE(started->arguments, QStringList{"--working-directory=" + m_folder});
        QCOMPARE(started->workingDirectory, m_folder);
    }

    void otherTerminalGetsTheFolderThroughExec()
    {
        addProgram("warp-terminal");
        addDesktopEntry("dev.warp.Warp.desktop", "Name=Warp\nExec=warp-terminal %U\n");
        // The stored identifier and the name of the desktop entry differ, so the launcher has to
        // map one to the other.
        AppDefaults::store()->setValue("terminalBundleIdentifier", "dev.warp.Warp-Stable");
        AppDefaults::store()->setBool("openTerminalInNewTab", true);
        TerminalLauncher::open(QUrl::fromLocalFile(m_folder));
        const auto started = record("warp-terminal");
        QVERIFY(started);
        // Here %U yields the plain path; launchersHandOverNamesOfAnyBytes shows when it becomes a
        // URL. The new-tab setting changes nothing for this terminal.
        QCOMPARE(started->arguments, QStringList{m_folder});
    }

    void editorOpensAllItems()
    {
        addProgram("code");
        addDesktopEntry("code.desktop", "Name=Visual Studio Code\nExec=code --new-window %F\n");
        // The file is not created: the launcher passes the path on without needing the item to
        // exist.
        const QString file = m_folder + "/notes.md";
        EditorLauncher::open({QUrl::fromLocalFile(file), QUrl::fromLocalFile(m_folder)});
        const auto started = record("code");
        QVERIFY(started);
        QCOMPARE(started->arguments, (QStringList{"--new-window", file, m_folder}));
        QCOMPARE(started->workingDirectory, m_folder);
        QCOMPARE(Beep::count(), 0);
    }

    // Names that are not UTF-8 reach the program as their bytes, in its arguments (%F as paths,
    // %U as file URLs) and as its working folder.
    void launchersHandOverNamesOfAnyBytes_data() { ByteNames::addRows(); }

    void launchersHandOverNamesOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        // Kept as bytes, since the name need not be valid UTF-8; decodePath makes the QString form
        // that the URLs below are built from.
        const QByteArray folder =
            FileSystem::encodePath(m_dir.filePath("bytes")) + '/' + name + ".d";
        QVERIFY(ByteNames::makeFolder(folder));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));
        const QByteArray file = folder + '/' + name;
        const QUrl fileUrl = QUrl::fromLocalFile(FileSystem::decodePath(file));
        const QUrl folderUrl = QUrl::fromLocalFile(FileSystem::decodePath(folder));
        // Counterpart of record for bytes: the log is split without decoding, which would alter
        // names that are not UTF-8. The working folder is the first element here. A log that
        // cannot be opened gives an empty list, and the comparison then fails.
        const auto recorded = [this](const QString &program) {
            const QByteArray log = FileSystem::encodePath(m_logs + u'/' + program);
            QFile logFile(QString::fromUtf8(log));
            // On failure QTRY_VERIFY returns without a value, which the outer lambda, returning a
            // list, cannot do; hence a void lambda of its own.
            [&] { QTRY_VERIFY(logFile.exists()); }();
            QList<QByteArray> lines;
            if (logFile.open(QIODevice::ReadOnly))
                lines = logFile.readAll().split('\n');
            if (!lines.isEmpty())
                lines.removeLast(); // after the final line feed
            logFile.remove();
            return lines;
        };

        addProgram("code");
        addDesktopEntry("code.desktop", "Name=Visual Studio Code\nExec=code --new-window %F\n");
        EditorLauncher::open({fileUrl, folderUrl});
        QCOMPARE(recorded("code"), (QList<QByteArray>{folder, "--new-window", file, folder}));

        addProgram("warp-terminal");
        addDesktopEntry("dev.warp.Warp.desktop", "Name=Warp\nExec=warp-terminal %U\n");
        AppDefaults::store()->setValue("terminalBundleIdentifier", "dev.warp.Warp-Stable");
        TerminalLauncher::open(folderUrl);
        // A path that decodes cleanly is passed as it is, any other as a file URL with its slashes
        // kept. A byte FF in the name, for instance, arrives as "%FF".
        const QByteArray asUrl = FileSystem::hasUndecodableBytes(FileSystem::decodePath(folder))
            ? "file://" + folder.toPercentEncoding("/")
            : folder;
        QCOMPARE(recorded("warp-terminal"), (QList<QByteArray>{folder, asUrl}));
        // Launching must leave the folder as fillFolder made it, with as many names as the list
        // has.
        QCOMPARE(ByteNames::namesOnDisk(folder).size(), ByteNames::all().size());
    }

    // A program whose desktop entry asks for a terminal (vim) starts inside the terminal chosen
    // in the settings, as the editor or as the application a document is opened with; one that
    // cannot be given a command leaves it to the system terminal; with no terminal at all it
    // does not start.
    void terminalProgramsStartInTheChosenTerminal_data()
    {
        QTest::addColumn<QString>("terminal"); // the stored choice; empty: none
        QTest::addColumn<bool>("asEditor");    // else opened with, as "open with" does
        QTest::addColumn<QString>("program");  // what the command reaches; empty: nothing
        QTest::addColumn<QStringList>("before"); // its arguments before the command ("@" = folder)

        QTest::newRow("system terminal, editor")
            << "" << true << "x-terminal-emulator" << QStringList{"-e"};
        QTest::newRow("system terminal, open with")
            << "" << false << "x-terminal-emulator" << QStringList{"-e"};
        QTest::newRow("Ghostty") << "com.mitchellh.ghostty" << true << "ghostty-bin"
                                 << QStringList{"--working-directory=@", "-e"};
        QTest::newRow("WezTerm") << "com.github.wez.wezterm" << true << "wezterm"
                                 << QStringList{"start", "--cwd", "@", "--"};
        // Only the editor start hands over a folder, so --cwd is missing from this row.
        QTest::newRow("WezTerm, open with") << "com.github.wez.wezterm" << false << "wezterm"
                                            << QStringList{"start", "--"};
        QTest::newRow("Warp runs no command: the system terminal")
            << "dev.warp.Warp-Stable" << true << "x-terminal-emulator" << QStringList{"-e"};
        // "none" is not an identifier but a marker that makes the test take the terminals away.
        QTest::newRow("no terminal") << "none" << true << "" << QStringList{};
    }

    void terminalProgramsStartInTheChosenTerminal()
    {
        QFETCH(QString, terminal);
        QFETCH(bool, asEditor);
        QFETCH(QString, program);
        QFETCH(QStringList, before);
        addProgram("vim");
        addDesktopEntry("vim.desktop", "Name=Vim\nExec=vim %F\nTerminal=true\n");
        if (terminal != QLatin1String("none"))
            addProgram("x-terminal-emulator");
        // Installed beside the system terminal, so that the expected one starts because it was
        // chosen and not because it is the only one.
        addProgram("ghostty-bin");
        addDesktopEntry("com.mitchellh.ghostty.desktop",
                        "Name=Ghostty\nExec=" + m_bin + "/ghostty-bin\n");
        addProgram("wezterm");
        addProgram("warp-terminal");
        addDesktopEntry("dev.warp.Warp.desktop", "Name=Warp\nExec=warp-terminal %U\n");
        if (terminal == QLatin1String("none")) {
            // Only the programs go. The desktop entries stay, so an entry whose program cannot be
            // found must count as not installed.
            for (const char *other : {"ghostty-bin", "wezterm", "warp-terminal"})
                QVERIFY(QFile::remove(m_bin + u'/' + QLatin1String(other)));
        } else if (!terminal.isEmpty()) {
            AppDefaults::store()->setValue("terminalBundleIdentifier", terminal);
        }
        AppDefaults::store()->setValue("editorBundleIdentifier", "vim.desktop");

        const QString file = m_folder + "/notes.txt";
        if (asEditor)
            EditorLauncher::open({QUrl::fromLocalFile(file)});
        else
            QCOMPARE(Workspace::openWith({file}, m_applications + "/vim.desktop"),
                     !program.isEmpty());
        if (program.isEmpty()) {
            QCOMPARE(Beep::count(), 1); // nothing started, said as a missing editor is
            QVERIFY(!QFile::exists(m_logs + "/vim"));
            return;
        }
        const auto started = record(program);
        QVERIFY(started);
        QStringList expected;
        // replace works in place, so it is applied to a copy of the const element.
        for (const QString &argument : std::as_const(before))
            expected.append(QString(argument).replace(u'@', m_folder));
        // The command comes last, with "vim" from the Exec line resolved to its full path. The
        // terminals are scripts that merely log, so vim itself does not run.
        expected += QStringList{m_bin + "/vim", file};
        QCOMPARE(started->arguments, expected);
        if (asEditor)
            QCOMPARE(started->workingDirectory, m_folder);
        QCOMPARE(Beep::count(), 0);
    }

    void editorWithEmptyListBeeps()
    {
        addProgram("code");
        EditorLauncher::open({});
        QCOMPARE(Beep::count(), 1);
        // The beep is immediate, but an unwanted start would be detached, so the missing log
        // proves something only after a wait.
        settle();
        QVERIFY(!QFile::exists(m_logs + "/code"));
    }

    void customEditorIsHonoured()
    {
        addProgram("pad");
        addProgram("zeditor");
        addDesktopEntry("org.example.Pad.desktop", "Name=Pad\nExec=pad %f\n");
        AppDefaults::store()->setValue("editorBundleIdentifier", "org.example.Pad");
        // The name comes from the entry, the identifier from the store. It is stored without
        // ".desktop" here and with it in the terminal tests; both forms are accepted.
        QCOMPARE(EditorLauncher::selected(),
                 std::optional<ExternalApp>(ExternalApp{"Pad", "org.example.Pad"}));

        // %f takes one file: one start per item.
        const QString a = m_folder + "/a.txt";
        EditorLauncher::open({QUrl::fromLocalFile(a)});
        const auto started = record("pad");
        QVERIFY(started);
        QCOMPARE(started->arguments, QStringList{a});

        // Uninstalled: the first installed editor of the list.
        QFile::remove(m_applications + "/org.example.Pad.desktop");
        // This editor has no desktop entry here: its program on PATH is enough to count as
        // installed.
        QCOMPARE(EditorLauncher::selected()->bundleIdentifier, "dev.zed.Zed");
        QFile::remove(m_bin + "/zeditor");
        QCOMPARE(EditorLauncher::selected(), std::optional<ExternalApp>());
        EditorLauncher::open({QUrl::fromLocalFile(a)});
        // Counted since init, so 1 also shows that the earlier successful start was silent.
        QCOMPARE(Beep::count(), 1);
    }
};

TOVREL_TEST_MAIN(tst_TerminalLauncher)
#include "tst_TerminalLauncher.moc"
