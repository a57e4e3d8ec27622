#pragma once

// The user's own shortcuts for main-menu commands. Only the changes are kept (under the defaults
// key "shortcutOverrides"); the built-in combo of each item is remembered in memory the first time
// apply() meets it, which at launch is the freshly built menu. Every change is written onto the
// live menu at once. Main thread only.

#include "KeyCombo.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class MenuModel;
class QAction;

namespace ShortcutStore
{
// "<action>|<title>" with the title the item was built with, nothing escaped; nullopt for an item
// without an action.
std::optional<QString> identifier(const QAction *item);

// Identifier to combo. A member that does not decode is left out; a stored value that does not
// decode at all reads as no overrides. Either way the value as stored is first kept aside
// (DefaultsStore::setAside), so the next write cannot lose it.
QHash<QString, KeyCombo> overrides();
void setOverrides(const QHash<QString, KeyCombo> &overrides);

// Items in menu order, depth first through submenus, skipping submenu holders, separators and
// the Services menu; hidden items and items without an action are visited.
void forEachItem(const MenuModel *menu, const std::function<void(QAction *)> &visit);

// Records built-in combos of items not seen before, then writes the overrides (or the built-in
// combos) onto every item with an action; a standard key that a combo now takes is left out.
void apply(MenuModel *menu);

// The menu set() applies to; the application registers its main menu here at launch.
void setMainMenu(MenuModel *menu);
MenuModel *mainMenu();

// Stores `combo` for the item (no entry when it equals the item's built-in combo) and applies.
void set(const KeyCombo &combo, const QString &identifier);

// The first item in walk order whose live key equivalent and mask `combo` takes, passing over the
// item with the excluded identifier; null when none. An item takes it when the two are equal or
// when one press matches both on the keyboard layout in use (KeyEquivalent::pressForms:
// Ctrl+Shift+= is also Ctrl++ on a US keyboard).
QAction *conflict(const KeyCombo &combo, const QString &excluding, const MenuModel *menu);

// Forgets the recorded built-in combos and the registered main menu.
void resetForTesting();
} // namespace ShortcutStore
