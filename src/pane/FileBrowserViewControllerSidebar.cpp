// The row and background menus' sidebar items: the favourites toggle and "セクションに置く",
// which shows for each of the user's sections whether the items are in it already.

#include "FileBrowserViewController.h"

#include "SidebarPlacement.h"
#include "platform/ShownText.h"

#include <QAction>
#include <QMenu>

namespace
{
bool allFavorites(const SidebarPlacement *sidebar, const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (!sidebar->containsFavorite(url))
            return false;
    }
    return true;
}
} // namespace

QAction *FileBrowserViewController::addFavoriteToggle(QMenu *menu, const QList<QUrl> &urls)
{
    const SidebarPlacement *sidebar = SidebarPlacement::shared();
    const bool removes = sidebar && !urls.isEmpty() && allFavorites(sidebar, urls);
    return addMenuItem(menu,
                       removes ? QStringLiteral("お気に入りから外す")
                               : QStringLiteral("お気に入りに追加"),
                       QStringLiteral("addToSidebarFromMenu:"), urls);
}

void FileBrowserViewController::addToSidebarFromMenu(const QAction *sender)
{
    SidebarPlacement *sidebar = SidebarPlacement::shared();
    const QList<QUrl> items = urls(sender);
    if (!sidebar || items.isEmpty())
        return;
    // The title said what happens: one that is not yet a favourite makes the item add all.
    if (!allFavorites(sidebar, items)) {
        for (const QUrl &url : items)
            sidebar->addFavorite(url);
    } else {
        for (const QUrl &url : items)
            sidebar->removeFavorite(url);
    }
}

QMenu *FileBrowserViewController::addSectionMenu(QMenu *menu, const QList<QUrl> &urls)
{
    QMenu *submenu = menu->addMenu(QStringLiteral("セクションに置く"));
    SidebarPlacement *sidebar = SidebarPlacement::shared();
    if (!sidebar) {
        submenu->menuAction()->setEnabled(false);
        return submenu;
    }
    // Entries act at once on the sidebar: no validation of the chain decides them.
    const QList<SidebarPlacement::Section> sections = sidebar->sections();
    for (const SidebarPlacement::Section &section : sections) {
        qsizetype placed = 0;
        for (const QUrl &url : urls)
            placed += sidebar->isPlaced(url, section.id) ? 1 : 0;
        auto *item = submenu->addAction(ShownText::menuText(section.title));
        const Qt::CheckState state = placed == 0 ? Qt::Unchecked
            : placed == urls.size()              ? Qt::Checked
                                                 : Qt::PartiallyChecked;
        item->setCheckable(true);
        item->setChecked(state == Qt::Checked);
        item->setProperty("checkState", int(state));
        if (state == Qt::PartiallyChecked)
            item->setText(ShownText::menuText(QStringLiteral("– ") + section.title));
        const QUuid id = section.id;
        connect(item, &QAction::triggered, this, [urls, id] {
            if (SidebarPlacement *installed = SidebarPlacement::shared())
                installed->togglePlacement(urls, id);
        });
    }
    if (!sections.isEmpty())
        submenu->addSeparator();
    auto *create = submenu->addAction(QStringLiteral("新しいセクションを作って置く…"));
    connect(create, &QAction::triggered, this, [urls] {
        if (SidebarPlacement *installed = SidebarPlacement::shared())
            installed->placeInNewSection(urls);
    });
    return submenu;
}
