/*
 * Keeps the observable state of one file operation: its setters signal only real changes, and
 * syncFromProgress() feeds the counters of the shared TransferProgress through them, from which
 * fraction() derives the share done.
 */
#include "FileOperation.h"

#include <algorithm>

FileOperation::FileOperation(Kind kind, qint64 itemCount, QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_kind(kind)
    , m_itemCount(itemCount)
    , m_progress(std::make_shared<TransferProgress>())
{
}

void FileOperation::setTotalBytes(qint64 bytes)
{
    if (m_totalBytes == bytes)
        return;
    // Stored before the signal, so a directly connected slot already reads the new total.
    m_totalBytes = bytes;
    Q_EMIT totalBytesChanged();
}

void FileOperation::setCompletedBytes(qint64 bytes)
{
    if (m_completedBytes == bytes)
        return;
    m_completedBytes = bytes;
    Q_EMIT completedBytesChanged();
}

void FileOperation::setCurrentName(const QString &name)
{
    if (m_currentName == name)
        return;
    m_currentName = name;
    Q_EMIT currentNameChanged();
}

void FileOperation::setFinished(bool finished)
{
    if (m_isFinished == finished)
        return;
    m_isFinished = finished;
    Q_EMIT isFinishedChanged();
}

QString FileOperation::verb(Kind kind)
{
    switch (kind) {
    case Kind::copy:
        return QStringLiteral("コピー");
    case Kind::move:
        return QStringLiteral("移動");
    case Kind::delete_:
        return QStringLiteral("削除");
    case Kind::compress:
        return QStringLiteral("圧縮");
    case Kind::expand:
        return QStringLiteral("展開");
    }
    // Reached only by a value outside the cases above; title() then shows no verb.
    return QString();
}

QString FileOperation::title() const
{
    // Three items being copied give "3 項目をコピー中…".
    return QString::number(m_itemCount) + QStringLiteral(" 項目を") + verb(m_kind)
           + QStringLiteral("中…");
}

std::optional<double> FileOperation::fraction() const
{
    // Without a positive total there is no share to give, and a zero one would be divided by.
    if (m_totalBytes < 1)
        return std::nullopt;
    // Dividing as doubles keeps the fraction: 50 of 200 bytes gives 0.25, not 0. The cap holds 120
    // of 100 at 1.0.
    return std::min(1.0, double(m_completedBytes) / double(m_totalBytes));
}

void FileOperation::syncFromProgress()
{
    // The two counters are read under one hold of the lock, so a file finishing in between is
    // not counted twice; the name comes from a second hold and may be a moment newer.
    setCompletedBytes(m_progress->snapshot().doneBytes);
    // Set after the bytes, so a slot run directly by completedBytesChanged still sees the previous
    // name.
    setCurrentName(m_progress->name());
}
