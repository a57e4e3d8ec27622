#pragma once

// Counters of one running copy or move, shared by the background worker (which writes them) and
// the main thread (which polls them every 0.1 s and sets the cancel flag). The only object shared
// across threads in the file model: every field is read and written under its own lock, held for
// a few field accesses only, never across a call that can block.

#include <QMutex>
#include <QString>

class TransferProgress
{
public:
    struct Snapshot
    {
        qint64 doneBytes = 0; // finishedBytes + currentFileBytes, read together
        QString name;
        bool cancelled = false;
    };

    qint64 finishedBytes() const;
    qint64 currentFileBytes() const;
    bool isCancelled() const;
    QString name() const;
    Snapshot snapshot() const;

    // Before each item of an operation: the item's name as it is shown (FileSystem::displayName),
    // and no bytes of a current file yet.
    void beginItem(const QString &name);
    // A file inside the item begins (same effect, named after that file).
    void beginFile(const QString &name) { beginItem(name); }
    void setCurrentFileBytes(qint64 bytes);
    // Moves the current file's bytes into finishedBytes.
    void finishCurrentFile();
    // The user's cancel; never undone.
    void cancel();

private:
    mutable QMutex m_lock;
    qint64 m_finishedBytes = 0;
    qint64 m_currentFileBytes = 0;
    bool m_cancelled = false;
    QString m_name;
};
