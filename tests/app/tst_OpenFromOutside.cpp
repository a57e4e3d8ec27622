#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "pane/FileBrowserViewController.h"
#include "platform/FileSystem.h"
#include "platform/TabGroupWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace
{
FileBrowserViewController *browserOf(BrowserWindowController *controller)
{
    auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
    return pane ? pane->browser() : nullptr;
}

QStringList selectedNames(BrowserWindowController *controller)
{
    QStringList names;
    for (FileNode *node : browserOf(controller)->selectedNodes())
        names.append(node->entry.name);
    names.sort();
    return names;
}

void closeAll()
{
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (TabGroupWindow *group : groups)
        delete group;
}
} // namespace

class tst_OpenFromOutside : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *folder : {"a/inner", "b", "Tool.app"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        for (const char *file : {"a/one.txt", "a/two.txt", "b/three.txt"}) {
            QFile f(path(QString::fromLatin1(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(path("a"), path("link-to-a")));
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void cleanup() { closeAll(); }

    // A folder that some window's active pane shows brings that window forward, also when it
    // is named through a link or a ".." path; no tab opens.
    void shownFolderReusesItsWindow_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("same path") << QStringLiteral("a");
        QTest::newRow("through a link") << QStringLiteral("link-to-a");
        QTest::newRow("with ..") << QStringLiteral("a/inner/..");
    }

    void shownFolderReusesItsWindow()
    {
        QFETCH(QString, given);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *shown = delegate.openWindow(AppDelegate::onePathLayout(url("a")));
        delegate.openWindow(AppDelegate::onePathLayout(url("b")));
        delegate.openURLs({url(given)});
        QCOMPARE(delegate.controllers().size(), 2);
        QTRY_COMPARE(delegate.keyController(), shown);
    }

    // A folder not shown by an active pane opens as a tab beside the current window; with no
    // window at all, in a new window.
    void otherFoldersOpenAsTabsOrWindows()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openURLs({url("b")});
        QCOMPARE(delegate.controllers().size(), 1);
        BrowserWindowController *first = delegate.controllers().first();
        QCOMPARE(first->panes()->active()->currentLocation(), url("b"));

        delegate.openURLs({url("a")});
        QCOMPARE(delegate.controllers().size(), 2);
        BrowserWindowController *tab = delegate.controllers().last();
        QCOMPARE(tab->tabGroup(), first->tabGroup());
        QCOMPARE(tab->panes()->active()->currentLocation(), url("a"));
    }

    // Files open in their folder, all selected once it has loaded, grouped by folder in the
    // order they came; a bundle-like folder ending in ".app" counts as an item; other schemes
    // are ignored.
    void filesAreSelectedInTheirFolder()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openURLs({QUrl(QStringLiteral("https://example.com/")), url("a/one.txt"),
                           url("b/three.txt"), url("a/two.txt"), url("Tool.app")});
        QCOMPARE(delegate.controllers().size(), 3);
        BrowserWindowController *a = delegate.controllers().at(0);
        BrowserWindowController *b = delegate.controllers().at(1);
        BrowserWindowController *root = delegate.controllers().at(2);
        QCOMPARE(a->panes()->active()->currentLocation(), url("a"));
        QCOMPARE(b->panes()->active()->currentLocation(), url("b"));
        QCOMPARE(root->panes()->active()->currentLocation(), QUrl::fromLocalFile(m_dir.path()));
        QTRY_COMPARE(selectedNames(a), (QStringList{"one.txt", "two.txt"}));
        QTRY_COMPARE(selectedNames(b), QStringList{"three.txt"});
        QTRY_COMPARE(selectedNames(root), QStringList{"Tool.app"});
        // Nothing here can be previewed, so nothing is pinned.
        QVERIFY(!browserOf(a)->pinnedPreviewURL());
    }

    // A minimised window comes back when it receives what is handed in, however it comes: its
    // folder shown again, a tab opened in it, a file selected in it, or a bare second start.
    // A maximised window stays maximised.
    void minimisedWindowComesForward_data()
    {
        QTest::addColumn<QStringList>("arguments"); // of another start, from the test folder
        QTest::addColumn<bool>("maximised");
        QTest::newRow("the folder it shows") << QStringList{"a"} << false;
        QTest::newRow("another folder: a tab in it") << QStringList{"b"} << false;
        QTest::newRow("a file") << QStringList{"b/three.txt"} << false;
        QTest::newRow("a bare second start") << QStringList{} << false;
        QTest::newRow("maximised") << QStringList{"b"} << true;
    }

    void minimisedWindowComesForward()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, maximised);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window = delegate.openWindow(AppDelegate::onePathLayout(url("a")));
        TabGroupWindow *group = window->tabGroup();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        if (maximised)
            group->showMaximized();
        group->showMinimized();
        QVERIFY(group->windowState() & Qt::WindowMinimized);

        delegate.openFromAnotherStart(arguments, m_dir.path());
        for (BrowserWindowController *controller : delegate.controllers())
            QCOMPARE(controller->tabGroup(), group);
        QVERIFY(!(group->windowState() & Qt::WindowMinimized));
        QCOMPARE(bool(group->windowState() & Qt::WindowMaximized), maximised);
        QVERIFY(group->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), group);
    }

    // Another start's arguments are paths from its own working folder, or the file URLs the
    // desktop entry hands over.
    void argumentsOfAnotherStartAreOpened_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("workingFolder");
        QTest::newRow("relative path") << QStringLiteral("one.txt") << QStringLiteral("a");
        QTest::newRow("file URL") << QString::fromLatin1(FileSystem::encodedFileUrl(path("a/one.txt")))
                                  << QStringLiteral("b");
    }

    void argumentsOfAnotherStartAreOpened()
    {
        QFETCH(QString, argument);
        QFETCH(QString, workingFolder);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openFromAnotherStart({argument}, path(workingFolder));
        QCOMPARE(delegate.controllers().size(), 1);
        BrowserWindowController *controller = delegate.controllers().first();
        QCOMPARE(controller->panes()->active()->currentLocation(), url("a"));
        QTRY_COMPARE(selectedNames(controller), QStringList{"one.txt"});
    }

    // A relative path from a start that had no working folder (it stood in a removed one) names
    // nothing here: it is never taken from this program's own working folder, where it would
    // name an item.
    void relativePathWithoutTheSendersFolderOpensNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("opened"); // folders shown, in the test folder
        QTest::newRow("the folder itself") << QStringList{"."} << QStringList{};
        QTest::newRow("a name in it") << QStringList{"one.txt"} << QStringList{};
        QTest::newRow("beside an absolute path")
            << QStringList{"one.txt", path("b/three.txt")} << QStringList{"b"};
    }

    void relativePathWithoutTheSendersFolderOpensNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, opened);
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("a")));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(saved); });
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openFromAnotherStart(arguments, QString());
        QStringList shown;
        for (BrowserWindowController *controller : delegate.controllers())
            shown.append(controller->panes()->active()->currentLocation().toLocalFile());
        QStringList expected;
        for (const QString &folder : std::as_const(opened))
            expected.append(path(folder));
        QCOMPARE(shown, expected);
    }
};

TOVREL_TEST_GUI_MAIN(tst_OpenFromOutside)
#include "tst_OpenFromOutside.moc"
