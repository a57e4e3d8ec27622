#pragma once

// The one model of the main menu: a bar of menus whose items are QActions carrying the action
// name, title, key equivalent with its modifier mask, represented object and hidden flag, and no
// target. Every top-level window gets its own QMenuBar built from it, sharing the same QActions.
// Triggering an item sends its action along the chain (ActionRouter); before a menu opens its
// items are validated on that chain, and a shortcut is validated when it fires, so a disabled
// command's key beeps and does nothing. A hidden item is kept out of the menus but its shortcut
// still works. An item's title may change while the application runs (validation retitles Undo,
// Redo and the favourite item); the title it was built with stays its identity. Besides its key
// equivalent an item may have a second key, the one a Linux desktop gives its command (F2 for
// rename, Alt+Left for back); the menus show the key equivalent, or the second key when there is
// no key equivalent. Both are the shortcut store's to change, as the user sets them. Main thread
// only.
//
// The application registers its main menu here at launch, before it makes any window. Its items
// are the one record of the key each command has now: a text elsewhere that names a command's
// key (a tooltip, a settings label) reads it from there and follows it through keysChanged(), in
// the library it lives in, whatever sits above that library.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class MenuModel : public QObject
{
    Q_OBJECT

public:
    // One menu: its title and its entries (an entry with a submenu has no action of its own).
    struct Menu
    {
        QString title;
        struct Entry
        {
            QAction *item = nullptr;         // a separator is a separator action
            std::shared_ptr<Menu> submenu;   // set for a submenu entry
        };
        QList<Entry> entries;
        enum class Role
        {
            normal,
            services,
            windows,
        };
        Role role = Role::normal;
        QObject *owner = nullptr; // the model, which owns the items

        // Builders; each returns the new item.
        QAction *addItem(const QString &itemTitle, const QString &action, const QString &key,
                         std::optional<unsigned> modifierMask);
        QAction *addSeparator();
        std::shared_ptr<Menu> addSubmenu(const QString &itemTitle, const QString &submenuTitle);
    };

    explicit MenuModel(QObject *parent = nullptr);
    ~MenuModel() override;

    std::shared_ptr<Menu> addMenu(const QString &title, Menu::Role role = Menu::Role::normal);
    const QList<std::shared_ptr<Menu>> &menus() const { return m_menus; }
    std::shared_ptr<Menu> menuWithRole(Menu::Role role) const;

    // Every item with an action, depth first, hidden ones included (the palette lists these).
    QList<QAction *> allItems() const;
    // The first item with this action and built title, or null.
    QAction *item(const QString &action, const QString &title = QString()) const;

    // A menu bar for `window` (which owns it); hidden items become actions of the window.
    QMenuBar *createMenuBar(QWidget *window);
    // The items' keys for a window that shows no menu bar (a settings window): its shortcuts
    // work there as in the browser windows.
    void addShortcuts(QWidget *window) const;

    // Item fields kept on the QAction.
    static QString keyEquivalent(const QAction *item);
    static unsigned modifierMask(const QAction *item);
    static bool hasModifierMask(const QAction *item);
    // Sets both and the item's shortcut (through KeyEquivalent).
    static void setKeyEquivalent(QAction *item, const QString &key, unsigned modifierMask);
    // The title the item was built with, whatever it shows now.
    static QString builtTitle(const QAction *item);
    // The second key and its mask, in the key equivalent's form; an empty key when the item has
    // none now. hasSecondKey tells whether the item was built with one (the store keeps a place
    // for it then, even while it is taken away).
    static QString secondKeyEquivalent(const QAction *item);
    static unsigned secondModifierMask(const QAction *item);
    static bool hasSecondKey(const QAction *item);
    // Sets both and the item's shortcuts.
    static void setSecondKeyEquivalent(QAction *item, const QString &key, unsigned modifierMask);
    // The key the menus, and so the palette, show for the item: its key equivalent, else its
    // second key.
    static QString shownKeyEquivalent(const QAction *item);
    static unsigned shownModifierMask(const QAction *item);
    static bool isHidden(const QAction *item);
    static void setHidden(QAction *item, bool hidden);

    // The application's main menu; null before one is registered, and once it is gone.
    static void setMainMenu(MenuModel *menu);
    static MenuModel *mainMenu();
    // The key the menus show for the main menu's command that sends `action` (its first item
    // the menus show), written as the keys pressed here ("Ctrl+Alt+W"); empty when the command
    // has no key now, or the main menu no such command.
    static QString commandKeyText(const QString &action);
    // `text` followed by that key: "この画面を閉じる（Ctrl+Alt+W）"; `text` alone when the command
    // has no key.
    static QString withCommandKey(const QString &text, const QString &action);
    // Calls `changed` after each change of a key of the main menu registered now, while
    // `context` lives: what names a key follows the user's change while it is shown.
    static void whenKeysChanged(QObject *context, const std::function<void()> &changed);

Q_SIGNALS:
    // A key equivalent or a second key of one of the items changed.
    void keysChanged();

private:
    // Writes the item's keys onto its shortcuts; tells of the change when `announce` is set.
    static void applyShortcuts(QAction *item, bool announce);
    QMenu *createMenu(const Menu &menu, QWidget *parent, QWidget *window);

    QList<std::shared_ptr<Menu>> m_menus;
};
