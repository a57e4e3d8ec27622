#pragma once

// How often, and when last, each command was run from the palette: the setting
// "paletteCommandUsage", a dictionary from the command's key to [count, time of the latest run
// in seconds since 1970]. A command is its action and its title ("sortBy:|名前"), so the items
// that share an action (the sort columns, the two path items) count apart. An entry of another
// shape reads as no use of that command (a value of another shape, as none at all), and the value
// as stored is kept aside (DefaultsStore::setAside) before the next use writes over it. Main
// thread.

#include <QHash>
#include <QList>
#include <QString>

struct PaletteCommand;

namespace CommandUsage
{
inline const QString settingsKey = QStringLiteral("paletteCommandUsage");

using Table = QHash<QString, QList<double>>;

QString key(const PaletteCommand &command);
Table all();
// The count from the first element, 0 without an entry; the time from the last.
double count(const Table &table, const PaletteCommand &command);
double lastUse(const Table &table, const PaletteCommand &command);
// Counts one run now (Clock::now()).
void record(const PaletteCommand &command);
} // namespace CommandUsage
