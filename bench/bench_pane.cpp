// bench_pane [--select-all] DIR [--screenshot FILE.png] [--filter TEXT]: hosts one pane offscreen, navigates to DIR and waits until its rows are shown.
// Prints: entries=N first_rows_ms=X all_sorted_ms=Y max_main_thread_stall_ms=Z
//         resort_ms=R resort_max_stall_ms=S
// first_rows: the listing was applied to the outline; all_sorted: the sorted rows were laid out
// and drawn; the stall is the longest time the event loop did not turn, seen by a 1 ms timer.
// Then the shared sort changes to size, descending (a header click): resort is the time until the
// re-sorted rows are drawn, and its stall the longest the event loop stood still meanwhile.
// The settings written by that change go to a temporary folder.
// With --filter, the filter bar then opens and TEXT is typed into it a key at a time, 150 ms
// apart as a quick typist would: filter_max_ms is the slowest key from its press until the
// filtered rows are drawn, filter_ms each key's time, visible the rows the whole text leaves.
// Escape in the field then ends the filter: filter_end_ms is the time until the whole list is
// drawn again, and filter_max_stall_ms the longest the event loop stood still from the bar's
// opening to the end.
// With --select-all, after the re-sort every row is selected (as the menu's command does), the
// File menu's "copy:" is validated and the selected items are gathered in their order on screen
// (as a menu's command reads them), and one row in the middle is deselected, each step on its
// own turn of the event loop: select_all_max_stall_ms is the longest the event loop stood still
// over these steps, and select_all_ms, validate_ms, gather_ms (for gathered items) and
// deselect_ms each call's own time. Then the sort goes back to names with the rows still selected:
// resort_selected_ms is the time until they are drawn, resort_selected_max_stall_ms the longest
// the event loop stood still meanwhile, and selected what is selected then. With those rows
// still selected, every item of the main menu is validated along the chain from the list, as
// opening a menu or the palette does: validate_all_ms is the time for all of them, validate_slowest
// the slowest item and validate_slowest_ms its time. Last a file lands in the folder from outside:
// landing_ms is the time from its making until its row is drawn (the watcher's latency included),
// landing_max_stall_ms the longest the event loop stood still meanwhile, and landing_selected what
// is selected then. The file is removed before the benchmark ends.
// With --select-all the pane is the only pane of a browser window, so that the window's own
// commands are validated too; otherwise it stands alone.

#include "StallMeter.h"

#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/MainMenu.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneLayout.h"
#include "app/SidebarStoreAdapter.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "model/Preferences.h"
#include "platform/ActionRouter.h"
#include "platform/MenuModel.h"
#include "sidebar/SidebarStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(settings.filePath(QStringLiteral("data"))));
    qputenv("TOVREL_TAGS_PATH", QFile::encodeName(settings.filePath(QStringLiteral("tags.json"))));
    QApplication app(argc, argv);
    QString screenshotFile;
    QString filterText;
    QString folderPath;
    bool selectAll = false;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        const bool hasValue = i + 1 < argc;
        if (qstrcmp(argv[i], "--select-all") == 0)
            selectAll = true;
        else if (qstrcmp(argv[i], "--screenshot") == 0 && hasValue)
            screenshotFile = QFile::decodeName(argv[++i]);
        else if (qstrcmp(argv[i], "--filter") == 0 && hasValue)
            filterText = QString::fromLocal8Bit(argv[++i]);
        else if (argv[i][0] != '-' && folderPath.isEmpty())
            folderPath = QFile::decodeName(argv[i]);
        else
            usage = true;
    }
    if (usage || folderPath.isEmpty()) {
        std::fprintf(stderr, "usage: bench_pane [--select-all] DIR [--screenshot FILE.png]"
                             " [--filter TEXT]\n");
        return 2;
    }
    const bool screenshot = !screenshotFile.isEmpty();
    const QUrl folder = QUrl::fromLocalFile(folderPath);

    StallMeter stalls;
    QElapsedTimer &clock = stalls.clock;
    qint64 &lastTick = stalls.lastTick;
    qint64 &maxStall = stalls.maxStall;
    QTimer &ticker = stalls.ticker;

    // The pane first shows a small folder of its own, drawn, so that the measurement covers the
    // navigation and not the window's first showing: fonts, style, header and icons are loaded
    // then, whatever the folder's length.
    QTemporaryDir warmUp;
    QDir(warmUp.path()).mkdir(QStringLiteral("folder"));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.png")}) {
        QFile file(warmUp.filePath(name));
        file.open(QIODevice::WriteOnly);
    }
    std::unique_ptr<FileBrowserViewController> standalone;
    std::unique_ptr<SidebarStoreAdapter> favorites;
    std::unique_ptr<MenuModel> mainMenu;
    std::unique_ptr<BrowserWindowController> window;
    FileBrowserViewController *browser = nullptr;
    QWidget *shown = nullptr;
    if (selectAll) {
        favorites = std::make_unique<SidebarStoreAdapter>(SidebarStore::shared());
        favorites->install();
        mainMenu = MainMenu::build();
        window = std::make_unique<BrowserWindowController>(PaneLayout::onePath(warmUp.path()));
        window->showWindow();
        browser = static_cast<FileBrowserPane *>(window->panes()->active())->browser();
        shown = window->window()->window();
    } else {
        standalone = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(warmUp.path()));
        standalone->resize(1000, 560);
        standalone->show();
        browser = standalone.get();
        shown = browser;
    }
    FileBrowserViewController &pane = *browser;
    const auto warmUpShown = [&] {
        return !pane.state()->isLoading() && pane.outlineView()->model()->rowCount() == 3;
    };
    if (!QTest::qWaitForWindowExposed(shown) || !QTest::qWaitFor(warmUpShown, 10000)) {
        std::fprintf(stderr, "bench_pane: the window did not show its first folder\n");
        return 1;
    }
    shown->repaint();
    app.processEvents();

    // The filter run: the bar opens, then each key of the text is typed into its field.
    QList<double> keyTimes;
    qint64 filterStall = 0;
    qint64 loadStall = 0;
    double endTime = -1;
    qint64 visibleFiltered = -1;
    qint64 keyPressed = -1; // when the key waiting for its rows was pressed
    qsizetype typed = 0;
    std::function<void()> typeNextKey;
    QObject::connect(&pane, &FileBrowserViewController::filterApplied, &app, [&] {
        if (keyPressed < 0)
            return;
        pane.outlineView()->viewport()->repaint();
        keyTimes.append((clock.nsecsElapsed() - keyPressed) / 1e6);
        keyPressed = -1;
        QTimer::singleShot(150, &app, typeNextKey);
    });
    typeNextKey = [&] {
        if (typed == filterText.size()) {
            if (keyTimes.size() == filterText.size())
                visibleFiltered = pane.state()->visibleCount();
            const qint64 start = clock.nsecsElapsed();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(pane.filterBar()->field(), &escape);
            pane.outlineView()->viewport()->repaint();
            endTime = (clock.nsecsElapsed() - start) / 1e6;
            QTimer::singleShot(100, &app, [&] {
                filterStall = maxStall;
                maxStall = loadStall;
                app.quit();
            });
            return;
        }
        const QString key = filterText.mid(typed++, 1);
        QLineEdit *field = pane.filterBar()->field();
        keyPressed = clock.nsecsElapsed();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(field, &release);
    };
    const std::function<void()> runFilter = [&] {
        loadStall = maxStall; // the load's own figure is printed as it was
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        pane.beginFilter();
        QTimer::singleShot(150, &app, typeNextKey);
    };

    // The select-all run: each step on its own turn of the event loop, the drawing it causes
    // included in the stall.
    double selectAllTime = -1, validateTime = -1, gatherTime = -1, deselectTime = -1,
           resortSelectedTime = -1;
    qint64 gathered = -1;
    qint64 selectedAfterResort = -1;
    qint64 resortSelectedStall = -1;
    qint64 selectAllStall = -1;
    bool copyEnabled = false;
    QAction copyItem;
    ActionRouter::setActionName(&copyItem, QStringLiteral("copy:"));
    std::function<void()> afterSelectAll;

    // Every item of the main menu validated at once, then a file landing in the folder.
    double validateAllTime = -1, slowestItemTime = -1, landingTime = -1;
    QString slowestItem;
    qint64 landingStall = -1;
    qint64 selectedAfterLanding = -1;
    const QString landed = QDir(folderPath).filePath(
        QStringLiteral("bench-landed-%1.txt").arg(qint64(::getpid())));
    const std::function<void(qint64)> runLanding = [&](qint64 stallBefore) {
        QTimer::singleShot(50, &app, [&, stallBefore] {
            const qint64 count = pane.state()->itemCount();
            maxStall = 0;
            const qint64 start = clock.nsecsElapsed();
            lastTick = start;
            auto *context = new QObject(&app);
            QObject::connect(&pane, &FileBrowserViewController::rootLoaded, context,
                             [&, stallBefore, start, count, context] {
                                 if (pane.state()->itemCount() != count + 1)
                                     return;
                                 context->deleteLater();
                                 pane.outlineView()->viewport()->repaint();
                                 landingTime = (clock.nsecsElapsed() - start) / 1e6;
                                 selectedAfterLanding = pane.state()->selectedCount();
                                 QTimer::singleShot(100, &app, [&, stallBefore] {
                                     landingStall = maxStall;
                                     maxStall = stallBefore;
                                     afterSelectAll();
                                 });
                             });
            QFile file(landed);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                std::fprintf(stderr, "bench_pane: cannot make %s\n", qPrintable(landed));
                afterSelectAll();
            }
        });
    };
    const std::function<void(qint64)> runValidateAll = [&](qint64 stallBefore) {
        QTimer::singleShot(50, &app, [&, stallBefore] {
            const QList<QAction *> items = mainMenu->allItems();
            const qint64 start = clock.nsecsElapsed();
            for (QAction *item : items) {
                const qint64 itemStart = clock.nsecsElapsed();
                ActionRouter::validate(item, pane.outlineView());
                const double itemTime = (clock.nsecsElapsed() - itemStart) / 1e6;
                if (itemTime > slowestItemTime) {
                    slowestItemTime = itemTime;
                    slowestItem = ActionRouter::actionName(item);
                }
            }
            validateAllTime = (clock.nsecsElapsed() - start) / 1e6;
            runLanding(stallBefore);
        });
    };

    const std::function<void()> runSelectAll = [&] {
        const qint64 stallBefore = maxStall;
        maxStall = 0;
        lastTick = clock.nsecsElapsed();
        const auto timed = [&](const std::function<void()> &step) {
            const qint64 start = clock.nsecsElapsed();
            step();
            return (clock.nsecsElapsed() - start) / 1e6;
        };
        QTimer::singleShot(50, &app, [&, stallBefore, timed] {
            selectAllTime = timed([&] { pane.outlineView()->selectAll(); });
            QTimer::singleShot(50, &app, [&, stallBefore, timed] {
                validateTime = timed(
                    [&] { copyEnabled = ActionRouter::validate(&copyItem, pane.outlineView()); });
                gatherTime = timed([&] { gathered = pane.selectedNodes().size(); });
                QTimer::singleShot(50, &app, [&, stallBefore, timed] {
                    deselectTime = timed([&] {
                        QAbstractItemModel *model = pane.outlineView()->model();
                        pane.outlineView()->selectionModel()->select(
                            model->index(model->rowCount() / 2, 0),
                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
                    });
                    // Then the sort goes back to names with the rows still selected.
                    QTimer::singleShot(50, &app, [&, stallBefore] {
                        selectAllStall = maxStall;
                        maxStall = 0;
                        const qint64 start = clock.nsecsElapsed();
                        lastTick = start;
                        auto *context = new QObject(&app);
                        QObject::connect(
                            pane.outlineView()->model(), &QAbstractItemModel::layoutChanged, context,
                            [&, stallBefore, start, context] {
                                context->deleteLater();
                                pane.outlineView()->viewport()->repaint();
                                resortSelectedTime = (clock.nsecsElapsed() - start) / 1e6;
                                selectedAfterResort = pane.state()->selectedCount();
                                QTimer::singleShot(100, &app, [&, stallBefore] {
                                    resortSelectedStall = maxStall;
                                    maxStall = stallBefore;
                                    runValidateAll(stallBefore);
                                });
                            });
                        Preferences::setSort(FileSort{});
                    });
                });
            });
        });
    };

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
                    pane.grab().save(screenshotFile);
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
                        afterSelectAll = [&] {
                            if (filterText.isEmpty())
                                app.quit();
                            else
                                runFilter();
                        };
                        if (selectAll)
                            runSelectAll();
                        else
                            afterSelectAll();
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
    if (selectAll) {
        std::printf("select_all_max_stall_ms=%.1f select_all_ms=%.1f validate_ms=%.1f"
                    " gather_ms=%.1f gathered=%lld deselect_ms=%.1f copy_enabled=%d"
                    " resort_selected_ms=%.1f resort_selected_max_stall_ms=%.1f selected=%lld\n",
                    selectAllStall / 1e6, selectAllTime, validateTime, gatherTime,
                    static_cast<long long>(gathered), deselectTime, int(copyEnabled),
                    resortSelectedTime, resortSelectedStall / 1e6,
                    static_cast<long long>(selectedAfterResort));
        std::printf("validate_all_ms=%.1f validate_items=%lld validate_slowest=%s"
                    " validate_slowest_ms=%.1f landing_ms=%.1f landing_max_stall_ms=%.1f"
                    " landing_selected=%lld\n",
                    validateAllTime, static_cast<long long>(mainMenu->allItems().size()),
                    qPrintable(slowestItem), slowestItemTime, landingTime, landingStall / 1e6,
                    static_cast<long long>(selectedAfterLanding));
        QFile::remove(landed);
    }
    if (!filterText.isEmpty()) {
        QStringList each;
        double slowest = keyTimes.size() == filterText.size() ? 0 : -1;
        for (double time : std::as_const(keyTimes)) {
            each.append(QString::number(time, 'f', 1));
            if (slowest >= 0)
                slowest = std::max(slowest, time);
        }
        std::printf("filter_max_ms=%.1f filter_ms=%s visible=%lld filter_end_ms=%.1f"
                    " filter_max_stall_ms=%.1f\n",
                    slowest, qPrintable(each.join(u',')), static_cast<long long>(visibleFiltered),
                    endTime, filterStall / 1e6);
    }
    if (pane.state()->error())
        std::fprintf(stderr, "%s\n", qPrintable(pane.state()->error()->message));
    return allSorted >= 0 ? 0 : 1;
}
