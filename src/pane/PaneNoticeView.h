#pragma once

// One line above the list that says the pane cannot follow changes on disk (the system's limits
// on file watching are used up), and that it reads the folder again whenever it is shown. Hidden
// while the pane follows the disk.

#include <QLabel>

class PaneState;

class PaneNoticeView : public QLabel
{
    Q_OBJECT

public:
    explicit PaneNoticeView(PaneState *state, QWidget *parent = nullptr);

    static QString notFollowingText();

private:
    void refresh();

    PaneState *m_state; // not owned
};
