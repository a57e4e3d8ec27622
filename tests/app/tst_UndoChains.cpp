// A chain of file operations is taken back in full with the Undo key and done again in full with
// the Redo key, pressed in the browser window's list as the user presses them: one key at a time
// once the Edit menu offers it, or all at once, and all of it twice over. The folder on disk is
// compared after each key with what it was at that point of the chain, and the Edit menu names
// what comes next. A Redo that makes an item anew (a new folder, a copy) hands it to the steps
// after it: they act on it as on the item the chain made the first time.

#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/AppDefaults.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/AlertPresenter.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>
#include <memory>

namespace
{
using Mode = FileOperationManager::TransferMode;

FileOperationManager *manager()
{
    return FileOperationManager::shared();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every entry below `folder`, hidden ones included, with what tells it apart: a file by its
// bytes, a link by its target. Links are not followed.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(folder.size() + 1);
        if (info.isSymLink()) {
            entries.append(name + QStringLiteral(" -> ") + info.symLinkTarget());
        } else if (info.isDir()) {
            entries.append(name + u'/');
        } else {
            QFile file(path);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "?";
            entries.append(name + u'='
                           + QString::fromLatin1(
                               QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        }
    }
    entries.sort();
    return entries;
}

// The name each operation's step has in the Edit menu.
QString stepName(const QString &operation)
{
    static const QHash<QString, QString> names{
        {"copy", "コピー"},
        {"duplicate", "コピー"},
        {"move", "移動"},
        {"rename", "名前の変更"},
        {"rename the moved", "名前の変更"},
        {"rename the new folder", "名前の変更"},
        {"rename it again", "名前の変更"},
        {"rename the copy", "名前の変更"},
        {"rename the duplicate", "名前の変更"},
        {"bulk rename", "名前の変更"},
        {"bulk rename the new file", "名前の変更"},
        {"move it", "移動"},
        {"move the duplicate", "移動"},
        {"trash it", "ゴミ箱に入れる"},
        {"trash the copy", "ゴミ箱に入れる"},
        {"new folder", "新規フォルダ"},
        {"new file", "新規ファイル"},
        {"link", "シンボリックリンクの作成"},
        {"compress", "圧縮"},
        {"expand", "展開"},
        {"trash", "ゴミ箱に入れる"},
    };
    return names.value(operation);
}

// A browser window of the application on the test's folder, whose list holds the keyboard.
struct Window
{
    QTemporaryDir root{TestEnvironment::root() + QStringLiteral("/chains-XXXXXX")};
    AppDelegate delegate;
    BrowserWindowController *controller = nullptr;
    QMenu *edit = nullptr;
    QAction *undo = nullptr;
    QAction *redo = nullptr;

    ~Window()
    {
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *each : open)
            each->close();
    }

    bool open()
    {
        delegate.applicationDidFinishLaunching();
        controller =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(root.path())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        if (!pane)
            return false;
        QWidget *list = pane->browser()->outlineView();
        list->setFocus();
        if (!QTest::qWaitFor([list] { return list->hasFocus(); }))
            return false;
        edit = controller->tabGroup()->menuBar()->actions().at(2)->menu();
        undo = delegate.mainMenu()->item(QStringLiteral("undo:"));
        redo = delegate.mainMenu()->item(QStringLiteral("redo:"));
        return edit && edit->title() == QStringLiteral("編集") && undo && redo;
    }

    // What the Edit menu shows as it opens: Undo and Redo, "(off)" when not offered.
    QStringList shown() const
    {
        Q_EMIT edit->aboutToShow();
        const QStringList titles{undo->text() + (undo->isEnabled() ? "" : " (off)"),
                                 redo->text() + (redo->isEnabled() ? "" : " (off)")};
        Q_EMIT edit->aboutToHide();
        return titles;
    }
    bool offers(const QAction *item) const
    {
        shown();
        return item->isEnabled();
    }

    // Presses Ctrl+Z (or Ctrl+Shift+Z) where the keyboard is.
    static void press(bool undoing)
    {
        press(undoing ? Qt::CTRL | Qt::Key_Z : Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    }
    static void press(QKeyCombination keys)
    {
        QWidget *keyboard = QApplication::focusWidget();
        QVERIFY(keyboard);
        QTest::keyClick(keyboard, keys.key(), keys.keyboardModifiers());
    }

    FileBrowserViewController *browser() const
    {
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        return pane ? pane->browser() : nullptr;
    }

    // The active pane shows `folder`, read, with the keyboard in its list.
    bool show(const QString &folder)
    {
        controller->panes()->active()->navigate(QUrl::fromLocalFile(folder), {}, true);
        FileBrowserViewController *shown = browser();
        QWidget *list = shown->outlineView();
        list->setFocus();
        return QTest::qWaitFor([shown, list, folder] {
            return shown->state()->history().current == QUrl::fromLocalFile(folder)
                   && !shown->state()->isLoading() && shown->outlineModel()->rowCount() > 0
                   && list->hasFocus();
        });
    }
};

} // namespace

class tst_UndoChains : public QObject
{
    Q_OBJECT

    std::unique_ptr<Window> m_window;
    QStringList m_alerts;

    // A folder of its own for the row: b.txt, c.txt, d.txt, the folder dirA and pack.zip holding
    // one file.
    static bool makeFixture(const QString &folder)
    {
        if (!QDir().mkpath(folder + QStringLiteral("/dirA")))
            return false;
        for (const char *name : {"b.txt", "c.txt", "d.txt", "inside.txt"}) {
            if (!writeFile(folder + u'/' + QString::fromLatin1(name), name))
                return false;
        }
        QProcess zip;
        zip.setWorkingDirectory(folder);
        zip.start(QStringLiteral("/usr/bin/zip"),
                  {QStringLiteral("-q"), QStringLiteral("pack.zip"), QStringLiteral("inside.txt")});
        return zip.waitForFinished() && zip.exitCode() == 0
               && QFile::remove(folder + QStringLiteral("/inside.txt"));
    }

    static void perform(const QString &operation, const QString &folder)
    {
        const auto at = [&folder](const char *name) {
            return QUrl::fromLocalFile(folder + u'/' + QString::fromUtf8(name));
        };
        const QUrl here = QUrl::fromLocalFile(folder);
        if (operation == QLatin1String("copy"))
            QCoro::waitFor(manager()->transfer({at("d.txt")}, at("dirA"), Mode::copy, nullptr));
        else if (operation == QLatin1String("duplicate"))
            QCoro::waitFor(manager()->transfer({at("b.txt")}, here, Mode::copy, nullptr));
        else if (operation == QLatin1String("move"))
            QCoro::waitFor(manager()->transfer({at("b.txt")}, at("dirA"), Mode::move, nullptr));
        else if (operation == QLatin1String("rename"))
            QCoro::waitFor(manager()->rename(at("c.txt"), QStringLiteral("e.txt"), nullptr));
        else if (operation == QLatin1String("rename the moved"))
            QCoro::waitFor(manager()->rename(at("dirA/b.txt"), QStringLiteral("f.txt"), nullptr));
        else if (operation == QLatin1String("rename the new folder"))
            QCoro::waitFor(manager()->rename(at("名称未設定フォルダ"), QStringLiteral("nf"), nullptr));
        else if (operation == QLatin1String("rename it again"))
            QCoro::waitFor(manager()->rename(at("nf"), QStringLiteral("ng"), nullptr));
        else if (operation == QLatin1String("move it"))
            QCoro::waitFor(manager()->transfer({at("ng")}, at("dirA"), Mode::move, nullptr));
        else if (operation == QLatin1String("trash it"))
            QCoro::waitFor(manager()->moveToTrash({at("dirA/ng")}, nullptr));
        else if (operation == QLatin1String("rename the copy"))
            QCoro::waitFor(manager()->rename(at("dirA/d.txt"), QStringLiteral("g.txt"), nullptr));
        else if (operation == QLatin1String("trash the copy"))
            QCoro::waitFor(manager()->moveToTrash({at("dirA/g.txt")}, nullptr));
        else if (operation == QLatin1String("rename the duplicate"))
            QCoro::waitFor(
                manager()->rename(at("b のコピー.txt"), QStringLiteral("h.txt"), nullptr));
        else if (operation == QLatin1String("move the duplicate"))
            QCoro::waitFor(manager()->transfer({at("h.txt")}, at("dirA"), Mode::move, nullptr));
        else if (operation == QLatin1String("bulk rename the new file"))
            QCoro::waitFor(manager()->bulkRename(
                {{at("名称未設定.txt"), QStringLiteral("nb.txt")}}, nullptr));
        else if (operation == QLatin1String("bulk rename")) // a swap
            QCoro::waitFor(manager()->bulkRename(
                {{at("c.txt"), QStringLiteral("d.txt")}, {at("d.txt"), QStringLiteral("c.txt")}},
                nullptr));
        else if (operation == QLatin1String("new folder"))
            QCoro::waitFor(manager()->createFolder(here, nullptr));
        else if (operation == QLatin1String("new file"))
            QCoro::waitFor(manager()->createFile(here, nullptr));
        else if (operation == QLatin1String("link"))
            QCoro::waitFor(manager()->makeSymbolicLinks({at("b.txt")}, nullptr));
        else if (operation == QLatin1String("compress"))
            QCoro::waitFor(manager()->compress({at("b.txt")}, nullptr));
        else if (operation == QLatin1String("expand"))
            QCoro::waitFor(manager()->expand(at("pack.zip"), nullptr));
        else if (operation == QLatin1String("trash"))
            QCoro::waitFor(manager()->moveToTrash({at("d.txt")}, nullptr));
        else
            QFAIL(qPrintable(operation));
    }

    // Takes the chain back with the Undo key and does it again with the Redo key, twice over,
    // comparing the folder after each key with `states` (before each step and after the last).
    void undoAndRedoInFull(const QStringList &chain, const QString &folder,
                           const QList<QStringList> &states, bool atOnce)
    {
        const QString first = stepName(chain.first());
        const QString last = stepName(chain.last());
        const qsizetype steps = chain.size();
        for (int round = 1; round <= 2; ++round) {
            for (qsizetype done = steps; done > 0; --done) {
                if (!atOnce)
                    QTRY_VERIFY2(m_window->offers(m_window->undo), qPrintable(chain.at(done - 1)));
                Window::press(true);
                if (!atOnce)
                    QTRY_COMPARE(snapshot(folder), states.at(done - 1));
            }
            QTRY_COMPARE(snapshot(folder), states.first());
            QTRY_COMPARE(m_window->shown(),
                         (QStringList{"取り消す (off)", "「" + first + "」をやり直す"}));

            for (qsizetype done = 1; done <= steps; ++done) {
                if (!atOnce)
                    QTRY_VERIFY2(m_window->offers(m_window->redo), qPrintable(chain.at(done - 1)));
                Window::press(false);
                if (!atOnce)
                    QTRY_COMPARE(snapshot(folder), states.at(done));
            }
            QTRY_COMPARE(snapshot(folder), states.last());
            QTRY_COMPARE(m_window->shown(),
                         (QStringList{"「" + last + "」を取り消す", "やり直す (off)"}));
            QCOMPARE(manager()->undoManager()->undoCount(), steps);
            QCOMPARE(m_alerts, QStringList());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // F5 copies at once, as it does once its question has been turned off.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
        // The operations panel stays away, however long a copy takes on a busy machine: the test
        // platform lets a panel shown take the activation, and the keys go to the active window.
        OperationsPanelController::shared()->setShowDelayForTesting(
            std::numeric_limits<int>::max());
        m_window = std::make_unique<Window>();
        QVERIFY(m_window->open());
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.title);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
    }

    void cleanupTestCase()
    {
        AlertPresenter::setResponder({});
        m_window.reset();
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
    }

    void init()
    {
        m_alerts.clear();
        manager()->undoManager()->removeAllActions();
    }

    void cleanup()
    {
        // What a row left open: the second pane of a copy, a folder the list showed.
        m_window->controller->panes()->closeOtherPanes();
        m_window->controller->panes()->active()->navigate(QUrl::fromLocalFile(m_window->root.path()),
                                                          {}, true);
        m_window->browser()->outlineView()->setFocus();
    }

    void chainsUndoneAndRedoneInFull_data()
    {
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<bool>("atOnce"); // every key pressed before any work has ended

        for (const char *kind : {"copy", "duplicate", "move", "rename", "bulk rename",
                                 "new folder", "new file", "link", "compress", "expand", "trash"})
            QTest::addRow("%s", kind) << QStringList{QString::fromUtf8(kind)} << false;
        QTest::newRow("move, rename, trash")
            << QStringList{"move", "rename", "trash"} << false;
        QTest::newRow("copy first, four steps")
            << QStringList{"copy", "duplicate", "new folder", "rename"} << false;
        QTest::newRow("trash first") << QStringList{"trash", "move", "rename"} << false;
        QTest::newRow("rename first") << QStringList{"rename", "move", "trash"} << false;
        QTest::newRow("created items and renames")
            << QStringList{"compress", "bulk rename", "expand", "link", "new file"} << false;
        // The rename acts on the item the move put there: its redo must wait for the move's.
        QTest::newRow("move, then rename the item moved")
            << QStringList{"move", "rename the moved"} << false;
        QTest::newRow("move, then rename the item moved, keys at once")
            << QStringList{"move", "rename the moved"} << true;
        QTest::newRow("move, rename, trash, keys at once")
            << QStringList{"move", "rename", "trash"} << true;
        QTest::newRow("every kind, keys at once")
            << QStringList{"copy", "duplicate", "compress", "new folder", "bulk rename", "rename",
                           "expand", "link", "new file", "move", "trash"}
            << true;
        // Every step after the first acts on the item the first one made, which each Redo of
        // the first makes anew.
        const QStringList newFolder{"new folder", "rename the new folder", "rename it again",
                                    "move it", "trash it"};
        const QStringList copy{"copy", "rename the copy", "trash the copy"};
        const QStringList duplicate{"duplicate", "rename the duplicate", "move the duplicate"};
        const QStringList newFile{"new file", "bulk rename the new file"};
        QTest::newRow("new folder, renamed twice, moved, trashed") << newFolder << false;
        QTest::newRow("copy, the copy renamed and trashed") << copy << false;
        // Pressed at once, the keys wait for nothing: with the item in the Trash in the end the
        // folder is as it was, so a step of their own at either end tells when all is done.
        QTest::newRow("new folder, renamed twice, moved, trashed, keys at once")
            << QStringList{"rename"} + newFolder + QStringList{"duplicate"} << true;
        QTest::newRow("copy, the copy renamed and trashed, keys at once")
            << QStringList{"rename"} + copy + QStringList{"duplicate"} << true;
        QTest::newRow("duplicate, the duplicate renamed and moved") << duplicate << false;
        QTest::newRow("new file, bulk renamed") << newFile << false;
    }

    void chainsUndoneAndRedoneInFull()
    {
        QFETCH(QStringList, chain);
        QFETCH(bool, atOnce);
        QTemporaryDir row(m_window->root.path() + QStringLiteral("/row-XXXXXX"));
        const QString folder = row.path();
        QVERIFY(makeFixture(folder));

        // The folder as it is before each step and after the last.
        QList<QStringList> states{snapshot(folder)};
        for (const QString &operation : std::as_const(chain)) {
            perform(operation, folder);
            QCoreApplication::processEvents(); // the turn's undo group closes
            states.append(snapshot(folder));
            QVERIFY2(states.last() != states.at(states.size() - 2), qPrintable(operation));
        }
        QTRY_COMPARE(m_window->shown(),
                     (QStringList{"「" + stepName(chain.last()) + "」を取り消す",
                                  "やり直す (off)"}));
        undoAndRedoInFull(chain, folder, states, atOnce);
    }

    // An item made with the keys and renamed in its list (the name typed is "nf"), both steps
    // taken back and done again with the keys: the Redo of the making makes the item anew, and
    // the Redo of the rename renames that item. A copy goes with F5 into a second pane on dirA,
    // a paste into dirA.
    void itemMadeWithTheKeysAndRenamed_data()
    {
        QTest::addColumn<QString>("making");
        QTest::addColumn<QString>("made");    // where the item made stands
        QTest::addColumn<QString>("renamed"); // where it stands once renamed
        QTest::newRow("new folder") << "new folder" << "名称未設定フォルダ" << "nf";
        QTest::newRow("new file") << "new file" << "名称未設定.txt" << "nf.txt";
        QTest::newRow("copy") << "copy" << "dirA/b.txt" << "dirA/nf.txt";
        QTest::newRow("duplicate") << "duplicate" << "b のコピー.txt" << "nf.txt";
        QTest::newRow("paste") << "paste" << "dirA/b.txt" << "dirA/nf.txt";
    }

    void itemMadeWithTheKeysAndRenamed()
    {
        QFETCH(QString, making);
        QFETCH(QString, made);
        QFETCH(QString, renamed);
        QTemporaryDir row(m_window->root.path() + QStringLiteral("/row-XXXXXX"));
        const QString folder = row.path();
        QVERIFY(makeFixture(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/dirA/inner.txt"), "inner"));
        const QUrl b = QUrl::fromLocalFile(folder + QStringLiteral("/b.txt"));
        const QUrl dirA = QUrl::fromLocalFile(folder + QStringLiteral("/dirA"));
        QVERIFY(m_window->show(folder));
        QList<QStringList> states{snapshot(folder)};

        if (making == QLatin1String("new folder")) {
            Window::press(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
        } else if (making == QLatin1String("new file")) {
            Window::press(Qt::CTRL | Qt::ALT | Qt::Key_N);
        } else {
            m_window->browser()->select({b});
            QCOMPARE(m_window->browser()->selectedURLs(), QList<QUrl>{b});
            if (making == QLatin1String("copy")) {
                QTRY_VERIFY(m_window->controller->panes()->canSplit(PaneSplitDirection::right));
                QVERIFY(m_window->controller->panes()->split(PaneSplitDirection::right, dirA,
                                                             false));
                QTRY_VERIFY(m_window->browser()->outlineView()->hasFocus());
                Window::press(QKeyCombination(Qt::Key_F5));
                QTRY_VERIFY(FileSystem::itemExists(folder + u'/' + made));
                Window::press(QKeyCombination(Qt::Key_Tab)); // to the pane that got the copy
            } else if (making == QLatin1String("duplicate")) {
                Window::press(Qt::CTRL | Qt::Key_D);
            } else {
                Window::press(Qt::CTRL | Qt::Key_C);
                QVERIFY(m_window->show(dirA.toLocalFile()));
                Window::press(Qt::CTRL | Qt::Key_V);
            }
            // The item made is chosen in its list, which holds the keyboard.
            const QUrl item = QUrl::fromLocalFile(folder + u'/' + made);
            QTRY_COMPARE(m_window->browser()->selectedURLs(), QList<QUrl>{item});
            QTRY_COMPARE(QApplication::focusWidget(),
                         static_cast<QWidget *>(m_window->browser()->outlineView()));
            Window::press(QKeyCombination(Qt::Key_F2));
        }
        QTRY_VERIFY(m_window->browser()->renameField());
        QLineEdit *field = m_window->browser()->renameField();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));
        QVERIFY(FileSystem::itemExists(folder + u'/' + made));
        states.append(snapshot(folder));
        QTest::keyClicks(field, QStringLiteral("nf"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(FileSystem::itemExists(folder + u'/' + renamed));
        QTRY_COMPARE(m_window->shown(), (QStringList{"「名前の変更」を取り消す", "やり直す (off)"}));
        states.append(snapshot(folder));
        QTRY_VERIFY(m_window->browser()->outlineView()->hasFocus());

        const QString step = making == QLatin1String("new folder") ? "new folder"
                             : making == QLatin1String("new file") ? "new file"
                                                                   : "copy";
        undoAndRedoInFull({step, QStringLiteral("rename")}, folder, states, false);
    }
};

TOVREL_TEST_GUI_MAIN(tst_UndoChains)
#include "tst_UndoChains.moc"
