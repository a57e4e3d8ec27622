// The first preview command after a start, on a real X display of the test's own: the program's
// window is shown, the web engine starts once that window is idle (as the program starts it, not
// when the first page asks), and then the command comes, from its key and from its menu item.

#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/AppDefaults.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "platform/ActionRouter.h"
#include "platform/DefaultsStore.h"
#include "platform/TabGroupWindow.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace
{
// The item of the window's own menu bar that sends `action`.
QAction *menuItem(QWidget *window, const QString &action)
{
    const QList<QMenu *> menus = window->findChildren<QMenu *>();
    for (const QMenu *menu : menus) {
        const QList<QAction *> items = menu->actions();
        for (QAction *item : items) {
            if (ActionRouter::actionName(item) == action)
                return item;
        }
    }
    return nullptr;
}
} // namespace

class tst_PreviewAtLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        QVERIFY(!PreviewScheme::engineStarted());
    }

    // With the preview turned off, the first command shows the selected file's page and checks
    // the item, and the page stays; the first page of a window keeps that window's native
    // window. (The key first: only the first row meets the engine as it has just started.)
    void theFirstCommandShowsThePreview_data()
    {
        QTest::addColumn<bool>("fromTheMenu");
        QTest::newRow("its key") << false;
        QTest::newRow("its menu item") << true;
    }

    void theFirstCommandShowsThePreview()
    {
        QFETCH(bool, fromTheMenu);
        AppDefaults::store()->setValue(QStringLiteral("markdownPreview"), false);
        QTemporaryDir folder;
        {
            QFile page(folder.filePath(QStringLiteral("notes.md")));
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write("# Notes\n\nA line of text.\n");
        }
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *window
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder.path())));
        TabGroupWindow *group = window->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        const WId native = group->winId();

        // As the program's launch does once its window is on screen; QTest's waits never let the
        // event loop block, which is what idle is: this wait runs a loop of its own.
        PreviewScheme::startEngineWhenIdle();
        {
            QEventLoop loop;
            QTimer check;
            connect(&check, &QTimer::timeout, &loop, [&loop] {
                if (PreviewScheme::engineStarted())
                    loop.quit();
            });
            check.start(20);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QVERIFY(PreviewScheme::engineStarted());

        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QVERIFY(pane);
        FileBrowserViewController *browser = pane->browser();
        const QUrl notes = QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.md")));
        QTRY_COMPARE(browser->outlineModel()->rowCount(), 1);
        browser->select({notes});
        QTRY_VERIFY(QApplication::focusWidget()
                    && group->isAncestorOf(QApplication::focusWidget()));
        QAction *item = menuItem(group, QStringLiteral("toggleFilePreview:"));
        QVERIFY(item);
        QVERIFY(ActionRouter::validate(item));
        QVERIFY(!ActionRouter::validation(item).checked);
        QVERIFY(!browser->isFilePreviewVisible());

        QSignalSpy loaded(browser->filePreview(), &FilePreviewController::pageLoaded);
        if (fromTheMenu)
            item->trigger();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_P,
                            Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(loaded.count() > 0 || loaded.wait(60000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QVERIFY(browser->isFilePreviewVisible());
        QVERIFY(browser->filePreview()->view()->width() > 0);
        QVERIFY(ActionRouter::validate(item));
        QVERIFY(ActionRouter::validation(item).checked);
        QCOMPARE(group->winId(), native);
        window->close();
    }
};

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    VirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // As the program does before its application object exists.
    PreviewScheme::prepareApplication();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_PreviewAtLaunch tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PreviewAtLaunch.moc"
