#pragma once

// One run of a long file operation (copy, move, immediate deletion, compress, expand) as the
// operations panel lists it. The manager makes one per run and hands it to the panel controller;
// the background worker writes only into progress(), under its lock, and the main thread copies
// those counters into the observed fields. The observed fields notify only on a real change, so a
// refresh that finds the same figures redraws nothing. Main thread only, except progress().

#include "model/TransferProgress.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class FileOperation final : public QObject
{
    Q_OBJECT

public:
    enum class Kind
    {
        copy,
        move,
        delete_, // "delete" is a C++ keyword
        compress,
        expand,
    };

    FileOperation(Kind kind, qint64 itemCount, QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    Kind kind() const { return m_kind; }
    qint64 itemCount() const { return m_itemCount; }

    qint64 totalBytes() const { return m_totalBytes; }
    void setTotalBytes(qint64 bytes);
    qint64 completedBytes() const { return m_completedBytes; }
    void setCompletedBytes(qint64 bytes);
    // The name of the item being worked on, as it is shown.
    QString currentName() const { return m_currentName; }
    void setCurrentName(const QString &name);
    bool isFinished() const { return m_isFinished; }
    void setFinished(bool finished);

    // The counters shared with the background worker. The worker may hold the shared handle, so
    // the counters outlive an operation that goes away while a worker still reports into them.
    TransferProgress &progress() const { return *m_progress; }
    std::shared_ptr<TransferProgress> progressHandle() const { return m_progress; }

    // "3 項目をコピー中…"
    QString title() const;
    static QString verb(Kind kind);
    // completedBytes / totalBytes capped at 1, or absent while no total is known.
    std::optional<double> fraction() const;

    // Copies the worker's byte counters and then its current name into the observed fields.
    void syncFromProgress();

Q_SIGNALS:
    void totalBytesChanged();
    void completedBytesChanged();
    void currentNameChanged();
    void isFinishedChanged();

private:
    const QUuid m_id;
    const Kind m_kind;
    const qint64 m_itemCount;
    qint64 m_totalBytes = 0;
    qint64 m_completedBytes = 0;
    QString m_currentName;
    bool m_isFinished = false;
    const std::shared_ptr<TransferProgress> m_progress;
};
