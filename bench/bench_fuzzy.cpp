// bench_fuzzy FILE QUERY: scores every line of FILE (one path per line) against QUERY and keeps
// the best 50. Prints: lines=N ms=X matches=M (X covers reading the file and matching).

#include "model/FuzzyMatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

// Loads the whole file, then matches it line by line and holds the highest scores in a bounded
// heap. Only the counts and the time are printed, not the lines kept.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_fuzzy FILE QUERY\n");
        return 2;
    }
    const QString query = QString::fromLocal8Bit(argv[2]);

    QElapsedTimer timer;
    timer.start();
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = file.readAll();

    struct Hit
    {
        qsizetype score;
        qsizetype line;
    };
    constexpr qsizetype keep = 50;
    std::vector<Hit> best;
    // One spare slot, since a new hit is pushed before the lowest is popped.
    best.reserve(keep + 1);
    // Ordering by greater score makes the standard heap a min-heap, so best.front() is the lowest
    // score kept.
    const auto worse = [](const Hit &a, const Hit &b) { return a.score > b.score; };
    qsizetype lines = 0;
    qsizetype matches = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // A last line without a newline still counts: "a\nb" gives two lines, "a\n" gives one.
        if (end < 0)
            end = bytes.size();
        const QString candidate = QString::fromUtf8(bytes.constData() + start, end - start);
        if (const auto result = FuzzyMatcher::match(query, candidate)) {
            ++matches;
            // Once 50 are held, a tie is dropped: with a lowest score of 10, another 10 is skipped
            // and 11 replaces it.
            if (qsizetype(best.size()) < keep || result->score > best.front().score) {
                best.push_back(Hit{result->score, lines});
                std::push_heap(best.begin(), best.end(), worse);
                if (qsizetype(best.size()) > keep) {
                    std::pop_heap(best.begin(), best.end(), worse);
                    best.pop_back();
                }
            }
        }
        ++lines;
        start = end + 1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("lines=%lld ms=%.1f matches=%lld\n", static_cast<long long>(lines), ms,
                static_cast<long long>(matches));
    return 0;
}
