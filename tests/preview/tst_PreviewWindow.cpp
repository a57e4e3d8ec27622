// The first web page shown in a window, on a real X display of the test's own: an offscreen
// window draws in software and never shows what happens to a native window.

#include "TestEnvironment.h"
#include "VirtualDisplay.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"
#include "preview/QuickLookPanel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <link.h>

#include <dlfcn.h>

#include <functional>

class tst_PreviewWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theEngineStartsOnceTheWindowIsIdle();
    void theFirstPageKeepsTheWindow_data();
    void theFirstPageKeepsTheWindow();
};

// The web engine, slow to start, starts before the first page is asked for, but only once a window
// is on screen and the event loop has nothing else to do: never while the window is still to be
// shown. (First: the tests after it start the engine themselves.)
void tst_PreviewWindow::theEngineStartsOnceTheWindowIsIdle()
{
    QVERIFY(!PreviewScheme::engineStarted());
    // QTest's waits never let the event loop block, and blocking is what idle is: these waits
    // run a loop of their own, as the application does.
    const auto waitIdleFor = [](const std::function<bool()> &condition) {
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        connect(&check, &QTimer::timeout, &loop, [&] {
            if (condition())
                loop.quit();
        });
        check.start();
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        return condition();
    };
    int idle = 0;
    const QMetaObject::Connection counting =
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [&] { ++idle; });
    const auto stopCounting = qScopeGuard([&] { disconnect(counting); });
    PreviewScheme::startEngineWhenIdle();
    QVERIFY(waitIdleFor([&] { return idle >= 3; }));
    QVERIFY(!PreviewScheme::engineStarted());
    QWidget window;
    window.resize(400, 300);
    window.show();
    QVERIFY(waitIdleFor([] { return PreviewScheme::engineStarted(); }));
    QVERIFY(window.windowHandle()->isExposed());
}

// The window keeps its native window (no new window id, no black flash) and stays the active
// window, so that the keys pressed while the engine starts reach it.
void tst_PreviewWindow::theFirstPageKeepsTheWindow_data()
{
    QTest::addColumn<bool>("panel");
    QTest::newRow("a window with a preview") << false;
    QTest::newRow("the Quick Look panel") << true;
}

void tst_PreviewWindow::theFirstPageKeepsTheWindow()
{
    QFETCH(bool, panel);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("first.md"));
    {
        QFile page(file);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("# First\n\ntext\n");
    }
    std::unique_ptr<QWidget> ownWindow;
    std::unique_ptr<FilePreviewController> ownPreview; // goes before its window
    QWidget *window = nullptr;
    FilePreviewController *preview = nullptr;
    if (panel) {
        window = QuickLookPanel::shared();
        preview = QuickLookPanel::shared()->preview();
    } else {
        ownWindow = std::make_unique<QWidget>();
        window = ownWindow.get();
        auto *layout = new QVBoxLayout(window);
        ownPreview = std::make_unique<FilePreviewController>(window);
        preview = ownPreview.get();
        layout->addWidget(preview->view());
        preview->view()->show();
    }
    window->resize(600, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 30000);
    const QPointer<QWindow> handle = window->windowHandle();
    const WId id = window->winId();

    QSignalSpy loaded(preview, &FilePreviewController::pageLoaded);
    preview->show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(60000));
    QVERIFY(handle);
    QCOMPARE(window->windowHandle(), handle.data());
    QCOMPARE(window->winId(), id);
    QVERIFY(window->isActiveWindow());
    if (panel)
        QuickLookPanel::shared()->orderOut();
}

// Mesa's GL driver is unloaded when the display closes, and what it keeps then looks leaked to
// the leak check at exit, which cannot even name the driver any more. Kept loaded, the driver's
// memory is seen for what it is, memory it keeps.
static void keepGLDriversLoaded()
{
    QList<QByteArray> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QByteArray path(info->dlpi_name);
            if (path.contains("/dri/"))
                static_cast<QList<QByteArray> *>(found)->append(path);
            return 0;
        },
        &drivers);
    for (const QByteArray &driver : std::as_const(drivers))
        dlopen(driver.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    VirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    qputenv("QT_QPA_PLATFORM", "xcb");
    PreviewScheme::prepareApplication();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_PreviewWindow tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&tc, argc, argv);
    keepGLDriversLoaded();
    return result;
}

#include "tst_PreviewWindow.moc"
