#include "ShortcutStore.h"

#include "model/AppDefaults.h"
#include "platform/ActionRouter.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/KeyboardLayout.h"
#include "platform/MenuModel.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace
{
const QString kOverridesKey = QStringLiteral("shortcutOverrides");

// The built-in combo of every item met so far; never written anywhere.
QHash<QString, KeyCombo> &recordedDefaults()
{
    static QHash<QString, KeyCombo> defaults;
    return defaults;
}

QPointer<MenuModel> &registeredMainMenu()
{
    static QPointer<MenuModel> menu;
    return menu;
}

KeyCombo currentCombo(const QAction *item)
{
    return KeyCombo{MenuModel::keyEquivalent(item),
                    MenuModel::modifierMask(item) & KeyCombo::modifierFlags};
}

void walk(const MenuModel::Menu &menu, const std::function<void(QAction *)> &visit)
{
    for (const MenuModel::Menu::Entry &entry : menu.entries) {
        if (entry.submenu) {
            if (entry.submenu->role != MenuModel::Menu::Role::services)
                walk(*entry.submenu, visit);
        } else if (!entry.item->isSeparator()) {
            visit(entry.item);
        }
    }
}
} // namespace

std::optional<QString> ShortcutStore::identifier(const QAction *item)
{
    const QString action = ActionRouter::actionName(item);
    if (action.isEmpty())
        return std::nullopt;
    // Validation may retitle an item (Undo shows what it undoes); its identity is the title it
    // was built with, so its override keeps applying.
    return action % u'|' % MenuModel::builtTitle(item);
}

QHash<QString, KeyCombo> ShortcutStore::overrides()
{
    DefaultsStore *store = AppDefaults::store();
    const std::optional<QByteArray> data = store->dataValue(kOverridesKey);
    if (!data) {
        // Another kind of value there is no list of overrides: kept aside before a change
        // writes over it.
        if (store->contains(kOverridesKey))
            store->setAside(kOverridesKey);
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        store->setAside(kOverridesKey);
        return {};
    }
    QHash<QString, KeyCombo> result;
    bool unreadable = false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A member that does not decode costs that member only.
        if (const std::optional<KeyCombo> combo = KeyCombo::fromJson(it.value()))
            result.insert(it.key(), *combo);
        else
            unreadable = true;
    }
    if (unreadable)
        store->setAside(kOverridesKey);
    return result;
}

void ShortcutStore::setOverrides(const QHash<QString, KeyCombo> &overrides)
{
    QJsonObject object;
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    AppDefaults::store()->setValue(kOverridesKey,
                                   QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void ShortcutStore::forEachItem(const MenuModel *menu, const std::function<void(QAction *)> &visit)
{
    if (!menu)
        return;
    for (const auto &top : menu->menus())
        walk(*top, visit);
}

void ShortcutStore::apply(MenuModel *menu)
{
    const QHash<QString, KeyCombo> stored = overrides();
    QHash<QString, KeyCombo> &defaults = recordedDefaults();
    forEachItem(menu, [&](QAction *item) {
        const std::optional<QString> id = identifier(item);
        if (!id)
            return;
        if (!defaults.contains(*id)) {
            KeyCombo builtIn = currentCombo(item);
            // Items without a key still carry the command flag the tables give every item; such
            // an item has no shortcut, which is the empty combo.
            if (builtIn.key.isEmpty())
                builtIn.modifiers = 0;
            defaults.insert(*id, builtIn);
        }
        const KeyCombo combo = stored.value(*id, defaults.value(*id));
        MenuModel::setKeyEquivalent(item, combo.key,
                                    unsigned(combo.modifiers & KeyCombo::modifierFlags));
    });
    if (menu)
        menu->updateShortcuts();
}

void ShortcutStore::setMainMenu(MenuModel *menu)
{
    registeredMainMenu() = menu;
}

MenuModel *ShortcutStore::mainMenu()
{
    return registeredMainMenu().data();
}

void ShortcutStore::set(const KeyCombo &combo, const QString &identifier)
{
    QHash<QString, KeyCombo> stored = overrides();
    const QHash<QString, KeyCombo> &defaults = recordedDefaults();
    if (const auto it = defaults.constFind(identifier); it != defaults.cend() && *it == combo)
        stored.remove(identifier);
    else
        stored.insert(identifier, combo);
    setOverrides(stored);
    apply(mainMenu());
}

QAction *ShortcutStore::conflict(const KeyCombo &combo, const QString &excluding,
                                 const MenuModel *menu)
{
    // Compared by what the keys produce: one press with Shift held stands for two sequences, and
    // a press that matches two items runs neither.
    const QList<KeyboardLayout::ShiftLevels> layout = KeyboardLayout::shiftLevels();
    const QList<QKeySequence> wanted = KeyEquivalent::pressForms(
        combo.key, unsigned(combo.modifiers & KeyCombo::modifierFlags), layout);
    const auto clashes = [&](const KeyCombo &held) {
        if (held == combo)
            return true;
        if (held.key.isEmpty())
            return false;
        const QList<QKeySequence> forms
            = KeyEquivalent::pressForms(held.key, unsigned(held.modifiers), layout);
        return std::any_of(forms.begin(), forms.end(),
                           [&wanted](const QKeySequence &form) { return wanted.contains(form); });
    };
    QAction *found = nullptr;
    forEachItem(menu, [&](QAction *item) {
        if (found)
            return;
        if (const std::optional<QString> id = identifier(item); id && *id == excluding)
            return;
        if (clashes(currentCombo(item)))
            found = item;
    });
    return found;
}

void ShortcutStore::resetForTesting()
{
    recordedDefaults().clear();
    registeredMainMenu() = nullptr;
}
