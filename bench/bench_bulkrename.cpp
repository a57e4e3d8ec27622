// bench_bulkrename [COUNT...]: for each COUNT (by default 30000 and 100000), makes a folder of
// COUNT files, opens the bulk-rename sheet on all of them and types a 46-character text into its
// 探す文字 field a key every 100 ms, as a quick typist would; every key changes every item's new
// name. Prints per count:
//   items=N work_ms=W key_max_ms=K key_mean_ms=M max_stall_ms=S complete_ms=C idle_max_stall_ms=I
// work: the preview of the whole text worked out once, alone (what each key used to cost on the
// main thread before the table was even filled); key: the time a key press takes on the main
// thread, from its press until it returns; stall: the longest the event loop stood still from
// the first key until the preview of the whole text is shown (a key, or a preview landing in
// the list); complete: the time from the last key until that preview is shown; idle_max_stall:
// the longest the event loop stood still in a second before the first key, with nothing to do
// (the machine's own share of the stalls). The folders are made in a temporary folder and
// removed at the end.

#include "StallMeter.h"

#include "operations/BulkRenameView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace
{

const QString typed = QStringLiteral("IMG_20240812_summer_vacation_with_family_beach");

void measure(int count)
{
    QTemporaryDir folder;
    QList<BulkRename::Item> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(
            typed + QStringLiteral("_%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                              0644);
        if (fd >= 0)
            ::close(fd);
        items.append({QUrl::fromLocalFile(path), false});
    }

    BulkRenameOptions whole = BulkRenameOptions::initial();
    whole.find = typed;
    QElapsedTimer workClock;
    workClock.start();
    const BulkRenameView::Preview preview = BulkRenameView::workOut(items, whole);
    const double workMs = double(workClock.nsecsElapsed()) / 1e6;
    if (preview.changed != count)
        std::fprintf(stderr, "unexpected preview: %d of %d change\n", preview.changed, count);

    BulkRenameView view(items, [] {}, [](const QList<FileOperationManager::RenamePair> &) {},
                        BulkRenameOptions::initial());
    view.resize(620, 520);
    view.show();
    if (!QTest::qWaitFor([&view] { return view.isPreviewCurrent(); }, 600000))
        std::fprintf(stderr, "the first preview never came\n");
    auto *find = view.findChild<QLineEdit *>(QStringLiteral("find"));
    find->setFocus();
    QTest::qWait(200);

    // The machine's own stalls, with nothing to do: what the figures below stand on.
    StallMeter stalls;
    stalls.ticker.start();
    QTest::qWait(20);
    stalls.maxStall = 0;
    stalls.lastTick = stalls.clock.nsecsElapsed();
    QTest::qWait(1000);
    const qint64 idleStall = stalls.maxStall;
    stalls.maxStall = 0;
    stalls.lastTick = stalls.clock.nsecsElapsed();
    double keyMax = 0;
    double keySum = 0;
    QElapsedTimer keyClock;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        keyClock.start();
        QTest::keyClick(find, typed.at(i).toLatin1());
        const double keyMs = double(keyClock.nsecsElapsed()) / 1e6;
        keyMax = std::max(keyMax, keyMs);
        keySum += keyMs;
        if (i + 1 < typed.size())
            QTest::qWait(100);
    }
    QElapsedTimer completeClock;
    completeClock.start();
    if (!QTest::qWaitFor([&view] { return view.isPreviewCurrent(); }, 600000))
        std::fprintf(stderr, "the preview of the whole text never came\n");
    const double completeMs = double(completeClock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    stalls.ticker.stop();
    if (view.changeCount() != count || find->text() != typed)
        std::fprintf(stderr, "unexpected sheet: %d of %d change\n", view.changeCount(), count);

    std::printf("items=%d work_ms=%.1f key_max_ms=%.2f key_mean_ms=%.2f max_stall_ms=%.1f "
                "complete_ms=%.1f idle_max_stall_ms=%.1f\n",
                count, workMs, keyMax, keySum / double(typed.size()),
                double(stalls.maxStall) / 1e6, completeMs, double(idleStall) / 1e6);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) {
        bool ok = false;
        const int count = QByteArray(argv[i]).toInt(&ok);
        if (!ok || count < 1) {
            std::fprintf(stderr, "usage: bench_bulkrename [COUNT...]\n");
            return 2;
        }
        counts.append(count);
    }
    if (counts.isEmpty())
        counts = {30000, 100000};
    for (const int count : std::as_const(counts))
        measure(count);
    return 0;
}
