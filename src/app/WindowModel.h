#pragma once

// The observable record of one window: the state of its active pane. Assigning the same state
// again notifies nobody. The sidebar follows the active pane through it.

#include <QObject>
#include <QPointer>

class WindowModel : public QObject
{
    Q_OBJECT

public:
    explicit WindowModel(QObject *activePane, QObject *parent = nullptr);

    QObject *activePane() const { return m_activePane; }
    void setActivePane(QObject *state);

Q_SIGNALS:
    void activePaneChanged(QObject *state);

private:
    QPointer<QObject> m_activePane;
};
