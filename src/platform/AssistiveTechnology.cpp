#include "AssistiveTechnology.h"

#include "Environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace
{

const QString service = QStringLiteral("org.a11y.Bus");

// A desktop whose session bus does not answer at once is taken to have none.
constexpr int answerBound = 500; // milliseconds

bool statusProperty(const QDBusConnection &bus, const QString &property)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << property;
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerBound);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

namespace AssistiveTechnology
{

bool isInUse()
{
    return isInUse(QDBusConnection::sessionBus());
}

bool isInUse(const QDBusConnection &bus)
{
    if (Environment::isSet(Environment::Variable::accessibilityAlwaysOn))
        return true;
    // Only a running accessibility bus counts: asking for one that is merely known would start it.
    if (!bus.isConnected() || !bus.interface()
        || !bus.interface()->isServiceRegistered(service).value())
        return false;
    return statusProperty(bus, QStringLiteral("ScreenReaderEnabled"))
        || statusProperty(bus, QStringLiteral("IsEnabled"));
}

} // namespace AssistiveTechnology
