#pragma once

#include <QList>

// The tabs of the settings window, in the order they are shown.
enum class SettingsTab
{
    general,
    integration,
    sidebar,
    tags,
    shortcuts,
    history,
};

inline const QList<SettingsTab> &allSettingsTabs()
{
    static const QList<SettingsTab> tabs = {SettingsTab::general, SettingsTab::integration,
                                            SettingsTab::sidebar, SettingsTab::tags,
                                            SettingsTab::shortcuts, SettingsTab::history};
    return tabs;
}
