#pragma once

// The small close button every browser window carries in its tab. It is a plain widget that
// draws its own hover and press highlight, because the tab bar's stock close button neither
// looks nor behaves like the rest of the window chrome. It closes its window the way anything
// else closes it (QWidget::close(), so the window's owner runs its normal close path) and holds
// the window only weakly: once the window is gone, clicks and accessibility presses do nothing.
// Main thread only.

#include <QPointer>
#include <QWidget>

class QLabel;

class TabCloseButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int side = 16;
    static constexpr qreal symbolPointSize = 9;
    static constexpr qreal cornerRadius = 4;
    static constexpr qreal hoverAlpha = 0.1;
    static constexpr qreal pressAlpha = 0.2;

    // The only way to make one: a button for one window, which it never owns.
    explicit TabCloseButton(QWidget *window);
    ~TabCloseButton() override;

    QWidget *targetWindow() const { return m_targetWindow; }
    bool isHovering() const { return m_hovering; }
    bool isPressing() const { return m_pressing; }
    QLabel *imageView() const { return m_imageView; }

    // What the drawing uses: the symbol's colour, and the highlight's fill (invalid when idle).
    QColor symbolColor() const;
    QColor highlightColor() const;

    // Closes the target window, when it still exists, as its own close button would.
    bool accessibilityPerformPress();

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    void setPressing(bool pressing);
    void updateSymbol();
    void performClose();

    QPointer<QWidget> m_targetWindow;
    QLabel *m_imageView;
    bool m_hovering = false;
    bool m_pressing = false;
};
