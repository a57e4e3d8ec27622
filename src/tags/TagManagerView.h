#pragma once

// The list of all tags on the Tags tab of the settings window: add a tag, recolour, rename (by
// editing the full name, which also moves the tag in the hierarchy) and delete. Main thread only.
// It observes the store, so its rows follow every change of the library wherever it was made.
// Rows are kept per tag id, so a row keeps the text being edited when the order changes.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TagManagerRow;
class TagStore;

class TagManagerView : public QWidget
{
    Q_OBJECT

public:
    explicit TagManagerView(TagStore *store, QWidget *parent = nullptr);

    // The last refusal of a rename; empty while the explanatory caption shows.
    QString message() const { return m_message; }
    QLabel *footer() const { return m_footer; }
    QLineEdit *newNameField() const { return m_newName; }
    QPushButton *addButton() const { return m_addButton; }
    QList<TagManagerRow *> rows() const { return m_rows; }

    void add();

private:
    void setMessage(const QString &message);
    void refresh();

    QPointer<TagStore> m_store;
    QString m_message;

    QLineEdit *m_newName = nullptr;
    QPushButton *m_addButton = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_footer = nullptr;
    QList<TagManagerRow *> m_rows; // tree order
    QHash<QUuid, TagManagerRow *> m_rowsByID;
};
