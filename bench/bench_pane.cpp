// bench_pane DIR [--screenshot FILE.png]: hosts one pane offscreen, navigates to DIR and waits until its rows are shown.
// Prints: entries=N first_rows_ms=X all_sorted_ms=Y max_main_thread_stall_ms=Z
//         resort_ms=R resort_max_stall_ms=S
// first_rows: the listing was applied to the outline; all_sorted: the sorted rows were laid out
// and drawn; the stall is the longest time the event loop did not turn, seen by a 1 ms timer.
// Then the shared sort changes to size, descending (a header click): resort is the time until the
// re-sorted rows are drawn, and its stall the longest the event loop stood still meanwhile.
// The settings written by that change go to a temporary folder.

#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "model/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    const bool screenshot = argc == 4 && qstrcmp(argv[2], "--screenshot") == 0;
    if (argc != 2 && !screenshot) {
        std::fprintf(stderr, "usage: bench_pane DIR [--screenshot FILE.png]\n");
        return 2;
    }
    const QUrl folder = QUrl::fromLocalFile(QFile::decodeName(argv[1]));

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxStall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxStall = std::max(maxStall, now - lastTick);
        lastTick = now;
    });

    // The pane is shown on an empty folder first, so that the measurement covers the navigation.
    FileBrowserViewController pane(QUrl::fromLocalFile(QStringLiteral("/var/empty")));
    pane.resize(1000, 560);
    pane.show();
    app.processEvents();

    double firstRows = -1, allSorted = -1, resorted = -1;
    qint64 resortStall = 0;
    qint64 entries = 0;
    QObject::connect(&pane, &FileBrowserViewController::rootLoaded, [&] {
        if (firstRows >= 0)
            return;
        firstRows = clock.nsecsElapsed() / 1e6;
        entries = pane.state()->itemCount();
        QTimer::singleShot(0, [&] {
            pane.outlineView()->viewport()->repaint();
            allSorted = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(200, &app, [&] {
                if (screenshot)
                    pane.grab().save(QFile::decodeName(argv[3]));
                // A header click: the shared sort changes and the pane re-sorts its rows.
                const qint64 start = clock.nsecsElapsed();
                const qint64 stallBefore = maxStall;
                maxStall = 0;
                lastTick = start;
                QAbstractItemModel *model = pane.outlineView()->model();
                auto resortShown = [&, start, stallBefore] {
                    if (resorted >= 0)
                        return;
                    pane.outlineView()->viewport()->repaint();
                    resorted = (clock.nsecsElapsed() - start) / 1e6;
                    QTimer::singleShot(100, &app, [&, stallBefore] {
                        resortStall = maxStall;
                        maxStall = stallBefore;
                        app.quit();
                    });
                };
                QObject::connect(model, &QAbstractItemModel::layoutChanged, &app, resortShown);
                Preferences::setSort(FileSort{FileSortKey::size, false});
            });
        });
    });

    clock.start();
    ticker.start();
    pane.navigate(folder, std::nullopt, true);
    QTimer::singleShot(120000, &app, &QApplication::quit);
    app.exec();

    std::printf("entries=%lld first_rows_ms=%.1f all_sorted_ms=%.1f max_main_thread_stall_ms=%.1f"
                " resort_ms=%.1f resort_max_stall_ms=%.1f\n",
                static_cast<long long>(entries), firstRows, allSorted, maxStall / 1e6, resorted,
                resortStall / 1e6);
    if (pane.state()->error())
        std::fprintf(stderr, "%s\n", qPrintable(pane.state()->error()->message));
    return allSorted >= 0 ? 0 : 1;
}
