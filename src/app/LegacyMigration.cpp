/*
 * Copies the settings, moves the data folder and then sets the flag; either of the first two steps
 * is skipped when there is nothing to take over.
 */
#include "LegacyMigration.h"

#include "platform/CopyEngine.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QStandardPaths>

namespace LegacyMigration
{

QString earlierPreferencesFile()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Quib/standard.json");
}

void runIfNeeded(DefaultsStore *defaults, const QString &supportDirectory,
                 const QString &earlierPreferences)
{
    if (defaults->boolForKey(migratedKey))
        return;

    const std::optional<QVariantMap> earlier = DefaultsStore::persistentDomain(earlierPreferences);
    if (earlier) {
        for (auto it = earlier->constBegin(); it != earlier->constEnd(); ++it) {
            QString key = it.key();
            // Replaces every occurrence in the key, not only a leading one: "quib.sort" becomes
            // "tovrel.sort".
            key.replace(QLatin1String("quib."), QLatin1String("tovrel."));
            if (!defaults->contains(key))
                defaults->setValue(key, it.value());
        }
    }

    const QString earlierFolder = supportDirectory + QStringLiteral("/quib");
    const QString newFolder = supportDirectory + QStringLiteral("/Tovrel");
    if (FileSystem::itemExists(earlierFolder) && !FileSystem::itemExists(newFolder)) {
        // One rename that never replaces: a folder made meanwhile stays, and the earlier one too.
        CopyEngine::renameNoReplace(earlierFolder, newFolder);
    }

    // Set last, so a run cut short is repeated at the next start; the checks for existing keys and
    // an existing folder keep the repeat from overwriting anything.
    defaults->setValue(migratedKey, true);
}

} // namespace LegacyMigration
