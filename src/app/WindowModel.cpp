/*
 * Tracks the active pane through a QPointer, which turns null without a signal when the pane is
 * destroyed.
 */
#include "WindowModel.h"

WindowModel::WindowModel(QObject *activePane, QObject *parent)
    : QObject(parent)
    , m_activePane(activePane)
{
}

void WindowModel::setActivePane(QObject *state)
{
    if (m_activePane == state)
        return;
    m_activePane = state;
    Q_EMIT activePaneChanged(state);
}
