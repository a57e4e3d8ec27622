// bench_git REPO: one git snapshot of REPO as a pane reads it, and git's own status of the same
// repository alone, in one run. Prints snapshot_ms=X git_ms=Y.
//
// Each figure is the median of five rounds, the two taken in turn, so that a busy machine slows
// both alike instead of one single sample.
//
// Both runs go through ToolRunner with optional locks off, as the snapshot's git does, so the
// difference is what the snapshot adds: its configuration look-up, its extra status options and
// the parsing. A first untimed run of git warms the file-system caches for both.

#include "model/GitRepository.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace
{
bool gitStatusAlone(const QString &repository)
{
    ToolRunner::Options options;
    options.capturesOutput = true;
    options.environment = {{QByteArrayLiteral("GIT_OPTIONAL_LOCKS"), QByteArrayLiteral("0")}};
    return ToolRunner::run(QStringLiteral("/usr/bin/git"),
                           {QStringLiteral("-C"), repository, QStringLiteral("status"),
                            QStringLiteral("--porcelain=v2"), QStringLiteral("-z")},
                           options)
        .succeeded();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_git REPO\n");
        return 2;
    }
    const QString repository = QString::fromLocal8Bit(argv[1]);
    if (!gitStatusAlone(repository)) {
        std::fprintf(stderr, "bench_git: git status failed in %s\n", argv[1]);
        return 1;
    }

    constexpr int rounds = 5;
    QList<qint64> snapshotTimes;
    QList<qint64> gitTimes;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        const std::optional<GitSnapshot> snapshot =
            GitRepository::snapshot(QUrl::fromLocalFile(repository));
        snapshotTimes.append(timer.elapsed());
        if (!snapshot) {
            std::fprintf(stderr, "bench_git: no snapshot of %s\n", argv[1]);
            return 1;
        }
        timer.start();
        gitStatusAlone(repository);
        gitTimes.append(timer.elapsed());
    }
    std::sort(snapshotTimes.begin(), snapshotTimes.end());
    std::sort(gitTimes.begin(), gitTimes.end());
    const qint64 snapshotMs = snapshotTimes.at(rounds / 2);
    const qint64 gitMs = gitTimes.at(rounds / 2);

    std::printf("snapshot_ms=%lld git_ms=%lld\n", static_cast<long long>(snapshotMs),
                static_cast<long long>(gitMs));
    return 0;
}
