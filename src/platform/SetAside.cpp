/*
 * Settles on a free name by attempting the rename itself and moving to the next number when it
 * reports the name taken.
 */
#include "SetAside.h"

#include "CopyEngine.h"
#include "FileSystem.h"

#include <cerrno>

namespace SetAside
{

QString stem(const QString &original)
{
    return original + QStringLiteral(".unreadable-");
}

QString name(const QString &original, const QDateTime &at)
{
    return stem(original) + at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

std::optional<QString> moveFile(const QString &path, const QStringList &companions, int *error)
{
    const QString base = name(path);
    // Starts as EEXIST to enter the loop; any other errno ends it at once, and 100 taken names
    // leave EEXIST to report.
    int failed = EEXIST;
    for (int attempt = 1; attempt <= 100 && failed == EEXIST; ++attempt) {
        const QString aside =
            attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt);
        failed = CopyEngine::renameNoReplace(path, aside);
        if (failed != 0)
            continue;
        // Reached only once the main item has moved; a companion that fails to follow does not
        // change the result.
        for (const QString &ending : companions) {
            if (FileSystem::itemExists(path + ending))
                CopyEngine::renameNoReplace(path + ending, aside + ending);
        }
        return aside;
    }
    if (error)
        *error = failed;
    return std::nullopt;
}

} // namespace SetAside
