// The real program, built for the tests that quit it while a pane's long work waits:
// `PROGRAM WORK WAIT FOLDER [ARGUMENTS...]` runs as the program does with the remaining
// arguments. Once a pane shows FOLDER's rows, it starts WORK there, "reread" (a file made in
// FOLDER as a shell makes it: the pane reads the folder again, orders the listing and matches it
// with its rows a slice at a time) or "resort" (another sort, as a click on a column header
// chooses: a long folder's rows are gone through a slice at a time, then sorted on a pool), and,
// as soon as that work waits for WAIT, "slice" (its next slice) or "step" (a step on a pool),
// quits as Ctrl+Q does. Exits with 3 when nodes of the listing are still held after the program
// has ended (a task of the pane's that never ended holds them), with 4 when the work never waited
// so. Paths are taken as bytes. Only the tests build it.

#include "app/AppDelegate.h"
#include "app/ApplicationMain.h"
#include "model/FileNode.h"
#include "model/FileSort.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/PaneState.h"
#include "platform/FileSystem.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

FileBrowserViewController *paneShowing(const QString &folder)
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        auto *pane = qobject_cast<FileBrowserViewController *>(widget);
        if (pane && pane->state()->history().current.toLocalFile() == folder
            && pane->state()->itemCount() > 0 && !pane->state()->isLoading())
            return pane;
    }
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: tovrel_quitting_program reread|resort slice|step FOLDER [ARGUMENTS...]\n",
                   stderr);
        return 2;
    }
    const QByteArray work = argv[1];
    const bool forSlice = QByteArray(argv[2]) == "slice";
    const QByteArray folderBytes = argv[3];
    const QString folder = FileSystem::decodePath(argv[3], qsizetype(std::strlen(argv[3])));
    std::vector<char *> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 4, argv + argc);
    arguments.push_back(nullptr);

    bool waited = false;
    const int code = ApplicationMain::run(
        int(arguments.size() - 1), arguments.data(), QStringLiteral(TOVREL_VERSION),
        [&](AppDelegate &delegate) {
            // Looks at every turn of the event loop: first for the pane, then for its wait.
            auto *watch = new QTimer(&delegate);
            watch->setInterval(0);
            QObject::connect(watch, &QTimer::timeout, &delegate, [&, watch,
                                                                  started = false]() mutable {
                if (!started) {
                    FileBrowserViewController *pane = paneShowing(folder);
                    if (!pane)
                        return;
                    started = true;
                    if (work == "resort") {
                        Preferences::setSort(FileSort{FileSortKey::size, false});
                    } else {
                        const QByteArray made = folderBytes + "/made from a shell";
                        const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_CLOEXEC,
                                              0644);
                        if (fd >= 0)
                            ::close(fd);
                    }
                    return;
                }
                const QWidgetList widgets = QApplication::allWidgets();
                for (QWidget *widget : widgets) {
                    auto *pane = qobject_cast<FileBrowserViewController *>(widget);
                    if (pane
                        && (forSlice ? pane->waitingSlices() : pane->waitingForSteps()) > 0) {
                        waited = true;
                        watch->stop();
                        delegate.quitFromMenu();
                        return;
                    }
                }
            });
            delegate.launchFinished = [watch] { watch->start(); };
        });
    if (!waited) {
        std::fputs("tovrel_quitting_program: the work never waited so\n", stderr);
        return 4;
    }
    if (const int held = FileNode::liveNodes(); held > 0) {
        std::fprintf(stderr, "tovrel_quitting_program: %d nodes still held\n", held);
        return 3;
    }
    return code;
}
