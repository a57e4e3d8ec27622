#pragma once

// Taking over the earlier product's settings and data at the first launch: its settings are
// copied into this application's (keys renamed from "quib." to "tovrel.", values this
// application already has win), and its data folder becomes this application's, so the tags and
// the folder history carry over. Runs at most once: a flag records that it ran, whatever came of
// it. Silent throughout. Main thread.

#include <QString>

class DefaultsStore;

namespace LegacyMigration
{

// The flag, kept in the store migrated into.
inline const QString migratedKey = QStringLiteral("migratedFromQuib");

// The earlier product's settings file: $XDG_CONFIG_HOME/Quib/standard.json.
QString earlierPreferencesFile();

// `defaults`: the store to migrate into (the standard suite); `supportDirectory`: the folder
// holding both products' data folders ("quib" and "Tovrel"); `earlierPreferences`: the earlier
// product's settings file.
void runIfNeeded(DefaultsStore *defaults, const QString &supportDirectory,
                 const QString &earlierPreferences = earlierPreferencesFile());

} // namespace LegacyMigration
