// "Open with": the applications whose desktop entries take the document's MIME type, asked of the
// system each time the row menu is built, the default application first and once. The lookups
// read the desktop's association files and entries, so they run on a pool: the submenu says it is
// looking and is filled when the answer comes (also while it is open).

#include "FileBrowserViewController.h"

#include "platform/ActionRouter.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace
{
// One application of the submenu, as read on the pool.
struct Choice
{
    QString applicationPath;
    QString title; // the name a user knows it by: its entry's Name, else its file name
    QString icon;  // the entry's Icon: a theme name or an absolute path
};

struct Choices
{
    QList<Choice> applications; // the default first
    bool hasDefault = false;
};

Choice choiceFor(const QString &applicationPath)
{
    const std::optional<DesktopEntry> entry =
        DesktopEntry::load(applicationPath, DesktopEntry::idForPath(applicationPath));
    Choice choice{applicationPath, QString(), QString()};
    if (entry) {
        choice.title = entry->name;
        choice.icon = entry->icon;
    }
    if (choice.title.isEmpty())
        choice.title = FileSystem::displayName(QFileInfo(applicationPath).completeBaseName());
    return choice;
}

Choices lookUpChoices(const QString &path)
{
    QStringList applications = Workspace::applicationsForFile(path);
    const std::optional<QString> defaultApplication = Workspace::defaultApplicationForFile(path);
    if (defaultApplication) {
        applications.removeAll(*defaultApplication);
        applications.prepend(*defaultApplication);
    }
    Choices choices;
    choices.hasDefault = defaultApplication.has_value();
    for (const QString &application : std::as_const(applications))
        choices.applications.append(choiceFor(application));
    return choices;
}

QIcon iconOf(const Choice &choice)
{
    if (choice.icon.isEmpty())
        return {};
    if (QFileInfo(choice.icon).isAbsolute())
        return QIcon(choice.icon);
    return QIcon::fromTheme(choice.icon);
}
} // namespace

QAction *FileBrowserViewController::openWithMenuItem(QMenu *menu, const QUrl &url)
{
    QMenu *submenu = menu->addMenu(QStringLiteral("このアプリケーションで開く"));
    QAction *looking = submenu->addAction(QStringLiteral("アプリケーションを探しています…"));
    looking->setEnabled(false);
    const QString path = url.toLocalFile();
    QFuture<Choices> lookup =
        ThreadPools::run(ThreadPools::userInitiated(), [path] { return lookUpChoices(path); });
    QPointer<QMenu> shown(submenu);
    ThreadPools::whenDone(lookup, this, [this, shown, looking, url](const Choices &choices) {
        if (!shown)
            return;
        shown->removeAction(looking);
        delete looking;
        const QList<Choice> &applications = choices.applications;
        for (qsizetype i = 0; i < applications.size(); ++i) {
            const Choice &application = applications.at(i);
            QString title = application.title;
            if (i == 0 && choices.hasDefault)
                title += QStringLiteral("（デフォルト）");
            QAction *item =
                addMenuItem(shown, title, QStringLiteral("openWithApplication:"),
                            {url, QUrl::fromLocalFile(application.applicationPath)});
            item->setIcon(iconOf(application));
            if (i == 0 && choices.hasDefault && applications.size() >= 2)
                shown->addSeparator();
        }
        if (applications.isEmpty())
            shown->addAction(QStringLiteral("開けるアプリケーションがありません"))->setEnabled(false);
    });
    return submenu->menuAction();
}

void FileBrowserViewController::openWithApplication(const QAction *sender)
{
    const QList<QUrl> pair = urls(sender);
    if (pair.size() != 2 || !pair.at(0).isLocalFile() || !pair.at(1).isLocalFile())
        return;
    // A launch that fails is not reported, as a document the application refuses is not. The
    // entry is read and the program started on a pool.
    const QString file = pair.at(0).toLocalFile();
    const QString application = pair.at(1).toLocalFile();
    ThreadPools::run(ThreadPools::userInitiated(),
                     [file, application] { Workspace::openWith({file}, application); });
}
