#pragma once

// The file operations still running, in the order they were started; the operations panel
// shows one row per entry. Main thread only.

#include <QList>
#include <QObject>

class FileOperation;

class OperationsStore final : public QObject
{
    Q_OBJECT

public:
    explicit OperationsStore(QObject *parent = nullptr);

    QList<FileOperation *> operations() const { return m_operations; }
    // Notifies only when the list differs from the one held.
    void setOperations(const QList<FileOperation *> &operations);

    void append(FileOperation *operation);
    // Removes every entry that is this very object, keeping the order of the others.
    void removeAll(FileOperation *operation);

Q_SIGNALS:
    void operationsChanged();

private:
    QList<FileOperation *> m_operations;
};
