#pragma once

// The one-line field of the path bar while a path is typed. It knows nothing of paths: Tab asks
// onComplete, Return asks onCommit, and Escape, a click anywhere outside the field (in any window
// of the application) or the focus moving on from it within its window end entry through
// onCancel. The field's own popups (its context menu) are part of it: choosing Paste there goes
// on with entry. So are the window's menus: opening, going through and closing them leave entry
// as it is, and their Edit items act on the field.
// Entry ends once: after a commit or a cancel nothing calls back again, whatever events follow
// while the field goes away. A refused commit or a completion that changes nothing beeps and
// leaves the text as it was.
//
// Main thread only. The field takes the focus, its whole text selected, on the event loop's next
// turn after it is shown; it watches the application's mouse presses only while shown.

#include <QLineEdit>

#include <functional>

class PathTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit PathTextField(const QString &initialText, QWidget *parent = nullptr);
    ~PathTextField() override;

    std::function<bool(const QString &text)> onCommit;
    std::function<void()> onCancel;
    std::function<QString(const QString &text)> onComplete;

    // Entry has ended (committed or cancelled).
    bool isFinished() const { return m_finished; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void complete();
    void commit();
    void cancel();
    void watchClicks(bool watch);
    // Whether `window` is a popup the field opened (or one opened from such a popup).
    bool isOwnPopup(const QWidget *window) const;

    bool m_finished = false;
    bool m_watchingClicks = false;
};
