#pragma once

// Covers the list when the shown location cannot be read: a symbol and the message. A button to
// the system's privacy settings is never offered: this platform has no such permission.

#include <QWidget>

class PaneState;
class QLabel;

class PaneMessageView : public QWidget
{
    Q_OBJECT

public:
    explicit PaneMessageView(PaneState *state, QWidget *parent = nullptr);

    QString message() const;
    const QLabel *messageLabel() const { return m_text; }
    bool showsLockSymbol() const { return m_lock; }

private:
    void refresh();

    PaneState *m_state; // not owned
    QLabel *m_symbol;
    QLabel *m_text;
    bool m_lock = false;
};
