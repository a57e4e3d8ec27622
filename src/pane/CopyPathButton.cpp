/*
 * Runs the copy callback on a click and shows the outcome by repainting itself. setCopied()
 * changes the state, the tooltip and the accessible name together, and paintEvent() picks the
 * symbol from that state, so what is seen and what is read aloud agree.
 */
#include "CopyPathButton.h"

#include "PathBarView.h"
#include "platform/Beep.h"
#include "platform/ShownText.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace
{
constexpr QSize buttonSize(24, 22);
} // namespace

CopyPathButton::CopyPathButton(const QString &path, std::function<bool()> copy, QWidget *parent)
    : QToolButton(parent)
    , m_path(path)
    , m_copy(std::move(copy))
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(buttonSize);
    // m_copied is already false; the call is for the first tooltip and accessible name.
    setCopied(false);
    connect(this, &QToolButton::clicked, this, &CopyPathButton::copyClicked);
}

QString CopyPathButton::symbolName() const
{
    return m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

void CopyPathButton::copyClicked()
{
    // A missing callback counts as a failed copy. The state is left alone, so a check mark from an
    // earlier click stays until its own timer ends.
    if (!m_copy || !m_copy()) {
        Beep::play();
        return;
    }
    setCopied(true);
    // With the button as context, the timer's call is dropped if the button is destroyed first.
    QTimer::singleShot(confirmationMs, this, [this] { setCopied(false); });
}

void CopyPathButton::setCopied(bool copied)
{
    m_copied = copied;
    ShownText::setToolTip(this, copied ? QStringLiteral("コピーしました")
                                       : QStringLiteral("表示中のフォルダのパスをコピー\n") + m_path);
    setAccessibleName(copied ? QStringLiteral("コピーしました") : QStringLiteral("パスをコピー"));
    update();
}

void CopyPathButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QToolButton::enterEvent(event);
}

void CopyPathButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QToolButton::leaveEvent(event);
}

void CopyPathButton::paintEvent(QPaintEvent *)
{
    // Drawn here rather than from an icon theme, so the symbols look alike on every desktop.
    QPainter painter(this);
    painter.setOpacity(PathBarView::faceOpacity(this));
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    if (m_isHovering) {
        QColor fill = text;
        fill.setAlphaF(0.08f);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(background, fill);
    }
    const QColor color = m_copied ? palette().color(QPalette::Highlight)
                                  : palette().color(QPalette::PlaceholderText);
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The symbols are drawn in a 14 by 14 box centred in the button: at 24 by 22 its corner is at
    // (5, 4).
    const QPointF origin(width() / 2.0 - 7, height() / 2.0 - 7);
    painter.translate(origin);
    if (m_copied) {
        const QPointF tick[] = {{2.5, 7.5}, {5.5, 10.5}, {11.5, 3.5}};
        painter.drawPolyline(tick, 3);
    } else {
        // With no brush, both sheets' outlines show where they overlap; the second lies 3 right
        // and 3 up.
        painter.drawRoundedRect(QRectF(2.5, 4.5, 7, 8), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(5.5, 1.5, 7, 8), 1.5, 1.5);
    }
}
