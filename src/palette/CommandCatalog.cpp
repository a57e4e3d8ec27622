/*
 * Walks the live menu to list the commands that can be chosen, and later runs one of them. The
 * collect() for the whole bar hands each top menu to the recursive one, which filters the items,
 * validates them from chainStart() and fills in the texts to show and to search. Each command
 * carries its item and its start widget, and run() validates that pair again before sending,
 * because focus and titles can change in between. Only constant tables and the cache of readings
 * outlive a call.
 */
#include "CommandCatalog.h"

#include "model/Romaji.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/KeyEquivalent.h"

#include <QAction>
#include <QWidget>

namespace
{
const QString pathSeparator = QStringLiteral(" \u203A ");

// Drops U+2026 wherever it stands, so "Open…" is listed as "Open". The parameter is a copy because
// remove() edits in place. run() compares titles after the same stripping; changing it on one side
// only would make such commands refuse to run.
QString withoutEllipsis(QString title)
{
    return title.remove(QChar(0x2026));
}

// Readings are asked once per title: the menu's titles do not change between openings.
QString cachedRomaji(const QString &title)
{
    // Titles supplied by a target are cached here too, so the table gains an entry per distinct
    // title and is not emptied. It has no lock, which is one reason to stay on one thread.
    static QHash<QString, QString> readings;
    const auto found = readings.constFind(title);
    if (found != readings.cend())
        return *found;
    const QString reading = Romaji::transcribe(title);
    readings.insert(title, reading);
    return reading;
}
} // namespace

const QSet<QString> &CommandCatalog::excluded()
{
    // Names match whole, colon included. This is not all that is skipped: collect() tests for
    // makeKeyAndOrderFront: itself.
    static const QSet<QString> actions{"togglePalette:", "orderFrontStandardAboutPanel:",
                                       "arrangeInFront:", "unhideAllApplications:",
                                       "hideOtherApplications:"};
    return actions;
}

const QHash<QString, QString> &CommandCatalog::englishNames()
{
    // The values are words to match, synonyms included, not titles to show. Items that share an
    // action share its words, so each sortBy: item is found by "Sort By Order". An action without
    // an entry is still listed, just without an English alias.
    static const QHash<QString, QString> names{
        {"newWindow:", "New Window"},
        {"newWindowForTab:", "New Tab"},
        {"reopenClosedTab:", "Reopen Closed Tab"},
        {"newFolder:", "New Folder"},
        {"newFile:", "New File"},
        {"openSelection:", "Open"},
        {"renameSelection:", "Rename"},
        {"duplicate:", "Duplicate"},
        {"toggleQuickLook:", "Quick Look Preview"},
        {"moveToTrash:", "Move to Trash Delete"},
        {"deleteImmediately:", "Delete Immediately"},
        {"copyToOtherPane:", "Copy to Other Pane"},
        {"moveToOtherPane:", "Move to Other Pane"},
        {"addToSidebar:", "Add to Favorites Sidebar Bookmark Star"},
        {"performClose:", "Close"},
        {"undo:", "Undo"},
        {"redo:", "Redo"},
        {"cut:", "Cut"},
        {"copy:", "Copy"},
        {"paste:", "Paste"},
        {"moveHere:", "Move Item Here"},
        {"selectAll:", "Select All"},
        {"toggleHiddenFiles:", "Show Hidden Files Dotfiles"},
        {"toggleSidebar:", "Toggle Sidebar"},
        {"toggleSplit:", "Split Dual Pane"},
        {"splitRight:", "Split Right Pane"},
        {"splitDown:", "Split Down Pane"},
        {"closePane:", "Close Pane"},
        {"switchPane:", "Switch Pane"},
        {"syncOtherPane:", "Sync Other Pane Same Folder"},
        {"swapPanes:", "Swap Panes"},
        {"toggleFullScreen:", "Full Screen"},
        {"goBack:", "Back"},
        {"goForward:", "Forward"},
        {"goToParent:", "Enclosing Folder Parent Up"},
        {"openInLeftPane:", "Open in Left Pane"},
        {"openInRightPane:", "Open in Right Pane"},
        {"goToHome:", "Home"},
        {"goToDesktop:", "Desktop"},
        {"goToDocuments:", "Documents"},
        {"goToDownloads:", "Downloads"},
        {"goToApplications:", "Applications"},
        {"editPath:", "Go to Folder Path"},
        {"connectToServer:", "Connect to Server"},
        {"openInTerminal:", "Open in Terminal"},
        {"openInEditor:", "Open in Editor"},
        {"openRepositoryInEditor:", "Open Repository Root in Editor"},
        {"copyPath:", "Copy Path"},
        {"beginFilter:", "Filter Find Search"},
        {"editTags:", "Edit Tags Label"},
        {"zoomInPreview:", "Zoom In Preview"},
        {"zoomOutPreview:", "Zoom Out Preview"},
        {"resetPreviewZoom:", "Actual Size Reset Zoom Preview"},
        {"sortBy:", "Sort By Order"},
        {"toggleSortDirection:", "Sort Descending Ascending Reverse"},
        {"toggleFilePreview:", "Preview Markdown HTML"},
        {"toggleFavoriteFolder:", "Favorite Star Bookmark"},
        {"bulkRename:", "Batch Rename Multiple"},
        {"makeSymbolicLink:", "Make Symbolic Link Symlink Alias"},
        {"compress:", "Compress Zip Archive"},
        {"expandArchive:", "Expand Unzip Extract Archive"},
        {"showInfo:", "Get Info Inspector Properties"},
        {"copyTildePath:", "Copy Path with Tilde"},
        {"copyRelativePath:", "Copy Relative Path from Git Root"},
        {"copyShellQuotedPath:", "Copy Shell Quoted Path"},
        {"showSettings:", "Settings Preferences"},
        {"terminate:", "Quit"},
        {"hide:", "Hide"},
        {"performMiniaturize:", "Minimize"},
        {"performZoom:", "Zoom"},
        {"selectPreviousTab:", "Show Previous Tab"},
        {"selectNextTab:", "Show Next Tab"},
        {"moveTabToNewWindow:", "Move Tab to New Window"},
        {"mergeAllWindows:", "Merge All Windows"},
    };
    return names;
}

QWidget *CommandCatalog::chainStart(QWidget *window)
{
    if (!window)
        return nullptr;
    // For a window, focusWidget() also names the child that would get the focus on activation, so
    // the answer holds while another window, such as the palette, is the active one.
    QWidget *focus = window->focusWidget();
    return focus && window->isAncestorOf(focus) ? focus : window;
}

QString CommandCatalog::shortcutText(const QAction *item)
{
    return KeyEquivalent::glyphText(MenuModel::shownKeyEquivalent(item),
                                    MenuModel::shownModifierMask(item));
}

void CommandCatalog::collect(const MenuModel::Menu *menu, const QStringList &path, QWidget *window,
                             QList<PaletteCommand> &into)
{
    if (!menu)
        return;
    // With a null window this is null too, and run() then refuses whatever was listed.
    QWidget *start = chainStart(window);
    for (const MenuModel::Menu::Entry &entry : menu->entries) {
        QAction *item = entry.item;
        if (entry.submenu) {
            if (entry.submenu->role == MenuModel::Menu::Role::services)
                continue;
            // With an empty path the submenu's own title becomes the first level; deeper down, the
            // item that opens the submenu names it. The collect() for the whole bar passes a top
            // title, so its calls take the second case.
            const QString level = path.isEmpty() ? entry.submenu->title : item->text();
            // The recursion happens in place, so a submenu's commands land between those of its
            // neighbours and menu order is kept.
            collect(entry.submenu.get(), path + QStringList{level}, window, into);
            continue;
        }
        if (!item || item->isSeparator() || MenuModel::isHidden(item))
            continue;
        const QString action = ActionRouter::actionName(item);
        if (action.isEmpty() || excluded().contains(action)
            || action == QLatin1String("makeKeyAndOrderFront:"))
            continue;
        // The title and the target are decided together, for the view that holds the keyboard.
        const ActionRouter::Shown shown = ActionRouter::validation(item, start);
        if (!shown.enabled)
            continue;
        PaletteCommand command;
        command.title = withoutEllipsis(shown.title);
        // The levels 表示 and 並び替え, for example, become "表示 › 並び替え".
        command.menuPath = path.join(pathSeparator);
        command.action = action;
        command.shortcut = shortcutText(item);
        // Needs command.title to be set already: the reading is that of the stripped title, which
        // is also the cache's key.
        command.searchAliases = QStringList{cachedRomaji(command.title)};
        if (const auto english = englishNames().constFind(action); english != englishNames().cend())
            command.searchAliases.append(*english);
        // Kept apart from command.title, which the target may change with the focus.
        // CommandUsage::key() is built from this one, so a change of the shown title does not
        // start a new count.
        command.itemTitle = withoutEllipsis(MenuModel::builtTitle(item));
        command.menuItem = item;
        command.chainStart = start;
        into.append(command);
    }
}

QList<PaletteCommand> CommandCatalog::collect(const MenuModel *menu, QWidget *window)
{
    QList<PaletteCommand> commands;
    if (!menu)
        return commands;
    for (const std::shared_ptr<MenuModel::Menu> &top : menu->menus()) {
        // The recursive collect() checks the role of submenus only, not of the menu it is given,
        // so a top-level Services menu has to be stopped here.
        if (top->role == MenuModel::Menu::Role::services)
            continue;
        collect(top.get(), {top->title}, window, commands);
    }
    return commands;
}

bool CommandCatalog::run(const PaletteCommand &command)
{
    auto *item = qobject_cast<QAction *>(command.menuItem.data());
    auto *start = qobject_cast<QWidget *>(command.chainStart.data());
    // The view the command was listed for has gone, or answers it now with another title (the
    // keyboard moved to the sidebar's row meanwhile): not what the user chose.
    const ActionRouter::Shown now =
        item && start ? ActionRouter::validation(item, start) : ActionRouter::Shown{};
    if (!now.enabled || withoutEllipsis(now.title) != command.title) {
        Beep::play();
        return false;
    }
    // The result is send()'s own, so a command that passed the check above can still return false,
    // and this path does not beep.
    return ActionRouter::send(item, start);
}
