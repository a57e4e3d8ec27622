#pragma once

// The content of the settings window: one tab per SettingsTab, in order, the selected one
// following SettingsNavigation both ways. The Tags tab holds the tag manager over the shared tag
// store; the other tabs are still empty.

#include "settings/SettingsTab.h"

#include <QTabWidget>

class SettingsView : public QTabWidget
{
    Q_OBJECT

public:
    explicit SettingsView(QWidget *parent = nullptr);

    // The page of one tab.
    QWidget *page(SettingsTab tab) const;
    static QString title(SettingsTab tab);
};
