#include "ButtonRole.h"

#include <QAbstractButton>

namespace ButtonRole
{

void makeDestructive(QAbstractButton *button)
{
    button->setStyleSheet(QStringLiteral("color: #d70015;"));
}

} // namespace ButtonRole
