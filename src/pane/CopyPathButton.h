#pragma once

// The copy-path button at the end of the path bar's crumbs. A click that copies shows a check
// mark in the accent colour for confirmationMs; one that copies nothing only beeps. Each
// successful click starts its own reset and none cancels an earlier one, so the check mark goes
// when the first of several quick clicks has had its time. Main thread only.

#include <QToolButton>

#include <functional>

class CopyPathButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int confirmationMs = 1400;

    // `path` is shown in the tooltip; `copy` answers whether something was copied.
    CopyPathButton(const QString &path, std::function<bool()> copy, QWidget *parent = nullptr);

    bool isShowingConfirmation() const { return m_copied; }
    // "doc.on.doc", or "checkmark" while the confirmation shows.
    QString symbolName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void copyClicked();
    void setCopied(bool copied);

    QString m_path;
    std::function<bool()> m_copy;
    bool m_copied = false;
    bool m_isHovering = false;
};
