#pragma once

// The user's own shortcuts for main-menu commands. Only the changes are kept (under the defaults
// key "shortcutOverrides"); the built-in combo of each item is remembered in memory the first time
// apply() meets it, which at launch is the freshly built menu. Every change is written onto the
// live menu at once. Main thread only.
//
// An item has its key equivalent and, where the menu gives it one, a second key: the key a Linux
// desktop gives the command (F2 for rename, Delete for the Trash). Each is kept, changed and
// reset like the other, under an identifier of its own, so the user sees, reuses and takes away a
// desktop's key as any other. A second key left as built yields to a key the user chose for
// another command, as it did when only the desktop had it: an override stored then still means
// what it meant.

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
// The identifier of the item's second key: its identifier followed by "|2"; nullopt for an item
// without an action or without a second key.
std::optional<QString> secondIdentifier(const QAction *item);

// Identifier to combo. A member that does not decode is left out; a stored value that does not
// decode at all reads as no overrides. Either way the value as stored is first kept aside
// (DefaultsStore::setAside), so the next write cannot lose it.
QHash<QString, KeyCombo> overrides();
void setOverrides(const QHash<QString, KeyCombo> &overrides);

// Items in menu order, depth first through submenus, skipping submenu holders, separators and
// the Services menu; hidden items and items without an action are visited.
void forEachItem(const MenuModel *menu, const std::function<void(QAction *)> &visit);

// Records built-in combos of keys not seen before, then writes the overrides (or the built-in
// combos) onto every item with an action; a second key without an override is left out while
// another key of the menu takes it.
void apply(MenuModel *menu);

// Stores `combo` for the item (no entry when it equals the item's built-in combo) and applies it
// to the main menu (MenuModel::mainMenu).
void set(const KeyCombo &combo, const QString &identifier);

// A key of the menu that holds a combo: the item, the identifier of that key (nullopt for an item
// without an action) and the combo as that key holds it.
struct Holder
{
    QAction *item = nullptr;
    std::optional<QString> identifier;
    KeyCombo combo;
};

// The first key in walk order (an item's key equivalent, then its second key) that `combo`
// takes, passing over every key of the item with the excluded identifier (either of its two);
// nullopt when none. A key takes it when the two are equal or when one press matches both on
// the keyboard layout in use (KeyEquivalent::pressForms: Ctrl+Shift+= is also Ctrl++ on a US
// keyboard).
std::optional<Holder> conflict(const KeyCombo &combo, const QString &excluding,
                               const MenuModel *menu);

// Forgets the recorded built-in combos.
void resetForTesting();
} // namespace ShortcutStore
