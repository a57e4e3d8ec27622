#pragma once

// The content of the settings window: one tab per SettingsTab, in order, each labelled with its
// text and symbol, the selected one following SettingsNavigation both ways.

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
    // The name of the tab's symbol image (SystemSymbol).
    static QString symbolName(SettingsTab tab);
};
