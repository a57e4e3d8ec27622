#include "AssistiveTechnology.h"

#include "Environment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace
{

const QString service = QStringLiteral("org.a11y.Bus");

// A desktop whose session bus does not answer at once is taken to have none.
constexpr int answerBound = 500; // milliseconds

// Whether the accessibility bus runs now. Asked as a plain call, bounded like the others (the
// bus interface's own question waits for the bus's default time, some 25 s).
bool isRunning(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << service;
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerBound);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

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
    if (!bus.isConnected() || !isRunning(bus))
        return false;
    return statusProperty(bus, QStringLiteral("ScreenReaderEnabled"))
        || statusProperty(bus, QStringLiteral("IsEnabled"));
}

} // namespace AssistiveTechnology
