/*
 * Looks up the home folder and three standard locations through Qt and standardizes their paths; a
 * location may have several candidates, and the first one counts.
 */
#include "StandardFolders.h"

#include "platform/Text.h"

#include <QDir>
#include <QStandardPaths>

StandardFolders StandardFolders::current()
{
    const auto first = [](QStandardPaths::StandardLocation kind) {
        const QStringList found = QStandardPaths::standardLocations(kind);
        return found.isEmpty() ? QString() : Text::standardizedPath(found.first());
    };
    return {Text::standardizedPath(QDir::homePath()), first(QStandardPaths::DesktopLocation),
            first(QStandardPaths::DocumentsLocation), first(QStandardPaths::DownloadLocation)};
}
