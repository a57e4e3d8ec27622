// bench_listing DIR: reads DIR with hidden files and sorts the entries by name, then by size.
// Prints: entries=N read_ms=X sort_name_ms=Y sort_size_ms=Z

#include "model/DirectoryReader.h"
#include "model/FileSort.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_listing DIR\n");
        return 2;
    }
    const QUrl folder =
        QUrl::fromLocalFile(FileSystem::decodePath(argv[1], qsizetype(qstrlen(argv[1]))));

    QElapsedTimer timer;
    timer.start();
    QList<FileEntry> entries;
    try {
        entries = DirectoryReader::read(folder, true);
    } catch (const FileError &error) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], qPrintable(error.description()));
        return 1;
    }
    const double readMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    const QList<FileEntry> byName = FileSort{FileSortKey::name, true}.sorted(entries);
    const double nameMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    const QList<FileEntry> bySize = FileSort{FileSortKey::size, true}.sorted(entries);
    const double sizeMs = timer.nsecsElapsed() / 1e6;

    std::printf("entries=%lld read_ms=%.1f sort_name_ms=%.1f sort_size_ms=%.1f\n",
                static_cast<long long>(entries.size()), readMs, nameMs, sizeMs);
    return byName.size() == bySize.size() ? 0 : 1;
}
