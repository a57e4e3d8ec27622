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

const QString kSecondSuffix = QStringLiteral("|2");

KeyCombo currentCombo(const QAction *item)
{
    return KeyCombo{MenuModel::keyEquivalent(item),
                    MenuModel::modifierMask(item) & KeyCombo::modifierFlags};
}

KeyCombo currentSecondCombo(const QAction *item)
{
    return KeyCombo{MenuModel::secondKeyEquivalent(item),
                    MenuModel::secondModifierMask(item) & KeyCombo::modifierFlags};
}

// Records the combo a key was built with, the first time the key is met.
void record(const QString &id, KeyCombo builtIn)
{
    QHash<QString, KeyCombo> &defaults = recordedDefaults();
    if (defaults.contains(id))
        return;
    // Items without a key still carry the command flag the tables give every item; such an item
    // has no shortcut, which is the empty combo.
    if (builtIn.key.isEmpty())
        builtIn.modifiers = 0;
    defaults.insert(id, builtIn);
}

// Whether one press matches both combos: they are equal, or one press with Shift held stands for
// both (a press that matches two items runs neither). An empty combo matches nothing.
bool clashes(const KeyCombo &a, const KeyCombo &b,
             const QList<KeyboardLayout::ShiftLevels> &layout)
{
    if (a.key.isEmpty() || b.key.isEmpty())
        return false;
    if (a == b)
        return true;
    const QList<QKeySequence> formsA
        = KeyEquivalent::pressForms(a.key, unsigned(a.modifiers & KeyCombo::modifierFlags), layout);
    const QList<QKeySequence> formsB
        = KeyEquivalent::pressForms(b.key, unsigned(b.modifiers & KeyCombo::modifierFlags), layout);
    return std::any_of(formsA.begin(), formsA.end(),
                       [&formsB](const QKeySequence &form) { return formsB.contains(form); });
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

std::optional<QString> ShortcutStore::secondIdentifier(const QAction *item)
{
    if (!MenuModel::hasSecondKey(item))
        return std::nullopt;
    const std::optional<QString> id = identifier(item);
    return id ? std::optional<QString>(*id + kSecondSuffix) : std::nullopt;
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
    const QHash<QString, KeyCombo> &defaults = recordedDefaults();
    QList<KeyCombo> taken;
    QList<std::pair<QAction *, QString>> secondsAsBuilt;
    forEachItem(menu, [&](QAction *item) {
        const std::optional<QString> id = identifier(item);
        if (!id)
            return;
        record(*id, currentCombo(item));
        const KeyCombo combo = stored.value(*id, defaults.value(*id));
        MenuModel::setKeyEquivalent(item, combo.key,
                                    unsigned(combo.modifiers & KeyCombo::modifierFlags));
        taken.append(combo);
        if (const std::optional<QString> second = secondIdentifier(item)) {
            record(*second, currentSecondCombo(item));
            if (const auto chosen = stored.constFind(*second); chosen != stored.cend()) {
                MenuModel::setSecondKeyEquivalent(
                    item, chosen->key, unsigned(chosen->modifiers & KeyCombo::modifierFlags));
                taken.append(*chosen);
            } else {
                secondsAsBuilt.append({item, *second});
            }
        }
    });
    // A desktop's key yields to a key the user chose, or to an item's key equivalent: the press
    // then runs the command that the user sees it given.
    const QList<KeyboardLayout::ShiftLevels> layout = KeyboardLayout::shiftLevels();
    for (const auto &[item, id] : std::as_const(secondsAsBuilt)) {
        const KeyCombo builtIn = defaults.value(id);
        const bool yields = std::any_of(taken.begin(), taken.end(), [&](const KeyCombo &other) {
            return clashes(builtIn, other, layout);
        });
        const KeyCombo combo = yields ? KeyCombo{} : builtIn;
        MenuModel::setSecondKeyEquivalent(item, combo.key, unsigned(combo.modifiers));
    }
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
    apply(MenuModel::mainMenu());
}

std::optional<ShortcutStore::Holder> ShortcutStore::conflict(const KeyCombo &combo,
                                                            const QString &excluding,
                                                            const MenuModel *menu)
{
    const QList<KeyboardLayout::ShiftLevels> layout = KeyboardLayout::shiftLevels();
    std::optional<Holder> found;
    forEachItem(menu, [&](QAction *item) {
        if (found)
            return;
        const std::optional<QString> id = identifier(item);
        const std::optional<QString> second = secondIdentifier(item);
        // A command's keys do not clash with each other.
        if ((id && *id == excluding) || (second && *second == excluding))
            return;
        if (const KeyCombo held = currentCombo(item); clashes(combo, held, layout))
            found = Holder{item, id, held};
        else if (const KeyCombo heldSecond = currentSecondCombo(item);
                 clashes(combo, heldSecond, layout))
            found = Holder{item, second, heldSecond};
    });
    return found;
}

void ShortcutStore::resetForTesting()
{
    recordedDefaults().clear();
}
