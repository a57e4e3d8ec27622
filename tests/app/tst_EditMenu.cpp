/*
 * Runs the Edit menu of one real browser window against the shared file operation manager, whose
 * undo manager holds the steps being named. The window and the menu model are set up once and
 * shared by the tests, while the undo steps are cleared before each one. A test performs an
 * operation, waits until it can be undone, then opens the menu through its signals and compares
 * the two titles. Undo itself is sent either through the action router or as a key press, and its
 * effect is read back from the disk.
 */
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/BrowserWindowController.h"
#include "app/MainMenu.h"
#include "model/AppDefaults.h"
#include "operations/FileOperationManager.h"
#include "platform/ActionRouter.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/UndoManager.h"
#include "settings/ShortcutStore.h"

#include <QAction>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

#include <memory>

namespace
{
using Mode = FileOperationManager::TransferMode;

FileOperationManager *manager()
{
    return FileOperationManager::shared();
}

// Hidden and system entries are listed too, so a leftover dot file or broken link would show up in
// a comparison. Sorting makes the result independent of the directory's order.
QStringList names(const QString &folder)
{
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                              | QDir::Hidden | QDir::System);
    list.sort();
    return list;
}

// The byte reaches the disk when the QFile is destroyed on return, so the file is complete before
// an operation starts on it.
void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Runs one file operation of the manager on src/a.txt (or into dst).
void perform(const QString &operation, const QString &src, const QString &dst)
{
    const QUrl a = QUrl::fromLocalFile(src + QStringLiteral("/a.txt"));
    const QUrl into = QUrl::fromLocalFile(dst);
    // waitFor spins an event loop until the task ends, so each call returns only after its
    // operation has finished. Copy and move use both folders, the two create operations only dst,
    // and the rest only a.txt. An unknown word fails the test instead of doing nothing.
    if (operation == QLatin1String("copy"))
        QCoro::waitFor(manager()->transfer({a}, into, Mode::copy, nullptr));
    else if (operation == QLatin1String("move"))
        QCoro::waitFor(manager()->transfer({a}, into, Mode::move, nullptr));
    else if (operation == QLatin1String("new folder"))
        QCoro::waitFor(manager()->createFolder(into, nullptr));
    else if (operation == QLatin1String("new file"))
        QCoro::waitFor(manager()->createFile(into, nullptr));
    else if (operation == QLatin1String("rename"))
        QCoro::waitFor(manager()->rename(a, QStringLiteral("b.txt"), nullptr));
    else if (operation == QLatin1String("trash"))
        QCoro::waitFor(manager()->moveToTrash({a}, nullptr));
    else if (operation == QLatin1String("link"))
        QCoro::waitFor(manager()->makeSymbolicLinks({a}, nullptr));
    else
        QFAIL(qPrintable(operation));
}
} // namespace

// The Edit menu's Undo and Redo say what they take back and do again.
class tst_EditMenu : public QObject
{
    Q_OBJECT

    std::unique_ptr<MenuModel> m_menu;
    // Declared after m_menu, so it is destroyed first even without cleanupTestCase; the menu bar
    // factory uses the model through a plain pointer.
    std::unique_ptr<BrowserWindowController> m_window;
    // Reached through the window's menu bar and not owned here, so it must not be used once
    // m_window is reset.
    QMenu *m_edit = nullptr;
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;

    // What the Edit menu shows as it opens.
    QStringList shown()
    {
        // Emitting the signal by hand runs what the menu does on opening without a popup that
        // would take the focus. The titles are read before aboutToHide, while the menu still
        // counts as open.
        Q_EMIT m_edit->aboutToShow();
        // A disabled item gets a suffix, so one string checks both title and state: a disabled
        // 取り消す reads "取り消す (off)".
        QStringList titles{m_undo->text() + (m_undo->isEnabled() ? "" : " (off)"),
                           m_redo->text() + (m_redo->isEnabled() ? "" : " (off)")};
        Q_EMIT m_edit->aboutToHide();
        return titles;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both factories have to be in place before the window is created, since it builds its
        // pane and menu bar through them.
        PaneWidget::setFactory(PlaceholderPane::factory());
        m_menu = MainMenu::build();
        MenuModel *menu = m_menu.get();
        TabGroupWindow::setMenuBarFactory([menu](QWidget *w) { return menu->createMenuBar(w); });
        MenuModel::setMainMenu(menu);
        ShortcutStore::apply(menu);
        m_window = std::make_unique<BrowserWindowController>(
            PaneLayout::onePath(TestEnvironment::root()));
        m_window->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
        // The menu is found by position, the third in the bar; the title check below catches a
        // change in the order of the menus.
        m_edit = m_window->tabGroup()->menuBar()->actions().at(2)->menu();
        QCOMPARE(m_edit->title(), QStringLiteral("編集"));
        m_undo = m_menu->item(QStringLiteral("undo:"));
        m_redo = m_menu->item(QStringLiteral("redo:"));
        QVERIFY(m_undo && m_redo);
    }

    void cleanupTestCase()
    {
        // The window goes while the menu model still exists, and the factory holding a plain
        // pointer to that model is cleared before the model is destroyed.
        m_window.reset();
        TabGroupWindow::setMenuBarFactory({});
        ShortcutStore::resetForTesting();
    }

    // Runs before every data row as well, so each starts with nothing to undo or redo.
    void init() { manager()->undoManager()->removeAllActions(); }

    void titlesNameTheStep_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("afterUndo"); // Undo and Redo as they read then
        QTest::addColumn<QStringList>("srcAfterUndo");
        QTest::addColumn<QStringList>("dstAfterUndo");
        const QStringList a{"a.txt"};
        // Builds the pair expected after the only step is undone: redo("コピー") gives "取り消す (off)"
        // and "「コピー」をやり直す".
        const auto redo = [](const char *name) {
            return QStringList{"取り消す (off)", QStringLiteral("「%1」をやり直す").arg(
                                                      QString::fromUtf8(name))};
        };
        // In every row undo must restore the starting state, a.txt alone in src and dst empty,
        // whichever folder the operation changed.
        QTest::newRow("copy") << "copy" << "コピー" << redo("コピー") << a << QStringList{};
        QTest::newRow("move") << "move" << "移動" << redo("移動") << a << QStringList{};
        QTest::newRow("new folder") << "new folder" << "新規フォルダ" << redo("新規フォルダ") << a
                                    << QStringList{};
        QTest::newRow("new file") << "new file" << "新規ファイル" << redo("新規ファイル") << a
                                  << QStringList{};
        QTest::newRow("rename") << "rename" << "名前の変更" << redo("名前の変更") << a
                                << QStringList{};
        QTest::newRow("move to the Trash") << "trash" << "ゴミ箱に入れる" << redo("ゴミ箱に入れる")
                                           << a << QStringList{};
        QTest::newRow("symbolic link") << "link" << "シンボリックリンクの作成"
                                       << redo("シンボリックリンクの作成") << a << QStringList{};
    }

    void titlesNameTheStep()
    {
        QFETCH(QString, operation);
        QFETCH(QString, name);
        QFETCH(QStringList, afterUndo);
        QFETCH(QStringList, srcAfterUndo);
        QFETCH(QStringList, dstAfterUndo);
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/edit-XXXXXX"));
        const QString src = dir.filePath(QStringLiteral("src"));
        const QString dst = dir.filePath(QStringLiteral("dst"));
        QVERIFY(QDir().mkpath(src) && QDir().mkpath(dst));
        writeFile(src + QStringLiteral("/a.txt"));

        QCOMPARE(shown(), (QStringList{"取り消す (off)", "やり直す (off)"}));
        perform(operation, src, dst);
        // Polled, so a step registered shortly after the awaited task ended is still accepted.
        QTRY_VERIFY(manager()->undoManager()->canUndo());
        QCOMPARE(shown(), (QStringList{"「" + name + "」を取り消す", "やり直す (off)"}));

        // Undo from the menu: it is Redo's turn to name the step.
        QVERIFY(ActionRouter::send(m_undo));
        // Sending the action does not wait for the undo to finish, so the folders are polled. The
        // last check calls shown() on each try, which reopens the menu and refreshes the titles.
        QTRY_COMPARE(names(src), srcAfterUndo);
        QTRY_COMPARE(names(dst), dstAfterUndo);
        QTRY_COMPARE(shown(), afterUndo);
    }

    // While text is being edited, Undo and Redo are the field's own and name nothing.
    void textFieldKeepsThePlainTitles()
    {
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/edit-XXXXXX"));
        QCoro::waitFor(manager()->createFolder(QUrl::fromLocalFile(dir.path()), nullptr));
        QTRY_VERIFY(manager()->undoManager()->canUndo());
        QCOMPARE(shown().first(), QStringLiteral("「新規フォルダ」を取り消す"));

        auto *field = new QLineEdit(m_window->window());
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Typing gives the field something of its own to undo, so Undo is enabled under its plain
        // title, while Redo stays off because nothing was undone in the field.
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(shown(), (QStringList{"取り消す", "やり直す (off)"}));
        // Deleting the field ends the text editing; the folder's name coming back shows that the
        // manager's step was still there.
        delete field;
        QTRY_COMPARE(shown().first(), QStringLiteral("「新規フォルダ」を取り消す"));
    }

    // The user's key for Undo stays on it whatever it is called at the moment.
    void overrideSurvivesTheTitle()
    {
        // The override is keyed by the action and its plain title, whereas the item is renamed
        // once a step exists.
        ShortcutStore::set(KeyCombo{QStringLiteral("u"), KeyEquivalent::command},
                           QStringLiteral("undo:|取り消す"));
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/edit-XXXXXX"));
        QCoro::waitFor(manager()->createFolder(QUrl::fromLocalFile(dir.path()), nullptr));
        QTRY_VERIFY(manager()->undoManager()->canUndo());
        QCOMPARE(shown().first(), QStringLiteral("「新規フォルダ」を取り消す"));
        // Any later change applies every override again.
        ShortcutStore::set(KeyCombo{QStringLiteral("j"), KeyEquivalent::command},
                           QStringLiteral("redo:|やり直す"));
        // Setting the Redo key applied the overrides while Undo read 「新規フォルダ」を取り消す, so Ctrl+U must
        // still be found for it.
        QCOMPARE(m_undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
        QCOMPARE(m_redo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));

        // The key goes to the window, not the action, proving that the shortcut really triggers
        // Undo: the created folder disappears.
        QTest::keyClick(m_window->tabGroup(), Qt::Key_U, Qt::ControlModifier);
        QTRY_VERIFY(names(dir.path()).isEmpty());
        QCOMPARE(shown().last(), QStringLiteral("「新規フォルダ」をやり直す"));
        // The overrides, the menu's keys and the stored setting outlive this test, so each is put
        // back.
        ShortcutStore::setOverrides({});
        ShortcutStore::apply(m_menu.get());
        AppDefaults::store()->remove(QStringLiteral("shortcutOverrides"));
    }
};

TOVREL_TEST_GUI_MAIN(tst_EditMenu)
#include "tst_EditMenu.moc"
