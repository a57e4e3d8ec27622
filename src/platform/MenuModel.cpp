#include "MenuModel.h"

#include "ActionRouter.h"
#include "KeyEquivalent.h"
#include "KeyboardFocus.h"
#include "ShownText.h"
#include "TabGroupWindow.h"
#include "TextFieldKeys.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <memory>

namespace
{
// The bar's look while the keyboard is in it (after a lone Alt): the style draws a title as
// chosen only while its menu is open, and nothing would show that the keys now go through the
// bar. The title the arrow keys are on is drawn as an open one's.
class MenuBarStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *bar = qobject_cast<const QMenuBar *>(widget);
        if (element == CE_MenuBarItem && bar && bar->hasFocus()
            && (option->state & State_Selected)) {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
                QStyleOptionMenuItem chosen(*item);
                chosen.state |= State_Sunken;
                QProxyStyle::drawControl(element, &chosen, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

const char kKeyProperty[] = "tovrelKeyEquivalent";
const char kBuiltTitleProperty[] = "tovrelBuiltTitle";
const char kSecondKeyProperty[] = "tovrelSecondKey";
const char kSecondMaskProperty[] = "tovrelSecondMask";
const char kMaskProperty[] = "tovrelModifierMask";
const char kHiddenProperty[] = "tovrelHidden";
const char kWindowListProperty[] = "tovrelWindowListItem";

// The windows menu ends with one item per open window (every tab of every tab group, front group
// first), the key window's checked; choosing one brings that tab to the front.
void refreshWindowList(QMenu *menu)
{
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        if (item->property(kWindowListProperty).toBool()) {
            menu->removeAction(item);
            item->deleteLater();
        }
    }
    bool first = true;
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (TabGroupWindow *group : groups) {
        if (!group->isVisible())
            continue;
        const QList<QWidget *> pages = group->pages();
        for (QWidget *page : pages) {
            if (first) {
                menu->addSeparator()->setProperty(kWindowListProperty, true);
                first = false;
            }
            QAction *item = menu->addAction(ShownText::menuText(group->pageTitle(page)));
            item->setProperty(kWindowListProperty, true);
            item->setMenuRole(QAction::NoRole);
            item->setCheckable(true);
            item->setChecked(group->isActiveWindow() && group->selectedPage() == page);
            QPointer<TabGroupWindow> groupGuard(group);
            QPointer<QWidget> pageGuard(page);
            QObject::connect(item, &QAction::triggered, item, [groupGuard, pageGuard] {
                if (!groupGuard || !pageGuard || !groupGuard->pages().contains(pageGuard))
                    return;
                groupGuard->selectPage(pageGuard);
                groupGuard->bringToFront();
            });
        }
    }
}
// An item's shortcuts: its key equivalent first, as the menu shows only the first, then its
// second key. An item with neither has none.
QList<QKeySequence> shortcutList(const QKeySequence &first, const QKeySequence &second)
{
    QList<QKeySequence> list;
    for (const QKeySequence &key : {first, second}) {
        if (!key.isEmpty() && !list.contains(key))
            list.append(key);
    }
    return list;
}
} // namespace

QAction *MenuModel::Menu::addItem(const QString &itemTitle, const QString &action, const QString &key,
                                  std::optional<unsigned> modifierMask)
{
    // A key hint in a title ("（⌘=）") is shown as the keys pressed here; the title as written
    // stays the item's identity (builtTitle).
    auto *item = new QAction(KeyEquivalent::displayText(itemTitle), owner);
    ActionRouter::setActionName(item, action);
    ActionRouter::setOwnTitle(item, item->text());
    item->setProperty(kBuiltTitleProperty, itemTitle);
    item->setProperty(kKeyProperty, key);
    if (modifierMask)
        setKeyEquivalent(item, key, *modifierMask);
    // Items built here never open submenus or windows of their own; keep Qt from treating titles
    // with "&" as mnemonics or moving items into platform-specific places.
    item->setMenuRole(QAction::NoRole);
    item->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(item, &QAction::triggered, item, [item] { ActionRouter::send(item); });
    entries.append({item, nullptr});
    return item;
}

QAction *MenuModel::Menu::addSeparator()
{
    auto *item = new QAction(owner);
    item->setSeparator(true);
    entries.append({item, nullptr});
    return item;
}

std::shared_ptr<MenuModel::Menu> MenuModel::Menu::addSubmenu(const QString &itemTitle,
                                                             const QString &submenuTitle)
{
    auto *item = new QAction(itemTitle, owner);
    auto submenu = std::make_shared<Menu>();
    submenu->title = submenuTitle;
    submenu->owner = owner;
    entries.append({item, submenu});
    return submenu;
}

MenuModel::MenuModel(QObject *parent)
    : QObject(parent)
{
}

MenuModel::~MenuModel() = default;

std::shared_ptr<MenuModel::Menu> MenuModel::addMenu(const QString &title, Menu::Role role)
{
    auto menu = std::make_shared<Menu>();
    menu->title = title;
    menu->role = role;
    menu->owner = this;
    m_menus.append(menu);
    return menu;
}

std::shared_ptr<MenuModel::Menu> MenuModel::menuWithRole(Menu::Role role) const
{
    for (const auto &menu : m_menus) {
        if (menu->role == role)
            return menu;
        for (const Menu::Entry &entry : menu->entries) {
            if (entry.submenu && entry.submenu->role == role)
                return entry.submenu;
        }
    }
    return nullptr;
}

QList<QAction *> MenuModel::allItems() const
{
    QList<QAction *> result;
    std::function<void(const Menu &)> walk = [&](const Menu &menu) {
        for (const Menu::Entry &entry : menu.entries) {
            if (entry.submenu)
                walk(*entry.submenu);
            else if (!entry.item->isSeparator() && !ActionRouter::actionName(entry.item).isEmpty())
                result.append(entry.item);
        }
    };
    for (const auto &menu : m_menus)
        walk(*menu);
    return result;
}

QAction *MenuModel::item(const QString &action, const QString &title) const
{
    const QList<QAction *> items = allItems();
    for (QAction *candidate : items) {
        if (ActionRouter::actionName(candidate) == action
            && (title.isNull() || builtTitle(candidate) == title))
            return candidate;
    }
    return nullptr;
}

QMenuBar *MenuModel::createMenuBar(QWidget *window)
{
    // The items' keys never take a text field's editing keys (Ctrl+Backspace is a key of both).
    TextFieldKeys::keep();
    auto *bar = new QMenuBar(window);
    auto *style = new MenuBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
    for (const auto &menu : m_menus)
        bar->addMenu(createMenu(*menu, bar, window));
    KeyboardFocus::followMenuBar(bar);
    return bar;
}

void MenuModel::addShortcuts(QWidget *window) const
{
    TextFieldKeys::keep();
    const QList<QAction *> items = allItems();
    for (QAction *item : items) {
        if (!window->actions().contains(item))
            window->addAction(item);
    }
}

QMenu *MenuModel::createMenu(const Menu &menu, QWidget *parent, QWidget *window)
{
    auto *qmenu = new QMenu(menu.title, parent);
    qmenu->setToolTipsVisible(false);
    for (const Menu::Entry &entry : menu.entries) {
        if (entry.submenu) {
            QMenu *sub = createMenu(*entry.submenu, qmenu, window);
            sub->setTitle(entry.item->text());
            qmenu->addMenu(sub);
        } else if (isHidden(entry.item)) {
            window->addAction(entry.item);
        } else {
            qmenu->addAction(entry.item);
        }
    }
    // Validate on the chain as the menu opens, and show each item as its target has it for this
    // opening (「「コピー」を取り消す」, a check mark); as it closes the shared items take back
    // what they showed before, for the palette and the other windows' menus, and every item is
    // enabled again so that its shortcut reaches the router, which validates at that moment and
    // beeps when disabled.
    struct Resting
    {
        QString title;
        bool checkable = false;
        bool checked = false;
    };
    auto resting = std::make_shared<QHash<QAction *, Resting>>();
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [qmenu, resting] {
        const QList<QAction *> items = qmenu->actions();
        for (QAction *item : items) {
            // The window list's items carry no command, and go at the next opening.
            if (item->isSeparator() || item->menu() || ActionRouter::actionName(item).isEmpty())
                continue;
            const ActionRouter::Shown shown = ActionRouter::validation(item);
            if (!resting->contains(item))
                resting->insert(item, {item->text(), item->isCheckable(), item->isChecked()});
            // A title the target made may hold a name.
            item->setText(ShownText::menuText(shown.title));
            item->setCheckable(shown.checkable);
            item->setChecked(shown.checked);
            item->setEnabled(shown.enabled);
        }
    });
    if (menu.role == Menu::Role::windows)
        QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [qmenu] { refreshWindowList(qmenu); });
    QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [qmenu, resting] {
        for (auto it = resting->cbegin(); it != resting->cend(); ++it) {
            it.key()->setText(it->title);
            it.key()->setCheckable(it->checkable);
            it.key()->setChecked(it->checked);
        }
        resting->clear();
        const QList<QAction *> items = qmenu->actions();
        for (QAction *item : items)
            item->setEnabled(true);
    });
    return qmenu;
}

QString MenuModel::keyEquivalent(const QAction *item)
{
    return item->property(kKeyProperty).toString();
}

unsigned MenuModel::modifierMask(const QAction *item)
{
    return item->property(kMaskProperty).toUInt();
}

bool MenuModel::hasModifierMask(const QAction *item)
{
    return item->property(kMaskProperty).isValid();
}

void MenuModel::setKeyEquivalent(QAction *item, const QString &key, unsigned modifierMask)
{
    const bool changed = keyEquivalent(item) != key
        || item->property(kMaskProperty) != QVariant(modifierMask);
    item->setProperty(kKeyProperty, key);
    item->setProperty(kMaskProperty, modifierMask);
    applyShortcuts(item, changed);
}

void MenuModel::applyShortcuts(QAction *item, bool announce)
{
    const QList<QKeySequence> shortcuts
        = shortcutList(KeyEquivalent::keySequence(keyEquivalent(item), modifierMask(item)),
                       KeyEquivalent::keySequence(secondKeyEquivalent(item),
                                                  secondModifierMask(item)));
    if (item->shortcuts() != shortcuts)
        item->setShortcuts(shortcuts);
    if (announce) {
        if (auto *model = qobject_cast<MenuModel *>(item->parent()))
            Q_EMIT model->keysChanged();
    }
}

QString MenuModel::builtTitle(const QAction *item)
{
    const QVariant built = item->property(kBuiltTitleProperty);
    return built.isValid() ? built.toString() : item->text();
}

QString MenuModel::secondKeyEquivalent(const QAction *item)
{
    return item->property(kSecondKeyProperty).toString();
}

unsigned MenuModel::secondModifierMask(const QAction *item)
{
    return item->property(kSecondMaskProperty).toUInt();
}

bool MenuModel::hasSecondKey(const QAction *item)
{
    return item->property(kSecondKeyProperty).isValid();
}

void MenuModel::setSecondKeyEquivalent(QAction *item, const QString &key, unsigned modifierMask)
{
    const bool changed = item->property(kSecondKeyProperty) != QVariant(key)
        || item->property(kSecondMaskProperty) != QVariant(modifierMask);
    item->setProperty(kSecondKeyProperty, key);
    item->setProperty(kSecondMaskProperty, modifierMask);
    applyShortcuts(item, changed);
}

QString MenuModel::shownKeyEquivalent(const QAction *item)
{
    const QString own = keyEquivalent(item);
    return own.isEmpty() ? secondKeyEquivalent(item) : own;
}

unsigned MenuModel::shownModifierMask(const QAction *item)
{
    return keyEquivalent(item).isEmpty() ? secondModifierMask(item) : modifierMask(item);
}

bool MenuModel::isHidden(const QAction *item)
{
    return item->property(kHiddenProperty).toBool();
}

void MenuModel::setHidden(QAction *item, bool hidden)
{
    item->setProperty(kHiddenProperty, hidden);
}

namespace
{
QPointer<MenuModel> &registeredMainMenu()
{
    static QPointer<MenuModel> menu;
    return menu;
}
} // namespace

void MenuModel::setMainMenu(MenuModel *menu)
{
    registeredMainMenu() = menu;
}

MenuModel *MenuModel::mainMenu()
{
    return registeredMainMenu().data();
}

QString MenuModel::commandKeyText(const QString &action)
{
    const MenuModel *menu = mainMenu();
    if (!menu)
        return QString();
    // A hidden item is a further key of a command the menus show, never the one they name.
    const QList<QAction *> items = menu->allItems();
    for (const QAction *item : items) {
        if (isHidden(item) || ActionRouter::actionName(item) != action)
            continue;
        return KeyEquivalent::displayText(
            KeyEquivalent::glyphText(shownKeyEquivalent(item), shownModifierMask(item)));
    }
    return QString();
}

QString MenuModel::withCommandKey(const QString &text, const QString &action)
{
    const QString key = commandKeyText(action);
    return key.isEmpty() ? text : text + u'（' + key + u'）';
}

void MenuModel::whenKeysChanged(QObject *context, const std::function<void()> &changed)
{
    if (MenuModel *menu = mainMenu())
        QObject::connect(menu, &MenuModel::keysChanged, context, changed);
}
