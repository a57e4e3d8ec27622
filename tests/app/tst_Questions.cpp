// Every question the program asks closes on Escape with its cancel answer, whichever button
// Return presses: the real dialog is shown, Escape is pressed in it as the user does, and what the
// question was about is left as it was (the files, the sidebar, the tags, the update).

#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/AppDefaults.h"
#include "model/FileClipboard.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/AlertPresenter.h"
#include "platform/DefaultsStore.h"
#include "platform/TabGroupWindow.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarSection.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"
#include "update/AppMover.h"
#include "update/ReleaseInfo.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateProgressPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace
{

// Names come sorted, so a list taken before a question and one taken after it can be compared
// directly. A folder that does not exist gives an empty list too, and hidden entries are left out.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

// True only when every byte was accepted, so a short write counts as a failure. A file already
// there is emptied first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, the same as a file without content, so the result
// means something only beside content read earlier.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Presses Escape in the next question that comes up and holds the keyboard, as the user does;
// `asked` names it (a message box's text, a dialog's title or first line) once it has been
// answered.
class EscapePresser : public QObject
{
public:
    // Empty until a question has been found, which is what the tests wait on or check.
    QString asked;

    // Create it before asking: a question that runs its own modal loop does not return until the
    // key has come, so nothing placed after the call could press it.
    EscapePresser()
    {
        // The question may come up inside a modal loop of its own: the check runs on every turn
        // of whichever loop is running.
        m_timer.setInterval(5);
        // A tick does nothing until the dialog is visible, active, has a native window and holds
        // the focus widget. A key sent sooner could miss the dialog, and the next tick, 5 ms
        // later, simply looks again.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *question = QApplication::activeModalWidget();
            if (!question || !question->isVisible() || !question->isActiveWindow()
                || !question->windowHandle() || !QApplication::focusWidget()
                || QApplication::focusWidget()->window() != question)
                return;
            // Stopped before the key is sent, since the key may run further event loops. Each
            // presser therefore answers one question, and a second one coming up behind it would
            // stay open and be noticed.
            m_timer.stop();
            const auto *box = qobject_cast<QMessageBox *>(question);
            const auto *label = question->findChild<QLabel *>();
            // The window title is taken when it has text or when there is no label to fall back
            // on; only an untitled dialog with a label is named by the first label found.
            asked = box                                   ? box->text()
                : !question->windowTitle().isEmpty() || !label ? question->windowTitle()
                                                          : label->text();
            // Sent to the native window and not to a chosen widget, so that Qt delivers it to
            // whatever has the focus, as with a real key.
            QTest::keyClick(question->windowHandle(), Qt::Key_Escape);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// A browser window of the application on "work" (a.txt, b.txt, c.txt), a second pane beside it
// on "other".
struct Window
{
    // Declared before the delegate and so destroyed after it: the folders are still there while
    // the delegate goes away.
    QTemporaryDir root{TestEnvironment::root() + QStringLiteral("/questions-XXXXXX")};
    AppDelegate delegate;
    BrowserWindowController *controller = nullptr;
    // The browser of the pane on "work", set by open() and null before that.
    FileBrowserViewController *browser = nullptr;

    // Runs when a test fails half way as well, so no window is carried into the next row. The loop
    // walks a copy of the list, which closing a window cannot change under it.
    ~Window()
    {
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *each : open)
            each->close();
    }

    QString work() const { return root.filePath(QStringLiteral("work")); }
    QString other() const { return root.filePath(QStringLiteral("other")); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(work() + u'/' + name); }

    // Needs the pane factory set in initTestCase(), as the active pane must be a FileBrowserPane.
    // It gives false at the first step that fails, and the caller has to check that before using
    // `browser`.
    bool open()
    {
        if (!QDir().mkpath(work()) || !QDir().mkpath(other())
            || !QDir().mkpath(root.filePath(QStringLiteral("outside"))))
            return false;
        // Each file holds its own relative path as content. The two files called c.txt therefore
        // differ ("work/c.txt" against "outside/c.txt"), and a replacement shows in the bytes
        // although the name stays the same.
        for (const char *name : {"work/a.txt", "work/b.txt", "work/c.txt", "outside/c.txt"}) {
            if (!writeFile(root.filePath(QString::fromLatin1(name)), name))
                return false;
        }
        delegate.applicationDidFinishLaunching();
        // The launch installs the message boxes; the questions are shown as the program shows
        // them.
        AlertPresenter::useMessageBoxes();
        controller = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(work())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        // Made wide before the split below, which needs room for two panes side by side.
        controller->tabGroup()->resize(1300, 700);
        // Taken before the split, so that `browser` is the one on "work" whichever pane is active
        // afterwards.
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        if (!pane)
            return false;
        controller->panes()->split(PaneSplitDirection::right, QUrl::fromLocalFile(other()), false);
        browser = pane->browser();
        // The rows may arrive after the pane does. Three rows are a.txt, b.txt and c.txt; a
        // selection made earlier might find nothing to select.
        if (!QTest::qWaitFor([this] { return browser->outlineModel()->rowCount() == 3; }))
            return false;
        browser->outlineView()->setFocus();
        return QTest::qWaitFor([this] { return browser->outlineView()->hasFocus(); });
    }
};

} // namespace

// Lets an Alert travel through a test data column by value, from addColumn() to QFETCH.
Q_DECLARE_METATYPE(AlertPresenter::Alert)

class tst_Questions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void cleanupTestCase() { PaneWidget::setFactory({}); }

    // Runs after every row, passed or failed. The responder, the setting and the URL opener belong
    // to the whole process, so one left behind would change how the following tests behave.
    void cleanup()
    {
        AlertPresenter::setResponder({});
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
        BrowserWindowController::setUrlOpener({});
    }

    // The file commands' questions, asked by the commands on real files.
    void fileQuestionsCloseOnEscape_data()
    {
        QTest::addColumn<QString>("question");
        // An empty text here means that the wording is not compared; the test then asks only that
        // some question came up.
        QTest::addColumn<QString>("asked");
        QTest::newRow("delete immediately") << "deleteImmediately:"
                                            << "「b.txt」をすぐに削除しますか？";
        QTest::newRow("copy to the other pane") << "copyToOtherPane:" << "";
        QTest::newRow("replace an item of the same name") << "paste:" << "";
        QTest::newRow("bulk rename") << "bulkRename:" << "一括で名前を変更";
    }

    void fileQuestionsCloseOnEscape()
    {
        QFETCH(QString, question);
        QFETCH(QString, asked);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        // Set outright, so that the copy row does not depend on the setting's default; cleanup()
        // removes it again.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), true);
        QList<QUrl> chosen{window.url("b.txt")};
        // The file on the clipboard has the name of one already in "work", and that clash is what
        // makes the paste ask.
        if (question == QLatin1String("paste:"))
            FileClipboard::setFileURLs({QUrl::fromLocalFile(window.root.filePath("outside/c.txt"))},
                                       false);
        if (question == QLatin1String("bulkRename:"))
            chosen.append(window.url("c.txt"));
        browser->select(chosen);
        // Names and content are both recorded before the command: an unwanted delete or rename
        // changes the names, an unwanted replacement only the content of c.txt.
        const QStringList work = entriesOf(window.work());
        const QByteArray c = contentOf(window.work() + "/c.txt");

        EscapePresser escape;
        // A command belongs either to the browser or to the window. One of them must offer it now,
        // or the row would be testing a command the user could not choose.
        QVERIFY(browser->validateAction(question, nullptr)
                || window.controller->validateAction(question, nullptr));
        if (browser->respondsToAction(question))
            browser->performAction(question, nullptr);
        else
            window.controller->performAction(question, nullptr);
        // The command may return before its question is on the screen, so the answer is waited for
        // and not read at once.
        QTRY_VERIFY(!escape.asked.isEmpty());
        if (!asked.isEmpty())
            QCOMPARE(escape.asked, asked);
        // Closed, and what it asked about is left alone.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // A closed dialog does not prove that no file work is going on; the folders are compared
        // only once no operation runs.
        QTRY_VERIFY(!AppDelegate::areOperationsRunning());
        QCOMPARE(entriesOf(window.work()), work);
        QCOMPARE(contentOf(window.work() + "/c.txt"), c);
        QVERIFY(entriesOf(window.other()).isEmpty());
    }

    // The sidebar's questions: confirmations and the prompts that ask for a name.
    void sidebarQuestionsCloseOnEscape_data()
    {
        QTest::addColumn<QString>("question");
        QTest::newRow("delete a section") << "delete section";
        QTest::newRow("delete a tag") << "delete tag";
        QTest::newRow("rename an entry") << "rename entry";
        QTest::newRow("name a new section") << "create section";
    }

    void sidebarQuestionsCloseOnEscape()
    {
        QFETCH(QString, question);
        Window window;
        QVERIFY(window.open());
        SidebarStore *store = SidebarStore::shared();
        TagStore *tags = TagStore::shared();
        // The stores are shared by the process. Every row makes its own section, entry and tag,
        // and deletes the section and the tag at its end.
        const std::optional<SidebarSection> section
            = store->createSection(QStringLiteral("仕事"), std::nullopt);
        QVERIFY(section);
        const QUrl folder = QUrl::fromLocalFile(window.work());
        store->placeURL(folder, *section);
        const std::optional<Tag> tag = tags->createTag(QStringLiteral("至急"));
        QVERIFY(tag);
        // Flattens the sidebar into one list: each section's display path, each entry as id=custom
        // name (nothing after the sign when it has none), then the tags. Any of the four
        // questions, if carried out, would change this list.
        const auto sidebarNow = [store, tags] {
            QStringList names;
            for (const CustomSidebarSection &each : store->customSectionsInOrder()) {
                names.append(store->displayPath(each.id));
                for (const SidebarItem &item : each.items)
                    names.append(item.id() + u'=' + item.customName.value_or(QString()));
            }
            for (const Tag &each : tags->sortedTags())
                names.append(each.name);
            return names;
        };
        const QStringList before = sidebarNow();

        EscapePresser escape;
        if (question == QLatin1String("delete section")) {
            SidebarPrompts::deleteSection(section->uuid(), store);
        } else if (question == QLatin1String("delete tag")) {
            SidebarPrompts::deleteTag(*tag, tags);
        } else if (question == QLatin1String("rename entry")) {
            const std::optional<CustomSidebarSection> custom
                = store->customSection(section->uuid());
            // Exactly the one folder placed above, so that first() is surely the entry to rename.
            QVERIFY(custom && custom->items.size() == 1);
            SidebarPrompts::renameItem(custom->items.first(), *section, store);
        } else {
            SidebarPrompts::createSection(std::optional<SidebarSection>(), store);
        }
        // Each prompt has had its answer before it returns.
        QVERIFY(!escape.asked.isEmpty());
        QCOMPARE(sidebarNow(), before);
        store->deleteSection(section->uuid());
        tags->deleteTag(tag->id);
    }

    // The questions about the program itself: each is shown as a message box, and Escape gives
    // its cancel button's answer.
    void programQuestionsCloseOnEscape_data()
    {
        QTest::addColumn<AlertPresenter::Alert>("alert");
        QTest::addColumn<QString>("cancel");
        ReleaseInfo release;
        release.version = QStringLiteral("99.0");
        release.download = QUrl(QStringLiteral("https://example.invalid/Tovrel.tar.gz"));
        QTest::newRow("quit during an update")
            << AppDelegate::quitDuringUpdateAlert() << "キャンセル";
        QTest::newRow("an update is available, at launch")
            << UpdateChecker::makeAlert(UpdateChecker::Result::available(release), false)
            << "あとで";
        QTest::newRow("an update is available, asked for")
            << UpdateChecker::makeAlert(UpdateChecker::Result::available(release), true)
            << "あとで";
        QTest::newRow("the update failed: the browser instead")
            << UpdateInstaller::browserAlert(QStringLiteral("署名を確かめられませんでした"))
            << "閉じる";
        QTest::newRow("move the program to its folder")
            << AppMover::makeAlert(false, QStringLiteral("/tmp"), QStringLiteral("/opt"))
            << "移動しない";
    }

    void programQuestionsCloseOnEscape()
    {
        QFETCH(AlertPresenter::Alert, alert);
        QFETCH(QString, cancel);
        AlertPresenter::useMessageBoxes();
        QWidget top;
        top.show();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        // The cancel button is looked up by its text because its place differs from alert to
        // alert. The expected answer is firstButtonResponse plus that place; a text that matches
        // no button leaves -1 and fails the check below.
        int index = -1;
        for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons.at(i).text == cancel)
                index = int(i);
        }
        QVERIFY(index >= 0);
        // Asked twice, over a window and with no parent at all, since the cancel answer has to be
        // the same in both cases.
        for (QWidget *over : {&top, static_cast<QWidget *>(nullptr)}) {
            EscapePresser escape;
            QFuture<AlertPresenter::Response> answer = AlertPresenter::presentAsync(alert, over);
            QTRY_VERIFY(answer.isFinished());
            QCOMPARE(escape.asked, alert.title);
            QCOMPARE(answer.result().response, AlertPresenter::firstButtonResponse + index);
        }
    }

    // The update's progress panel answers Escape as its cancel button.
    void updatePanelCancelsOnEscape()
    {
        UpdateProgressPanel panel(QStringLiteral("99.0"));
        int cancelled = 0;
        // Counted and not just flagged, so that a cancel reported twice for one key would fail the
        // test.
        panel.onCancel = [&cancelled] { ++cancelled; };
        panel.present();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        panel.cancelButton()->setFocus();
        QTest::keyClick(panel.windowHandle(), Qt::Key_Escape);
        QCOMPARE(cancelled, 1);
        QVERIFY(!panel.isVisible());
    }

    // The connect-to-server sheet.
    void connectSheetClosesOnEscape()
    {
        Window window;
        QVERIFY(window.open());
        int opened = 0;
        // Replaces the real opener, so a connection that went ahead would only raise the count.
        BrowserWindowController::setUrlOpener([&opened](const QUrl &, QWidget *) { ++opened; });
        EscapePresser escape;
        window.controller->performAction(QStringLiteral("connectToServer:"), nullptr);
        QTRY_COMPARE(escape.asked, QStringLiteral("サーバへ接続"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(opened, 0);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be linked.
TOVREL_TEST_GUI_MAIN(tst_Questions)
#include "tst_Questions.moc"
