#include "FirstCopyGate.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FavoritesProvider.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/FileClipboard.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/SelectedRows.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <limits>

// The real browser pane behind the shell's seam: split windows, commands and titles.
class tst_FileBrowserPane : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QUrl folder(const QString &relative) const
    {
        return QUrl::fromLocalFile(QDir::cleanPath(m_dir.filePath(relative)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.filePath("a/b/c"));
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void splitWindowWithRealPanes()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *controller =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(m_dir.filePath("a"))));
        auto *first = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));

        auto *second = qobject_cast<FileBrowserPane *>(controller->panes()->split(
            PaneSplitDirection::right, QUrl::fromLocalFile(m_dir.path()), true));
        QVERIFY(second);
        QCOMPARE(controller->panes()->active(), second);
        QVERIFY(second->isInSplit() && first->isInSplit());
        QVERIFY(second->isActivePane() && !first->isActivePane());
        QCOMPARE(second->currentLocation(), QUrl::fromLocalFile(m_dir.path()));

        // Commands reach the active pane through the menus.
        MenuModel *menu = delegate.mainMenu();
        QAction *back = menu->item("goBack:", "戻る");
        QAction *parent = menu->item("goToParent:", "親フォルダ");
        QVERIFY(!ActionRouter::validate(back)); // nothing to go back to yet
        second->navigate(QUrl::fromLocalFile(m_dir.filePath("a/b")), {}, true);
        QTRY_COMPARE(controller->title(), QStringLiteral("b"));
        QVERIFY(ActionRouter::validate(back));
        QVERIFY(ActionRouter::send(back));
        QCOMPARE(second->currentLocation(), QUrl::fromLocalFile(m_dir.path()));
        QVERIFY(ActionRouter::send(parent));
        QCOMPARE(second->currentLocation(),
                 QUrl::fromLocalFile(QFileInfo(m_dir.path()).absolutePath()));

        // The parent's listing selects the folder we came from; the path copied is the
        // selection's once that listing is in.
        QTRY_COMPARE(second->selectedURLs(), QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
        QVERIFY(ActionRouter::send(menu->item("copyPath:", "パスをコピー")));
        QCOMPARE(QApplication::clipboard()->text(), m_dir.path());

        // Closing the active pane leaves the other one, no longer in a split.
        controller->panes()->close(second);
        QCOMPARE(controller->panes()->active(), first);
        QVERIFY(!first->isInSplit());
        QVERIFY(first->isActivePane());
        controller->close();
    }

    // With the list focused, the desktop's keys go back, forward and up, besides the menu's.
    void listKeysMoveThroughTheFolders_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Alt+Up: parent") << (Qt::ALT | Qt::Key_Up) << "a/b";
        QTest::newRow("Alt+Left: back") << (Qt::ALT | Qt::Key_Left) << "a";
        QTest::newRow("Ctrl+Up: parent") << (Qt::CTRL | Qt::Key_Up) << "a/b";
        QTest::newRow("Ctrl+[: back") << (Qt::CTRL | Qt::Key_BracketLeft) << "a";
    }

    void listKeysMoveThroughTheFolders()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, shown);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window
            = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        PaneWidget *pane = window->panes()->active();
        pane->navigate(folder("a/b/c"), {}, true);
        QTRY_COMPARE(window->title(), QStringLiteral("c"));
        QWidget *list = pane->outlineView();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());

        QTest::keyClick(list, keys.key(), keys.keyboardModifiers());
        QTRY_COMPARE(pane->currentLocation(), folder(shown));
        if (shown == QLatin1String("a")) {
            // And forward again with Alt+Right.
            QTest::keyClick(list, Qt::Key_Right, Qt::AltModifier);
            QTRY_COMPARE(pane->currentLocation(), folder("a/b/c"));
        }
        window->close();
    }

    // The filter command (Ctrl+F) reaches the active pane: its bar opens with the focus in the
    // field, and what is typed there filters that pane's list.
    void filterCommandReachesTheActivePane()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        QWidget *list = pane->outlineView();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTRY_COMPARE(pane->browser()->state()->itemCount(), 1);

        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(pane->browser()->state()->isFiltering());
        QLineEdit *field = pane->browser()->filterBar()->field();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "x");
        QCOMPARE(pane->browser()->outlineModel()->rowCount(), 0);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(pane->browser()->outlineModel()->rowCount(), 1);
        QTRY_VERIFY(list->hasFocus());
        window->close();
    }

    // The window's keys for file commands: while the path entry is being edited they do nothing
    // (the field keeps its own editing keys); with the list focused they act on the selection.
    // The second press shows that the first one started nothing either.
    void fileKeysWhileTextIsEdited_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QStringList>("fromTheList"); // the folder's items after both presses
        QTest::newRow("Ctrl+D: duplicate")
            << (Qt::CTRL | Qt::Key_D) << QStringList{"a のコピー.txt", "a.txt"};
        QTest::newRow("Ctrl+Shift+N: new folder")
            << (Qt::CTRL | Qt::SHIFT | Qt::Key_N) << QStringList{"a.txt", "名称未設定フォルダ"};
        QTest::newRow("Ctrl+Backspace: move to the Trash")
            << (Qt::CTRL | Qt::Key_Backspace) << QStringList();
    }

    void fileKeysWhileTextIsEdited()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(QStringList, fromTheList);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            QFile file(dir.filePath("a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto items = [&dir] {
            return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        };
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        FileBrowserViewController *browser = pane->browser();
        const QUrl a = QUrl::fromLocalFile(dir.filePath("a.txt"));
        QTRY_VERIFY(browser->outlineModel()->rowCount() == 1);
        browser->select({a});
        QCOMPARE(browser->selectedURLs(), QList<QUrl>{a});

        browser->beginEditingPath();
        QLineEdit *field = browser->pathBar()->pathField();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        QCOMPARE(items(), QStringList{"a.txt"});

        QTest::keyClick(field, Qt::Key_Escape);
        pane->outlineView()->setFocus();
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        QCOMPARE(browser->selectedURLs(), QList<QUrl>{a});
        QTest::keyClick(pane->outlineView(), keys.key(), keys.keyboardModifiers());
        QTRY_COMPARE(items(), fromTheList);
        window->close();
    }

    // Ctrl+D twice, or Ctrl+C then Ctrl+V twice, on one file while its first copy still runs:
    // the second copy lands under the name both began with, and the first, landing later, under
    // the next one of its series, with no alert; Ctrl+Z then takes back the copy that landed
    // last, which is the last step, and nothing else.
    void aSecondCopyFromTheKeysIsKept_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("into"); // the folder shown as the keys paste, below the test's
        QTest::addColumn<QStringList>("made"); // the copies: the second's, then the first's
        QTest::newRow("Ctrl+D twice")
            << "Ctrl+D" << "" << QStringList{"zbig のコピー.bin", "zbig のコピー 2.bin"};
        QTest::newRow("Ctrl+C, Ctrl+V twice")
            << "Ctrl+V" << "" << QStringList{"zbig のコピー.bin", "zbig のコピー 2.bin"};
        QTest::newRow("Ctrl+C, Ctrl+V twice in another folder")
            << "Ctrl+V" << "other" << QStringList{"zbig.bin", "zbig 2.bin"};
    }

    void aSecondCopyFromTheKeysIsKept()
    {
        QFETCH(QString, keys);
        QFETCH(QString, into);
        QFETCH(QStringList, made);
        QTemporaryDir dir(TestEnvironment::root() + "/copies-XXXXXX");
        QVERIFY(dir.isValid());
        const QByteArray contents(256 * 1024, 'z');
        {
            QFile file(dir.filePath("zbig.bin"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents), contents.size());
        }
        QVERIFY(QDir().mkpath(dir.filePath("other")));
        const QString folder = into.isEmpty() ? dir.path() : dir.filePath(into);
        const auto items = [folder] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name);
        };
        const QStringList before = items();
        const auto with = [&before](const QStringList &copies) {
            QStringList all = before + copies;
            all.sort();
            return all;
        };
        // The operations panel stays away: the test platform lets a panel shown take the
        // activation, and the window's keys go only to the active window.
        OperationsPanelController *operations = OperationsPanelController::shared();
        const int showDelay = operations->showDelay();
        operations->setShowDelayForTesting(std::numeric_limits<int>::max());
        const auto panel = qScopeGuard(
            [operations, showDelay] { operations->setShowDelayForTesting(showDelay); });

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // (Launching puts the message boxes in place: the script comes after it.)
        QStringList alerts;
        AlertPresenter::setResponder([&alerts](const AlertPresenter::Request &request) {
            alerts.append(request.alert.title);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        const auto unscript = qScopeGuard([] { AlertPresenter::setResponder({}); });
        BrowserWindowController *window =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        FileBrowserViewController *browser = pane->browser();
        FileOutlineView *list = browser->outlineView();
        QTRY_COMPARE(browser->state()->itemCount(), 2);
        browser->select({QUrl::fromLocalFile(dir.filePath("zbig.bin"))});
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        if (keys == QLatin1String("Ctrl+V")) {
            QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
            QCOMPARE(FileClipboard::fileURLs(),
                     QList<QUrl>{QUrl::fromLocalFile(dir.filePath("zbig.bin"))});
        }
        if (!into.isEmpty()) {
            browser->navigate(QUrl::fromLocalFile(folder), QList<QUrl>(), true);
            QTRY_VERIFY(!browser->state()->isLoading()
                        && browser->state()->history().current == QUrl::fromLocalFile(folder));
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
        }
        const Qt::Key key = keys == QLatin1String("Ctrl+D") ? Qt::Key_D : Qt::Key_V;

        // An operation leaves the panel's list once it has registered its undo step.
        const auto running = [operations] { return operations->store()->operations().size(); };
        QTRY_COMPARE(running(), 0);
        FirstCopyGate gate;
        QTest::keyClick(list, key, Qt::ControlModifier);
        QTRY_VERIFY(gate.entered());
        QTest::keyClick(list, key, Qt::ControlModifier);
        // The second has landed and ended before the first goes on.
        QTRY_VERIFY(items().contains(made.first()) && running() == 1);
        gate.release();
        QTRY_COMPARE(running(), 0);
        QCOMPARE(items(), with(made));
        for (const QString &copy : made) {
            QFile file(folder + u'/' + copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), contents);
        }

        // The last step is the copy that landed last, and that copy is all it takes back.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(items(), with({made.first()}));
        QCOMPARE(alerts, QStringList());
        window->close();
    }

    // The field's own copy: Ctrl+C copies its selected text, not the selected files.
    void copyKeyInTheFieldCopiesItsText()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            QFile file(dir.filePath("a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        FileBrowserViewController *browser =
            qobject_cast<FileBrowserPane *>(window->panes()->active())->browser();
        QTRY_VERIFY(browser->outlineModel()->rowCount() == 1);
        browser->select({QUrl::fromLocalFile(dir.filePath("a.txt"))});
        browser->beginEditingPath();
        QLineEdit *field = browser->pathBar()->pathField();
        QTRY_VERIFY(field->hasFocus());
        field->setText(QStringLiteral("typed"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("typed"));
        QVERIFY(!FileClipboard::hasFiles());
        window->close();
    }

    // The menu's rename reaches the active pane: disabled with nothing selected or while a name
    // is already being edited, otherwise it puts the selected row into the edit.
    void renameFromTheMenu()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("notes.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        QTRY_COMPARE(pane->browser()->state()->itemCount(), 1);
        QAction *rename = delegate.mainMenu()->item("renameSelection:", "名前を変更");
        QVERIFY(!ActionRouter::validate(rename));

        const QUrl notes = QUrl::fromLocalFile(dir.filePath("notes.md"));
        pane->browser()->select({notes});
        QVERIFY(ActionRouter::validate(rename));
        QVERIFY(ActionRouter::send(rename));
        QVERIFY(pane->browser()->renamingNode());
        QCOMPARE(pane->browser()->renamingNode()->entry.url, notes);
        QVERIFY(!ActionRouter::validate(rename));
        window->close();
    }

    // The favourite item's title reads the selection of a real pane up to its first item that
    // is no favourite: with a long folder selected, validating it as often as the menus and the
    // palette do never gathers the selection (which took a quarter of a second each time).
    // A selection of favourites only is read to its end.
    void favoriteTitleOverALongSelection()
    {
        class Favorites : public FavoritesProvider
        {
        public:
            QSet<QUrl> urls;
            bool containsFavorite(const QUrl &url) const override { return urls.contains(url); }
            void addFavorite(const QUrl &url, std::optional<int>) override { urls.insert(url); }
            void removeFavorite(const QUrl &url) override { urls.remove(url); }
        } favorites;
        FavoritesProvider::setShared(&favorites);
        const auto uninstall = qScopeGuard([] { FavoritesProvider::setShared(nullptr); });

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int count = 20000;
        for (int i = 0; i < count; ++i) {
            QFile file(dir.filePath(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        QVERIFY(QTest::qWaitForWindowActive(window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        QTRY_COMPARE(pane->browser()->state()->itemCount(), count);
        QAction *item = delegate.mainMenu()->item("addToSidebar:", "お気に入りに追加");
        QVERIFY(item);

        // Every item selected; the last one alone is a favourite.
        favorites.urls.insert(QUrl::fromLocalFile(dir.filePath("f19999")));
        pane->browser()->outlineView()->selectAll();
        QTRY_COMPARE(pane->selectedCount(), count);
        QList<qsizetype> gathered;
        SelectedRows::setGatherHookForTesting(
            [&gathered](qsizetype rows) { gathered.append(rows); });
        const auto unhook = qScopeGuard([] { SelectedRows::setGatherHookForTesting({}); });
        for (int opening = 0; opening < 10; ++opening) {
            const ActionRouter::Shown shown = ActionRouter::validation(item);
            QVERIFY(shown.enabled);
            QCOMPARE(shown.title, QStringLiteral("お気に入りに追加"));
        }
        QCOMPARE(gathered, QList<qsizetype>());

        // Two items selected, both favourites: then it removes them.
        const QList<QUrl> two{QUrl::fromLocalFile(dir.filePath("f00007")),
                              QUrl::fromLocalFile(dir.filePath("f19999"))};
        favorites.urls.insert(two.first());
        pane->browser()->select(two);
        QTRY_COMPARE(pane->selectedCount(), 2);
        QVERIFY(ActionRouter::validate(item));
        QCOMPARE(ActionRouter::validation(item).title, QStringLiteral("お気に入りから外す"));
        // Named so for the one who asked: the item every window's menu shares keeps its title.
        QCOMPARE(item->text(), QStringLiteral("お気に入りに追加"));
        window->close();
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserPane)
#include "tst_FileBrowserPane.moc"
