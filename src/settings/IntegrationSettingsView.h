#pragma once

// The Integration tab: the terminal and the editor the panes hand folders and files to (stored
// in AppDefaults::store()), whether a terminal opens a new tab, an editor chosen from the
// installed applications' desktop entries, Tovrel as the folder viewer and as the default
// application of the document kinds its preview shows, and the command-line tool. The folder
// viewer and the default applications live in the user's MIME associations, not in the
// settings: the switches show what the system reports, read again whenever the tab is shown and
// after each change. A change that fails says why under its switch for as long as the switch
// shows what the system reported after it: a reading that finds the state changed (by Tovrel or
// by anything else meanwhile) takes the sentence away. Tovrel's desktop entry is written for the
// user before a switch needs it. Main thread only; a switch runs its change as a task and
// re-reads when it ends, and the reads of what the system reports run on a pool.

#include "model/ExternalApp.h"
#include "model/PreviewFileKind.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class IntegrationSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit IntegrationSettingsView(QWidget *parent = nullptr);

    // Takes a desktop entry file as the editor to use (what the "その他のアプリを選ぶ…" dialog
    // answers); false, changing nothing, when it is no application.
    bool chooseEditor(const QString &desktopEntryPath);

    QComboBox *terminalPicker() const { return m_terminal; }
    QComboBox *editorPicker() const { return m_editor; }
    QCheckBox *newTabSwitch() const { return m_newTab; }
    QCheckBox *folderViewerSwitch() const { return m_revealsFiles; }
    QCheckBox *kindSwitch(PreviewFileKind kind) const { return m_kinds.value(kind); }
    QLabel *errorLine() const { return m_error; }
    QLabel *folderViewerErrorLine() const { return m_viewerError; }

    // The number of switch changes and readings of the system's state still running (tests wait
    // for none).
    int pendingChanges() const { return m_pending; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A refused change, said under its switch.
    struct Refusal
    {
        std::optional<PreviewFileKind> kind; // the kind whose switch it is; none: folders
        std::optional<bool> shownState;      // what the switch showed after it, once read
    };

    void fillEditors();
    void loadCustomEditor();
    void refreshFileViewer();
    void setOpens(bool on, PreviewFileKind kind);
    void setRevealsFiles(bool on);
    void updateNewTab();
    void refuse(std::optional<PreviewFileKind> kind, const QString &failure);
    void judgeRefusal(std::optional<Refusal> &refusal, QLabel *line, bool state);

    QComboBox *m_terminal = nullptr;
    QComboBox *m_editor = nullptr;
    QCheckBox *m_newTab = nullptr;
    QCheckBox *m_revealsFiles = nullptr;
    QHash<PreviewFileKind, QCheckBox *> m_kinds;
    QLabel *m_error = nullptr;       // under the document kinds' switches
    QLabel *m_viewerError = nullptr; // under the folder viewer's switch
    std::optional<Refusal> m_refusal;       // said in m_error
    std::optional<Refusal> m_viewerRefusal; // said in m_viewerError
    QList<ExternalApp> m_customEditors;
    QSet<PreviewFileKind> m_opensKinds;
    int m_pending = 0;
    int m_changesRunning = 0;
    quint64 m_refreshGeneration = 0; // the latest reading or change; older readings are dropped
};
