#include "ThreadPools.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <algorithm>

namespace ThreadPools
{

namespace
{
// Work still running when the program ends would use what static destructors have already taken
// down (the MIME database, the kind table) and crash the exit. When the application object goes,
// queued work is dropped and running work, whose owners have cancelled it by then, is waited for.
void finishWhenTheApplicationEnds(QThreadPool *pool)
{
    static QMutex mutex;
    static QList<QThreadPool *> pools;
    const QMutexLocker locker(&mutex);
    if (pools.isEmpty()) {
        qAddPostRoutine([] {
            const QMutexLocker locked(&mutex);
            for (QThreadPool *each : std::as_const(pools)) {
                each->clear();
                // Bounded, so that a task that ignores its cancellation cannot hold the exit.
                each->waitForDone(10000);
            }
        });
    }
    pools.append(pool);
}
} // namespace

QThreadPool *userInitiated()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("userInitiated"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setThreadPriority(QThread::NormalPriority);
        finishWhenTheApplicationEnds(p);
        return p;
    }();
    return pool;
}

QThreadPool *utility()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("utility"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        p->setThreadPriority(QThread::LowPriority);
        finishWhenTheApplicationEnds(p);
        return p;
    }();
    return pool;
}

} // namespace ThreadPools
