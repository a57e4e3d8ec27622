#pragma once

// The History tab: how many folders the folder history remembers, dropping the ones that are gone,
// clearing it, and clearing the palette's record of command use. The settings window keeps its
// tabs while the program runs, so the number is counted each time the tab is shown, each time its
// window is brought back to the front (made the active window again) while the tab is shown, and
// after each of its own folder buttons: visits made while the user stays in the window do not
// change it. The history is read in the background, so the number shows once it has been read.
// None of the buttons asks first. Main thread only.

#include <QPointer>
#include <QWidget>

class DefaultsStore;
class FolderHistory;
class QAbstractButton;
class QLabel;

class HistorySettingsView : public QWidget
{
    Q_OBJECT

public:
    // `history` and `defaults` are not owned; the view copes with a history that goes away.
    HistorySettingsView(FolderHistory *history, DefaultsStore *defaults,
                        QWidget *parent = nullptr);

    int folderCount() const { return m_folderCount; }
    bool isCleared() const { return m_cleared; }

    // Controls, for tests.
    QLabel *countLabel() const { return m_countLabel; }
    QAbstractButton *removeMissingButton() const { return m_removeMissing; }
    QAbstractButton *clearButton() const { return m_clear; }
    QAbstractButton *clearUsageButton() const { return m_clearUsage; }
    QLabel *clearedLabel() const { return m_clearedLabel; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

Q_SIGNALS:
    // The shown number was set, also to the value it had: the end of a folder button's work.
    void folderCountChanged(int count);

private:
    void setFolderCount(int count);
    // Reads the history and shows its number of folders, unless a later count or clear came first.
    void countFolders();
    void removeMissing();

    QPointer<FolderHistory> m_history;
    DefaultsStore *m_defaults; // not owned
    int m_folderCount = 0;
    quint64 m_countGeneration = 0; // drops a count that a later one overtook
    bool m_cleared = false;
    QLabel *m_countLabel = nullptr;
    QAbstractButton *m_removeMissing = nullptr;
    QAbstractButton *m_clear = nullptr;
    QAbstractButton *m_clearUsage = nullptr;
    QLabel *m_clearedLabel = nullptr;
};
