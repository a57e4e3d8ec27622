// bench_git REPO: one git snapshot of REPO as a pane reads it, and git's own status of the same
// repository alone, in one run. Prints snapshot_ms=X git_ms=Y.
//
// Both runs go through ToolRunner with optional locks off, as the snapshot's git does, so the
// difference is what the snapshot adds: its configuration look-up, its extra status options and
// the parsing. A first untimed run of git warms the file-system caches for both.

#include "model/GitRepository.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>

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

    QElapsedTimer timer;
    timer.start();
    const std::optional<GitSnapshot> snapshot =
        GitRepository::snapshot(QUrl::fromLocalFile(repository));
    const qint64 snapshotMs = timer.elapsed();
    if (!snapshot) {
        std::fprintf(stderr, "bench_git: no snapshot of %s\n", argv[1]);
        return 1;
    }

    timer.restart();
    gitStatusAlone(repository);
    const qint64 gitMs = timer.elapsed();

    std::printf("snapshot_ms=%lld git_ms=%lld\n", static_cast<long long>(snapshotMs),
                static_cast<long long>(gitMs));
    return 0;
}
