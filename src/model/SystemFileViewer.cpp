#include "SystemFileViewer.h"

#include "model/DefaultFileApps.h"
#include "platform/MimeApps.h"
#include "platform/Workspace.h"

#include <QString>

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
    const std::optional<QString> viewer = MimeApps::defaultApplication(folderType());
    return viewer && *viewer == DefaultFileApps::identity();
}

void setRevealsFiles(bool reveals)
{
    if (!reveals) {
        MimeApps::removeDefaultApplication(folderType());
        return;
    }
    if (const std::optional<QString> self = Workspace::applicationPath(DefaultFileApps::identity()))
        Workspace::setDefaultApplication(*self, folderType());
}

} // namespace SystemFileViewer
