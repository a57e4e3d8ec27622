#pragma once

// The one settings window of the process, made on first show. Closing it only hides it, so
// showing it again shows it as it was left. It shows no menu bar, but the main menu's keys work
// in it, and Escape closes it when nothing in it took the key (a key being recorded, an open
// list). Main thread only.

#include "settings/SettingsTab.h"
#include "settings/SettingsView.h"

#include <QObject>
#include <QPointer>

class QWidget;

class SettingsWindowController : public QObject
{
    Q_OBJECT

public:
    static SettingsWindowController &shared();

    // Lets the layers below the settings window open it (the tag editor's "タグを管理…").
    // Called once at start-up.
    static void installHooks();

    // Selects `tab` when another is selected, then shows the window in front, as the key window.
    void show(SettingsTab tab);
    // Shows the window in front, as the key window, on the tab selected last.
    void showWindow();

    // The window's fixed content size.
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 520;

    // The window, once made; null before the first show().
    QWidget *window() const { return m_window; }
    SettingsView *view() const { return m_view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SettingsWindowController() = default;
    void makeWindow();

    QPointer<QWidget> m_window;
    QPointer<SettingsView> m_view;
};
