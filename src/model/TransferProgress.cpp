/*
 * Guards the counters, the name and the cancel flag with one mutex, which each method holds for
 * its whole body.
 */
#include "TransferProgress.h"

#include <QMutexLocker>

qint64 TransferProgress::finishedBytes() const
{
    QMutexLocker locker(&m_lock);
    return m_finishedBytes;
}

qint64 TransferProgress::currentFileBytes() const
{
    QMutexLocker locker(&m_lock);
    return m_currentFileBytes;
}

bool TransferProgress::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

QString TransferProgress::name() const
{
    QMutexLocker locker(&m_lock);
    return m_name;
}

TransferProgress::Snapshot TransferProgress::snapshot() const
{
    QMutexLocker locker(&m_lock);
    // With 100 bytes finished and 40 current, separate getters around a finishCurrentFile() could
    // add up to 100; one lock gives 140.
    return {m_finishedBytes + m_currentFileBytes, m_name, m_cancelled};
}

void TransferProgress::beginItem(const QString &name)
{
    QMutexLocker locker(&m_lock);
    m_name = name;
    // Bytes not yet moved by finishCurrentFile() are dropped here and leave the total.
    m_currentFileBytes = 0;
}

void TransferProgress::setCurrentFileBytes(qint64 bytes)
{
    QMutexLocker locker(&m_lock);
    m_currentFileBytes = bytes;
}

void TransferProgress::finishCurrentFile()
{
    QMutexLocker locker(&m_lock);
    m_finishedBytes += m_currentFileBytes;
    m_currentFileBytes = 0;
}

void TransferProgress::cancel()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = true;
}
