#include "SystemFileViewer.h"

#include "model/DefaultFileApps.h"
#include "platform/Workspace.h"

#include <QString>
#include <QUrl>

namespace
{

const QString &folderType()
{
    static const QString type = QStringLiteral("inode/directory");
    return type;
}

} // namespace

namespace SystemFileViewer
{

bool revealsFiles()
{
    // The same lookup as every document kind's: what the desktop itself would open a folder with.
    const std::optional<QString> viewer = Workspace::defaultApplicationForType(folderType());
    return viewer && DefaultFileApps::isTovrel(QUrl::fromLocalFile(*viewer));
}

void setRevealsFiles(bool reveals)
{
    if (!reveals) {
        Workspace::setDefaultApplication(QString(), folderType());
        return;
    }
    if (const std::optional<QString> self = Workspace::applicationPath(DefaultFileApps::identity()))
        Workspace::setDefaultApplication(*self, folderType());
}

} // namespace SystemFileViewer
