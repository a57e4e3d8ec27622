// bench_foldersize DIR: the folder total the size column shows. Prints bytes=N ms=X.

#include "model/FileTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>

// Times one totalSize call on the path given as the single argument; any other argument count
// prints the usage and returns 2.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_foldersize DIR\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const qint64 bytes =
        FileTransfer::totalSize({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    // The clock is read before printf runs, so ms leaves out the printing.
    std::printf("bytes=%lld ms=%lld\n", static_cast<long long>(bytes),
                static_cast<long long>(timer.elapsed()));
    return 0;
}
