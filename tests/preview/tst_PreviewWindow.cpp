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
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

#include <functional>

class tst_PreviewWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theEngineStartsOnceTheWindowIsIdle();
    void theFirstPageKeepsTheWindow_data();
    void theFirstPageKeepsTheWindow();
    void quickLookPagesShowThePanesBackground_data();
    void quickLookPagesShowThePanesBackground();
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

// A Markdown page in Quick Look shows the pane's background, in either appearance, and so does the
// very page whatever the web engine draws beneath it: its own white before the page's colour has
// reached a new renderer, or black. Only an opaque page of its own is safe from the engine's
// stacking of its surface with the window. What is checked is the colour on screen, in a corner.
void tst_PreviewWindow::quickLookPagesShowThePanesBackground_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("beneath"); // what the engine draws beneath the page elsewhere
    for (const bool dark : {false, true}) {
        const char *appearance = dark ? "dark" : "light";
        QTest::addRow("%s, over white", appearance) << dark << QColor(Qt::white);
        QTest::addRow("%s, over black", appearance) << dark << QColor(Qt::black);
    }
}

void tst_PreviewWindow::quickLookPagesShowThePanesBackground()
{
    QFETCH(bool, dark);
    QFETCH(QColor, beneath);
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    QPalette palette = before;
    const QColor base = dark ? QColor(0x2B, 0x2D, 0x31) : QColor(0xF0, 0xF3, 0xF6);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Window, base);
        palette.setColor(group, QPalette::Text, dark ? QColor(0xE6, 0xED, 0xF3) : Qt::black);
    }
    QApplication::setPalette(palette);
    const auto isBase = [&base](const QColor &color) {
        return std::abs(color.red() - base.red()) <= 3
            && std::abs(color.green() - base.green()) <= 3
            && std::abs(color.blue() - base.blue()) <= 3;
    };
    // Below the text, in the lower right corner of the view.
    const auto corner = [](QWidget *window, QWidget *view) {
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        const QPoint at = view->mapTo(window, QPoint(view->width() - 12, view->height() - 12));
        return QColor(shot.pixel(at));
    };

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.md"));
    {
        QFile page(file);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("# Title\n\nA line of text.\n");
    }
    QWidget owner;
    QuickLookPanel *panel = QuickLookPanel::shared();
    const QUrl url = QUrl::fromLocalFile(file);
    QSignalSpy loaded(panel->preview(), &FilePreviewController::pageLoaded);
    panel->makeKeyAndOrderFront();
    panel->setDataSource({&owner, [url] { return QList<QUrl>{url}; }, {}, {}});
    panel->reloadData();
    QVERIFY(loaded.wait(60000));
    QWebEngineView *web = panel->preview()->webView();
    QVERIFY(web);
    QTRY_VERIFY_WITH_TIMEOUT(isBase(corner(panel, web)), 10000);
    QString shown;
    web->page()->toHtml([&shown](const QString &html) { shown = html; });
    QTRY_VERIFY(!shown.isEmpty());
    panel->orderOut();

    // The same page where the engine draws another colour beneath it.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QWebEngineView(&window);
    layout->addWidget(other);
    other->page()->setBackgroundColor(beneath);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy otherLoaded(other->page(), &QWebEnginePage::loadFinished);
    other->setHtml(shown);
    QVERIFY(otherLoaded.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(isBase(corner(&window, other)), 10000);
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
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PreviewWindow.moc"
