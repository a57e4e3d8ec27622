// bench_listing DIR [--name-only | --read-only]: reads DIR with hidden files and sorts the entries
// by name, then by size.
// Prints: entries=N read_ms=X sort_name_ms=Y read_name_ms=X+Y sort_size_ms=Z read_peak_mib=P
// read_name_ms is what a pane waits for before it shows a folder sorted by name. With --name-only
// the size sort is left out, so that timing the whole process measures that wait (start-up
// included) and nothing else. read_peak_mib is the process's peak memory when the read is done,
// before the sort; --read-only stops there, so that the whole process's peak is the read's.

#include "model/DirectoryReader.h"
#include "model/FileSort.h"
#include "platform/FileSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool nameOnly = argc == 3 && std::strcmp(argv[2], "--name-only") == 0;
    const bool readOnly = argc == 3 && std::strcmp(argv[2], "--read-only") == 0;
    if (argc != 2 && !nameOnly && !readOnly) {
        std::fprintf(stderr, "usage: bench_listing DIR [--name-only | --read-only]\n");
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
    // The process's peak so far: start-up and the read, before the sort adds its keys.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double readPeakMiB = usage.ru_maxrss / 1024.0;
    if (readOnly) {
        std::printf("entries=%lld read_ms=%.1f read_peak_mib=%.1f\n",
                    static_cast<long long>(entries.size()), readMs, readPeakMiB);
        return 0;
    }

    // The order by index, as the pane sorts: no sorted copy of the entries.
    const auto entryAt = [&entries](qsizetype i) -> const FileEntry & { return entries.at(i); };
    timer.restart();
    const std::vector<qsizetype> byName =
        FileSort{FileSortKey::name, true}.sortedOrder(entries.size(), entryAt);
    const double nameMs = timer.nsecsElapsed() / 1e6;

    if (nameOnly) {
        std::printf("entries=%lld read_ms=%.1f sort_name_ms=%.1f read_name_ms=%.1f "
                    "read_peak_mib=%.1f\n",
                    static_cast<long long>(entries.size()), readMs, nameMs, readMs + nameMs,
                    readPeakMiB);
        return qsizetype(byName.size()) == entries.size() ? 0 : 1;
    }

    timer.restart();
    const std::vector<qsizetype> bySize =
        FileSort{FileSortKey::size, true}.sortedOrder(entries.size(), entryAt);
    const double sizeMs = timer.nsecsElapsed() / 1e6;

    std::printf("entries=%lld read_ms=%.1f sort_name_ms=%.1f read_name_ms=%.1f sort_size_ms=%.1f "
                "read_peak_mib=%.1f\n",
                static_cast<long long>(entries.size()), readMs, nameMs, readMs + nameMs, sizeMs,
                readPeakMiB);
    return byName.size() == bySize.size() ? 0 : 1;
}
