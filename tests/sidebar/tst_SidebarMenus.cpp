// The sidebar's menus over a real sidebar store and tag store: what each menu holds, in order,
// which items are enabled and checked, and that a chosen item acts on what the menu showed.

#include "SidebarFixture.h"

#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarViewController.h"

#include <QMenu>
#include <QtTest>

using namespace SidebarFixture;

namespace
{

// One line per item: the title, "(off)" when disabled, "[x]" when checked, "-" for a separator;
// a submenu's items follow it, indented by two spaces.
QStringList describe(const QMenu *menu, const QString &indent = {})
{
    // The list follows the menu's order depth first, so a comparison with an expected list checks
    // order and nesting along with the titles.
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        // Separators are dealt with before the text is read, so they give a bare "-" and get
        // neither of the two suffixes.
        if (action->isSeparator()) {
            lines.append(indent + u'-');
            continue;
        }
        QString line = indent + action->text();
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        if (action->isChecked())
            line += QStringLiteral(" [x]");
        lines.append(line);
        // The recursion doesn't look at whether the parent is enabled. A disabled submenu still
        // has its items listed, so a row can expect "(off)" on a title and plain lines below it.
        if (action->menu())
            lines += describe(action->menu(), indent + QStringLiteral("  "));
    }
    return lines;
}

// Depth-first search for an exact title, where the first match wins: a submenu's own title is
// compared before its contents. It returns null when nothing matches, and the tests call trigger()
// directly on the result, so a title passed here must be one that the menu holds.
QAction *find(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
        if (action->menu()) {
            if (QAction *below = find(action->menu(), title))
                return below;
        }
    }
    return nullptr;
}

// Answers every prompt with `text` and remembers the prompts' titles.
struct Prompts
{
    QStringList titles;
    // The name given to whatever a menu item creates after asking; tests look for this text in the
    // store afterwards.
    QString text = QStringLiteral("新");

    // The runner captures `this`, so the object has to stay where it was built while the runner is
    // installed. Create it before triggering an item that asks for a name.
    Prompts()
    {
        SidebarPrompts::setRunner([this](const SidebarPrompts::Prompt &prompt) {
            titles.append(prompt.title);
            return SidebarPrompts::Answer{true, text};
        });
    }
    // The runner is global, so it is replaced by an empty one here; otherwise it would go on
    // pointing at a destroyed object in the tests that follow.
    ~Prompts() { SidebarPrompts::setRunner({}); }
};

// Everything one test needs, built fresh for each data row. Members are destroyed in reverse
// order, so the sidebar goes before the location its callback reads, and before the store and the
// folder that owns the tag store, both of which it was given as pointers.
struct Scene
{
    Folder folder;
    std::unique_ptr<SidebarStore> store;
    // The folder the pane is said to show. The sidebar asks for it through a callback, so a test
    // can change it after the sidebar exists.
    QUrl location;
    QString home;
    std::unique_ptr<SidebarViewController> sidebar;
    // Settings pages the sidebar asked to open, in the order of the requests.
    QList<SidebarViewController::SettingsPage> settingsShown;

    Scene()
    {
        // The empty list is written before the store is created, so the store finds the favourites
        // key present with no entries when it starts.
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        store = folder.makeStore();
        // The folder is really created on disk. Its name is the one the expected titles quote, as
        // in 「ホーム」.
        home = folder.folder(QStringLiteral("ホーム"));
        location = QUrl::fromLocalFile(home);
    }

    // Builds the sidebar on first use and returns the same one later, so a test can finish setting
    // up the store and tags first. After `sidebar.reset()`, another call would build a new one.
    SidebarViewController &view()
    {
        if (!sidebar) {
            // The location callback reads the member at the time of the call instead of keeping a
            // copy. The last callback ignores its URL, so a request to go to a folder has no
            // effect in these tests.
            sidebar = std::make_unique<SidebarViewController>(
                store.get(), folder.tags(), [this] { return location; }, [](const QUrl &) {});
            // Records the page in place of opening a settings window, so that a test can compare
            // what was asked for.
            sidebar->setSettingsOpener(
                [this](SidebarViewController::SettingsPage page) { settingsShown.append(page); });
        }
        return *sidebar;
    }

    QStringList addMenu()
    {
        // makeAddMenu returns a new menu, and with a null parent nothing else would delete it, so
        // it is owned here. The section and context menus are instead filled into a menu on the
        // stack.
        std::unique_ptr<QMenu> menu(view().makeAddMenu(nullptr));
        return describe(menu.get());
    }
    QStringList sectionMenu(const SidebarSection &section)
    {
        QMenu menu;
        view().sectionMenu(&menu, section);
        return describe(&menu);
    }
    // A null `node` stands for a click where there is no row.
    QStringList contextMenu(const SidebarNode *node)
    {
        QMenu menu;
        view().fillContextMenu(&menu, node);
        return describe(&menu);
    }
    // An empty colour is turned into nullopt, so the tag is created without a colour instead of
    // with an empty colour text. The name must be one createTag accepts, as its result is
    // dereferenced at once.
    QUuid tag(const QString &name, const QString &color = {})
    {
        return folder.tags()->createTag(name, color.isEmpty() ? std::nullopt
                                                              : std::optional<QString>(color))
            ->id;
    }
};

// The group shared by the menus of top-level sections, including the separator that closes it. The
// subsection row leaves it out.
const QStringList createSectionItems{"この上にセクションを作る…", "この下にセクションを作る…", "-"};

} // namespace

// Qt Test runs each slot that has a `_data` partner once per row of that partner. The table tests
// compare whole menus as text, while the slots ending in "Acts" trigger items and then check the
// stores.
class tst_SidebarMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `setup` is a list of words that addMenu() looks for with contains(), so a new word must not
    // hold another one by accident: "tagview" works because it doesn't contain "tags".
    void addMenu_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("expected");

        // With no custom section there is no parent for a subsection, and with no tag there is
        // nothing to show as a section, so both titles are off. The placing submenu stays enabled
        // because it can still create a new section, and it has no separator since no section
        // comes before that item.
        QTest::newRow("nothing to place into, a folder shown")
            << "" << QStringList{
                   "タグを作る…", "セクションを作る…", "サブセクションを作る (off)", "-",
                   "「ホーム」をお気に入りに追加", "「ホーム」をセクションに置く",
                   "  新しいセクションを作って置く…", "タグをセクションとして出す (off)", "-",
                   "サイドバーをカスタマイズ…"};
        // Nested names are shown as paths: the section 案件 inside 仕事 reads "仕事 › 案件", and the tag
        // "赤い/子" reads "赤い › 子". Adding to the favourites is off because the shown folder is one
        // already.
        QTest::newRow("favourite folder, sections, tags and a hidden section")
            << "favourite sections tags hidden"
            << QStringList{"タグを作る…", "セクションを作る…", "サブセクションを作る",
                           "  「仕事」の中に…", "  「仕事 › 案件」の中に…", "-",
                           "「ホーム」をお気に入りに追加 (off)", "「ホーム」をセクションに置く",
                           "  仕事", "  仕事 › 案件", "  -", "  新しいセクションを作って置く…",
                           "タグをセクションとして出す", "  赤い", "  赤い › 子",
                           "隠したセクションを表示", "  場所", "-", "サイドバーをカスタマイズ…"};
        // A tag's URL is not a folder, so the two titles use general wording in place of a name
        // and are off. The submenu's line still appears because describe() also walks below
        // disabled items.
        QTest::newRow("a tag view shown: nothing to add")
            << "tagview" << QStringList{
                   "タグを作る…", "セクションを作る…", "サブセクションを作る (off)", "-",
                   "表示中のフォルダをお気に入りに追加 (off)",
                   "表示中のフォルダをセクションに置く (off)",
                   "  新しいセクションを作って置く…", "タグをセクションとして出す (off)", "-",
                   "サイドバーをカスタマイズ…"};
        // The hidden tag section's tag is offered under the hidden sections, not as a new one.
        QTest::newRow("every tag already a section")
            << "tags assections" << QStringList{
                   "タグを作る…", "セクションを作る…", "サブセクションを作る (off)", "-",
                   "「ホーム」をお気に入りに追加", "「ホーム」をセクションに置く",
                   "  新しいセクションを作って置く…", "タグをセクションとして出す (off)",
                   "隠したセクションを表示", "  赤い/子", "-", "サイドバーをカスタマイズ…"};
    }

    void addMenu()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, expected);
        Scene scene;
        if (setup.contains("favourite"))
            scene.store->addFavorite(scene.location);
        // The trailing space matters: "tags assections" also contains "sections", but not followed
        // by a space, so it doesn't create 仕事 here. A row that wants these sections must have
        // another word after "sections".
        if (setup.contains("sections ")) {
            const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
            scene.store->createSubsection(QStringLiteral("案件"), work->uuid());
        }
        if (setup.contains("tags")) {
            const QUuid red = scene.tag(QStringLiteral("赤い"));
            const QUuid child = scene.tag(QStringLiteral("赤い/子"));
            if (setup.contains("assections")) {
                scene.store->addTagSection(red, std::nullopt);
                scene.store->addTagSection(child, std::nullopt);
                // The second argument hides the section. The child's section therefore moves to
                // the menu's hidden list, while the one for 赤い stays visible.
                scene.store->setSection(SidebarSection::tag(child), true);
            }
        }
        if (setup.contains("hidden"))
            scene.store->setSection(SidebarSection::locations(), true);
        // A random id is enough, since what counts here is that the URL is a tag's and not a
        // folder's.
        if (setup.contains("tagview"))
            scene.location = SidebarText::tagURL(QUuid::createUuid());
        // The sidebar is first created inside this call, after all the setup above.
        QCOMPARE(scene.addMenu(), expected);
    }

    void addMenuActs()
    {
        Scene scene;
        Prompts prompts;
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        const QUuid red = scene.tag(QStringLiteral("赤い"));
        std::unique_ptr<QMenu> menu(scene.view().makeAddMenu(nullptr));
        // The menu acts on the folder it showed, even when the pane has moved on since.
        scene.location = QUrl::fromLocalFile(scene.folder.folder(QStringLiteral("other")));
        find(menu.get(), "「ホーム」をお気に入りに追加")->trigger();
        QVERIFY(scene.store->containsFavorite(QUrl::fromLocalFile(scene.home)));
        // A favourite is also a tag on the folder: adding it through the menu must leave the
        // favourites tag on the file in the tag store.
        QVERIFY(scene.folder.tags()->hasTag(TagStore::favoritesID, QUrl::fromLocalFile(scene.home)));
        find(menu.get(), "仕事")->trigger();
        // The id of a placed folder is its path, which is why it can be compared with `home`.
        QCOMPARE(ids(scene.store->items(*work)), QStringList{scene.home});
        find(menu.get(), "赤い")->trigger();
        QVERIFY(scene.store->sections().contains(SidebarSection::tag(red)));
        find(menu.get(), "サイドバーをカスタマイズ…")->trigger();
        QCOMPARE(scene.settingsShown, {SidebarViewController::SettingsPage::sidebar});
        find(menu.get(), "新しいセクションを作って置く…")->trigger();
        // This is the first action here that asks for a name; the four before it must have raised
        // no prompt.
        QCOMPARE(prompts.titles.size(), 1);
        const auto made = scene.store->customSectionsInOrder().last();
        QCOMPARE(made.name, QStringLiteral("新"));
        // The new section holds the folder the menu showed, though the location has pointed to
        // "other" since before the first trigger.
        QCOMPARE(ids(made.items), QStringList{scene.home});

        // Once the window's sidebar is gone, its menu's items do nothing.
        std::unique_ptr<QMenu> orphan(scene.view().makeAddMenu(nullptr));
        // The menu was made without a parent, so it outlives the sidebar and its items can still
        // be triggered. A prompt from the next trigger would raise the count from 1 to 2.
        scene.sidebar.reset();
        find(orphan.get(), "セクションを作る…")->trigger();
        QCOMPARE(prompts.titles.size(), 1);
    }

    void sectionMenus_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("expected");

        // Order: [favorites hidden], tags, locations, 仕事, tag:赤い; 案件 nested in 仕事.
        QTest::newRow("first visible section, a hidden one before it")
            << "tags"
            << QStringList{"タグを作る…"} + createSectionItems
                   + QStringList{"上へ移動 (off)", "下へ移動", "「タグ」を隠す", "-",
                                 "サイドバーをカスタマイズ…"};
        // Locations stand between two visible sections, so both moves are on. For the tags section
        // above, the only one before it is hidden, so moving up is off: hidden sections don't
        // count as neighbours.
        QTest::newRow("locations has no first group")
            << "locations"
            << createSectionItems
                   + QStringList{"上へ移動", "下へ移動", "「場所」を隠す", "-",
                                 "サイドバーをカスタマイズ…"};
        QTest::newRow("custom section")
            << "custom"
            << QStringList{"タグを作ってここに置く…", "「ホーム」をここに置く",
                           "サブセクションを作る…"}
                   + createSectionItems
                   + QStringList{"上へ移動", "下へ移動", "名前を変更…", "セクションを削除…", "-",
                                 "サイドバーをカスタマイズ…"};
        // A tag's section is taken out of the sidebar instead of hidden, and its first item
        // creates a tag below that same tag.
        QTest::newRow("last visible section is a tag's")
            << "tag"
            << QStringList{"「赤い」の下にタグを作る…"} + createSectionItems
                   + QStringList{"上へ移動", "下へ移動 (off)", "サイドバーから外す", "-",
                                 "サイドバーをカスタマイズ…"};
        // For this row the order is set to the favourites alone, so there is no neighbour in
        // either direction and both moves are off.
        QTest::newRow("favourites: the shown folder is one already")
            << "favorites"
            << QStringList{"「ホーム」をお気に入りに追加 (off)"} + createSectionItems
                   + QStringList{"上へ移動 (off)", "下へ移動 (off)", "「お気に入り」を隠す", "-",
                                 "サイドバーをカスタマイズ…"};
        // Moves are judged among the entries of the parent, and here there is just one. A
        // subsection can also be raised to the top level, which the top-level menus don't offer.
        QTest::newRow("subsection, its parent's only entry")
            << "subsection"
            << QStringList{"タグを作ってここに置く…", "「ホーム」をここに置く",
                           "サブセクションを作る…", "-", "上へ移動 (off)", "下へ移動 (off)",
                           "名前を変更…", "いちばん上の階層のセクションにする",
                           "サブセクションを削除…"};
    }

    void sectionMenus()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, expected);
        Scene scene;
        scene.store->addFavorite(scene.location);
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        // The folder already placed in the section: placing it again stays offered.
        scene.store->placeURL(scene.location, *work);
        scene.store->removeItem(scene.home, *work);
        const QUuid sub = *scene.store->createSubsection(QStringLiteral("案件"), work->uuid());
        const QUuid red = scene.tag(QStringLiteral("赤い"));
        scene.store->addTagSection(red, std::nullopt);
        // Fixes the order that decides which moves are enabled. The subsection isn't in the list
        // because it lives inside 仕事.
        scene.store->setSections({SidebarSection::favorites(), SidebarSection::tags(),
                                  SidebarSection::locations(), *work, SidebarSection::tag(red)});
        // The favourites row needs its section visible to show that section's menu. The other rows
        // hide it, which puts a hidden section in front of the tags.
        if (section == "favorites")
            scene.store->setSections({SidebarSection::favorites()});
        else
            scene.store->setSection(SidebarSection::favorites(), true);
        const QHash<QString, SidebarSection> sections{
            {"tags", SidebarSection::tags()},
            {"locations", SidebarSection::locations()},
            {"custom", *work},
            {"tag", SidebarSection::tag(red)},
            {"favorites", SidebarSection::favorites()},
            {"subsection", SidebarSection::custom(sub)},
        };
        // Stops the test on a row name missing from the table, since value() on the end iterator
        // that find() would return is undefined.
        QVERIFY(sections.contains(section));
        QCOMPARE(scene.sectionMenu(sections.find(section).value()), expected);
    }

    void sectionMenuActs()
    {
        Scene scene;
        Prompts prompts;
        // The only custom section at this point, so last() below can tell the newly created one
        // from it.
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        QMenu menu;
        scene.view().sectionMenu(&menu, *work);
        // Below the last visible section: a new section at the end of the order.
        find(&menu, "この下にセクションを作る…")->trigger();
        QCOMPARE(scene.store->sections().last(),
                 SidebarSection::custom(scene.store->customSectionsInOrder().last().id));
        QCOMPARE(scene.store->customSectionsInOrder().last().name, QStringLiteral("新"));
        find(&menu, "「ホーム」をここに置く")->trigger();
        QCOMPARE(ids(scene.store->items(*work)), QStringList{scene.home});
        QMenu tags;
        scene.view().sectionMenu(&tags, SidebarSection::tags());
        find(&tags, "「タグ」を隠す")->trigger();
        // Hidden sections are kept by their text id, here "tags", not by the title the menu shows.
        QVERIFY(scene.store->hiddenSections().contains(QStringLiteral("tags")));
    }

    void rowMenus_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("expected");

        // The item for restoring the original name is there because the entry has a custom name.
        // The missing entry below has none and lacks that item.
        QTest::newRow("favourite file with a custom name")
            << "favourite" << QStringList{"表示名を変更…", "元の名前に戻す", "ファイルマネージャで表示", "-",
                                          "お気に入りから外す"};
        // A missing entry can still be renamed and removed, but there is no file to reveal, so
        // that item is off instead of left out.
        QTest::newRow("missing entry of a custom section")
            << "missing" << QStringList{"表示名を変更…", "ファイルマネージャで表示 (off)", "-",
                                        "「仕事」から外す"};
        QTest::newRow("renamed tag entry: no reveal")
            << "tag entry" << QStringList{"表示名を変更…", "タグの名前に戻す", "-",
                                          "「仕事」から外す"};
        QTest::newRow("ejectable volume") << "volume" << QStringList{"取り出す"};
        QTest::newRow("fixed volume: nothing") << "fixed volume" << QStringList{};
        QTest::newRow("hint: nothing") << "hint" << QStringList{};
        QTest::newRow("tagged file") << "tagged" << QStringList{"ファイルマネージャで表示"};
        QTest::newRow("no row") << "none"
                                << QStringList{"セクションを作る…", "サイドバーをカスタマイズ…"};
    }

    void rowMenus()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, expected);
        Scene scene;
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        const QUuid red = scene.tag(QStringLiteral("赤い"));
        // The items are made by hand and carried by the node; they are not placed in the store.
        // That lets a row set states such as missing or ejectable without a real device or a
        // deleted file.
        SidebarItem file;
        file.url = scene.location;
        file.name = QStringLiteral("家");
        file.customName = QStringLiteral("家");
        SidebarItem missing = file;
        // Clears the name copied from `file`; otherwise the menu would also offer to restore the
        // original name.
        missing.customName.reset();
        missing.isMissing = true;
        SidebarItem tagEntry = SidebarItem::tagItem(red, QStringLiteral("赤い"), false);
        tagEntry.customName = QStringLiteral("赤");
        SidebarItem volume;
        volume.url = QUrl::fromLocalFile(QStringLiteral("/media/usb"));
        // True only for the row "volume". "fixed volume" goes through the same branch below,
        // because that one tests with contains(), and must give an empty menu.
        volume.isEjectable = row == "volume";

        // Stays empty for the row "none", which matches no branch, and is then passed on as a null
        // node.
        std::optional<SidebarNode> node;
        if (row == "favourite")
            node.emplace(QStringLiteral("n"), SidebarNode::Placed{file, SidebarSection::favorites()});
        else if (row == "missing")
            node.emplace(QStringLiteral("n"), SidebarNode::Placed{missing, *work});
        else if (row == "tag entry")
            node.emplace(QStringLiteral("n"), SidebarNode::Placed{tagEntry, *work});
        else if (row.contains("volume"))
            node.emplace(QStringLiteral("n"), SidebarNode::Volume{volume});
        else if (row == "hint")
            node.emplace(QStringLiteral("n"), SidebarNode::Hint{QStringLiteral("…")});
        else if (row == "tagged")
            node.emplace(QStringLiteral("n"), SidebarNode::TaggedFile{scene.location});
        QCOMPARE(scene.contextMenu(node ? &*node : nullptr), expected);
    }

    void tagMenus_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("expected");

        // The lines of the colour submenu, with the indent describe() adds. The palette names take
        // indexes 0 to 7, and the rows below tick one by its index.
        const QStringList colors{"  赤", "  オレンジ", "  黄", "  緑", "  青", "  紫", "  ピンク",
                                 "  グレー", "  -", "  その他の色…"};
        // "b" lies under "a"; "c" has a lower-case palette colour and is placed in 仕事.
        QStringList blue = colors;
        // Index 4 is 青: tagMenus() gives "a/b" the colour #0A84FF, which must tick that line. In
        // the same way #FF9F0A on "a" ticks index 1, オレンジ.
        blue[4] += QStringLiteral(" [x]");
        QStringList orange = colors;
        orange[1] += QStringLiteral(" [x]");
        QTest::newRow("two levels deep")
            << "a/b"
            << QStringList{"名前を変更…", "色"} + blue
                   + QStringList{"下の階層にタグを作る…", "親のタグ", "  なし（いちばん上）", "  -",
                                 "  お気に入り", "  a [x]", "  c", "-", "お気に入りに置く",
                                 "セクションに置く", "  仕事", "サイドバーのセクションにする", "-",
                                 "タグを削除…"};
        // "     b" is two spaces from describe() and three from the menu's own title, which
        // indents a tag one level down. Taking the tag out of its section is offered because it is
        // placed in one.
        QTest::newRow("lower-case colour, placed in a section")
            << "c"
            << QStringList{"名前を変更…", "色"} + colors
                   + QStringList{"下の階層にタグを作る…", "親のタグ", "  なし（いちばん上） [x]",
                                 "  -", "  お気に入り", "  a", "     b", "-", "お気に入りに置く",
                                 "セクションに置く", "  仕事 [x]", "  -", "  セクションから外す",
                                 "サイドバーのセクションにする", "-", "タグを削除…"};
        QStringList favoriteColors = colors;
        favoriteColors[7] += QStringLiteral(" [x]");
        // The favourites tag can't be renamed or deleted, so those items are off, and the choices
        // of a parent and of placing it in the favourites are left out.
        QTest::newRow("the favourites tag, a section of its own")
            << "favorites"
            << QStringList{"名前を変更… (off)", "色"} + favoriteColors
                   + QStringList{"下の階層にタグを作る…", "-", "セクションに置く", "  仕事",
                                 "サイドバーのセクションから外す", "-", "タグを削除… (off)"};
        // The parent list has neither "a" nor "b": a tag can't go below itself or below its own
        // descendant.
        QTest::newRow("placed in the favourites")
            << "a"
            << QStringList{"名前を変更…", "色"} + orange
                   + QStringList{"下の階層にタグを作る…", "親のタグ", "  なし（いちばん上） [x]",
                                 "  -", "  お気に入り", "  c", "-", "お気に入りから外す",
                                 "セクションに置く", "  仕事", "サイドバーのセクションにする", "-",
                                 "タグを削除…"};
    }

    void tagMenus()
    {
        QFETCH(QString, tag);
        QFETCH(QStringList, expected);
        Scene scene;
        TagStore *tags = scene.folder.tags();
        // The favourites tag is already in the store, so it gets its colour by id and isn't
        // created here.
        tags->setColor(TagStore::favoritesID, QStringLiteral("#8E8E93"));
        const QUuid a = scene.tag(QStringLiteral("a"), QStringLiteral("#FF9F0A"));
        scene.tag(QStringLiteral("a/b"), QStringLiteral("#0A84FF"));
        const QUuid c = scene.tag(QStringLiteral("c"), QStringLiteral("#ff5f57"));
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        scene.store->placeTag(c, *work);
        scene.store->placeTag(a, SidebarSection::favorites());
        scene.store->addTagSection(TagStore::favoritesID, std::nullopt);
        // A copy, so its id still finds the tag after an action below has renamed it. Tags are
        // looked up by full name, and the row "favorites" is mapped to the Japanese name that tag
        // has.
        const Tag shown = *tags->tag(tag == "favorites" ? QStringLiteral("お気に入り") : tag);
        QMenu menu;
        scene.view().tagMenu(&menu, shown);
        // Taken before anything is triggered, so the comparison sees the menu as it was first
        // filled.
        QStringList lines = describe(&menu);
        // No colour of "c" matches: "#ff5f57" is not the palette's text.
        QCOMPARE(lines, expected);
        if (tag == "a/b") {
            // Under a, so indented by its depth; the tooltip holds the full name.
            QCOMPARE(find(&menu, "a")->property("indentationLevel").toInt(), 0);
            find(&menu, "その他の色…")->trigger();
            QCOMPARE(scene.settingsShown, {SidebarViewController::SettingsPage::tags});
            find(&menu, "c")->trigger();
            // Choosing a new parent renames the tag: the last part "b" is kept and the part before
            // it changes from "a" to "c".
            QCOMPARE(tags->tag(shown.id)->name, QStringLiteral("c/b"));
        }
        if (tag == "c") {
            // find() compares whole titles, so this can't hit the longer サイドバーのセクション… items.
            find(&menu, "セクションから外す")->trigger();
            QVERIFY(scene.store->items(*work).isEmpty());
        }
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it,
// as done below; without that the meta-object code would be missing at link time.
TOVREL_TEST_GUI_MAIN(tst_SidebarMenus)
#include "tst_SidebarMenus.moc"
