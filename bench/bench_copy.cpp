// bench_copy SRC DST: copies SRC to DST with the file operations' copy, a progress object polled
// every 0.1 s by another thread as the main thread does. Prints bytes=N files=M ms=X.
//
// bench_copy --move SRC DST / --move-unflushed SRC DST: moves SRC to DST (on another volume) as the
// file operations do, or the same without flushing the copy to its disk before the source goes
// (copy, then remove). --move-each[-unflushed] SRC DST moves every item of the folder SRC into the
// folder DST one by one, as a move of a selection does. Prints ms=X for the whole move, with the
// copy's, the flush's and the removal's share.
//
// bench_copy --sparse DIR [RUNS]: makes a 4 GiB file holding 1 MiB of data (16 blocks of 64 KiB
// spread over it) in DIR, then copies it RUNS times (5 by default) with the file operations' copy
// and with `cp -a --sparse=auto`, alternately in the same run. Prints for each the median time
// and the blocks the copy uses (stat's st_blocks, 512 bytes each).

#include "model/FileTransfer.h"
#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

int copyTree(const char *from, const char *to)
{
    const QUrl source = QUrl::fromLocalFile(FileSystem::decodePath(QByteArray(from)));
    const QUrl destination = QUrl::fromLocalFile(FileSystem::decodePath(QByteArray(to)));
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

qint64 blocksOf(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_blocks) : -1;
}

// Microseconds of one `cp -a --sparse=auto`, process start included: that is what cp costs.
qint64 timeCp(const QByteArray &from, const QByteArray &to)
{
    const char *argv[] = {"cp", "-a", "--sparse=auto", from.constData(), to.constData(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const qint64 elapsed = timer.nsecsElapsed() / 1000;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

qint64 timeOurs(const QByteArray &from, const QByteArray &to)
{
    TransferProgress progress;
    QElapsedTimer timer;
    timer.start();
    try {
        FileTransfer::copyItem(QUrl::fromLocalFile(FileSystem::decodePath(from)),
                               QUrl::fromLocalFile(FileSystem::decodePath(to)), progress);
    } catch (const TransferError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedDescription()));
        return -1;
    }
    return timer.nsecsElapsed() / 1000;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

int sparseCase(const QByteArray &folder, int runs)
{
    const qint64 size = 4ll << 30;
    const qint64 blockSize = 64 * 1024;
    const int blocks = 16; // 1 MiB of data
    const QByteArray source = folder + "/sparse-source.bin";
    const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror("sparse source");
        return 1;
    }
    const QByteArray data(blockSize, 'd');
    for (int i = 0; i < blocks; ++i) {
        if (::pwrite(fd, data.constData(), size_t(blockSize), i * (size / blocks))
            != blockSize) {
            std::perror("sparse source");
            return 1;
        }
    }
    ::fsync(fd);
    ::close(fd);

    std::vector<qint64> ours, cp;
    qint64 oursBlocks = -1, cpBlocks = -1;
    for (int run = 0; run < runs; ++run) {
        const QByteArray oursCopy = folder + "/sparse-ours.bin";
        const QByteArray cpCopy = folder + "/sparse-cp.bin";
        ours.push_back(timeOurs(source, oursCopy));
        cp.push_back(timeCp(source, cpCopy));
        oursBlocks = blocksOf(oursCopy);
        cpBlocks = blocksOf(cpCopy);
        ::unlink(oursCopy.constData());
        ::unlink(cpCopy.constData());
    }
    ::unlink(source.constData());
    const qint64 oursTime = median(ours);
    const qint64 cpTime = median(cp);
    std::printf("sparse size=%lld data=%lld runs=%d\n", static_cast<long long>(size),
                static_cast<long long>(blocks * blockSize), runs);
    std::printf("  ours: us=%lld blocks=%lld\n", static_cast<long long>(oursTime),
                static_cast<long long>(oursBlocks));
    std::printf("  cp -a --sparse=auto: us=%lld blocks=%lld\n", static_cast<long long>(cpTime),
                static_cast<long long>(cpBlocks));
    std::printf("  time ratio ours/cp=%.2f\n",
                cpTime > 0 ? double(oursTime) / double(cpTime) : 0.0);
    return oursTime < 0 || cpTime < 0 ? 1 : 0;
}

struct MoveTimes
{
    qint64 bytes = 0;
    qint64 copy = 0; // nanoseconds
    qint64 flush = 0;
    qint64 remove = 0;
};

// One item as a move onto another volume does it: copy, flush (unless `flush` is false), remove.
bool moveOne(const QString &source, const QString &destination, bool flush, MoveTimes &times)
{
    TransferProgress progress;
    QElapsedTimer timer;
    timer.start();
    try {
        FileTransfer::copyItem(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination),
                               progress);
    } catch (const TransferError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedDescription()));
        return false;
    }
    const qint64 copied = timer.nsecsElapsed();
    if (flush && CopyEngine::flushToDisk(destination) != 0) {
        std::perror("flush");
        return false;
    }
    const qint64 flushed = timer.nsecsElapsed();
    if (CopyEngine::removeItem(source) != 0) {
        std::perror("remove");
        return false;
    }
    times.bytes += progress.finishedBytes();
    times.copy += copied;
    times.flush += flushed - copied;
    times.remove += timer.nsecsElapsed() - flushed;
    return true;
}

// SRC to DST as one item, or, with `eachItem`, every item in the folder SRC into the folder DST
// one by one, as a move of a selection does.
int moveTree(const char *from, const char *to, bool flush, bool eachItem)
{
    const QString source = FileSystem::decodePath(QByteArray(from));
    const QString destination = FileSystem::decodePath(QByteArray(to));
    MoveTimes times;
    int items = 0;
    if (eachItem) {
        const QStringList names = QDir(source).entryList(QDir::AllEntries | QDir::Hidden
                                                         | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            if (!moveOne(source + u'/' + name, destination + u'/' + name, flush, times))
                return 1;
            ++items;
        }
    } else {
        if (!moveOne(source, destination, flush, times))
            return 1;
        items = 1;
    }
    std::printf("items=%d bytes=%lld ms=%.1f copy_ms=%.1f flush_ms=%.1f remove_ms=%.1f\n", items,
                static_cast<long long>(times.bytes),
                (times.copy + times.flush + times.remove) / 1e6, times.copy / 1e6,
                times.flush / 1e6, times.remove / 1e6);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--sparse") == 0)
        return sparseCase(QByteArray(argv[2]), argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
    if (argc == 4 && qstrcmp(argv[1], "--move") == 0)
        return moveTree(argv[2], argv[3], true, false);
    if (argc == 4 && qstrcmp(argv[1], "--move-unflushed") == 0)
        return moveTree(argv[2], argv[3], false, false);
    if (argc == 4 && qstrcmp(argv[1], "--move-each") == 0)
        return moveTree(argv[2], argv[3], true, true);
    if (argc == 4 && qstrcmp(argv[1], "--move-each-unflushed") == 0)
        return moveTree(argv[2], argv[3], false, true);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_copy SRC DST | bench_copy --move[-each][-unflushed] SRC"
                             " DST | bench_copy --sparse DIR [RUNS]\n");
        return 2;
    }
    return copyTree(argv[1], argv[2]);
}
