#include "TabCloseButton.h"

#include "platform/MenuModel.h"
#include "platform/TabBarAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace
{
const QString closeTabText = QStringLiteral("タブを閉じる");

// Announced as a button whose press closes the tab, like any other push button.
class TabCloseButtonAccessible : public QAccessibleWidget
{
public:
    explicit TabCloseButtonAccessible(TabCloseButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? closeTabText : QAccessibleWidget::text(t);
    }

    // The symbol inside is the button's picture, not a second thing to read.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }

    // Inside its tab, where a screen reader finds it.
    QAccessibleInterface *parent() const override
    {
        if (QAccessibleInterface *tab = TabBarAccessible::tabOf(widget()))
            return tab;
        return QAccessibleWidget::parent();
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            static_cast<TabCloseButton *>(widget())->accessibilityPerformPress();
    }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TabCloseButton") && object && object->isWidgetType())
        return new TabCloseButtonAccessible(static_cast<TabCloseButton *>(object));
    return nullptr;
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The "xmark" symbol: two crossing strokes of semibold weight in a square of the symbol's
// point size. Drawn here rather than taken from the icon theme, whose close icons differ in
// size and weight from one desktop to the next.
QPixmap xmarkPixmap(const QColor &color, qreal devicePixelRatio)
{
    const qreal size = TabCloseButton::symbolPointSize;
    QPixmap pixmap(QSize(qCeil(size * devicePixelRatio), qCeil(size * devicePixelRatio)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = 1.25;
    painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return pixmap;
}
} // namespace

TabCloseButton::TabCloseButton(QWidget *window)
    : m_targetWindow(window)
    , m_imageView(new QLabel(this))
{
    installAccessibleFactory();
    setFixedSize(side, side);
    resize(side, side);
    // Named with the key that closes the window the tab stands for, as the user has it now.
    const auto showKey = [this] {
        setToolTip(MenuModel::withCommandKey(closeTabText, QStringLiteral("performClose:")));
    };
    showKey();
    MenuModel::whenKeysChanged(this, showKey);
    setAccessibleName(closeTabText);
    // Never takes the keyboard focus away from the pane; the close command is the keyboard's way
    // to close.
    setFocusPolicy(Qt::NoFocus);

    m_imageView->setAccessibleName(closeTabText);
    m_imageView->setAlignment(Qt::AlignCenter);
    // Presses and hovering belong to the button around the symbol.
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_imageView, 0, 0, Qt::AlignCenter);
    updateSymbol();
}

TabCloseButton::~TabCloseButton() = default;

QSize TabCloseButton::sizeHint() const
{
    return {side, side};
}

QColor TabCloseButton::symbolColor() const
{
    QColor color = palette().color(QPalette::WindowText);
    // The secondary label colour: the label colour at half strength.
    if (!m_hovering)
        color.setAlphaF(color.alphaF() * 0.5f);
    return color;
}

QColor TabCloseButton::highlightColor() const
{
    if (!m_hovering && !m_pressing)
        return {};
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(float(m_pressing ? pressAlpha : hoverAlpha));
    return color;
}

bool TabCloseButton::accessibilityPerformPress()
{
    performClose();
    return true;
}

void TabCloseButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void TabCloseButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
    setPressing(false);
}

void TabCloseButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taken here, also in a window that is not active: the first click already counts, and the
    // tab bar underneath neither selects nor starts dragging the tab.
    event->accept();
    setPressing(true);
}

void TabCloseButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    setPressing(false);
    if (inside)
        performClose();
}

void TabCloseButton::paintEvent(QPaintEvent *)
{
    const QColor fill = highlightColor();
    if (!fill.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, fill);
    // The image view, a child, draws the symbol above this.
}

void TabCloseButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateSymbol();
}

void TabCloseButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    updateSymbol();
    update();
}

void TabCloseButton::setPressing(bool pressing)
{
    if (m_pressing == pressing)
        return;
    m_pressing = pressing;
    update();
}

void TabCloseButton::updateSymbol()
{
    m_imageView->setPixmap(xmarkPixmap(symbolColor(), devicePixelRatioF()));
}

void TabCloseButton::performClose()
{
    // The window may take this button with it when it closes; nothing here runs after that.
    if (QWidget *window = m_targetWindow)
        window->close();
}
