#pragma once

// The content of the operations panel: one row per running operation in the order they were
// started, or a note that nothing runs. 400 points wide and as tall as the rows need.

#include <QHash>
#include <QWidget>

class FileOperation;
class OperationRow;
class OperationsStore;
class QLabel;
class QVBoxLayout;

class OperationsView final : public QWidget
{
    Q_OBJECT

public:
    explicit OperationsView(OperationsStore *store, QWidget *parent = nullptr);

    OperationsStore *store() const { return m_store; }
    // The rows in display order.
    QList<OperationRow *> rows() const;
    QLabel *emptyLabel() const { return m_empty; }

private:
    void rebuild();

    OperationsStore *m_store;
    QVBoxLayout *m_stack;
    QLabel *m_empty;
    QHash<FileOperation *, OperationRow *> m_rows;
};
