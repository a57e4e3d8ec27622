/*
 * Drives the pane's commands by their action names in a real window and looks at what comes out:
 * the clipboard's text, the number of beeps, or the log a fake program wrote. initTestCase() puts
 * two recording scripts on a private PATH and an editor entry in a private XDG_DATA_DIRS before
 * the first pane exists; init() builds a new folder tree for each row and resets the clipboard and
 * the beep count. A test opens a ShownPane on a folder or a tag, selects rows through it, performs
 * or validates an action and reads the result back. Expected paths are filled in when the row
 * runs, as the temporary folder's name is random.
 */
#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace
{

void writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// A pane shown in a window of its own beside another text field, its first listing in.
struct ShownPane
{
    // The window is the parent of the field and the pane and deletes both with itself, so the two
    // pointers need no cleaning up.
    QWidget window;
    QLineEdit *field;
    FileBrowserViewController *pane;

    explicit ShownPane(const QUrl &location)
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        pane = new FileBrowserViewController(location, {}, &window);
        layout->addWidget(field);
        layout->addWidget(pane);
        window.resize(900, 500);
    }

    // Returns false instead of asserting, so that the caller can wrap it in QVERIFY and stop
    // there. The list takes the focus last because the copy commands stand back while a text field
    // has it.
    bool show()
    {
        window.show();
        // A widget in a window that is not active does not report the focus, so the wait for the
        // focus below would run out without this one.
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        if (!QTest::qWaitFor([this] { return !pane->state()->isLoading(); }))
            return false;
        pane->outlineView()->setFocus();
        return QTest::qWaitFor([this] { return pane->outlineView()->hasFocus(); });
    }

    QModelIndex row(const QString &name, const QModelIndex &parent = {}) const
    {
        return rowNamed(*pane, name, parent);
    }

    // Selects the rows of the given paths ("sub/x" is a row of the expanded folder "sub").
    bool selectRows(const QStringList &paths)
    {
        QItemSelectionModel *selection = pane->outlineView()->selectionModel();
        selection->clearSelection();
        for (const QString &path : paths) {
            // "sub/deep.txt" is walked in two steps: "sub" is found at the top level, then
            // expanded, and "deep.txt" is waited for among its children, which are loaded after
            // the expansion.
            const QStringList names = path.split(u'/');
            QModelIndex index;
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (i > 0) {
                    QSignalSpy loaded(pane, &FileBrowserViewController::folderLoaded);
                    pane->outlineView()->expand(index);
                    const QModelIndex parent = index;
                    if (!QTest::qWaitFor([&] { return row(names.at(i), parent).isValid(); }))
                        return false;
                }
                index = row(names.at(i), index);
                if (!index.isValid())
                    return false;
            }
            // Select adds to what is selected, so the rows of earlier paths stay; Rows takes in
            // all the columns.
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Compares what the pane itself takes as selected, not the view's selection model. An
        // empty list of paths gives an empty selection and succeeds.
        return pane->selectedNodes().size() == paths.size();
    }
};

} // namespace

// The pane's terminal, editor and path-copy commands: their items, their enabling, and what
// reaches the clipboard or the programs, with a fake terminal and editor that record how they
// were started.
class tst_FileBrowserIntegration : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tools;
    // Replaced for each row, unlike m_tools, whose programs are set up once and serve the whole
    // run.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }
    QString logOf(const QString &program) const { return m_tools.filePath("logs/" + program); }

    void addProgram(const QString &name)
    {
        const QString program = m_tools.filePath("bin/" + name);
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString log = logOf(name);
        // Writes the working folder and then one line for each argument. The log is written under
        // another name and renamed when complete, because started() reads it as soon as it exists.
        // mv needs its full path, since PATH holds just the fakes; echo and printf are built into
        // the shell.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "{ echo \"$PWD\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
                                  " > '%1.tmp'\n"
                                  "/bin/mv '%1.tmp' '%1'\n")
                       .arg(log)
                       .toUtf8());
        // The script has to be flushed and closed before it is run: the system may refuse to
        // execute a file that is still open for writing.
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The working folder and the arguments the program was started with, once it has run.
    QStringList started(const QString &program)
    {
        QFile log(logOf(program));
        // QTRY_VERIFY leaves its function with a bare return, which does not compile in one that
        // returns a list, hence the lambda. After a timeout the open below fails and the empty
        // list makes the caller's comparison fail as well.
        [&] { QTRY_VERIFY(log.exists()); }();
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
        // "/w\na\n" splits into "/w", "a" and an empty string, which is dropped here.
        lines.removeLast(); // after the final line feed
        // Removing the log lets the next call wait for a new run instead of reading this one
        // again. It also lets a test take a missing log as proof that the program was not started.
        log.remove();
        return lines;
    }

    // "~" stands for the temporary folder written from the home folder.
    QString expand(QString text) const
    {
        // With the home folder /h and the temporary folder /h/t-abc, %T becomes ~/t-abc and %P
        // becomes /h/t-abc. Cutting by length is right only while the folder lies under the home
        // folder, which init() verifies.
        const QString tilde = u'~' + m_dir->path().mid(QDir::homePath().size());
        return text.replace("%T", tilde).replace("%P", m_dir->path());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_tools.filePath("bin")));
        QVERIFY(QDir().mkpath(m_tools.filePath("logs")));
        QVERIFY(QDir().mkpath(m_tools.filePath("share/applications")));
        // PATH is replaced, not extended, so a lookup by name meets the fakes and not a terminal
        // or editor installed on the machine.
        qputenv("PATH", QFile::encodeName(m_tools.filePath("bin")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_tools.filePath("share")));
        addProgram("x-terminal-emulator");
        addProgram("code");
        QFile entry(m_tools.filePath("share/applications/code.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // %F stands for the list of files, each passed as an argument of its own. That is why the
        // tests expect --new-window first and then one path for each item.
        entry.write("[Desktop Entry]\nType=Application\nName=Visual Studio Code\n"
                    "Exec=code --new-window %F\n");
    }

    void init()
    {
        // Under the private home, so the "~" form applies.
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        QVERIFY(m_dir->path().startsWith(QDir::homePath() + u'/'));
        // An empty .git folder is enough for repo to count as a repository in these tests; plain
        // has none.
        for (const char *folder : {"plain/sub", "plain/other", "repo/.git", "repo/src"})
            QVERIFY(QDir().mkpath(path(folder)));
        for (const char *file : {"plain/a.txt", "plain/it's here.txt", "plain/sub/deep.txt",
                                    "repo/README", "repo/src/main.cpp"})
            writeFile(path(file));
        // The counter is shared by the whole process, so a beep from an earlier row would
        // otherwise be counted in this one.
        Beep::resetCount();
        // A known text shows that a refused command left the clipboard alone; an empty clipboard
        // could not be told from one that was cleared.
        QApplication::clipboard()->setText("before");
    }

    void cleanup() { QApplication::clipboard()->clear(); }

    // Each form of the selected items, or of the folder when nothing is selected; one item
    // outside every repository fails the relative form as a whole.
    void copyCommandsWriteEachForm_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected"); // empty: a beep, the clipboard unchanged

        QTest::newRow("nothing selected: the folder's full path")
            << "plain" << QStringList() << "copyPath:" << "%P/plain";
        QTest::newRow("three items, each from the home folder")
            << "plain" << QStringList{"a.txt", "other", "sub"} << "copyTildePath:"
            << "%T/plain/a.txt\n%T/plain/other\n%T/plain/sub";
        // Inside single quotes the shell knows no escape, so the quote in the name is written by
        // closing the quotes, adding an escaped quote and opening them again. The path of a.txt
        // needs no quoting and gets none.
        QTest::newRow("a quote and a space quoted for the shell")
            << "plain" << QStringList{"it's here.txt", "a.txt"} << "copyShellQuotedPath:"
            << "%P/plain/a.txt\n'%P/plain/it'\\''s here.txt'"; // in row order
        QTest::newRow("a file inside an expanded folder")
            << "plain" << QStringList{"sub/deep.txt"} << "copyPath:" << "%P/plain/sub/deep.txt";
        QTest::newRow("relative to the repository")
            << "repo" << QStringList{"README", "src/main.cpp"} << "copyRelativePath:"
            << "README\nsrc/main.cpp";
        QTest::newRow("relative: nothing selected is the repository's root")
            << "repo" << QStringList() << "copyRelativePath:" << ".";
        // The empty folder name opens the temporary folder itself, the parent of both items. repo
        // alone would have a relative form; plain has none, so nothing is copied.
        QTest::newRow("relative: one item outside every repository")
            << "" << QStringList{"repo", "plain"} << "copyRelativePath:" << "";
    }

    void copyCommandsWriteEachForm()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, selected);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        ShownPane shown(folder.isEmpty() ? QUrl::fromLocalFile(m_dir->path()) : url(folder));
        QVERIFY(shown.show());
        QVERIFY(shown.selectRows(selected));

        QVERIFY(shown.pane->respondsToAction(action));
        shown.pane->performAction(action, nullptr);
        if (expected.isEmpty()) {
            // The beep is waited for first. Compared straight away, the clipboard could still hold
            // the old text just because the command had not finished.
            QTRY_COMPARE(Beep::count(), 1);
            QCOMPARE(QApplication::clipboard()->text(), QString("before"));
        } else {
            QTRY_COMPARE(QApplication::clipboard()->text(), expand(expected));
            QCOMPARE(Beep::count(), 0);
        }
    }

    // Without a repository snapshot the command finds the root itself, or beeps.
    void repositoryRootOpensInTheEditor_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("opened"); // empty: a beep
        QTest::newRow("inside a repository") << "repo/src" << "repo";
        QTest::newRow("outside every repository") << "plain" << "";
    }

    void repositoryRootOpensInTheEditor()
    {
        QFETCH(QString, folder);
        QFETCH(QString, opened);
        ShownPane shown(url(folder));
        QVERIFY(shown.show());
        // Performed without asking validateAction, which answers no for this command while there
        // is no repository snapshot.
        shown.pane->performAction("openRepositoryInEditor:", nullptr);
        if (opened.isEmpty()) {
            QTRY_COMPARE(Beep::count(), 1);
            QVERIFY(!QFile::exists(logOf("code")));
        } else {
            // The first entry is the working folder: the editor is started in the repository's
            // root as well as given it as an argument.
            QCOMPARE(started("code"), (QStringList{path(opened), "--new-window", path(opened)}));
        }
    }

    // The terminal opens in the one selected folder, else at the pane's location; the editor
    // takes every selected item, else the folder.
    void terminalAndEditorTakeTheirItems_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QStringList>("editor");
        QTest::newRow("nothing selected") << QStringList() << "plain" << QStringList{"plain"};
        QTest::newRow("one folder") << QStringList{"sub"} << "plain/sub" << QStringList{"plain/sub"};
        // Two folders name no single place, so the terminal falls back to the pane's location
        // while the editor takes both.
        QTest::newRow("two folders")
            << QStringList{"other", "sub"} << "plain" << QStringList{"plain/other", "plain/sub"};
        QTest::newRow("one file") << QStringList{"a.txt"} << "plain" << QStringList{"plain/a.txt"};
        // The terminal opens in plain, the pane's location, and not in sub, where the file lies.
        QTest::newRow("a file in an expanded folder")
            << QStringList{"sub/deep.txt"} << "plain" << QStringList{"plain/sub/deep.txt"};
    }

    void terminalAndEditorTakeTheirItems()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, terminal);
        QFETCH(QStringList, editor);
        ShownPane shown(url("plain"));
        QVERIFY(shown.show());
        QVERIFY(shown.selectRows(selected));

        QVERIFY(shown.pane->validateAction("openInTerminal:", nullptr));
        shown.pane->performAction("openInTerminal:", nullptr);
        // One line in the log means a working folder and no arguments: the terminal is told where
        // to open by the folder it is started in.
        QCOMPARE(started("x-terminal-emulator"), QStringList{path(terminal)});

        QVERIFY(shown.pane->validateAction("openInEditor:", nullptr));
        shown.pane->performAction("openInEditor:", nullptr);
        QStringList arguments{"--new-window"};
        for (const QString &item : editor)
            arguments.append(path(item));
        // mid(1) leaves out the working folder, so just the arguments are compared, in row order.
        QCOMPARE(started("code").mid(1), arguments);
        QCOMPARE(Beep::count(), 0);
    }

    // A tag view has no folder of its own: with nothing selected nothing is a target; one
    // selected folder is. While text is edited only the plain copy forms stand back.
    void enablingFollowsTargetsAndEditing_data()
    {
        QTest::addColumn<bool>("tagView");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("enabled");
        // The two repository commands are missing from this list, so the test expects them to be
        // off in all four rows.
        const QStringList all{"openInTerminal:", "openInEditor:", "copyPath:", "copyTildePath:",
                              "copyShellQuotedPath:"};
        QTest::newRow("folder, nothing selected") << false << QStringList() << false << all;
        QTest::newRow("folder, text edited")
            << false << QStringList() << true << QStringList{"openInTerminal:", "openInEditor:"};
        QTest::newRow("tag view, nothing selected") << true << QStringList() << false << QStringList();
        QTest::newRow("tag view, one folder") << true << QStringList{"sub"} << false << all;
    }

    void enablingFollowsTargetsAndEditing()
    {
        QFETCH(bool, tagView);
        QFETCH(QStringList, selected);
        QFETCH(bool, editing);
        QFETCH(QStringList, enabled);
        QUrl location = url("plain");
        if (tagView) {
            const auto tag = TagStore::shared()->createTag("Work-" + QUuid::createUuid().toString());
            QVERIFY(tag);
            // Gives the tag view its one row, the folder that the last table row selects.
            TagStore::shared()->assign(tag->id, {url("plain/sub")});
            location = QUrl("tovrel-tag:///" + tag->id.toString(QUuid::WithoutBraces).toUpper());
        }
        ShownPane shown(location);
        QVERIFY(shown.show());
        // plain holds sub, other, a.txt and "it's here.txt", four rows; the tag view holds the one
        // tagged folder. The wait makes sure the rows are in before they are selected.
        QTRY_COMPARE(shown.pane->outlineModel()->rowCount(), tagView ? 1 : 4);
        QVERIFY(shown.selectRows(selected));
        // The focus moves after show() and selectRows(), since show() hands it to the list. The
        // field lies outside the pane, so editing elsewhere in the window counts too.
        if (editing) {
            shown.field->setFocus();
            QTRY_VERIFY(shown.field->hasFocus());
        }
        for (const char *action : {"openInTerminal:", "openInEditor:", "copyPath:",
                                      "copyTildePath:", "copyShellQuotedPath:",
                                      "copyRelativePath:", "openRepositoryInEditor:"}) {
            // Responding and being enabled are separate answers: the pane responds to all seven
            // actions even where validateAction turns them off.
            QVERIFY2(shown.pane->respondsToAction(action), qPrintable(action));
            // Without a repository snapshot the repository commands stay off.
            QCOMPARE(shown.pane->validateAction(action, nullptr), enabled.contains(action));
        }
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserIntegration)
#include "tst_FileBrowserIntegration.moc"
