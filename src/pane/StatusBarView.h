#pragma once

// The one-line bar under a pane's list: counts, free space, git branch and a spinner while the
// folder is read. Redraws from the pane's state alone.

#include <QWidget>

class PaneState;
class QLabel;

class StatusBarView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBarView(PaneState *state, QWidget *parent = nullptr);

    // "12 項目 / 2 項目を選択中 ・ 空き 35.2 GB" and its variants.
    static QString summaryText(const PaneState &state);

    QString text() const;
    bool showsBranch() const;
    QString branchText() const;
    bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    PaneState *m_state; // not owned: the pane's state outlives its views
    QLabel *m_summary;
    QWidget *m_git;
    QLabel *m_branch;
    QLabel *m_changes;
    QWidget *m_spinner;
};
