// The sidebar's menus: the add menu, the context menu of every kind of row and the section menus
// behind the more buttons. Each is built anew when it opens, from the stores as they are then.
// Every handler copies what it acts on when the menu is built (never a model index: a store call
// rebuilds the outline at once) and runs only while the controller exists. The keys that act on
// the row the keyboard is on (Delete, F2) take their items from here too.

#include "SidebarViewController.h"

#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "sidebar/SidebarTree.h"

#include "model/ColorText.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/Workspace.h"
#include "tags/TagStore.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace
{

// The eight palette colours with their names, in the palette's order.
const QList<std::pair<QString, QString>> &colorNames()
{
    // Built on the first call and kept for the life of the program, so the reference handed out
    // stays valid. The hex text is what tagMenu both compares with a tag's colour and hands to
    // setColor, so its letter case matters.
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("赤"), QStringLiteral("#FF5F57")},
        {QStringLiteral("オレンジ"), QStringLiteral("#FF9F0A")},
        {QStringLiteral("黄"), QStringLiteral("#FFD60A")},
        {QStringLiteral("緑"), QStringLiteral("#32D74B")},
        {QStringLiteral("青"), QStringLiteral("#0A84FF")},
        {QStringLiteral("紫"), QStringLiteral("#BF5AF2")},
        {QStringLiteral("ピンク"), QStringLiteral("#FF6FAE")},
        {QStringLiteral("グレー"), QStringLiteral("#8E8E93")},
    };
    return names;
}

// Takes the plain name. The "&" in it is dealt with once, in addItem or addSubmenu, so escaping it
// here would double it.
QString quoted(const QString &text)
{
    return QStringLiteral("「") + text + QStringLiteral("」");
}

// The name is what follows the last slash: "/home/ann/Music" has it at 9, so mid(10) gives
// "Music". A path with no slash gives -1 and is taken whole.
QString displayNameOfPath(const QString &path)
{
    // For the root the cut below would leave an empty name, and the menu titles would read 「」.
    if (path == QLatin1String("/"))
        return path;
    return FileSystem::displayName(path.mid(path.lastIndexOf(u'/') + 1));
}

// A free function, so the handlers that call it need to capture nothing but the URL. A URL that is
// not a local file is passed over without a word.
void reveal(const QUrl &url)
{
    if (url.isLocalFile())
        Workspace::revealItems({url.toLocalFile()});
}

} // namespace

// Every menu item here is made through this function. It returns the action so that the caller can
// disable it, check it or give it an icon.
QAction *SidebarViewController::addItem(QMenu *menu, const QString &title,
                                        std::function<void()> handler)
{
    // Titles carry the user's names (tags, sections, items): an "&" in one is a character.
    auto *action = menu->addAction(ShownText::menuText(title));
    // The controller as context: once it is gone the connection is too, and the handler never
    // runs.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    return action;
}

// For the commands that a key can run as well: title, enabled state and handler all come from one
// RowCommand, so the menu item and the key cannot drift apart.
QAction *SidebarViewController::addItem(QMenu *menu, const RowCommand &command)
{
    QAction *action = addItem(menu, command.title, command.run);
    action->setEnabled(command.enabled);
    return action;
}

QMenu *SidebarViewController::addSubmenu(QMenu *menu, const QString &title)
{
    QMenu *submenu = menu->addMenu(ShownText::menuText(title));
    // A QMenu does not show the tooltips of its actions unless told to. parentMenu needs them for
    // the full names of tags.
    submenu->setToolTipsVisible(true);
    return submenu;
}

// With no callback set the answer is an empty URL. That is not a local file, so the items for the
// current folder come out disabled with their general titles.
QUrl SidebarViewController::currentLocation() const
{
    return m_currentLocation ? m_currentLocation() : QUrl();
}

void SidebarViewController::openSettings(SettingsPage page)
{
    if (m_openSettings)
        m_openSettings(page);
}

// The caller shows the menu, and parent owns it. What is listed, enabled and named is settled here
// once; a change in the stores while the menu is open does not reach it.
QMenu *SidebarViewController::makeAddMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    addItem(menu, QStringLiteral("タグを作る…"), [this] {
        // The first argument is the parent tag and the third the section to put the new tag in.
        // Neither is given here; tagMenu passes the first and addInsideItems the third.
        SidebarPrompts::createTag(std::nullopt, m_tags, std::nullopt, m_store);
    });
    // The empty optional is spelled out with its type because createSection is also called with a
    // list of URLs, further down.
    addItem(menu, QStringLiteral("セクションを作る…"),
            [this] { SidebarPrompts::createSection(std::optional<SidebarSection>(), m_store); });

    // One copy of the list serves both submenus that offer the custom sections, so they show the
    // same sections in the same order.
    const QList<CustomSidebarSection> customs = m_store->customSectionsInOrder();
    QMenu *subsections = addSubmenu(menu, QStringLiteral("サブセクションを作る"));
    subsections->menuAction()->setEnabled(!customs.isEmpty());
    for (const CustomSidebarSection &section : customs) {
        // The handler runs long after this list is gone, so it takes the id and not the section.
        const QUuid id = section.id;
        addItem(subsections, quoted(m_store->displayPath(id)) + QStringLiteral("の中に…"),
                [this, id] { SidebarPrompts::createSubsection(id, m_store); });
    }
    menu->addSeparator();

    // Captured by value below: the items act on the folder their titles name, even if another
    // folder is shown by the time one is chosen.
    const QUrl folder = currentLocation();
    const bool isFile = folder.isLocalFile();
    const QString name = isFile ? displayNameOfPath(SidebarText::itemPath(folder)) : QString();
    QAction *favorite = addItem(
        menu,
        isFile ? quoted(name) + QStringLiteral("をお気に入りに追加")
               : QStringLiteral("表示中のフォルダをお気に入りに追加"),
        [this, folder] { m_store->addFavorite(folder); });
    // Stays in the menu but disabled when there is no local folder to add, or when it is a
    // favourite already.
    favorite->setEnabled(isFile && !m_store->containsFavorite(folder));
    QMenu *place = addSubmenu(menu, isFile ? quoted(name) + QStringLiteral("をセクションに置く")
                                           : QStringLiteral("表示中のフォルダをセクションに置く"));
    // Disabling the submenu's own action closes off everything in it, so the items inside need no
    // check of their own for a folder that is not local.
    place->menuAction()->setEnabled(isFile);
    for (const CustomSidebarSection &section : customs) {
        const SidebarSection into = SidebarSection::custom(section.id);
        addItem(place, m_store->displayPath(section.id),
                [this, folder, into] { m_store->placeURL(folder, into); });
    }
    // Without this test the submenu would open with a separator when there are no custom sections.
    if (!customs.isEmpty())
        place->addSeparator();
    // The list form of createSection: the new section starts out with this one folder in it.
    addItem(place, QStringLiteral("新しいセクションを作って置く…"),
            [this, folder] { SidebarPrompts::createSection(QList<QUrl>{folder}, m_store); });

    QMenu *tagSections = addSubmenu(menu, QStringLiteral("タグをセクションとして出す"));
    const QList<SidebarSection> &sections = m_store->sections();
    for (const Tag &tag : m_tags->sortedTags()) {
        // The favourites tag is not offered as a section, nor is a tag that is one already.
        if (tag.id == TagStore::favoritesID || sections.contains(SidebarSection::tag(tag.id)))
            continue;
        const QUuid id = tag.id;
        // Shows the levels of a nested tag: "Work/Bills" reads "Work › Bills". The name is copied
        // first because replace changes the string it is called on.
        QAction *action = addItem(tagSections, QString(tag.name).replace(u'/', QStringLiteral(" › ")),
                                  [this, id] { m_store->addTagSection(id, std::nullopt); });
        action->setIcon(SidebarModel::dot(colorFromHex(tag.color), 10, 1.0));
    }
    // Asked only after the loop, which may have skipped every tag.
    tagSections->menuAction()->setEnabled(!tagSections->isEmpty());

    // Gathered by walking the sections rather than the hidden ids: they keep the sidebar's order,
    // and an id that no section has any more is dropped.
    QList<SidebarSection> hidden;
    for (const SidebarSection &section : sections) {
        if (m_store->hiddenSections().contains(section.id()))
            hidden.append(section);
    }
    if (!hidden.isEmpty()) {
        QMenu *show = addSubmenu(menu, QStringLiteral("隠したセクションを表示"));
        for (const SidebarSection &section : hidden) {
            // The flag of setSection means hidden: false brings the section back, and sectionMenu
            // passes true to hide it.
            addItem(show, section.title(*m_tags, *m_store),
                    [this, section] { m_store->setSection(section, false); });
        }
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("サイドバーをカスタマイズ…"),
            [this] { openSettings(SettingsPage::sidebar); });
    return menu;
}

// Refills a menu the caller owns. Null stands for a click on no row and gets the general items. A
// row with nothing to offer, such as a volume that cannot be ejected, leaves the menu empty.
void SidebarViewController::fillContextMenu(QMenu *menu, const SidebarNode *node)
{
    menu->clear();
    if (!node) {
        addItem(menu, QStringLiteral("セクションを作る…"), [this] {
            SidebarPrompts::createSection(std::optional<SidebarSection>(), m_store);
        });
        addItem(menu, QStringLiteral("サイドバーをカスタマイズ…"),
                [this] { openSettings(SettingsPage::sidebar); });
        return;
    }
    if (const auto *section = node->as<SidebarNode::Section>()) {
        // Subsections come this way too; sectionMenu tells them apart and hands them on.
        sectionMenu(menu, section->section);
    } else if (const auto *placed = node->as<SidebarNode::Placed>()) {
        // A subsection's entry shows as its section's row; this is any other entry.
        placedMenu(menu, placed->item, placed->in);
    } else if (const auto *tag = node->as<SidebarNode::TagRow>()) {
        tagMenu(menu, tag->tag);
    } else if (const auto *volume = node->as<SidebarNode::Volume>()) {
        if (volume->item.isEjectable) {
            const SidebarItem item = volume->item;
            addItem(menu, QStringLiteral("取り出す"), [this, item] { ejectVolume(item); });
        }
    } else if (const auto *tagged = node->as<SidebarNode::TaggedFile>()) {
        const QUrl url = tagged->url;
        addItem(menu, QStringLiteral("ファイルマネージャで表示"), [url] { reveal(url); });
    }
}

// Built in three parts: what can be made inside this kind of section, then new neighbours and
// moves, then the way to remove or hide it. The two switches on the kind are the first and the
// last part.
void SidebarViewController::sectionMenu(QMenu *menu, const SidebarSection &section)
{
    // A subsection has its place among its parent's items and not in the list of sections, so the
    // neighbours and moves worked out below would not fit it.
    if (section.isCustom() && m_store->isSubsection(section.uuid())) {
        subsectionMenu(menu, section.uuid());
        return;
    }
    switch (section.kind()) {
    case SidebarSection::Kind::tag:
        // If the store no longer has the tag, only this item is left out; the section can still be
        // moved or removed.
        if (const auto tag = m_tags->tag(section.uuid())) {
            const Tag parent = *tag;
            addItem(menu, quoted(tag->leafName()) + QStringLiteral("の下にタグを作る…"),
                    [this, parent] {
                        SidebarPrompts::createTag(parent, m_tags, std::nullopt, m_store);
                    });
        }
        break;
    case SidebarSection::Kind::custom:
        addInsideItems(menu, section.uuid());
        break;
    case SidebarSection::Kind::favorites:
        addCurrentFolderItem(menu, section);
        break;
    case SidebarSection::Kind::tags:
        addItem(menu, QStringLiteral("タグを作る…"), [this] {
            SidebarPrompts::createTag(std::nullopt, m_tags, std::nullopt, m_store);
        });
        break;
    case SidebarSection::Kind::locations:
        break;
    }

    // Neighbours are counted among the visible sections, so a hidden one between two rows does not
    // matter.
    const QList<SidebarSection> visible = m_store->visibleSections();
    const qsizetype position = visible.indexOf(section);
    // "Below" means before the next visible section. Of three sections, the one at 1 gets the one
    // at 2; the last gets nullopt, since 2 + 1 < 3 fails. The test for position >= 0 matters: a
    // section that is not visible gives -1, and -1 + 1 would pick the first.
    const std::optional<SidebarSection> next
        = position >= 0 && position + 1 < visible.size()
        ? std::optional<SidebarSection>(visible.at(position + 1))
        : std::nullopt;
    addItem(menu, QStringLiteral("この上にセクションを作る…"), [this, section] {
        SidebarPrompts::createSection(std::optional<SidebarSection>(section), m_store);
    });
    addItem(menu, QStringLiteral("この下にセクションを作る…"),
            [this, next] { SidebarPrompts::createSection(next, m_store); });
    menu->addSeparator();
    // The test for an empty list comes first because first() and last() must not be called on one.
    addItem(menu, QStringLiteral("上へ移動"), [this, section] { m_store->moveSection(section, -1); })
        ->setEnabled(!visible.isEmpty() && visible.first() != section);
    addItem(menu, QStringLiteral("下へ移動"), [this, section] { m_store->moveSection(section, 1); })
        ->setEnabled(!visible.isEmpty() && visible.last() != section);

    // Each kind leaves in its own way: a tag section is only taken out of the sidebar, a custom
    // one is deleted after a prompt, and the built-in ones are hidden and can be brought back from
    // the add menu.
    switch (section.kind()) {
    case SidebarSection::Kind::tag:
        addItem(menu, removingTagSection(section.uuid()));
        break;
    case SidebarSection::Kind::custom: {
        const QUuid id = section.uuid();
        addItem(menu, renamingSection(id));
        addItem(menu, QStringLiteral("セクションを削除…"),
                [this, id] { SidebarPrompts::deleteSection(id, m_store); });
        break;
    }
    default:
        addItem(menu, quoted(section.title(*m_tags, *m_store)) + QStringLiteral("を隠す"),
                [this, section] { m_store->setSection(section, true); });
        break;
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("サイドバーをカスタマイズ…"),
            [this] { openSettings(SettingsPage::sidebar); });
}

// The counterpart of sectionMenu for a section inside another. Its moves are steps among the
// parent's items, and it can be raised to the top level.
void SidebarViewController::subsectionMenu(QMenu *menu, const QUuid &id)
{
    addInsideItems(menu, id);
    menu->addSeparator();
    // The place among all of the parent's items, files and tags included. At 1 of 3 both moves are
    // open: 1 is not 0, and 1 < 2. If the section or its parent is not found, the position stays
    // empty and both moves are disabled.
    std::optional<qsizetype> position;
    qsizetype count = 0;
    if (const auto section = m_store->customSection(id); section && section->parentID) {
        if (const auto parent = m_store->customSection(*section->parentID)) {
            count = parent->items.size();
            for (qsizetype i = 0; i < count && !position; ++i) {
                if (parent->items.at(i).sectionID == id)
                    position = i;
            }
        }
    }
    addItem(menu, QStringLiteral("上へ移動"), [this, id] { m_store->moveSubsection(id, -1); })
        ->setEnabled(position && *position != 0);
    addItem(menu, QStringLiteral("下へ移動"), [this, id] { m_store->moveSubsection(id, 1); })
        ->setEnabled(position && *position < count - 1);
    addItem(menu, renamingSection(id));
    addItem(menu, QStringLiteral("いちばん上の階層のセクションにする"),
            [this, id] { m_store->unnestSection(id, std::nullopt); });
    addItem(menu, QStringLiteral("サブセクションを削除…"),
            [this, id] { SidebarPrompts::deleteSection(id, m_store); });
}

// Shared by custom sections and subsections, which are both known by the id of a custom section.
// The section value is made from that id for the calls that want one.
void SidebarViewController::addInsideItems(QMenu *menu, const QUuid &id)
{
    const SidebarSection section = SidebarSection::custom(id);
    addItem(menu, QStringLiteral("タグを作ってここに置く…"), [this, section] {
        SidebarPrompts::createTag(std::nullopt, m_tags, section, m_store);
    });
    addCurrentFolderItem(menu, section);
    addItem(menu, QStringLiteral("サブセクションを作る…"),
            [this, id] { SidebarPrompts::createSubsection(id, m_store); });
}

// Serves the favourites and the custom sections with one handler; only the wording and the check
// for duplicates depend on which it is.
void SidebarViewController::addCurrentFolderItem(QMenu *menu, const SidebarSection &section)
{
    const QUrl folder = currentLocation();
    const bool isFile = folder.isLocalFile();
    const bool isFavorites = section == SidebarSection::favorites();
    QString title;
    if (isFile)
        title = quoted(displayNameOfPath(SidebarText::itemPath(folder)))
            + (isFavorites ? QStringLiteral("をお気に入りに追加") : QStringLiteral("をここに置く"));
    else
        title = isFavorites ? QStringLiteral("表示中のフォルダをお気に入りに追加")
                            : QStringLiteral("表示中のフォルダをここに置く");
    // Only the favourites are checked for holding the folder already. In a custom section the item
    // is enabled for any local folder.
    addItem(menu, title, [this, folder, section] { m_store->placeURL(folder, section); })
        ->setEnabled(isFile && !(isFavorites && m_store->containsFavorite(folder)));
}

// An entry stands for a tag if it has a tagID and for a file otherwise. That decides the wording
// for restoring the name and whether the entry can be shown in the file manager.
void SidebarViewController::placedMenu(QMenu *menu, const SidebarItem &item,
                                       const SidebarSection &section)
{
    addItem(menu, renamingEntry(item, section));
    // Offered only while the entry has a name of its own. The handler passes an empty name to
    // renameItem, which is how the tag's or the file's own name comes back.
    if (item.customName) {
        const QString id = item.id();
        addItem(menu,
                item.tagID ? QStringLiteral("タグの名前に戻す") : QStringLiteral("元の名前に戻す"),
                [this, id, section] { m_store->renameItem(id, section, QString()); });
    }
    if (!item.tagID) {
        const QUrl url = item.url;
        // A missing file stays listed in the sidebar, but there is nothing to reveal.
        addItem(menu, QStringLiteral("ファイルマネージャで表示"), [url] { reveal(url); })
            ->setEnabled(!item.isMissing);
    }
    menu->addSeparator();
    addItem(menu, removingEntry(item, section));
}

// The favourites tag shares this menu but cannot be renamed, given a parent, put into the
// favourites or deleted, so those items are disabled or left out for it.
void SidebarViewController::tagMenu(QMenu *menu, const Tag &tag)
{
    const bool isFavorites = tag.id == TagStore::favoritesID;
    addItem(menu, renamingTag(tag));

    QMenu *colors = addSubmenu(menu, QStringLiteral("色"));
    for (const auto &[name, color] : colorNames()) {
        const QUuid id = tag.id;
        // A lambda could not capture a structured binding before C++20, and the handler needs a
        // copy of its own in any case.
        const QString hex = color;
        QAction *action = addItem(colors, name, [this, id, hex] { m_tags->setColor(id, hex); });
        action->setIcon(SidebarModel::dot(colorFromHex(hex), 10));
        action->setCheckable(true);
        // Exact text: a palette colour written in lower case is not this item.
        action->setChecked(tag.color == hex);
    }
    colors->addSeparator();
    // When the tag's colour is none of the palette's, no item above is checked.
    addItem(colors, QStringLiteral("その他の色…"), [this] { openSettings(SettingsPage::tags); });

    addItem(menu, QStringLiteral("下の階層にタグを作る…"), [this, tag] {
        SidebarPrompts::createTag(tag, m_tags, std::nullopt, m_store);
    });
    const QUuid id = tag.id;
    if (!isFavorites) {
        parentMenu(menu, tag);
        menu->addSeparator();
        // Only one of the two is shown, by what the store says now, so the item works as a switch
        // between one opening of the menu and the next.
        if (m_store->containsFavoriteTag(id))
            addItem(menu, QStringLiteral("お気に入りから外す"),
                    [this, id] { m_store->removeFavoriteTag(id); });
        else
            addItem(menu, QStringLiteral("お気に入りに置く"), [this, id] {
                m_store->placeTag(id, SidebarSection::favorites());
            });
    } else {
        // Sets off the section items below, as the separator in the other branch does after the
        // parent menu.
        menu->addSeparator();
    }
    // With no custom section the submenu would have nothing to list.
    if (!m_store->customSections().isEmpty())
        placeMenu(menu, tag);
    if (m_store->sections().contains(SidebarSection::tag(id)))
        addItem(menu, QStringLiteral("サイドバーのセクションから外す"),
                [this, id] { m_store->removeTagSection(id); });
    else
        addItem(menu, QStringLiteral("サイドバーのセクションにする"),
                [this, id] { m_store->addTagSection(id, std::nullopt); });
    menu->addSeparator();
    addItem(menu, QStringLiteral("タグを削除…"),
            [this, tag] { SidebarPrompts::deleteTag(tag, m_tags); })
        ->setEnabled(!isFavorites);
}

// A tag's parent is part of its name: "Work/Bills/Paid" has the levels Work, Bills and Paid, and
// the parent "Work/Bills". Choosing an item asks the tag store to move the tag; the checked item
// is the parent it has now.
void SidebarViewController::parentMenu(QMenu *menu, const Tag &tag)
{
    QMenu *parents = addSubmenu(menu, QStringLiteral("親のタグ"));
    const QUuid id = tag.id;
    const QStringList levels = tag.name.split(u'/', Qt::SkipEmptyParts);
    const bool isRoot = levels.size() < 2;
    const QString parentName = isRoot ? QString() : levels.mid(0, levels.size() - 1).join(u'/');
    QAction *none = addItem(parents, QStringLiteral("なし（いちばん上）"),
                            [this, id] { m_tags->moveTag(id, std::nullopt, std::nullopt); });
    none->setCheckable(true);
    none->setChecked(isRoot);
    // The present parent stays enabled whatever canMoveTag says about a move to where the tag
    // already is. The same holds for isParent below.
    none->setEnabled(isRoot || m_tags->canMoveTag(id, std::nullopt));
    parents->addSeparator();
    for (const Tag &other : m_tags->sortedTags()) {
        // A tag cannot go under itself or its own descendants. The slash keeps the match to whole
        // levels: for "Work", "Work/Bills" is skipped and "Workshop" stays.
        if (other.name == tag.name || other.name.startsWith(tag.name + u'/'))
            continue;
        const QStringList otherLevels = other.name.split(u'/', Qt::SkipEmptyParts);
        // "Work/Bills" has two levels, so depth 1 and three leading spaces. A name with no levels
        // at all would give -1, hence the lower limit of 0.
        const int depth = std::max<int>(0, int(otherLevels.size()) - 1);
        // last() must not be called on an empty list, so a name without levels is shown as it is.
        const QString title = otherLevels.isEmpty() ? other.name : otherLevels.last();
        const QUuid under = other.id;
        // Menus have no indentation of their own: the depth shows as leading spaces.
        QAction *action = addItem(parents, QString(depth * 3, u' ') + title, [this, id, under] {
            m_tags->moveTag(id, under, std::nullopt);
        });
        action->setIcon(SidebarModel::dot(colorFromHex(other.color), 10));
        // The title is only the last level, which tags under different parents may share. The
        // tooltip gives the whole name.
        action->setToolTip(ShownText::toolTip(other.name));
        action->setProperty("indentationLevel", depth);
        action->setCheckable(true);
        // A top-level tag has an empty parentName, which must not be matched with any tag.
        const bool isParent = !isRoot && parentName == other.name;
        action->setChecked(isParent);
        action->setEnabled(isParent || m_tags->canMoveTag(id, under));
    }
}

void SidebarViewController::placeMenu(QMenu *menu, const Tag &tag)
{
    QMenu *place = addSubmenu(menu, QStringLiteral("セクションに置く"));
    const QUuid id = tag.id;
    // Empty when the tag is placed nowhere. The comparison below is then false for each section,
    // and no item is checked.
    const std::optional<SidebarSection> placement = m_store->placement(id);
    for (const CustomSidebarSection &section : m_store->customSectionsInOrder()) {
        const SidebarSection into = SidebarSection::custom(section.id);
        QAction *action = addItem(place, m_store->displayPath(section.id),
                                  [this, id, into] { m_store->placeTag(id, into); });
        action->setCheckable(true);
        action->setChecked(placement == into);
    }
    // A tag can also be placed in the favourites; tagMenu has its own item for taking it out of
    // there.
    if (placement && placement->isCustom()) {
        const SidebarSection from = *placement;
        // There is only a tag at hand here and no SidebarItem, so the entry's id is put together
        // by hand. It has to equal the id() of the tag's entry, which is what removingEntry passes
        // to removeItem.
        const QString entry = QStringLiteral("tag:") + SidebarText::uuidText(id);
        place->addSeparator();
        addItem(place, QStringLiteral("セクションから外す"),
                [this, entry, from] { m_store->removeItem(entry, from); });
    }
}

// The keys on a row ------------------------------------------------------------------------------

SidebarViewController::RowCommand SidebarViewController::removingEntry(
    const SidebarItem &item, const SidebarSection &section) const
{
    // The command may run long after the row is gone, so it holds the entry's id and a copy of the
    // section.
    const QString id = item.id();
    return {section == SidebarSection::favorites()
                ? QStringLiteral("お気に入りから外す")
                : quoted(section.title(*m_tags, *m_store)) + QStringLiteral("から外す"),
            true, [this, id, section] { m_store->removeItem(id, section); }};
}

SidebarViewController::RowCommand SidebarViewController::renamingEntry(
    const SidebarItem &item, const SidebarSection &section) const
{
    // Takes the whole entry and not just its id, because the prompt is given the item itself.
    return {QStringLiteral("表示名を変更…"), true,
            [this, item, section] { SidebarPrompts::renameItem(item, section, m_store); }};
}

SidebarViewController::RowCommand SidebarViewController::removingTagSection(
    const QUuid &tagID) const
{
    return {QStringLiteral("サイドバーから外す"), true,
            [this, tagID] { m_store->removeTagSection(tagID); }};
}

SidebarViewController::RowCommand SidebarViewController::renamingSection(
    const QUuid &sectionID) const
{
    // Works for subsections too: both menus pass the id of a custom section.
    return {QStringLiteral("名前を変更…"), true,
            [this, sectionID] { SidebarPrompts::renameSection(sectionID, m_store); }};
}

SidebarViewController::RowCommand SidebarViewController::renamingTag(const Tag &tag) const
{
    // The favourites tag keeps its name.
    return {QStringLiteral("名前を変更…"), tag.id != TagStore::favoritesID,
            [this, tag] { SidebarPrompts::renameTag(tag, m_tags); }};
}

// Picks the command for the Delete key from the same builders the context menu uses, so the key
// does just what the row's menu item does.
std::optional<SidebarViewController::RowCommand>
SidebarViewController::removalOf(const SidebarNode *node) const
{
    // Only what takes the row out and nothing more: hiding a whole section, deleting a section
    // with what it holds, or a tag from every file, stay in the menus.
    if (!node)
        return std::nullopt;
    if (const auto *placed = node->as<SidebarNode::Placed>())
        return removingEntry(placed->item, placed->in);
    if (const auto *heading = node->as<SidebarNode::Section>();
        heading && heading->section.kind() == SidebarSection::Kind::tag)
        return removingTagSection(heading->section.uuid());
    // Tag rows, volumes, tagged files and the other headings have no removal, so the key does
    // nothing on them.
    return std::nullopt;
}

// Picks the command for F2. Any custom heading can be renamed, a subsection's included; the
// heading of a tag section cannot, and its menu has no such item either.
std::optional<SidebarViewController::RowCommand>
SidebarViewController::renamingOf(const SidebarNode *node) const
{
    if (!node)
        return std::nullopt;
    if (const auto *placed = node->as<SidebarNode::Placed>())
        return renamingEntry(placed->item, placed->in);
    if (const auto *heading = node->as<SidebarNode::Section>();
        heading && heading->section.kind() == SidebarSection::Kind::custom)
        return renamingSection(heading->section.uuid());
    if (const auto *tag = node->as<SidebarNode::TagRow>())
        return renamingTag(tag->tag);
    return std::nullopt;
}

// Looked up afresh for each use and not kept, since a rebuild of the outline replaces the nodes.
const SidebarNode *SidebarViewController::keyboardRow() const
{
    return m_model->node(m_outline->currentIndex());
}

// Only these two names are taken. validateAction and performAction treat whatever is not
// "moveToTrash:" as a rename, so a third name added here needs a case of its own in both.
bool SidebarViewController::respondsToAction(const QString &action) const
{
    return action == QLatin1String("moveToTrash:") || action == QLatin1String("renameSelection:");
}

const QWidget *SidebarViewController::itemView(const QString &action) const
{
    return respondsToAction(action) ? m_outline : nullptr;
}

// True only if the row has a command and it is enabled. Without a command the item's text is left
// as it was; item itself may be null.
bool SidebarViewController::validateAction(const QString &action, QAction *item)
{
    const std::optional<RowCommand> command = action == QLatin1String("moveToTrash:")
        ? removalOf(keyboardRow())
        : renamingOf(keyboardRow());
    // The menu item, or the palette's entry, says what it does to the row while it is shown for
    // the row: nothing goes to the Trash from here.
    if (command && item)
        item->setText(command->title);
    return command && command->enabled;
}

// Works the command out again from the row the keyboard is on now, and does not rely on an earlier
// validateAction.
void SidebarViewController::performAction(const QString &action, QAction *)
{
    // A copy: what it does rebuilds the outline, which the row may not outlive.
    const std::optional<RowCommand> command = action == QLatin1String("moveToTrash:")
        ? removalOf(keyboardRow())
        : renamingOf(keyboardRow());
    // A command can exist and still be disabled: renaming the favourites tag is one, and it must
    // not run from the key either.
    if (command && command->enabled)
        command->run();
}
