#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "pane/FileBrowserViewController.h"
#include "platform/ActionRouter.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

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
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserPane)
#include "tst_FileBrowserPane.moc"
