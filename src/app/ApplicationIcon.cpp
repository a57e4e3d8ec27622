#include "ApplicationIcon.h"

#include <QApplication>

// Resources of a static library are registered by hand.
static void registerResources()
{
    Q_INIT_RESOURCE(app);
}

namespace ApplicationIcon
{

QIcon icon()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    return QIcon::fromTheme(QString::fromUtf16(themeName), QIcon(QStringLiteral(":/app/tovrel.svg")));
}

void install()
{
    QApplication::setWindowIcon(icon());
}

} // namespace ApplicationIcon
