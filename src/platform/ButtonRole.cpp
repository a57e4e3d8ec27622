#include "ButtonRole.h"

#include <QAbstractButton>
#include <QEvent>

namespace
{

// The system's destructive red, lighter on a dark button so that it stays readable. Only the
// title's colour is set: every other role keeps following the application's palette.
void tint(QAbstractButton *button)
{
    const bool dark = button->palette().color(QPalette::Button).lightness() < 128;
    const QColor red = dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x00, 0x15);
    QPalette palette = button->palette();
    if (palette.color(QPalette::Active, QPalette::ButtonText) == red
        && palette.color(QPalette::Inactive, QPalette::ButtonText) == red)
        return;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, red);
    button->setPalette(palette);
}

// Tints the button again whenever its palette changes (the appearance was changed).
class Tint final : public QObject
{
public:
    explicit Tint(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::PaletteChange)
            tint(m_button);
        return false;
    }

private:
    QAbstractButton *m_button; // the parent
};

} // namespace

namespace ButtonRole
{

void makeDestructive(QAbstractButton *button)
{
    tint(button);
    new Tint(button);
}

} // namespace ButtonRole
