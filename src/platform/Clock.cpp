/*
 * Answers from the replaced source when one is set, converted to UTC, and otherwise from the
 * system clock.
 */
#include "Clock.h"

namespace
{
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

namespace Clock
{

QDateTime now()
{
    if (source())
        return source()().toUTC();
    return QDateTime::currentDateTimeUtc();
}

void setForTesting(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

} // namespace Clock
