#pragma once

// The one source of "now" for code whose behaviour depends on time (history ranking, naming
// files aside, timestamps). Tests replace it to get repeatable results.

#include <QDateTime>

#include <functional>

namespace Clock
{

// The current time in UTC.
QDateTime now();
// Replaces the source of now(); an empty function restores the system clock.
void setForTesting(std::function<QDateTime()> source);

} // namespace Clock
