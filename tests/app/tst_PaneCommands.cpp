/*
 * Tests the commands that work across the panes of one PaneContainerViewController: picking the
 * other pane, copying or moving the selection into it, swapping two panes and opening the
 * selection in a pane given by index. Most tests run on PlaceholderPane, whose selection they set
 * and whose recorded refreshes they read back, while the files transferred are real ones in
 * temporary folders. Two tests install a FileBrowserPane factory to follow real loading and
 * selecting. The pane factory, the alert responder and the confirmPaneTransfer setting outlive a
 * test, so init() and cleanup() reset them. The panes come from the factory, so a test must
 * install its own before it calls container().
 */
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneWidget.h"
#include "model/AppDefaults.h"
#include "operations/FileOperationManager.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"

#include <QAction>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPromise>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>

namespace
{
using Mode = FileOperationManager::TransferMode;
using Item = PaneWidget::SelectedItem;

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// A container of panes side by side on the given folders.
std::unique_ptr<PaneContainerViewController> container(const QStringList &folders,
                                                       qint64 activeIndex = 0)
{
    PaneLayout layout;
    layout.activeIndex = activeIndex;
    // One folder becomes a bare leaf and several become one side-by-side group, so the tests get a
    // flat row whose pane indexes match the order of the folders.
    if (folders.size() == 1) {
        layout.tree = PaneTreeLayout::pane(folders.first());
    } else {
        std::vector<PaneTreeLayout> children;
        for (const QString &folder : folders)
            children.push_back(PaneTreeLayout::pane(folder));
        layout.tree = PaneTreeLayout::group(true, children);
    }
    return std::make_unique<PaneContainerViewController>(layout);
}

// Gives null for a pane of another class, so the tests that install the FileBrowserPane factory
// must cast to that class instead.
PlaceholderPane *placeholder(PaneWidget *pane)
{
    return qobject_cast<PlaceholderPane *>(pane);
}

// A failed QVERIFY here returns from this helper alone: the test is marked as failed, but its
// caller runs on. The content is flushed when the QFile goes out of scope, so it is on disk once
// the call returns.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}
} // namespace

// Lets the item type travel through QVariant, which the QList<Item> column of
// openSelectionInPane_data() and its QFETCH rely on.
Q_DECLARE_METATYPE(PaneWidget::SelectedItem)

class tst_PaneCommands : public QObject
{
    Q_OBJECT

private:
    // The alerts raised since init(), in order; filled by the responder of scriptAlerts() alone,
    // so a test with its own responder leaves it empty.
    QList<AlertPresenter::Alert> m_alerts;
    AlertPresenter::Response m_answer;

    // Answers alerts without showing a dialog: the responder notes the alert and returns a future
    // that is already finished, so a command waiting for the answer can go on at once. It reads
    // m_answer when the alert comes, not when it is installed.
    void scriptAlerts(int response)
    {
        m_answer = {response, false};
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(m_answer);
        });
    }

private Q_SLOTS:
    // Runs before each test and each data row. The factory is set here rather than once for the
    // class because some tests replace it, and one that stops at a failed check may not reach its
    // own reset.
    void init()
    {
        PaneWidget::setFactory(PlaceholderPane::factory());
        m_alerts.clear();
    }

    // Runs after a failed test too. The responder has to go because it may hold a reference to a
    // local variable of the test that just ended, and the setting because a later test would
    // otherwise inherit it.
    void cleanup()
    {
        AlertPresenter::setResponder({});
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
    }

    // With two panes the partner is the one that is not active, whichever side that is: active
    // index 0 gives pane 1, and active index 1 gives pane 0. A single pane has no partner, which
    // is reported as null.
    void otherPaneOfTwoPanesIsTheOneBesideIt()
    {
        auto panes = container({"/usr", "/tmp"});
        const QList<PaneWidget *> list = panes->root()->panes();
        QCOMPARE(panes->otherPane(), list.at(1));

        auto fromSecond = container({"/usr", "/tmp"}, 1);
        QCOMPARE(fromSecond->otherPane(), fromSecond->root()->panes().at(0));

        auto single = container({"/usr"});
        QCOMPARE(single->otherPane(), nullptr);
    }

    // The pane that was active before wins over the neighbour; without one, the pane that follows
    // is taken, and after the last pane the search starts again at the first.
    void otherPanePrefersThePreviouslyActivePane()
    {
        auto panes = container({"/usr", "/tmp", "/var", "/etc"});
        const QList<PaneWidget *> list = panes->root()->panes();
        panes->activate(list.at(0), false);
        // Pane 0 was active and becomes the previous one, so it is the partner of pane 2.
        panes->activate(list.at(2), false);
        QCOMPARE(panes->otherPane(), list.at(0)); // not pane 4, which follows

        // Closing the previous pane leaves the active one alone but takes away the remembered
        // partner, so the choice falls to the pane after index 2, which is index 3 in the old
        // list.
        panes->close(list.at(0));
        QCOMPARE(panes->active(), list.at(2));
        QCOMPARE(panes->otherPane(), list.at(3));

        // A fresh container has no previous pane. Index 2 is the last of three, so the pane that
        // follows it is index 0.
        auto lastActive = container({"/usr", "/tmp", "/var"}, 2);
        QCOMPARE(lastActive->otherPane(), lastActive->root()->panes().at(0));
    }

    void transferToTheOtherPane_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer"); // the confirmation's button response
        QTest::addColumn<bool>("transferred");

        const int goAhead = AlertPresenter::firstButtonResponse;
        // The response after the first button's stands for any answer that is not a go-ahead.
        const int cancel = AlertPresenter::firstButtonResponse + 1;
        QTest::newRow("copy, asked, confirmed") << int(Mode::copy) << true << goAhead << true;
        QTest::newRow("move, asked, confirmed") << int(Mode::move) << true << goAhead << true;
        QTest::newRow("copy, asked, declined") << int(Mode::copy) << true << cancel << false;
        QTest::newRow("move, asked, declined") << int(Mode::move) << true << cancel << false;
        // The rows that are not asked carry the cancel answer on purpose: if a question were
        // raised after all, the transfer would be declined and the row would fail.
        QTest::newRow("move, not asked") << int(Mode::move) << false << cancel << true;
        QTest::newRow("copy, not asked") << int(Mode::copy) << false << cancel << true;
    }

    // Sends a file and a folder with content to the other pane and checks the disk, the question
    // and the refreshes. A third file that is not selected must stay where it is in all rows.
    void transferToTheOtherPane()
    {
        QFETCH(int, mode);
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(bool, transferred);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString source = root.filePath("source");
        const QString target = root.filePath("target");
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(target));
        writeFile(source + "/a.txt", "alpha");
        QVERIFY(QDir().mkpath(source + "/folder"));
        writeFile(source + "/folder/inner.txt", "inner");
        writeFile(source + "/unselected.txt", "stay");

        // Must be set before the transfer starts, since it decides whether the question comes up
        // at all.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), confirm);
        scriptAlerts(answer);

        auto panes = container({source, target});
        PlaceholderPane *from = placeholder(panes->active());
        PlaceholderPane *to = placeholder(panes->otherPane());
        QVERIFY(from && to);
        from->setSelectedItems({{fileUrl(source + "/a.txt"), false},
                                {fileUrl(source + "/folder"), true}});

        // Runs the event loop until the whole transfer is over, so the checks below need no
        // waiting of their own.
        QCoro::waitFor(panes->transferSelectionToOtherPane(Mode(mode)));

        QCOMPARE(m_alerts.size(), confirm ? 1 : 0);
        // The title counts the selected items, not the files in them: a.txt and folder make 2,
        // although inner.txt travels along.
        if (confirm)
            QVERIFY(m_alerts.first().title.contains(QStringLiteral("2")));
        QCOMPARE(QFile::exists(target + "/a.txt"), transferred);
        QCOMPARE(QFile::exists(target + "/folder/inner.txt"), transferred);
        QVERIFY(!QFile::exists(target + "/unselected.txt"));
        // Only a move that went ahead empties the source. A declined move and a copy, confirmed or
        // not, leave a.txt and folder in place.
        const bool sourcesRemain = !transferred || Mode(mode) == Mode::copy;
        QCOMPARE(QFile::exists(source + "/a.txt"), sourcesRemain);
        QCOMPARE(QFile::exists(source + "/folder/inner.txt"), sourcesRemain);
        QVERIFY(QFile::exists(source + "/unselected.txt"));

        // The receiving pane selects the new items at once; a declined transfer touches nothing.
        if (transferred) {
            // One refresh for the whole transfer, naming the top-level items at their new place:
            // folder is listed, inner.txt is not.
            QCOMPARE(to->refreshes().size(), 1);
            QCOMPARE(to->refreshes().first(),
                     QList<QUrl>({fileUrl(target + "/a.txt"), fileUrl(target + "/folder")}));
        } else {
            QVERIFY(to->refreshes().isEmpty());
        }
        // The sending pane gets no explicit refresh, not even after a move.
        QVERIFY(from->refreshes().isEmpty());
    }

    // Covers both ways of having nothing to do: a partner but no selection, then a selection but
    // no partner. Neither may ask, beep, move a file or change a location; the same goes for
    // swapping a single pane.
    void transferWithoutSelectionOrPartnerDoesNothingSilently()
    {
        QTemporaryDir root;
        writeFile(root.filePath("a.txt"), "alpha");
        // The scripted answer is a go-ahead, so a transfer started by mistake would show up in the
        // checks instead of being declined.
        scriptAlerts(AlertPresenter::firstButtonResponse);
        // The beep counter is not reset in this class, so the test compares with its value at the
        // start.
        const int beeps = Beep::count();

        auto panes = container({root.path(), "/tmp"});
        QCoro::waitFor(panes->transferSelectionToOtherPane(Mode::copy));
        QVERIFY(placeholder(panes->otherPane())->refreshes().isEmpty());

        auto single = container({root.path()});
        placeholder(single->active())->setSelectedItems({{fileUrl(root.filePath("a.txt")), false}});
        QCoro::waitFor(single->transferSelectionToOtherPane(Mode::move));
        single->swapPanes();

        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(Beep::count(), beeps);
        QVERIFY(QFile::exists(root.filePath("a.txt")));
        QCOMPARE(single->active()->currentLocation(), fileUrl(root.path()));
    }

    // The move with real file panes: the selection comes from the loaded listing, and the arrival
    // must show up in the receiving listing without any further call.
    void realPanesMoveAndSelectTheNewItems()
    {
        QTemporaryDir root;
        const QString source = root.filePath("source");
        const QString target = root.filePath("target");
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(target));
        writeFile(source + "/a.txt", "alpha");
        writeFile(source + "/b.txt", "beta");
        writeFile(target + "/old.txt", "old");
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
        // Must precede container(), which creates the panes through the factory.
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });

        auto panes = container({source, target});
        panes->resize(1000, 600);
        panes->show();
        auto *from = qobject_cast<FileBrowserPane *>(panes->active());
        auto *to = qobject_cast<FileBrowserPane *>(panes->otherPane());
        QVERIFY(from && to);
        // The folders load asynchronously, and an item can be selected by URL once it is listed,
        // so the test waits for 2 and 1 items before it selects.
        QTRY_COMPARE(from->browser()->state()->itemCount(), 2);
        QTRY_COMPARE(to->browser()->state()->itemCount(), 1);
        from->browser()->select({fileUrl(source + "/b.txt")});
        QCOMPARE(from->selectedURLs(), QList<QUrl>{fileUrl(source + "/b.txt")});
        QCOMPARE(from->selectedCount(), 1);

        QCoro::waitFor(panes->transferSelectionToOtherPane(Mode::move));
        QVERIFY(!QFile::exists(source + "/b.txt"));
        QVERIFY(QFile::exists(target + "/b.txt"));
        // The receiving pane reloads at once and selects what arrived.
        QTRY_COMPARE(to->selectedURLs(), QList<QUrl>{fileUrl(target + "/b.txt")});
        // old.txt and the arrived b.txt: the target had 1 item and now has 2.
        QCOMPARE(to->browser()->state()->itemCount(), 2);
        PaneWidget::setFactory(PlaceholderPane::factory());
    }

    // The receiving pane keeps a row the user chose in it while the transfer ran (here while it
    // asked to go ahead): the copy does not take the selection, and the row's menu trashes the
    // row it was opened on, not the copy.
    void transferLeavesTheReceivingPanesChoice_data()
    {
        QTest::addColumn<bool>("menu"); // else a click, then moveToTrash: as its key sends it
        QTest::newRow("a right-click and the row's menu") << true;
        QTest::newRow("a click and Ctrl+Backspace") << false;
    }

    // Holds the transfer at its question, lets the user choose R2.txt in the receiving pane, then
    // answers and waits for the copy. R2.txt must still be the selection, and trashing must hit it
    // and neither R1.txt nor the copy.
    void transferLeavesTheReceivingPanesChoice()
    {
        QFETCH(bool, menu);
        QTemporaryDir root(TestEnvironment::root() + "/transfer-XXXXXX");
        const QString source = root.filePath("source");
        const QString target = root.filePath("target");
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(target));
        writeFile(source + "/huge.bin", QByteArray(1 << 20, 'x'));
        writeFile(target + "/R1.txt", "one");
        writeFile(target + "/R2.txt", "two");
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), true);
        // The open question. The responder fills it when the transfer asks, and the test completes
        // it later, which gives a moment in the middle of the transfer that does not depend on
        // timing.
        std::shared_ptr<QPromise<AlertPresenter::Response>> question;
        AlertPresenter::setResponder([&question](const AlertPresenter::Request &) {
            question = std::make_shared<QPromise<AlertPresenter::Response>>();
            // The promise has to be started before a result can be added; the transfer then waits
            // on its future until finish() is called.
            question->start();
            return question->future();
        });
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        // Restores the factory on early returns too. It is declared before the panes, so it runs
        // after they are destroyed.
        const auto placeholders =
            qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });

        auto panes = container({source, target});
        panes->resize(1000, 600);
        panes->show();
        QVERIFY(QTest::qWaitForWindowActive(panes.get()));
        auto *from = qobject_cast<FileBrowserPane *>(panes->active());
        auto *to = qobject_cast<FileBrowserPane *>(panes->otherPane());
        QVERIFY(from && to);
        FileBrowserViewController *receiving = to->browser();
        QTRY_COMPARE(from->browser()->state()->itemCount(), 1);
        QTRY_COMPARE(receiving->state()->itemCount(), 2);
        from->browser()->select({fileUrl(source + "/huge.bin")});

        // The task is kept rather than awaited here, because the test must act while the transfer
        // is still waiting for its answer.
        QCoro::Task<> transferring = panes->transferSelectionToOtherPane(Mode::copy);
        // From here on the transfer stands at its question; the click below therefore falls after
        // its start and before its end.
        QTRY_VERIFY(question);
        FileOutlineView *list = receiving->outlineView();
        QModelIndex r2;
        // Looks the row up by name, so the test does not depend on the sort order of the list.
        for (int row = 0; row < receiving->outlineModel()->rowCount(); ++row) {
            const QModelIndex index = receiving->outlineModel()->index(row, 0);
            if (receiving->outlineModel()->node(index)->entry.name == QLatin1String("R2.txt"))
                r2 = index;
        }
        const QPoint at = list->visualRect(r2).center();
        QTest::mouseClick(list->viewport(), menu ? Qt::RightButton : Qt::LeftButton, {}, at);
        QAction *trash = nullptr;
        if (menu) {
            // The menu is built now, while the question is open, and its trash item is kept until
            // after the copy. That way the test sees whether the item still means the row it was
            // opened on.
            for (QAction *item : receiving->prepareContextMenu(at)->actions()) {
                if (item->text() == QStringLiteral("ゴミ箱に入れる"))
                    trash = item;
            }
            QVERIFY(trash);
        }
        // The choice stands before the transfer goes on; otherwise the same check after the copy
        // would prove nothing.
        QCOMPARE(to->selectedURLs(), QList<QUrl>{fileUrl(target + "/R2.txt")});

        // The result must be there before finish(), which completes the future and lets the
        // waiting transfer continue.
        question->addResult(AlertPresenter::Response{AlertPresenter::firstButtonResponse});
        question->finish();
        // A task can be moved but not copied, so it is handed over to the wait.
        QCoro::waitFor(std::move(transferring));
        QVERIFY(QFile::exists(target + "/huge.bin"));
        // The transfer has asked for its selection; a read applied since has had its say.
        QTRY_VERIFY(receiving->pendingSelection().isEmpty() && !receiving->state()->isLoading());
        // R1.txt, R2.txt and the arrived huge.bin. Waiting for all three makes sure the selection
        // is checked against the reloaded list.
        QTRY_COMPARE(receiving->state()->itemCount(), 3);
        QCOMPARE(to->selectedURLs(), QList<QUrl>{fileUrl(target + "/R2.txt")});

        if (trash) {
            trash->trigger();
        } else {
            // The keyboard way: the command must be reported as available for the current
            // selection before it is performed, and it takes its target from that selection.
            QVERIFY(receiving->validateAction("moveToTrash:", nullptr));
            receiving->performAction("moveToTrash:", nullptr);
        }
        // Trashing finishes in its own time, so its effect is waited for; the other files are then
        // checked once.
        QTRY_VERIFY(!QFile::exists(target + "/R2.txt"));
        QVERIFY(QFile::exists(target + "/huge.bin"));
        QVERIFY(QFile::exists(target + "/R1.txt"));
        QVERIFY(QFile::exists(source + "/huge.bin"));
    }

    // A swap exchanges the locations, while the pane objects and the active pane stay in place.
    // With the first of three active, its partner is the second, so /var is untouched.
    void swappedPanesReturnWithBack()
    {
        auto panes = container({"/usr", "/tmp", "/var"});
        const QList<PaneWidget *> list = panes->root()->panes();
        panes->swapPanes();
        QCOMPARE(list.at(0)->currentLocation(), fileUrl("/tmp"));
        QCOMPARE(list.at(1)->currentLocation(), fileUrl("/usr"));
        QCOMPARE(list.at(2)->currentLocation(), fileUrl("/var"));
        QCOMPARE(panes->active(), list.at(0));

        // Both panes recorded the swap in their own history, so going back in each of them undoes
        // it.
        list.at(0)->goBack();
        list.at(1)->goBack();
        QCOMPARE(list.at(0)->currentLocation(), fileUrl("/usr"));
        QCOMPARE(list.at(1)->currentLocation(), fileUrl("/tmp"));
    }

    // The index counts from 0. One selected file shows its folder with the file selected, one
    // selected folder shows itself, and any other selection shows the active pane's own folder
    // with nothing selected.
    void openSelectionInPane_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("active");
        QTest::addColumn<QList<Item>>("selection");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("paneCount");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QUrl>("shown");
        QTest::addColumn<QList<QUrl>>("selecting");

        const Item file{fileUrl("/usr/share/doc/readme.txt"), false};
        const Item folder{fileUrl("/usr/share/doc"), true};
        const Item other{fileUrl("/usr/lib"), true};
        // Index 1 with one pane open adds the missing pane, so paneCount is 2.
        QTest::newRow("a file, second pane of one") << QStringList{"/usr"} << 0
            << QList<Item>{file} << 1 << 2 << 1 << fileUrl("/usr/share/doc")
            << QList<QUrl>{file.url};
        QTest::newRow("a folder, same pane by index") << QStringList{"/usr", "/tmp"} << 1
            << QList<Item>{folder} << 1 << 2 << 1 << folder.url << QList<QUrl>{};
        QTest::newRow("a folder, first pane") << QStringList{"/usr", "/tmp"} << 1
            << QList<Item>{folder} << 0 << 2 << 0 << folder.url << QList<QUrl>{};
        QTest::newRow("several items: own folder") << QStringList{"/tmp", "/var"} << 0
            << QList<Item>{folder, other} << 1 << 2 << 1 << fileUrl("/tmp") << QList<QUrl>{};
        // Index 5 with two panes open adds none: the second pane takes the folder.
        QTest::newRow("nothing selected, index past the end") << QStringList{"/tmp", "/var"} << 0
            << QList<Item>{} << 5 << 2 << 1 << fileUrl("/tmp") << QList<QUrl>{};
    }

    // The command reads the selection of the active pane, so it is set there before the call.
    // Afterwards the target pane must be the active one, whether it existed before or was added.
    void openSelectionInPane()
    {
        QFETCH(QStringList, folders);
        QFETCH(int, active);
        QFETCH(QList<Item>, selection);
        QFETCH(int, index);
        QFETCH(int, paneCount);
        QFETCH(int, chosen);
        QFETCH(QUrl, shown);
        QFETCH(QList<QUrl>, selecting);

        auto panes = container(folders, active);
        placeholder(panes->active())->setSelectedItems(selection);
        panes->openSelectionInPane(index);

        const QList<PaneWidget *> list = panes->root()->panes();
        QCOMPARE(list.size(), paneCount);
        PaneWidget *pane = list.at(chosen);
        QCOMPARE(pane->currentLocation(), shown);
        QCOMPARE(placeholder(pane)->lastSelecting(), selecting);
        QCOMPARE(panes->active(), pane);
        QVERIFY(pane->canGoBack()); // a visit recorded
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and has no header for its meta-object code.
TOVREL_TEST_GUI_MAIN(tst_PaneCommands)
#include "tst_PaneCommands.moc"
