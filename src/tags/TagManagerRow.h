#pragma once

// One row of the tag manager: colour well, the editable full name (indented by level), the number
// of items carrying the tag or a tag below it, and the delete button. The row keeps the text the
// user is editing until the tag's full name changes. A refused rename is reported through
// messageChanged for the manager to show; the row never words anything in a dialog except the
// delete confirmation, which goes through AlertPresenter.

#include "tags/Tag.h"

#include <QColorDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSpacerItem;
class QToolButton;
class TagStore;

class TagManagerRow : public QWidget
{
    Q_OBJECT

public:
    TagManagerRow(const Tag &tag, TagStore *store, QWidget *parent = nullptr);

    // The tag as listed now; puts the new full name into the field when it changed.
    void setTag(const Tag &tag);
    const Tag &tag() const { return m_tag; }

    QToolButton *colorWell() const { return m_colorWell; }
    QLineEdit *nameField() const { return m_nameField; }
    QLabel *countLabel() const { return m_countLabel; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    // The open colour picker of this row, if any.
    QColorDialog *colorDialog() const { return m_colorDialog; }
    // 14 pixels per level below the top.
    int nameInset() const;
    // The number of items the tag's view lists, which the manager counts for all its rows at once.
    void setCount(qsizetype count);

    void rename();
    void confirmDelete();
    void chooseColor();

Q_SIGNALS:
    // The manager's message: a refusal text, or empty after a successful rename.
    void messageChanged(const QString &message);

private:
    void updateWell();

    Tag m_tag;
    QPointer<TagStore> m_store;
    QToolButton *m_colorWell = nullptr;
    QSpacerItem *m_indent = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_countLabel = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QPointer<QColorDialog> m_colorDialog;
};
