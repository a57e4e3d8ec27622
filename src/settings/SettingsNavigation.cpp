/*
 * Keeps the selected tab in one process-wide object and signals only real changes, so listeners
 * that set it back cause no loop.
 */
#include "SettingsNavigation.h"

SettingsNavigation *SettingsNavigation::shared()
{
    static SettingsNavigation *navigation = new SettingsNavigation; // lives for the process
    return navigation;
}

void SettingsNavigation::setSelectedTab(SettingsTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged(tab);
}
