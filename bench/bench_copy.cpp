// bench_copy SRC DST: copies SRC to DST with the file operations' copy, a progress object polled
// every 0.1 s by another thread as the main thread does. Prints bytes=N files=M ms=X.

#include "model/FileTransfer.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_copy SRC DST\n");
        return 2;
    }
    const QUrl source = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
    const QUrl destination = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    TransferProgress progress;
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> poller(QThread::create([&] {
        qint64 shown = 0;
        while (!done) {
            shown = progress.snapshot().doneBytes; // what the operations panel would show
            QThread::msleep(100);
        }
        Q_UNUSED(shown);
    }));
    poller->start();
    QElapsedTimer timer;
    timer.start();
    try {
        FileTransfer::copyItem(source, destination, progress);
    } catch (const TransferError &error) {
        done = true;
        poller->wait();
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedDescription()));
        return 1;
    }
    const qint64 ms = timer.elapsed();
    done = true;
    poller->wait();
    // Counted after the timing: the regular files now at the destination.
    int files = QFileInfo(destination.toLocalFile()).isFile() ? 1 : 0;
    QDirIterator it(destination.toLocalFile(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            ++files;
    }
    std::printf("bytes=%lld files=%d ms=%lld\n", static_cast<long long>(progress.finishedBytes()),
                files, static_cast<long long>(ms));
    return 0;
}
