/*
 * Rebuilds a menu from the folders beside a given one, each an action that carries its URL and
 * passes it to the callback when triggered.
 */
#include "SiblingFolderMenu.h"

#include "model/AppDefaults.h"
#include "model/PathCompletion.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"

#include <QAction>
#include <QMenu>

namespace SiblingFolderMenu
{

void fill(QMenu *menu, const QUrl &url, const std::function<void(const QUrl &)> &navigate)
{
    // Deletes the actions the menu owns and their connections with them, so a refilled menu
    // doesn't navigate twice for one choice.
    menu->clear();
    const bool includeHidden = AppDefaults::store()->boolForKey(QStringLiteral("showHiddenFiles"));
    const QList<QUrl> siblings = PathCompletion::siblingFolders(url, includeHidden, limit);
    if (siblings.isEmpty()) {
        // Shown for what it says; choosing it does nothing.
        menu->addAction(QStringLiteral("同じ階層のフォルダはありません"))->setEnabled(false);
        return;
    }
    // Standardized paths are compared, not the URLs, so that another spelling of the same folder
    // still gets the check.
    const QString own = FileSystem::standardizedUrl(url).path();
    for (const QUrl &sibling : siblings) {
        QAction *item = menu->addAction(
            ShownText::menuText(FileSystem::displayName(FileSystem::lastComponent(sibling))));
        item->setData(sibling);
        if (FileSystem::standardizedUrl(sibling).path() == own) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        // The callback and the URL are captured by copy because the menu is used after this call
        // has returned.
        QObject::connect(item, &QAction::triggered, menu, [navigate, sibling] {
            if (navigate)
                navigate(sibling);
        });
    }
}

} // namespace SiblingFolderMenu
