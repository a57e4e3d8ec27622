// Inline rename in a pane: the field over the name, how the edit ends, the file-operation service
// doing (or refusing) the rename, and changes on disk made meanwhile by other programs.

#include "ByteNames.h"
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/DirectoryReader.h"
#include "model/Preferences.h"
#include "operations/FileOperationManager.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/AlertPresenter.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

// Runs a command the way another program changes the disk.
void elsewhere(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
}

void makeFile(const QString &path, const QByteArray &content = {})
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList namesBelow(const FileBrowserViewController &pane, const QModelIndex &parent = {})
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->node(model->index(row, 0, parent))->entry.name);
    return names;
}

FileNode *nodeNamed(const FileBrowserViewController &pane, const QString &name)
{
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        FileNode *node = model->node(model->index(row, 0));
        if (node->entry.name == name)
            return node;
    }
    return nullptr;
}

QStringList childNames(const FileNode *node)
{
    QStringList names;
    if (node && node->children) {
        for (const FileNode::Pointer &child : *node->children)
            names.append(child->entry.name);
    }
    return names;
}

QAction *menuItem(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// A left-button event of the mouse as the window system delivers it, with its time stamp (ms).
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &at, ulong timestamp)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    event.setTimestamp(timestamp);
    // From the window system, as a click's focus and press handling expect.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(widget, &event);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

} // namespace

class tst_FileBrowserViewControllerRename : public QObject
{
    Q_OBJECT

    QList<AlertPresenter::Alert> m_alerts;

    UndoManager *undo() const { return FileOperationManager::shared()->undoManager(); }

    // A shown pane on `folder` with its rows listed; `reader` replaces the folder reads.
    static std::unique_ptr<FileBrowserViewController>
    paneOn(const QString &folder, FileBrowserViewController::FolderReader reader = {})
    {
        auto pane = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(folder),
                                                                std::move(reader));
        pane->resize(700, 400);
        pane->show();
        pane->activateWindow();
        return pane;
    }

private Q_SLOTS:
    void init()
    {
        m_alerts.clear();
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        undo()->removeAllActions();
        Preferences::setSort(FileSort{});
    }

    void cleanup() { AlertPresenter::setResponder({}); }

    // The field starts with the base name selected; Return and Tab confirm through the service
    // (one undoable rename), Escape and an unchanged name leave the item and the undo stack alone.
    void editOfOneName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("typed"); // replaces the selection; empty: nothing typed
        QTest::addColumn<int>("endKey"); // 0: the list takes the focus
        QTest::addColumn<QString>("result");

        QTest::newRow("Return renames, extension kept")
            << "notes.md" << false << "notes" << "plan" << int(Qt::Key_Return) << "plan.md";
        QTest::newRow("Tab confirms like Return")
            << "notes.md" << false << "notes" << "plan" << int(Qt::Key_Tab) << "plan.md";
        QTest::newRow("the list taking the focus confirms")
            << "notes.md" << false << "notes" << "plan" << 0 << "plan.md";
        QTest::newRow("Escape keeps the name")
            << "notes.md" << false << "notes" << "plan" << int(Qt::Key_Escape) << "notes.md";
        QTest::newRow("unchanged name renames nothing")
            << "notes.md" << false << "notes" << "" << int(Qt::Key_Return) << "notes.md";
        QTest::newRow("only the last extension is left out")
            << "report.final.txt" << false << "report.final" << "done" << int(Qt::Key_Return)
            << "done.txt";
        QTest::newRow("a name without extension is selected whole")
            << "README" << false << "README" << "INTRO" << int(Qt::Key_Return) << "INTRO";
        QTest::newRow("a folder's name is selected whole")
            << "old.d" << true << "old.d" << "new" << int(Qt::Key_Return) << "new";
    }

    void editOfOneName()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        QFETCH(QString, selected);
        QFETCH(QString, typed);
        QFETCH(int, endKey);
        QFETCH(QString, result);
        QTemporaryDir dir;
        if (isFolder)
            QVERIFY(QDir().mkpath(dir.filePath(name)));
        else
            makeFile(dir.filePath(name), "kept");
        makeFile(dir.filePath("zz-other"));
        auto pane = paneOn(dir.path());
        QTRY_VERIFY(nodeNamed(*pane, name));

        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);
        pane->beginRename(nodeNamed(*pane, name));
        QLineEdit *field = pane->renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), name);
        QCOMPARE(field->selectedText(), selected);
        QCOMPARE(pane->selectedNodes(), QList<FileNode *>{nodeNamed(*pane, name)});
        if (!typed.isEmpty())
            QTest::keyClicks(field, typed);
        if (endKey) {
            QTest::keyClick(field, Qt::Key(endKey));
        } else {
            QVERIFY(QTest::qWaitForWindowActive(pane.get()));
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            pane->outlineView()->setFocus();
        }
        QTRY_COMPARE(finished.size(), 1);

        QVERIFY(!pane->renamingNode());
        QCOMPARE(entriesOf(dir.path()), (QStringList{result, "zz-other"}));
        if (!isFolder)
            QCOMPARE(contentOf(dir.filePath(result)), QByteArray("kept"));
        QTRY_COMPARE(namesBelow(*pane), (QStringList{result, "zz-other"}));
        QCOMPARE(undo()->canUndo(), result != name);
        QVERIFY(m_alerts.isEmpty());
        if (result != name) {
            // Selected under its new name once its folder has been read again.
            QTRY_COMPARE(pane->selectedNodes().size(), 1);
            QCOMPARE(pane->selectedNodes().first()->entry.name, result);
        }
    }

    // A name that is not UTF-8 is edited as it is shown ("\xFF" for such a byte): left as it is
    // it renames nothing, and a changed extension keeps the base's own bytes.
    void namesOfAnyBytes_data() { ByteNames::addRows(); }

    void namesOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const auto remove =
            qScopeGuard([&dir] { ByteNames::removeTree(FileSystem::encodePath(dir.path())); });
        QVERIFY(ByteNames::write(ByteNames::nativePath(dir.path(), name), "kept"));
        auto pane = paneOn(dir.path());
        const QString path = ByteNames::path(dir.path(), name);
        QTRY_COMPARE(namesBelow(*pane).size(), 1);
        FileNode *node = pane->outlineModel()->node(pane->outlineModel()->index(0, 0));
        QCOMPARE(node->entry.url, QUrl::fromLocalFile(path));

        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);
        pane->beginRename(node);
        QVERIFY(pane->renameField());
        QCOMPARE(pane->renameField()->text(), shown);
        QTest::keyClick(pane->renameField(), Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(ByteNames::names(FileSystem::encodePath(dir.path())), QList<QByteArray>{name});
        QVERIFY(!undo()->canUndo());

        pane->beginRename(node);
        QVERIFY(pane->renameField());
        QTest::keyClick(pane->renameField(), Qt::Key_End);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(pane->renameField(), Qt::Key_Backspace);
        QTest::keyClicks(pane->renameField(), "md");
        QTest::keyClick(pane->renameField(), Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 2);
        const QByteArray renamed = ByteNames::withExtension(name, "md");
        QCOMPARE(ByteNames::names(FileSystem::encodePath(dir.path())), QList<QByteArray>{renamed});
        QCOMPARE(ByteNames::read(ByteNames::nativePath(dir.path(), renamed)), QByteArray("kept"));
        QVERIFY(m_alerts.isEmpty());
    }

    // A new folder goes straight into the edit; Escape leaves it with its default name, and
    // Undo still undoes the folder's creation rather than a rename.
    void newFolderKeepsItsDefaultNameOnEscape()
    {
        QTemporaryDir dir;
        makeFile(dir.filePath("file.txt"));
        auto pane = paneOn(dir.path());
        QTRY_VERIFY(nodeNamed(*pane, "file.txt"));

        // The pane's own command, as the menu and its key run it: it selects what it made and
        // opens the edit by itself.
        const QString defaultName = QStringLiteral("名称未設定フォルダ");
        pane->newFolder();
        QTRY_VERIFY(pane->renameField());
        QCOMPARE(pane->renamingNode(), nodeNamed(*pane, defaultName));
        QCOMPARE(pane->renameField()->selectedText(), defaultName);

        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);
        QTest::keyClicks(pane->renameField(), "typed");
        QTest::keyClick(pane->renameField(), Qt::Key_Escape);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(entriesOf(dir.path()), (QStringList{"file.txt", defaultName}));
        QCOMPARE(undo()->undoActionName(), QStringLiteral("新規フォルダ"));
        QVERIFY(m_alerts.isEmpty());
    }

    // A name another item already has: the service says so, and both items and the listing stay
    // as they were.
    void takenNameIsRefusedByTheService()
    {
        QTemporaryDir dir;
        makeFile(dir.filePath("a.txt"), "a");
        makeFile(dir.filePath("b.txt"), "b");
        auto pane = paneOn(dir.path());
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"a.txt", "b.txt"}));

        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);
        pane->beginRename(nodeNamed(*pane, "a.txt"));
        QVERIFY(pane->renameField());
        QTest::keyClicks(pane->renameField(), "b");
        QTest::keyClick(pane->renameField(), Qt::Key_Return);
        QTRY_COMPARE(finished.size(), 1);

        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title,
                 QStringLiteral("「b.txt」という名前はすでに使われています。"
                                "別の名前を選んでください。"));
        QCOMPARE(contentOf(dir.filePath("a.txt")), QByteArray("a"));
        QCOMPARE(contentOf(dir.filePath("b.txt")), QByteArray("b"));
        QCOMPARE(namesBelow(*pane), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(nodeNamed(*pane, "a.txt")->entry.url, QUrl::fromLocalFile(dir.filePath("a.txt")));
        QVERIFY(!undo()->canUndo());
        QVERIFY(!pane->renamingNode());
    }

    // The click that ends an edit chooses a row: the renamed item, once read again, does not
    // take the selection from it, and neither does it from a row whose menu the right-click
    // opened, even while that menu is open when the new name comes in. The rename and the read
    // after it are held until the row is chosen; the command given then acts on the chosen row.
    void rowChosenAsTheEditEndsStaysChosen_data()
    {
        QTest::addColumn<bool>("rightClick");
        QTest::addColumn<QString>("command"); // a menu item's title, else moveToTrash: as a key
        QTest::addColumn<QStringList>("leftAfter");
        QTest::addColumn<QString>("copiedPath");
        QTest::newRow("a click, then Ctrl+Backspace")
            << false << "moveToTrash:" << QStringList{"f.txt", "zzz.txt"} << QString();
        QTest::newRow("a right-click, the menu's trash")
            << true << "ゴミ箱に入れる" << QStringList{"f.txt", "zzz.txt"} << QString();
        QTest::newRow("a right-click, the menu's path copy")
            << true << "パスをコピー" << QStringList{"d.txt", "f.txt", "zzz.txt"} << "d.txt";
    }

    void rowChosenAsTheEditEndsStaysChosen()
    {
        QFETCH(bool, rightClick);
        QFETCH(QString, command);
        QFETCH(QStringList, leftAfter);
        QFETCH(QString, copiedPath);
        QTemporaryDir dir(TestEnvironment::root() + "/rename-XXXXXX");
        for (const char *name : {"b.txt", "d.txt", "f.txt"})
            makeFile(dir.filePath(name));
        auto pane = paneOn(dir.path());
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"b.txt", "d.txt", "f.txt"}));
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        FileOutlineView *list = pane->outlineView();
        list->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(list->hasFocus());
        list->selectionModel()->setCurrentIndex(
            pane->outlineModel()->indexOf(nodeNamed(*pane, "b.txt")),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(list, Qt::Key_Return);
        QLineEdit *field = pane->renameField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "zzz");
        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);

        auto gate = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        const QPoint d = list->visualRect(pane->outlineModel()->indexOf(nodeNamed(*pane, "d.txt")))
                             .center();
        QTest::mouseClick(list->viewport(), rightClick ? Qt::RightButton : Qt::LeftButton, {}, d);
        QVERIFY(!pane->renamingNode()); // the click has ended the edit
        QAction *item = nullptr;
        if (rightClick) {
            QMenu *menu = pane->prepareContextMenu(d);
            QVERIFY(menuItem(menu, QStringLiteral("「d.txt」を圧縮"))); // the menu names d.txt
            item = menuItem(menu, command);
            QVERIFY(item && item->isEnabled());
        }
        QCOMPARE(pane->selectedNodes(), QList<FileNode *>{nodeNamed(*pane, "d.txt")});

        gate->release();
        QTRY_COMPARE(finished.size(), 1);
        // The rename asked for its selection before it finished: a read applied since has had
        // its say.
        QTRY_VERIFY(pane->pendingSelection().isEmpty() && !pane->state()->isLoading());
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"d.txt", "f.txt", "zzz.txt"}));
        QCOMPARE(pane->selectedNodes(), QList<FileNode *>{nodeNamed(*pane, "d.txt")});

        if (item) {
            item->trigger();
        } else {
            QVERIFY(pane->validateAction(command, nullptr));
            pane->performAction(command, nullptr);
        }
        QTRY_COMPARE(entriesOf(dir.path()), leftAfter);
        if (!copiedPath.isEmpty())
            QTRY_COMPARE(QApplication::clipboard()->text(), dir.filePath(copiedPath));
        QVERIFY(m_alerts.isEmpty());
    }

    // A press that ends an edit acts on the row it went down on, though the rename it confirms
    // sorts the new name to the end and the rows below the old one move up under the pointer.
    // Here every folder read is over before the pane awaits it (as a small folder's can be), so
    // that the renamed item is sorted in as soon as the pane asks for it.
    void aPressActsOnTheRowItWentDownOn_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("on");
        QTest::addColumn<QStringList>("selected"); // once the renamed item is listed
        QTest::addColumn<QString>("shown");        // the folder shown then, in the test folder
        QTest::addColumn<QString>("expanded");     // the folder row expanded then, if any
        const QStringList d{"d.txt"};
        QTest::newRow("a click") << "click" << "d.txt" << d << "" << "";
        QTest::newRow("a Ctrl+click") << "ctrl" << "d.txt" << d << "" << "";
        QTest::newRow("a Shift+click")
            << "shift" << "d.txt" << QStringList{"c.txt", "d.txt"} << "" << "";
        QTest::newRow("a right-click") << "right" << "d.txt" << d << "" << "";
        // The arrow leaves the selection alone: the renamed item takes it.
        QTest::newRow("a press on a folder's arrow")
            << "arrow" << "dirA" << QStringList{"zzz.txt"} << "" << "dirA";
        QTest::newRow("a double click on a folder")
            << "double" << "dirA" << QStringList() << "dirA" << "";
        QTest::newRow("a double click, the rows sorted between its presses")
            << "double, sorted between" << "dirA" << QStringList() << "dirA" << "";
    }

    void aPressActsOnTheRowItWentDownOn()
    {
        QFETCH(QString, press);
        QFETCH(QString, on);
        QFETCH(QStringList, selected);
        QFETCH(QString, shown);
        QFETCH(QString, expanded);
        QTemporaryDir dir(TestEnvironment::root() + "/rename-XXXXXX");
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "dirA/x.txt", "dirB/y.txt"}) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).path()));
            makeFile(dir.filePath(name));
        }
        auto pane = paneOn(dir.path(), [](const QUrl &folder, bool includeHidden) {
            return QtFuture::makeReadyFuture(FileBrowserViewController::ReadResult(
                DirectoryReader::read(folder, includeHidden)));
        });
        const QStringList before{"a.txt", "b.txt", "c.txt", "d.txt", "dirA", "dirB"};
        const QStringList after{"a.txt", "c.txt", "d.txt", "dirA", "dirB", "zzz.txt"};
        QTRY_COMPARE(namesBelow(*pane), before);
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        FileOutlineView *list = pane->outlineView();
        list->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(list->hasFocus());
        list->selectionModel()->setCurrentIndex(
            pane->outlineModel()->indexOf(nodeNamed(*pane, "b.txt")),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(pane->renameField());
        QTRY_VERIFY(pane->renameField()->hasFocus());
        QTest::keyClicks(pane->renameField(), "zzz");
        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);

        const QRect row = list->visualRect(pane->outlineModel()->indexOf(nodeNamed(*pane, on)));
        // The arrow stands in the indentation before the name.
        const QPoint at = press == QLatin1String("arrow")
            ? QPoint(list->indentation() / 2, row.center().y())
            : row.center();
        QAction *trash = nullptr;
        if (press == QLatin1String("click") || press == QLatin1String("arrow")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        } else if (press == QLatin1String("ctrl")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        } else if (press == QLatin1String("shift")) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
        } else if (press == QLatin1String("right")) {
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
            trash = menuItem(pane->prepareContextMenu(at), QStringLiteral("ゴミ箱に入れる"));
            QVERIFY(trash && trash->isEnabled());
        } else {
            // A double click as it comes: a press and its release, then the second press (a
            // double-click event) and its release, soon after.
            sendMouse(list->viewport(), QEvent::MouseButtonPress, at, 1000);
            sendMouse(list->viewport(), QEvent::MouseButtonRelease, at, 1050);
            if (press != QLatin1String("double"))
                QTRY_COMPARE(namesBelow(*pane), after); // another row is under the pointer now
            sendMouse(list->viewport(), QEvent::MouseButtonDblClick, at, 1150);
            sendMouse(list->viewport(), QEvent::MouseButtonRelease, at, 1200);
        }
        QVERIFY(!pane->renamingNode()); // the press has ended the edit
        QTRY_VERIFY(QFile::exists(dir.filePath("zzz.txt")));
        // The rename is done on a pool; the pane reads the folder after it.
        QTRY_COMPARE(finished.size(), 1);

        QTRY_COMPARE(pane->state()->history().current,
                     QUrl::fromLocalFile(shown.isEmpty() ? dir.path() : dir.filePath(shown)));
        if (!shown.isEmpty())
            return;
        QTRY_COMPARE(namesBelow(*pane), after);
        QTRY_VERIFY(pane->pendingSelection().isEmpty() && !pane->state()->isLoading());
        QStringList names;
        for (const FileNode *node : pane->selectedNodes())
            names.append(node->entry.name);
        QCOMPARE(names, selected);
        for (const QString &folder : {QStringLiteral("dirA"), QStringLiteral("dirB")}) {
            const QModelIndex index = pane->outlineModel()->indexOf(nodeNamed(*pane, folder));
            QCOMPARE(list->isExpanded(index), folder == expanded);
        }

        // What is selected is what a command acts on.
        if (trash) {
            trash->trigger();
        } else {
            QVERIFY(pane->validateAction("moveToTrash:", nullptr));
            pane->performAction("moveToTrash:", nullptr);
        }
        QStringList left = after;
        for (const QString &name : std::as_const(selected))
            left.removeOne(name);
        QTRY_COMPARE(entriesOf(dir.path()), left);
        QVERIFY(m_alerts.isEmpty());
    }

    // A double click whose first press went to another widget (the scroll bar beside the list)
    // reaches the list without a press of its own there: it is no gesture of the row the list's
    // last press went down on, long before, and opens nothing.
    void aDoubleClickOfAnotherGestureOpensNothing()
    {
        QTemporaryDir dir(TestEnvironment::root() + "/rename-XXXXXX");
        for (const char *name : {"a.txt", "dirA/x.txt", "dirB/y.txt"}) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(name)).path()));
            makeFile(dir.filePath(name));
        }
        auto pane = paneOn(dir.path());
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"a.txt", "dirA", "dirB"}));
        QVERIFY(QTest::qWaitForWindowActive(pane.get()));
        FileOutlineView *list = pane->outlineView();
        const auto centreOf = [&](const char *name) {
            return list->visualRect(pane->outlineModel()->indexOf(nodeNamed(*pane, name)))
                .center();
        };
        sendMouse(list->viewport(), QEvent::MouseButtonPress, centreOf("dirB"), 1000);
        sendMouse(list->viewport(), QEvent::MouseButtonRelease, centreOf("dirB"), 1050);
        sendMouse(list->viewport(), QEvent::MouseButtonDblClick, centreOf("dirA"), 60000);
        sendMouse(list->viewport(), QEvent::MouseButtonRelease, centreOf("dirA"), 60050);

        QTRY_VERIFY(!pane->state()->isLoading());
        QCOMPARE(pane->state()->history().current, QUrl::fromLocalFile(dir.path()));
        QStringList names;
        for (const FileNode *node : pane->selectedNodes())
            names.append(node->entry.name);
        QCOMPARE(names, QStringList{"dirA"});
    }

    // Going elsewhere while a name is edited abandons the edit: what was typed renames nothing.
    // The edit ends, and the changes it held back are handed on, before the rows are replaced:
    // handed on from within the replacement, a quick read of them was applied to rows half
    // replaced and dropped the items the navigation selects.
    void navigationAbandonsTheEdit()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("shown")));
        makeFile(dir.filePath("shown/notes.md"));
        auto pane = paneOn(dir.filePath("shown"));
        QTRY_VERIFY(nodeNamed(*pane, "notes.md"));
        bool editingAsRowsGo = false;
        bool changesWaitingAsRowsGo = false;
        connect(pane->outlineModel(), &QAbstractItemModel::modelAboutToBeReset, pane.get(),
                [&, view = pane.get()] {
                    editingAsRowsGo = editingAsRowsGo || view->renamingNode();
                    changesWaitingAsRowsGo = changesWaitingAsRowsGo || view->hasDeferredEvents();
                });
        pane->beginRename(nodeNamed(*pane, "notes.md"));
        QVERIFY(pane->renameField());
        QTest::keyClicks(pane->renameField(), "plan");
        elsewhere("touch", {dir.filePath("shown/new.txt")});
        QTRY_VERIFY(pane->hasDeferredEvents());

        pane->navigate(QUrl::fromLocalFile(dir.path()), std::nullopt, true);
        QVERIFY(!pane->renamingNode());
        QVERIFY(!editingAsRowsGo);
        QVERIFY(!changesWaitingAsRowsGo);
        QTRY_COMPARE(namesBelow(*pane), QStringList{"shown"});
        QVERIFY(!pane->renameField());
        QCOMPARE(entriesOf(dir.filePath("shown")), (QStringList{"new.txt", "notes.md"}));
        QVERIFY(!undo()->canUndo());
    }

    // A pane closed while it holds the focus (its window, tab or the program closing, a name
    // field open or not) goes without a trace: Qt's teardown of its widgets moves the focus and
    // destroys the field after the pane itself has ended, and nothing of the pane answers that.
    // What was typed renames nothing, and changes seen during the edit read nothing.
    void closedWhileFocused_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("changesWaiting");

        QTest::newRow("list focused") << false << false;
        QTest::newRow("name being edited") << true << false;
        QTest::newRow("name being edited, changes waiting") << true << true;
    }

    void closedWhileFocused()
    {
        QFETCH(bool, editing);
        QFETCH(bool, changesWaiting);
        QTemporaryDir dir;
        makeFile(dir.filePath("notes.md"));
        auto pane = paneOn(dir.path());
        QTRY_VERIFY(nodeNamed(*pane, "notes.md"));
        QTRY_VERIFY(pane->isActiveWindow());
        pane->outlineView()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        const int reads = pane->readsStarted();
        if (editing) {
            pane->beginRename(nodeNamed(*pane, "notes.md"));
            QVERIFY(pane->renameField());
            QTRY_VERIFY(pane->renameField()->hasFocus());
            QTest::keyClicks(pane->renameField(), "plan");
        }
        if (changesWaiting) {
            elsewhere("touch", {dir.filePath("new.txt")});
            QTRY_VERIFY(pane->hasDeferredEvents());
            QCOMPARE(pane->readsStarted(), reads);
        }
        QSignalSpy renamed(pane.get(), &FileBrowserViewController::renameFinished);

        pane.reset();
        QCOMPARE(renamed.size(), 0);
        const QStringList expected = changesWaiting ? QStringList{"new.txt", "notes.md"}
                                                    : QStringList{"notes.md"};
        QCOMPARE(entriesOf(dir.path()), expected);
        QVERIFY(!undo()->canUndo());
        QVERIFY(m_alerts.isEmpty());
    }

    // Changes made by other programs while a name is edited leave the field as it is; when the
    // edit ends, each change gets its whole handling: the changed folders are read again, a
    // loaded but collapsed folder too, and a vanished shown folder gives way to its parent.
    void changesDuringTheEdit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("endKey");

        QTest::newRow("file made in the shown folder, Return") << "shown" << int(Qt::Key_Return);
        QTest::newRow("file made in the shown folder, Escape") << "shown" << int(Qt::Key_Escape);
        QTest::newRow("file made in a collapsed subfolder") << "collapsed" << int(Qt::Key_Escape);
        QTest::newRow("shown folder removed") << "removed" << int(Qt::Key_Escape);
    }

    void changesDuringTheEdit()
    {
        QFETCH(QString, change);
        QFETCH(int, endKey);
        QTemporaryDir dir;
        const QString shown = dir.filePath("shown");
        QVERIFY(QDir().mkpath(shown + "/sub"));
        makeFile(shown + "/notes.md");
        makeFile(shown + "/sub/x.txt");
        auto pane = paneOn(shown);
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"notes.md", "sub"}));
        FileNode *sub = nodeNamed(*pane, "sub");
        const QModelIndex subRow = pane->outlineModel()->indexOf(sub);
        pane->outlineView()->expand(subRow);
        QTRY_COMPARE(childNames(sub), QStringList{"x.txt"});
        pane->outlineView()->collapse(subRow);

        QSignalSpy handled(pane.get(), &FileBrowserViewController::fileSystemEventsHandled);
        QSignalSpy finished(pane.get(), &FileBrowserViewController::renameFinished);
        pane->beginRename(nodeNamed(*pane, "notes.md"));
        QLineEdit *field = pane->renameField();
        QVERIFY(field);
        QTest::keyClicks(field, "plan");

        if (change == "shown")
            elsewhere("touch", {shown + "/new.txt"});
        else if (change == "collapsed")
            elsewhere("touch", {shown + "/sub/new.txt"});
        else
            elsewhere("rm", {"-r", shown});
        QTRY_VERIFY(pane->hasDeferredEvents());
        QCOMPARE(pane->renameField(), field);
        QCOMPARE(field->text(), QStringLiteral("plan.md"));
        QCOMPARE(namesBelow(*pane), (QStringList{"notes.md", "sub"}));
        QVERIFY(handled.isEmpty());

        QTest::keyClick(field, Qt::Key(endKey));
        QTRY_COMPARE(finished.size(), 1);
        QTRY_VERIFY(!handled.isEmpty());
        QVERIFY(!pane->hasDeferredEvents());
        const bool renamed = endKey == Qt::Key_Return;
        if (change == "shown") {
            const QString kept = renamed ? "plan.md" : "notes.md";
            QTRY_COMPARE(namesBelow(*pane), (QStringList{"new.txt", kept, "sub"}));
            QCOMPARE(entriesOf(shown), (QStringList{"new.txt", kept, "sub"}));
        } else if (change == "collapsed") {
            QTRY_COMPARE(childNames(nodeNamed(*pane, "sub")), (QStringList{"new.txt", "x.txt"}));
            QCOMPARE(namesBelow(*pane), (QStringList{"notes.md", "sub"}));
        } else {
            QTRY_COMPARE(pane->root()->entry.url, QUrl::fromLocalFile(dir.path()));
            QCOMPARE(pane->state()->history().current, QUrl::fromLocalFile(dir.path()));
            QTRY_VERIFY(!pane->state()->isLoading());
            QVERIFY(!pane->state()->error());
        }
        QVERIFY(m_alerts.isEmpty());
    }

    // A read of the folder under way as the edit begins (a change was seen just before) ends
    // during the edit, after another program has removed the item being renamed: its row goes,
    // and the field with it, also when Escape reaches the field as the row goes. The list can
    // edit again at once: Return on another row opens its field (Qt's view, left in its editing
    // state, refused every edit until the next folder).
    void rowGoneDuringTheEdit_data()
    {
        QTest::addColumn<bool>("escapeAsTheRowGoes");
        QTest::newRow("field let go by the list") << false;
        QTest::newRow("Escape as the row goes") << true;
    }

    void rowGoneDuringTheEdit()
    {
        QFETCH(bool, escapeAsTheRowGoes);
        QTemporaryDir dir;
        makeFile(dir.filePath("a.txt"));
        makeFile(dir.filePath("b.txt"));
        bool holding = false;
        std::shared_ptr<QPromise<FileBrowserViewController::ReadResult>> held;
        QUrl heldFolder;
        auto pane = paneOn(dir.path(), [&](const QUrl &folder, bool includeHidden) {
            auto read = std::make_shared<QPromise<FileBrowserViewController::ReadResult>>();
            read->start();
            if (holding) {
                held = read;
                heldFolder = folder;
            } else {
                read->addResult(DirectoryReader::read(folder, includeHidden));
                read->finish();
            }
            return read->future();
        });
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"a.txt", "b.txt"}));
        holding = true;
        elsewhere("touch", {dir.filePath("c.txt")});
        QTRY_VERIFY(held);

        pane->beginRename(nodeNamed(*pane, "b.txt"));
        QVERIFY(pane->renameField());
        QTest::keyClicks(pane->renameField(), "plan");
        elsewhere("rm", {dir.filePath("b.txt")});
        QTRY_VERIFY(pane->hasDeferredEvents());
        if (escapeAsTheRowGoes) {
            // Handled before the list lays its rows out again.
            connect(pane->outlineModel(), &QAbstractItemModel::layoutChanged, pane.get(),
                    [view = pane.get()] {
                        if (view->renameField())
                            QTest::keyClick(view->renameField(), Qt::Key_Escape);
                    });
        }
        holding = false;
        held->addResult(DirectoryReader::read(heldFolder, false));
        held->finish();
        QTRY_COMPARE(namesBelow(*pane), (QStringList{"a.txt", "c.txt"}));
        QTRY_VERIFY(!pane->renameField());
        QVERIFY(!pane->renamingNode());
        QTRY_COMPARE(QApplication::focusWidget(), pane->outlineView());

        pane->select({QUrl::fromLocalFile(dir.filePath("a.txt"))});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(pane->renameField());
        QCOMPARE(pane->renameField()->text(), QStringLiteral("a.txt"));
        QTest::keyClick(pane->renameField(), Qt::Key_Escape);
        QTRY_VERIFY(!pane->renamingNode());
        QCOMPARE(entriesOf(dir.path()), (QStringList{"a.txt", "c.txt"}));
        QVERIFY(!undo()->canUndo());
        QVERIFY(m_alerts.isEmpty());
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerRename)
#include "tst_FileBrowserViewControllerRename.moc"
