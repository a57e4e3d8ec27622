// "Open with": the applications whose desktop entries take the document's MIME type, asked of the
// system each time the row menu is built, the default application first and once.

#include "FileBrowserViewController.h"

#include "platform/ActionRouter.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>

namespace
{
// The name a user knows the application by: its entry's Name, else the entry's file name.
QString applicationDisplayName(const QString &applicationPath)
{
    const std::optional<DesktopEntry> entry =
        DesktopEntry::load(applicationPath, DesktopEntry::idForPath(applicationPath));
    if (entry && !entry->name.isEmpty())
        return entry->name;
    return FileSystem::displayName(QFileInfo(applicationPath).completeBaseName());
}

QIcon applicationIcon(const QString &applicationPath)
{
    const std::optional<DesktopEntry> entry =
        DesktopEntry::load(applicationPath, DesktopEntry::idForPath(applicationPath));
    if (!entry || entry->icon.isEmpty())
        return {};
    if (QFileInfo(entry->icon).isAbsolute())
        return QIcon(entry->icon);
    return QIcon::fromTheme(entry->icon);
}
} // namespace

QAction *FileBrowserViewController::openWithMenuItem(QMenu *menu, const QUrl &url)
{
    QMenu *submenu = menu->addMenu(QStringLiteral("このアプリケーションで開く"));
    const QString path = url.toLocalFile();
    QStringList applications = Workspace::applicationsForFile(path);
    const std::optional<QString> defaultApplication = Workspace::defaultApplicationForFile(path);
    if (defaultApplication) {
        applications.removeAll(*defaultApplication);
        applications.prepend(*defaultApplication);
    }
    for (qsizetype i = 0; i < applications.size(); ++i) {
        const QString &application = applications.at(i);
        QString title = applicationDisplayName(application);
        if (i == 0 && defaultApplication)
            title += QStringLiteral("（デフォルト）");
        QAction *item = addMenuItem(submenu, title, QStringLiteral("openWithApplication:"),
                                    {url, QUrl::fromLocalFile(application)});
        item->setIcon(applicationIcon(application));
        if (i == 0 && defaultApplication && applications.size() >= 2)
            submenu->addSeparator();
    }
    if (applications.isEmpty())
        submenu->addAction(QStringLiteral("開けるアプリケーションがありません"))->setEnabled(false);
    return submenu->menuAction();
}

void FileBrowserViewController::openWithApplication(const QAction *sender)
{
    const QList<QUrl> pair = urls(sender);
    if (pair.size() != 2 || !pair.at(0).isLocalFile() || !pair.at(1).isLocalFile())
        return;
    // A launch that fails is not reported, as a document the application refuses is not.
    Workspace::openWith({pair.at(0).toLocalFile()}, pair.at(1).toLocalFile());
}
