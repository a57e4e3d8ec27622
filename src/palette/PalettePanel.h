#pragma once

// The palette's window: a frameless tool window that floats over its browser window and takes
// the keyboard. It reports when it stops being the active window (a click elsewhere), which
// closes the palette. Main thread only.

#include <QWidget>

#include <functional>

class PalettePanel : public QWidget
{
    Q_OBJECT

public:
    explicit PalettePanel(QWidget *browserWindow);

    std::function<void()> onResignKey;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_wasActive = false;
};
