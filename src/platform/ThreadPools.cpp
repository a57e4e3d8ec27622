#include "ThreadPools.h"

#include <QThread>

#include <algorithm>

namespace ThreadPools
{

QThreadPool *userInitiated()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("userInitiated"));
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setThreadPriority(QThread::NormalPriority);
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
        return p;
    }();
    return pool;
}

} // namespace ThreadPools
