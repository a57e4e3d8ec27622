// What an operation selects as it lands, against every door through which a pane's selection
// or folder can change while the operation runs, and against a choice on the list that leaves
// them as they were: a real browser window, real operations held at a point of their own until
// the user has acted, and the real Trash of the test's XDG tree. The following Trash command,
// its key pressed on the list, tells which item the pane holds as chosen.

#include "PaneFields.h"
#include "PaneRows.h"
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/AppDefaults.h"
#include "model/FileClipboard.h"
#include "model/FileTransfer.h"
#include "operations/BulkRenameView.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "palette/PaletteController.h"
#include "palette/PaletteModel.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarViewController.h"

#include <QApplication>
#include <QAtomicInteger>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPromise>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <limits>
#include <memory>

namespace
{

// Holds an operation on the thread that does its work, at a hook the operation calls there (a
// copy's report of bytes, a bulk rename's step), until released; later calls pass.
class StepGate
{
public:
    void pass()
    {
        if (m_released.loadAcquire())
            return;
        m_entered.storeRelease(1);
        m_proceed.acquire();
        m_proceed.release();
    }
    bool entered() const { return m_entered.loadAcquire(); }
    void release()
    {
        if (m_released.fetchAndStoreOrdered(1) == 0)
            m_proceed.release();
    }

private:
    QAtomicInteger<int> m_entered = 0;
    QAtomicInteger<int> m_released = 0;
    QSemaphore m_proceed;
};

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList selectedNames(const FileBrowserViewController *pane)
{
    QStringList names;
    for (const FileNode *node : pane->selectedNodes())
        names.append(node->entry.name);
    return names;
}

QStringList childNames(const FileNode::Pointer &folder)
{
    QStringList names;
    if (folder->children) {
        for (const FileNode::Pointer &child : *folder->children)
            names.append(child->entry.name);
    }
    return names;
}

} // namespace

class tst_SelectionBaseline : public QObject
{
    Q_OBJECT

    // One window for every row, each row on folders of its own, kept to the end: nothing a row
    // leaves running can reach the next one's folders.
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_rows = 0;
    QString m_row; // this row's folder
    std::unique_ptr<AppDelegate> m_delegate;
    BrowserWindowController *m_window = nullptr;
    std::shared_ptr<StepGate> m_steps;
    QStringList m_alerts;

    QString path(const QString &relative) const { return m_row + QLatin1Char('/') + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }
    FileBrowserViewController *pane() const
    {
        auto *shown = qobject_cast<FileBrowserPane *>(m_window->panes()->active());
        return shown ? shown->browser() : nullptr;
    }
    QAction *command(const QString &action) const { return m_delegate->mainMenu()->item(action); }
    // A command as its key sends it while the list has the keyboard.
    bool send(const QString &action) const
    {
        return ActionRouter::validate(command(action), pane()->outlineView())
            && ActionRouter::send(command(action), pane()->outlineView());
    }

    // Answered for the whole run: work of a row that failed may still end in an alert later.
    void answerEveryAlert()
    {
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.title);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        answerEveryAlert();
        // The operations panel stays away: the test platform lets a panel shown take the
        // activation, which a window manager does not, and a palette that loses it closes. A
        // loaded run would show the panel in the middle of a door.
        OperationsPanelController::shared()->setShowDelayForTesting(std::numeric_limits<int>::max());
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/landing-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        m_window = m_delegate->openWindow(
            AppDelegate::onePathLayout(QUrl::fromLocalFile(m_dir->path())));
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        m_window = nullptr;
        m_dir.reset();
        PaneWidget::setFactory({});
        AlertPresenter::setResponder({});
    }

    void init()
    {
        m_row = m_dir->filePath(QString::number(++m_rows));
        QVERIFY(QDir().mkpath(path("docs/dirA")) && QDir().mkpath(path("src")));
        writeFile(path("docs/0.txt"), "0"); // a row above the one selected at the start
        writeFile(path("docs/a.txt"), "a");
        writeFile(path("docs/c.txt"), "c");
        writeFile(path("docs/dirA/inner.txt"), "i");
        writeFile(path("src/p.txt"), "p");
        m_alerts.clear();
        FileOperationManager::shared()->undoManager()->removeAllActions();
        m_steps = std::make_shared<StepGate>();
        FileTransfer::setReportHookForTesting([steps = m_steps](TransferProgress &) {
            steps->pass();
        });
        FileOperationManager::shared()->setBulkRenameStepHookForTesting(
            [steps = m_steps](const QString &) { steps->pass(); });

        m_window->tabGroup()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
        QVERIFY(pane());
        pane()->navigate(url("docs"), QList<QUrl>(), true);
    }

    void cleanup()
    {
        m_steps->release();
        FileTransfer::setReportHookForTesting({});
        FileOperationManager::shared()->setBulkRenameStepHookForTesting({});
        PaletteController::shared()->close();
        SidebarStore::shared()->removeFavorite(url("docs/c.txt"));
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
        // What a row that failed may have left open.
        if (FileBrowserViewController *shown = pane()) {
            if (auto *sheet = qobject_cast<QDialog *>(shown->bulkRenameSheet()))
                sheet->reject();
        }
        m_window->panes()->closeOtherPanes();
    }

    // Each door changes what the pane shows or selects while an operation runs; when the operation
    // lands it selects nothing then, and a following Trash command (its key on the list) moves what
    // the door chose (c.txt; the folder that Back returns from, dirA), never the operation's
    // result. A choice on the list that comes back to the row selected at the start (a.txt: clicked
    // again, after another row, Up then Down, or a filter typed that selects it first) is a choice
    // all the same and stays; but where that row is the item the operation carries off (a
    // rename's), the user has chosen its result. With nothing changed meanwhile, the result is
    // selected (a new folder with its name being edited) and the Trash moves it. The pane-to-pane
    // operations start in a second pane, on src, and land in this one, where the doors act.
    void whatTheUserChoseWhileAnOperationRanStays_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("operation");
        const char *const doors[] = {"no door",
                                     "click",
                                     "keys",
                                     "palette",
                                     "path field",
                                     "second start",
                                     "filter",
                                     "sidebar",
                                     "Back",
                                     "click the started item again",
                                     "another item then the started one",
                                     "Up then Down",
                                     "filter typed onto the started item"};
        const char *const operations[] = {"paste",       "duplicate",
                                          "rename",      "new folder",
                                          "compress",    "bulk rename",
                                          "drop",        "copy to the other pane",
                                          "move to the other pane"};
        for (const char *door : doors) {
            for (const char *operation : operations)
                QTest::addRow("%s while a %s runs", door, operation) << door << operation;
        }
    }

    void whatTheUserChoseWhileAnOperationRanStays()
    {
        QFETCH(QString, door);
        QFETCH(QString, operation);
        // What the operation makes in docs, and the item it takes away there.
        const QHash<QString, QPair<QString, QString>> outcome{
            {"paste", {"p.txt", ""}},
            {"duplicate", {"a のコピー.txt", ""}},
            {"rename", {"zzz.txt", "a.txt"}},
            {"new folder", {"名称未設定フォルダ", ""}},
            {"compress", {"a.txt.zip", ""}},
            {"bulk rename", {"q.txt", "a.txt"}},
            {"drop", {"p.txt", ""}},
            {"copy to the other pane", {"p.txt", ""}},
            {"move to the other pane", {"p.txt", ""}},
        };
        const QString made = outcome.value(operation).first;
        const QString takenAway = outcome.value(operation).second;
        const bool backToTheStart = door == QLatin1String("click the started item again")
            || door == QLatin1String("another item then the started one")
            || door == QLatin1String("Up then Down")
            || door == QLatin1String("filter typed onto the started item");
        // The row the door leaves selected, and what is selected once the operation has landed.
        const QString doorChoice = door == QLatin1String("Back") ? QStringLiteral("dirA")
            : backToTheStart                                      ? QStringLiteral("a.txt")
                                                                  : QStringLiteral("c.txt");
        const QString chosen =
            door == QLatin1String("no door") || doorChoice == takenAway ? made : doorChoice;
        if (door == QLatin1String("sidebar"))
            SidebarStore::shared()->addFavorite(url("docs/c.txt"));

        FileBrowserViewController *browser = pane();
        FileOutlineView *list = browser->outlineView();
        QTRY_COMPARE(childNames(browser->root()),
                     (QStringList{"0.txt", "a.txt", "c.txt", "dirA"}));
        list->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(list->hasFocus());
        browser->select({url("docs/a.txt")});
        QCOMPARE(selectedNames(browser), QStringList{"a.txt"});

        // A pane-to-pane operation starts in a second pane, beside this one, with p.txt chosen.
        const bool toTheOtherPane = operation.endsWith(QLatin1String("to the other pane"));
        if (toTheOtherPane) {
            AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
            auto *source = qobject_cast<FileBrowserPane *>(
                m_window->panes()->split(PaneSplitDirection::right, url("src"), true));
            QVERIFY(source);
            QTRY_COMPARE(pane(), source->browser());
            QTRY_COMPARE(childNames(source->browser()->root()), QStringList{"p.txt"});
            source->browser()->select({url("src/p.txt")});
            QTRY_VERIFY(source->browser()->outlineView()->hasFocus());
            auto *receiving = qobject_cast<FileBrowserPane *>(m_window->panes()->otherPane());
            QVERIFY(receiving && receiving->browser() == browser);
        }

        // The operation begins and is held: copies and bulk renames in their work, the others
        // (their work and the reads after them) with the pool, where the door needs no pool.
        const bool doorNeedsThePool =
            door == QLatin1String("palette") || door == QLatin1String("sidebar");
        // (A move to the other pane is a rename on this disk: it copies no bytes.)
        const bool heldInItsWork = operation == QLatin1String("paste")
            || operation == QLatin1String("duplicate") || operation == QLatin1String("drop")
            || operation == QLatin1String("bulk rename")
            || operation == QLatin1String("copy to the other pane");
        std::unique_ptr<PoolGate> pool;
        if (!heldInItsWork && !doorNeedsThePool)
            pool = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        QSignalSpy renamed(browser, &FileBrowserViewController::renameFinished);
        if (operation == QLatin1String("paste")) {
            FileClipboard::setFileURLs({url("src/p.txt")}, false);
            QVERIFY(send("paste:"));
        } else if (operation == QLatin1String("duplicate")) {
            QVERIFY(send("duplicate:"));
        } else if (operation == QLatin1String("rename")) {
            QLineEdit *field = openPaneField(browser, "rename");
            QVERIFY(field);
            QTest::keyClicks(field, "zzz");
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(!browser->renamingNode());
        } else if (operation == QLatin1String("new folder")) {
            QVERIFY(send("newFolder:"));
        } else if (operation == QLatin1String("compress")) {
            QVERIFY(send("compress:"));
        } else if (operation == QLatin1String("bulk rename")) {
            QVERIFY(send("bulkRename:"));
            QTRY_VERIFY(browser->bulkRenameSheet());
            auto *sheet = browser->bulkRenameSheet()->findChild<BulkRenameView *>();
            QVERIFY(sheet);
            BulkRenameOptions options = BulkRenameOptions::initial();
            options.find = QStringLiteral("a");
            options.replacement = QStringLiteral("q");
            sheet->setOptions(options);
            QTRY_VERIFY(sheet->canApply());
            sheet->apply();
            // The window is active again once the sheet has gone (the window manager's part).
            QTRY_VERIFY(!browser->bulkRenameSheet());
            m_window->tabGroup()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
        } else if (operation == QLatin1String("drop")) {
            const std::unique_ptr<QMimeData> data(FileClipboard::mimeData({url("src/p.txt")}));
            // Onto the list below its rows: into the folder shown.
            const QPoint below(20, list->viewport()->height() - 5);
            QDropEvent drop(below, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QModelIndex target;
            QCOMPARE(browser->validateDrop(&drop, &target), Qt::CopyAction);
            QVERIFY(!target.isValid());
            QVERIFY(browser->acceptDrop(&drop, target));
        } else if (operation == QLatin1String("copy to the other pane")) {
            QVERIFY(send("copyToOtherPane:"));
        } else if (operation == QLatin1String("move to the other pane")) {
            QVERIFY(send("moveToOtherPane:"));
        }
        if (heldInItsWork)
            QTRY_VERIFY(m_steps->entered());

        // The door. (Into the receiving pane, for a transfer from the other one: the list takes
        // the keyboard, which makes its pane the active one and chooses no row.)
        list->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(pane(), browser);
        const auto click = [list, browser](const char *name) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(rowNamed(*browser, name)).center());
        };
        if (door == QLatin1String("click")) {
            click("c.txt");
        } else if (door == QLatin1String("click the started item again")) {
            click("a.txt");
        } else if (door == QLatin1String("another item then the started one")) {
            click("c.txt");
            QCOMPARE(selectedNames(browser), QStringList{"c.txt"});
            click("a.txt");
        } else if (door == QLatin1String("keys")) {
            QTest::keyClick(list, Qt::Key_Down);
        } else if (door == QLatin1String("Up then Down")) {
            QTest::keyClick(list, Qt::Key_Up);
            QCOMPARE(selectedNames(browser), QStringList{"0.txt"});
            QTest::keyClick(list, Qt::Key_Down);
        } else if (door == QLatin1String("palette")) {
            m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
            PaletteController *palette = PaletteController::shared();
            QVERIFY(palette->isPanelVisible());
            PaletteTextField *field = palette->view()->searchField();
            QTRY_COMPARE(QApplication::focusWidget(), field);
            field->clear();
            QTest::keyClicks(field, QStringLiteral("c.txt"));
            // The folder's files are listed once its index is in.
            QTRY_VERIFY(!palette->model()->isSearchPending() && !palette->model()->isIndexingFiles()
                        && !palette->model()->items().isEmpty());
            QCOMPARE(palette->model()->items().first().url, url("docs/c.txt"));
            QTest::keyClick(field, Qt::Key_Return);
        } else if (door == QLatin1String("path field")) {
            QLineEdit *field = openPaneField(browser, "path");
            QVERIFY(field);
            field->setText(path("docs/c.txt"));
            QTest::keyClick(field, Qt::Key_Return);
        } else if (door == QLatin1String("second start")) {
            m_delegate->openFromAnotherStart({QStringLiteral("c.txt")}, path("docs"));
        } else if (door == QLatin1String("filter")) {
            QLineEdit *field = openPaneField(browser, "filter");
            QVERIFY(field);
            QTest::keyClicks(field, QStringLiteral("c.t"));
            QTest::keyClick(field, Qt::Key_Return); // the list takes the keyboard again
            QTRY_VERIFY(list->hasFocus());
            QTest::keyClick(list, Qt::Key_Escape); // the filter ends, its row stays selected
        } else if (door == QLatin1String("filter typed onto the started item")) {
            // "/" on the list, a name whose first match is the row selected at the start, Return
            // back to the list and Escape: the filter has selected that row for the user.
            QTest::keyClick(list, Qt::Key_Slash);
            QLineEdit *field = browser->filterBar()->field();
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClicks(field, QStringLiteral("a.t"));
            QCOMPARE(selectedNames(browser), QStringList{"a.txt"});
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(list->hasFocus());
            QTest::keyClick(list, Qt::Key_Escape);
            QVERIFY(!browser->state()->isFiltering());
        } else if (door == QLatin1String("sidebar")) {
            auto *sidebar = m_window->window()->findChild<SidebarViewController *>();
            QVERIFY(sidebar);
            QModelIndex row;
            QTRY_VERIFY((row = sidebar->model()
                                   ->match(sidebar->model()->index(0, 0), Qt::DisplayRole,
                                           QStringLiteral("c.txt"), 1,
                                           Qt::MatchExactly | Qt::MatchRecursive)
                                   .value(0))
                            .isValid());
            QTreeView *outline = sidebar->outlineView();
            QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                              outline->visualRect(row).center());
        } else if (door == QLatin1String("Back")) {
            browser->navigate(url("docs/dirA"), QList<QUrl>(), true);
            QVERIFY(ActionRouter::send(command("goBack:"), list));
        }
        // The door has had its whole effect while the operation waits.
        if (heldInItsWork && door != QLatin1String("no door"))
            QTRY_COMPARE(selectedNames(browser), QStringList{doorChoice});

        // The operation lands: it has registered its undo step and asked for its selection, and
        // the reads after it are in. (A door that needs the pool has its effect only now.)
        m_steps->release();
        pool.reset();
        QTRY_COMPARE(selectedNames(browser), QStringList{chosen});
        QTRY_VERIFY(FileOperationManager::shared()->undoManager()->canUndo());
        if (operation == QLatin1String("rename"))
            QTRY_COMPARE(renamed.size(), 1);
        QTRY_VERIFY(browser->pendingSelection().isEmpty() && !browser->state()->isLoading()
                    && childNames(browser->root()).contains(made));
        QCOMPARE(browser->state()->history().current, url("docs"));
        QCOMPARE(selectedNames(browser), QStringList{chosen});
        if (door == QLatin1String("no door") && operation == QLatin1String("new folder")) {
            QVERIFY(browser->renameField());
            QTest::keyClick(browser->renameField(), Qt::Key_Escape); // keeps its name
            QVERIFY(!browser->renamingNode());
        }

        // Ctrl+Backspace on the list moves the chosen item to the Trash, and nothing else.
        QCOMPARE(pane(), browser);
        // The window is active again once a panel of a door (the palette) has gone: the window
        // manager's part.
        m_window->tabGroup()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
        list->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Backspace, Qt::ControlModifier);
        QStringList left{"0.txt", "a.txt", "c.txt", "dirA", made};
        left.removeAll(takenAway);
        left.removeAll(chosen);
        left.sort();
        QTRY_COMPARE(entriesOf(path("docs")), left);
        QCOMPARE(m_alerts, QStringList());
    }

    // A move from the other pane takes its items away from the receiving pane too, where that
    // pane lists them (in an expanded folder) selected: their rows going, one by one as the items
    // move, is no change of the user's, and the items in their new place take the selection, as
    // after a cut and paste. The second item's name is taken; the question about it waits until
    // the first item's row has gone.
    void aMoveFromTheOtherPaneCarriesTheReceivingPanesChoice()
    {
        writeFile(path("docs/dirA/z.txt"), "z");
        writeFile(path("docs/z.txt"), "taken");
        FileBrowserViewController *browser = pane();
        FileOutlineView *list = browser->outlineView();
        QTRY_COMPARE(childNames(browser->root()),
                     (QStringList{"0.txt", "a.txt", "c.txt", "dirA", "z.txt"}));
        list->expand(rowNamed(*browser, "dirA"));
        QTRY_COMPARE(browser->outlineModel()->rowCount(rowNamed(*browser, "dirA")), 2);
        const QList<QUrl> sources{url("docs/dirA/inner.txt"), url("docs/dirA/z.txt")};
        browser->select(sources);
        QCOMPARE(browser->selectedURLs(), sources);

        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
        auto *source = qobject_cast<FileBrowserPane *>(
            m_window->panes()->split(PaneSplitDirection::right, url("docs/dirA"), true));
        QVERIFY(source);
        QTRY_COMPARE(pane(), source->browser());
        QTRY_COMPARE(childNames(source->browser()->root()), (QStringList{"inner.txt", "z.txt"}));
        source->browser()->select(sources);
        std::shared_ptr<QPromise<AlertPresenter::Response>> question;
        AlertPresenter::setResponder([this, &question](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.title);
            question = std::make_shared<QPromise<AlertPresenter::Response>>();
            question->start();
            return question->future();
        });
        const auto answerAll = qScopeGuard([this] { answerEveryAlert(); });
        QVERIFY(send("moveToOtherPane:"));

        QTRY_VERIFY(question);
        QTRY_COMPARE(browser->outlineModel()->rowCount(rowNamed(*browser, "dirA")), 1);
        QCOMPARE(browser->selectedURLs(), QList<QUrl>{url("docs/dirA/z.txt")});
        // Both kept: z.txt arrives under a number.
        question->addResult(AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        question->finish();

        QTRY_COMPARE(browser->selectedURLs().size(), 2);
        QTRY_VERIFY(browser->pendingSelection().isEmpty() && !browser->state()->isLoading());
        const QList<QUrl> moved = browser->selectedURLs();
        QVERIFY(moved.contains(url("docs/inner.txt")));
        QVERIFY(!moved.contains(url("docs/z.txt")));
        QCOMPARE(entriesOf(path("docs/dirA")), QStringList());

        list->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(pane(), browser);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_COMPARE(entriesOf(path("docs")),
                     (QStringList{"0.txt", "a.txt", "c.txt", "dirA", "z.txt"}));
        QCOMPARE(m_alerts.size(), 1); // the question about z.txt
    }
};

TOVREL_TEST_GUI_MAIN(tst_SelectionBaseline)
#include "tst_SelectionBaseline.moc"
