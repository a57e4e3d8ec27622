#pragma once

// The palette's commands are the live main menu: each time the palette opens, every item that
// could be chosen at that moment becomes a PaletteCommand, in menu order. An item the menu would
// show disabled (its target refuses it, or nothing on the window's action chain answers it) is
// left out, as are separators, hidden items, the Services menu and a few window-management
// actions. Validation goes through the same chain and the same menu item as a click, so a
// validator that reads its item (the sort columns) sees the right one; the title listed is the
// one its target gives it (the sidebar's row names what it does to the row), and the command runs
// from the same chain start on the same target, or not at all. Main thread only.

#include "palette/PaletteCommand.h"

#include "platform/MenuModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QAction;
class QWidget;

namespace CommandCatalog
{
// Actions never offered (the palette's own command among them).
const QSet<QString> &excluded();
// English search words by action name, so the Japanese menu can be searched in English.
const QHash<QString, QString> &englishNames();

// Appends the commands of `menu` and its submenus; `path` holds the titles above it. The chain
// starts at `window`'s focus widget (the window itself when nothing in it has the focus).
void collect(const MenuModel::Menu *menu, const QStringList &path, QWidget *window,
             QList<PaletteCommand> &into);
// Every command of the menu bar.
QList<PaletteCommand> collect(const MenuModel *menu, QWidget *window);

// Where the chain of `window` starts.
QWidget *chainStart(QWidget *window);

// Sends the command's item from the chain start it was listed for, when the target there still
// enables it under the title listed; otherwise beeps. Returns whether it ran.
bool run(const PaletteCommand &command);

// The key the menu shows for the item (MenuModel::shownKeyEquivalent) in the menu's glyphs
// ("⌃⌘1"); empty without one.
QString shortcutText(const QAction *item);
} // namespace CommandCatalog
