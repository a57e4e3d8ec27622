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

std::optional<WorkspaceError> setRevealsFiles(bool reveals)
{
    return DefaultFileApps::switchType(reveals, {folderType()}).error;
}

} // namespace SystemFileViewer
