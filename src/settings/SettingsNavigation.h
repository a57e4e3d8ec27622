#pragma once

// Which tab of the settings window is selected: one shared state that the window follows and
// that anything wanting to show a tab sets. Main thread only.

#include "settings/SettingsTab.h"

#include <QObject>

class SettingsNavigation : public QObject
{
    Q_OBJECT

public:
    static SettingsNavigation *shared();

    SettingsTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SettingsTab tab);

Q_SIGNALS:
    void selectedTabChanged(SettingsTab tab);

private:
    SettingsNavigation() = default;

    SettingsTab m_selectedTab = SettingsTab::general;
};
