// bench_preview [--warm]: the first web page a window shows, on an X display of its own
// (Xvfb). A window with a preview beside an empty list shows; with --warm the web engine then
// starts once the window is idle (as the program does), and is waited for. Then a Markdown file is
// previewed.
// Prints: window_shown_ms=A engine_start_stall_ms=B first_page_ms=C first_page_max_stall_ms=D
// window_shown: from the window's show() until it is exposed; engine_start_stall: the longest the
// event loop stood still while the engine started on its own (0 without --warm); first_page: from
// the preview's show() of the file until its page has loaded; first_page_max_stall: the longest
// the event loop stood still meanwhile (a 1 ms timer that records the gaps between its ticks).

#include "StallMeter.h"
#include "../tests/support/VirtualDisplay.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    bool warm = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--warm") == 0) {
            warm = true;
        } else {
            std::fprintf(stderr, "usage: bench_preview [--warm]\n");
            return 2;
        }
    }
    VirtualDisplay display;
    if (!display.isRunning()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    PreviewScheme::prepareApplication();
    QApplication application(argc, argv);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("first.md"));
    {
        QFile page(file);
        page.open(QIODevice::WriteOnly);
        page.write("# First\n\nSome *text*, a [link](other.md) and a list:\n\n- one\n- two\n");
    }

    StallMeter stalls;
    QElapsedTimer &clock = stalls.clock;
    qint64 &lastTick = stalls.lastTick;
    qint64 &maxStall = stalls.maxStall;
    QTimer &ticker = stalls.ticker;
    const auto startMeasuring = [&] {
        lastTick = clock.nsecsElapsed();
        maxStall = 0;
        ticker.start();
    };

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(new QListWidget(&window));
    FilePreviewController preview(&window);
    layout->addWidget(preview.view());
    preview.view()->show();
    window.resize(900, 600);
    const qint64 showStart = clock.nsecsElapsed();
    window.show();
    if (warm)
        PreviewScheme::startEngineWhenIdle();
    if (!QTest::qWaitForWindowExposed(&window, 30000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    const qint64 shown = clock.nsecsElapsed() - showStart;
    qint64 engineStall = 0;
    if (warm) {
        // A loop of its own, which blocks when idle as the application's does (QTest's waits
        // never block).
        startMeasuring();
        QEventLoop loop;
        QTimer check;
        check.setInterval(20);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (PreviewScheme::engineStarted())
                loop.quit();
        });
        check.start();
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!PreviewScheme::engineStarted()) {
            std::fprintf(stderr, "the engine did not start\n");
            return 1;
        }
        QTest::qWait(200);
        ticker.stop();
        engineStall = maxStall;
    }
    // Settled: whatever the window's showing set going has ended.
    QTest::qWait(500);

    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    startMeasuring();
    const qint64 pageStart = clock.nsecsElapsed();
    preview.show(QUrl::fromLocalFile(file));
    if (!loaded.wait(60000)) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    const qint64 page = clock.nsecsElapsed() - pageStart;
    ticker.stop();
    std::printf("window_shown_ms=%.1f engine_start_stall_ms=%.1f first_page_ms=%.1f "
                "first_page_max_stall_ms=%.1f\n",
                shown / 1e6, engineStall / 1e6, page / 1e6, maxStall / 1e6);
    return 0;
}
