#pragma once

// The small window an automatic update runs behind: a line of text, a progress bar and a cancel
// button. It has no close button; the only ways out are cancel (the button or Escape), a failure
// and the relaunch, so the window manager's close request is refused too. Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class UpdateProgressPanel final : public QWidget
{
    Q_OBJECT

public:
    // Builds the panel for the release `version`; does not show it.
    explicit UpdateProgressPanel(const QString &version, QWidget *parent = nullptr);

    // Called by the cancel button, before the panel hides.
    std::function<void()> onCancel;

    // Centred on the screen, in front, active.
    void present();
    // The bar at `fraction` of the download.
    void setFraction(double fraction);
    // The download is done: the bar runs without an end, with `text` above it.
    void showBusy(const QString &text);

    QLabel *label() const { return m_label; }
    QProgressBar *bar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The texts of the states after the download.
    static QString relaunchingText();
    static QString waitingText();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cancelTapped();

    QLabel *m_label;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
};
