/*
 * Each change of the list goes through setOperations: append and removeAll edit a copy and hand it
 * over, so the comparison, the destroyed connections and the signal stay in one place.
 */
#include "OperationsStore.h"

#include "FileOperation.h"

OperationsStore::OperationsStore(QObject *parent)
    : QObject(parent)
{
}

void OperationsStore::setOperations(const QList<FileOperation *> &operations)
{
    if (m_operations == operations)
        return;
    for (FileOperation *operation : operations) {
        if (m_operations.contains(operation))
            continue;
        // An operation destroyed while still listed must not leave a dangling row behind.
        connect(operation, &QObject::destroyed, this, [this, operation] {
            // The destroyed signal comes from ~QObject, so the pointer is only compared and
            // disconnected here, not used as a FileOperation.
            QList<FileOperation *> remaining = m_operations;
            remaining.removeAll(operation);
            setOperations(remaining);
        });
    }
    // Without this, an operation taken out and listed again later would be connected twice.
    for (FileOperation *operation : std::as_const(m_operations)) {
        if (!operations.contains(operation))
            disconnect(operation, &QObject::destroyed, this, nullptr);
    }
    m_operations = operations;
    Q_EMIT operationsChanged();
}

void OperationsStore::append(FileOperation *operation)
{
    QList<FileOperation *> operations = m_operations;
    operations.append(operation);
    setOperations(operations);
}

void OperationsStore::removeAll(FileOperation *operation)
{
    QList<FileOperation *> operations = m_operations;
    operations.removeAll(operation);
    setOperations(operations);
}
