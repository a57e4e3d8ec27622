#pragma once

// A document the preview has no viewer for, or one its viewer could not read: its icon, name,
// kind and size, a note that says what went wrong where something did, and a button that opens it
// in its default application. The size is read on the background pool.

#include <QIcon>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

class QuickLookView : public QWidget
{
    Q_OBJECT

public:
    explicit QuickLookView(QWidget *parent = nullptr);

    // The icon of a document's type, by its name.
    static QIcon documentIcon(const QString &name);

    // An empty URL shows nothing. `note` is shown below the item's facts; none when empty.
    void setItem(const QUrl &item, const QString &note = QString());
    QUrl item() const { return m_item; }
    QString nameText() const;
    QString kindText() const;
    QString sizeText() const;
    QString noteText() const;

Q_SIGNALS:
    void sizeShown();

private:
    QUrl m_item;
    quint64 m_generation = 0;
    QLabel *m_icon;
    QLabel *m_name;
    QLabel *m_kind;
    QLabel *m_size;
    QLabel *m_note;
    QPushButton *m_open;
};
