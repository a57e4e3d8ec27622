/*
 * Shows the store's list as a column of widgets, rebuilt from the whole list at each
 * operationsChanged and once at construction. m_rows finds the widget an operation already has,
 * while the layout alone holds the display order. The note for an empty list is the layout's first
 * item and stays there, shown or hidden.
 */
#include "OperationsView.h"

#include "OperationRow.h"
#include "OperationsStore.h"

#include <QLabel>
#include <QVBoxLayout>

OperationsView::OperationsView(OperationsStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_stack(new QVBoxLayout(this))
    , m_empty(new QLabel(QStringLiteral("実行中の操作はありません"), this))
{
    m_stack->setContentsMargins(16, 16, 16, 16);
    m_stack->setSpacing(14);
    m_stack->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    // The window follows the content: fixed width, the height the rows need.
    m_stack->setSizeConstraint(QLayout::SetFixedSize);
    setFixedWidth(400);
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_empty->setPalette(palette);
    m_stack->addWidget(m_empty);
    connect(store, &OperationsStore::operationsChanged, this, &OperationsView::rebuild);
    rebuild();
}

QList<OperationRow *> OperationsView::rows() const
{
    QList<OperationRow *> result;
    for (int i = 0; i < m_stack->count(); ++i) {
        // The layout also holds the note label, which the cast turns into null and so skips.
        if (auto *row = qobject_cast<OperationRow *>(m_stack->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

void OperationsView::rebuild()
{
    const QList<FileOperation *> operations = m_store->operations();
    // Rows of operations that are gone go away; the others keep their widgets (and state).
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // The key is only compared: when a destroyed operation set off this rebuild, it must not
        // be dereferenced.
        if (!operations.contains(it.key())) {
            m_stack->removeWidget(it.value());
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Kept rows leave the layout but are not deleted, so the next loop can add them again in the
    // list's present order.
    for (OperationRow *row : std::as_const(m_rows))
        m_stack->removeWidget(row);
    for (FileOperation *operation : operations) {
        OperationRow *&row = m_rows[operation];
        if (!row)
            row = new OperationRow(operation, this);
        // An operation listed twice still has one row.
        if (m_stack->indexOf(row) < 0)
            m_stack->addWidget(row);
        // The margins of 16 on both sides leave 368 of the 400.
        row->setFixedWidth(400 - 32);
        row->show();
    }
    m_empty->setVisible(operations.isEmpty());
}
