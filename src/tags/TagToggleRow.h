#pragma once

// One row of the tag editor: the tag's state over the edited items, its colour dot, its name and
// the number of items in the whole library that carry it. The whole row is one button; clicking
// it is the row's toggle, which the editor connects. Painted by hand to keep the row compact.

#include "tags/Tag.h"

#include <QAbstractButton>

class TagToggleRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TagToggleRow(QWidget *parent = nullptr);

    void setRow(const Tag &tag, Qt::CheckState state, qsizetype count, bool indent);

    const Tag &tag() const { return m_tag; }
    Qt::CheckState state() const { return m_state; }
    qsizetype count() const { return m_count; }
    bool indent() const { return m_indent; }

    // The leaf name in the tree display, the full name otherwise.
    QString displayedName() const;
    // 16 pixels per level below the top while shown as a tree.
    int leadingInset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont captionFont() const;

    Tag m_tag;
    Qt::CheckState m_state = Qt::Unchecked;
    qsizetype m_count = 0;
    bool m_indent = false;
};
