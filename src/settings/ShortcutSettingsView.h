#pragma once

// The Shortcuts tab: every command of the main menu with its current key combination (and its
// second key, where the menu gives it one: F2 for rename), a filter (fuzzy, also over the title's
// romaji reading), recording a new combination by pressing it, taking a command's keys away,
// resetting one command or all, and a banner that resolves a clash with another command. All
// storing and applying goes through ShortcutStore; the view holds only what is on screen. A key
// is named by its identifier in the store (ShortcutStore::identifier or secondIdentifier); a row
// by its command's identifier.
//
// While a combination is being recorded an event filter on the application takes every key
// press, and the shortcut-override query that precedes it, so the press reaches neither a menu
// command nor the window. Main thread only.

#include "settings/KeyCombo.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class ShortcutSettingsView : public QWidget
{
    Q_OBJECT

public:
    struct Row
    {
        QString id;    // the item's identifier (ShortcutStore::identifier)
        QString title; // its title now
        QString menu;  // the title of the top-level menu it lies in
        KeyCombo combo; // its current key equivalent
        std::optional<QString> secondID; // its second key's identifier, where it has one
        KeyCombo second;                 // that key as it is now
    };

    explicit ShortcutSettingsView(QWidget *parent = nullptr);
    ~ShortcutSettingsView() override;

    // Rebuilds the rows from the main menu.
    void reload();
    // The rows shown for the filter text, in menu order.
    QList<Row> filteredRows() const;
    void setFilter(const QString &filter);

    void startRecording(const QString &id);
    void stopRecording();
    std::optional<QString> recordingID() const { return m_recordingID; }

    // The clash waiting for "置き換える" or "やめる".
    struct Conflict
    {
        QString id;
        KeyCombo combo;
        QPointer<QAction> other;
        std::optional<QString> otherID; // the key of `other` that holds the combo
    };
    const std::optional<Conflict> &pendingConflict() const { return m_pendingConflict; }
    void replaceConflicting();
    void cancelConflict();

    // For a row: both its keys.
    void resetRow(const QString &id);
    void removeShortcut(const QString &id);
    void resetAll();

    QString message() const { return m_message; }
    // The record button of a key (a row's own or its second key's), for tests; null when the row
    // is not shown.
    QPushButton *recordButton(const QString &id) const;
    QWidget *banner() const { return m_banner; }
    QLabel *hint() const { return m_hint; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void handlePress(const QKeyEvent &event);
    void rebuildList();
    QString recordText(const QString &id) const;
    // The identifiers of a row's keys: its own, then its second key's.
    QStringList keysOfRow(const QString &id) const;
    void showRecordText(const QString &id);
    void showFooter();

    QList<Row> m_rows;
    std::optional<QString> m_recordingID;
    bool m_monitoring = false;
    QString m_message;
    std::optional<Conflict> m_pendingConflict;
    QString m_filter;

    QLineEdit *m_filterField = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QLabel *m_hint = nullptr;
};
