// The drop decisions of the sidebar outline, over a real sidebar store, tag store and tree: the
// drag strings, and one table of drag kind × target × index × copy flag giving the operation,
// where the drop is moved to, and what the drop then changes.

#include "SidebarFixture.h"

#include "sidebar/SidebarDrop.h"
#include "sidebar/SidebarTree.h"

#include <QtTest>

using namespace SidebarFixture;
using SidebarDrop::Drag;
using SidebarDrop::Operation;

// Lets the operation travel through QVariant, which the table column and QFETCH in drops() need.
// The macro has to stand outside of any namespace.
Q_DECLARE_METATYPE(SidebarDrop::Operation)

namespace
{

// The sidebar: favourites [x]; C (tag entry T, subsection Sub holding y); tags (T, U, U/kid);
// locations; D holding y; the tag section of U, whose files are x.
struct Scene
{
    // Declared first and so destroyed last: the store uses its defaults and tags, and the tree in
    // turn was given pointers to the store and the tags.
    Folder folder;
    std::unique_ptr<SidebarStore> store;
    std::unique_ptr<SidebarTree> tree;
    // Absolute paths of two real folders, written as {x} and {y} in the tables.
    QString x, y;
    QUuid t, u, kid, c, sub, d;
    // Child to parent, filled by rebuild(). Top-level rows are not among the keys, so looking one
    // up gives null, which stands for "no parent".
    QHash<SidebarNode *, SidebarNode *> parents;
    // Ids of the rows that accept() asked to have opened, recorded by drops() for the "opened"
    // state.
    QStringList opened;

    Scene()
    {
        // Written before the store is made, so that it starts from an explicit empty list. The
        // tables count on x being the one favourite.
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        store = folder.makeStore();
        x = folder.folder(QStringLiteral("x"));
        // The bar in the name is deliberate: it is also the separator in "placed:section|entry",
        // so drags of this entry show that the path survives it.
        y = folder.folder(QStringLiteral("y|z"));
        TagStore *tags = folder.tags();
        t = tags->createTag(QStringLiteral("T"))->id;
        u = tags->createTag(QStringLiteral("U"))->id;
        kid = tags->createTag(QStringLiteral("U/kid"))->id;
        // This puts x in the tag section of U, giving the row "tagged:{U}:{x}". Adding x to the
        // favourites next gives it a second tag, the favourites tag.
        tags->assign(u, {QUrl::fromLocalFile(x)});
        store->addFavorite(QUrl::fromLocalFile(x));
        c = store->createSection(QStringLiteral("C"), std::nullopt)->uuid();
        // Placed before the subsection is created, which gives C the entry order T, Sub that the
        // tables expect.
        store->placeTag(t, SidebarSection::custom(c));
        sub = *store->createSubsection(QStringLiteral("Sub"), c);
        store->placeURL(QUrl::fromLocalFile(y), SidebarSection::custom(sub));
        d = store->createSection(QStringLiteral("D"), std::nullopt)->uuid();
        // The same folder as in Sub. Its two rows are told apart by the section within their ids.
        store->placeURL(QUrl::fromLocalFile(y), SidebarSection::custom(d));
        store->addTagSection(u, std::nullopt);
        // Fixes the top-level positions used as indexes in the table: favourites 0, C 1, tags 2,
        // locations 3, D 4, the section of U 5.
        store->setSections({SidebarSection::favorites(), SidebarSection::custom(c),
                            SidebarSection::tags(), SidebarSection::locations(),
                            SidebarSection::custom(d), SidebarSection::tag(u)});
        // Built last, once the stores hold the whole scene.
        tree = std::make_unique<SidebarTree>(store.get(), tags);
        rebuild();
    }

    void rebuild()
    {
        // The old keys point to nodes of an earlier build and must not mix with the new ones.
        parents.clear();
        // The lambda calls itself, so it needs a named std::function that it can capture by
        // reference.
        const std::function<void(SidebarNode *)> walk = [&](SidebarNode *node) {
            for (SidebarNode *child : node->children()) {
                parents.insert(child, node);
                walk(child);
            }
        };
        // Walking starts below the roots, so the roots themselves are not entered in the map.
        for (SidebarNode *root : tree->buildTree())
            walk(root);
    }

    // The two functions capture the scene, so the outline may be used only while the scene lives.
    // It shows the tree as it was before the drop; the effects are read from the stores.
    SidebarDrop::Outline outline()
    {
        return {tree->roots(), [this](SidebarNode *node) { return parents.value(node); },
                [this](const SidebarNode *node) { return tree->subsectionID(node); }};
    }

    // Within the scene this replaces the fixture's expand(), because the ids here are made at run
    // time instead of being fixed per letter. "tagged:{U}:{x}", for example, becomes the id of the
    // row for x in the section of U.
    QString expand(QString text) const
    {
        const QList<std::pair<QString, QString>> names{
            {"{x}", x},
            {"{y}", y},
            {"{T}", SidebarText::uuidText(t)},
            {"{U}", SidebarText::uuidText(u)},
            {"{kid}", SidebarText::uuidText(kid)},
            {"{FAV}", SidebarText::uuidText(TagStore::favoritesID)},
            {"{C}", SidebarText::uuidText(c)},
            {"{Sub}", SidebarText::uuidText(sub)},
            {"{D}", SidebarText::uuidText(d)},
        };
        for (const auto &[key, value] : names)
            text.replace(key, value);
        return text;
    }

    // The row with that id (after expanding names); none for "" or "-".
    SidebarNode *row(const QString &id)
    {
        if (id.isEmpty() || id == QLatin1String("-"))
            return nullptr;
        const QString wanted = expand(id);
        // Roots are searched on their own because the parent map does not hold them as keys.
        for (SidebarNode *root : tree->roots()) {
            if (root->id() == wanted)
                return root;
        }
        // The keys come in no particular order, so the search relies on ids being unique in the
        // tree. A null result here is caught by the check in drops().
        for (SidebarNode *node : parents.keys()) {
            if (node->id() == wanted)
                return node;
        }
        return nullptr;
    }

    // An entry is a tag, a subsection or a file, tested in that order; the URL is used when
    // neither id is set. A tag that has been deleted reads as "?".
    QString shortName(const SidebarItem &item)
    {
        if (item.tagID)
            return folder.tags()->tag(*item.tagID) ? folder.tags()->tag(*item.tagID)->name
                                                   : QStringLiteral("?");
        if (item.sectionID)
            return store->customSection(*item.sectionID)->name;
        // The last path component, so the folder for y reads as "y|z".
        return item.url.toLocalFile().section(u'/', -1);
    }

    // The state a row's effect names: "fav", "C", "Sub", "D" (entries), "order" (sections),
    // "tags" (tag names), "x tags" / "y|z tags" (a file's tag names), "opened".
    QString state(const QString &what)
    {
        // Names are joined with commas. An empty section therefore gives an empty string, and so
        // does a name that none of the branches knows, so a new table row has to use one of those
        // handled here.
        QStringList parts;
        const auto entries = [&](const SidebarSection &section) {
            for (const SidebarItem &item : store->items(section))
                parts.append(shortName(item));
        };
        if (what == "fav")
            entries(SidebarSection::favorites());
        else if (what == "C")
            entries(SidebarSection::custom(c));
        else if (what == "Sub")
            entries(SidebarSection::custom(sub));
        else if (what == "D")
            entries(SidebarSection::custom(d));
        else if (what == "order") {
            // Hidden or not plays no part; the titles follow the stored order of the top-level
            // sections.
            for (const SidebarSection &section : store->sections())
                parts.append(section.title(*folder.tags(), *store));
        } else if (what == "tags") {
            for (const Tag &tag : folder.tags()->sortedTags())
                parts.append(tag.name);
        } else if (what.endsWith(" tags")) {
            // Cuts off the five characters of " tags", so "y|z tags" leaves "y|z". Whatever is not
            // "x" means y.
            const QString file = what.left(what.size() - 5) == "x" ? x : y;
            for (const Tag &tag : folder.tags()->tags(QUrl::fromLocalFile(file)))
                parts.append(tag.name);
            // Sorted so that the expected text does not depend on the order in which a file's tags
            // are returned.
            parts.sort();
        } else if (what == "opened") {
            parts = opened;
        }
        return parts.join(u',');
    }
};

} // namespace

// Three table-driven tests. The first reads drag strings back, the second takes a drop through
// validate() and accept() on a fresh scene, and the third checks the pixel rule for the middle of
// a row.
class tst_SidebarDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dragStrings_data()
    {
        QTest::addColumn<QString>("text");
        // Differs from the input where reading normalises it, so the test is a round trip only for
        // strings already in their normal form.
        QTest::addColumn<QString>("readsAs"); // the drag's string read back; "-" for no drag

        QTest::newRow("favourites heading") << "section:favorites" << "section:favorites";
        QTest::newRow("custom section") << "section:custom:{A}" << "section:custom:{A}";
        QTest::newRow("custom section, not UUID text") << "section:custom:nope" << "-";
        QTest::newRow("section naming nothing") << "section:trash" << "-";
        // The id is read in either case and written in upper case, so "{a}" comes back as "{A}".
        QTest::newRow("lower-case tag UUID") << "tag:{a}" << "tag:{A}";
        QTest::newRow("tag, not a UUID") << "tag:xyz" << "-";
        // Only the first bar separates. The section is "favorites" and the entry is "/a|b/c|d",
        // bars included.
        QTest::newRow("entry with bars in its path")
            << "placed:favorites|/a|b/c|d" << "placed:favorites|/a|b/c|d";
        QTest::newRow("placed without a bar") << "placed:favorites" << "-";
        // The bar is required but the text after it may be empty, unlike in the row above.
        QTest::newRow("placed with an empty entry") << "placed:favorites|" << "placed:favorites|";
        // The UUID within the section part is normalised in the same way as that of a tag.
        QTest::newRow("tag entry of a lower-case section")
            << "placed:custom:{b}|tag:{A}" << "placed:custom:{B}|tag:{A}";
        QTest::newRow("anything else") << "volume:/media" << "-";
    }

    void dragStrings()
    {
        QFETCH(QString, text);
        QFETCH(QString, readsAs);
        const std::optional<Drag> drag = Drag::fromString(expand(text));
        // A string that is no drag gives an empty optional, shown as "-"; expand() leaves that
        // untouched as it has no braces.
        QCOMPARE(drag ? drag->string() : QStringLiteral("-"), expand(readsAs));
    }

    void drops_data()
    {
        QTest::addColumn<QString>("drag");   // a drag string, or "files:x" / "files:x,y"
        QTest::addColumn<QString>("target"); // a row id, or "-" for the top level
        // Zero or more is a place between the children of the target; -1 is the target row itself.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<Operation>("operation");
        // Compared, like the index after it, only when the drop is allowed. In refused rows "-"
        // and -1 are fillers.
        QTest::addColumn<QString>("movedTo"); // the row the drop goes to, "-" for the top level
        QTest::addColumn<int>("movedIndex");
        // One state is checked per row, so a drop with two effects worth checking appears twice in
        // the table.
        QTest::addColumn<QString>("what"); // the state the drop changes (Scene::state)
        QTest::addColumn<QString>("after");

        const QString favX = "placed:favorites|{x}";
        const QString dY = "placed:custom:{D}|{y}";
        // Entries
        QTest::newRow("favourite moved to a custom section")
            << favX << "section:custom:{D}" << 0 << false << Operation::move
            << "section:custom:{D}" << 0 << "fav" << "";
        // The same drop as above seen from the file: x starts with U and the favourites tag, and
        // leaving the favourites takes away just the latter.
        QTest::newRow("favourite moved: loses the favourites tag")
            << favX << "section:custom:{D}" << 0 << false << Operation::move
            << "section:custom:{D}" << 0 << "x tags" << "U";
        // A drop onto a file entry is turned into a place before it in its section. The entry y
        // has index 0 in D, so x goes to 0 and the result is x, y|z.
        QTest::newRow("favourite copied to a custom section")
            << favX << "placed:custom:{D}|{y}" << -1 << true << Operation::copy
            << "section:custom:{D}" << 0 << "D" << "x,y|z";
        // Onto the heading means the end: D holds one entry, so the index becomes 1.
        QTest::newRow("favourite copied stays a favourite")
            << favX << "section:custom:{D}" << -1 << true << Operation::copy
            << "section:custom:{D}" << 1 << "fav" << "x";
        // Copying within one section would list the entry twice, so the copy flag is overruled and
        // the operation reported is a move.
        QTest::newRow("entry copied within its section is a reorder")
            << dY << "section:custom:{D}" << 1 << true << Operation::move
            << "section:custom:{D}" << 1 << "D" << "y|z";
        QTest::newRow("entry onto the favourites heading is appended")
            << dY << "section:favorites" << -1 << false << Operation::move
            << "section:favorites" << 1 << "fav" << "x,y|z";
        QTest::newRow("entry onto a tag row is tagged and leaves")
            << dY << "tag:{T}" << -1 << false << Operation::move << "tag:{T}" << -1 << "D" << "";
        QTest::newRow("entry onto a tag row with copy is tagged and stays")
            << dY << "tag:{T}" << -1 << true << Operation::copy << "tag:{T}" << -1 << "y|z tags"
            << "T";
        // The index 3 and the file row are both dropped in favour of the section's heading with
        // -1, since a tag section has no places of its own to choose from.
        QTest::newRow("entry anywhere in a tag section is tagged there")
            << dY << "tagged:{U}:{x}" << 3 << false << Operation::move << "section:tag:{U}" << -1
            << "y|z tags" << "U";
        // The favourites hold what carries this tag, so the move must not remove x from the
        // section it has just been tagged for.
        QTest::newRow("favourite onto the favourites tag stays")
            << favX << "tag:{FAV}" << -1 << false << Operation::move << "tag:{FAV}" << -1 << "fav"
            << "x";
        QTest::newRow("entry onto locations refused")
            << dY << "section:locations" << -1 << false << Operation::none << "-" << -1 << "D"
            << "y|z";
        QTest::newRow("entry between top-level sections refused")
            << dY << "-" << 2 << false << Operation::none << "-" << -1 << "D" << "y|z";
        // The drag string is well formed but D has no such entry, so it is the lookup and not the
        // parsing that refuses it.
        QTest::newRow("stale entry refused")
            << "placed:custom:{D}|/gone" << "section:favorites" << -1 << false << Operation::none
            << "-" << -1 << "fav" << "x";
        // Unlike a file, a tag entry is not duplicated: the copy flag is ignored and C is left
        // with Sub alone.
        QTest::newRow("tag entry copied is still moved")
            << "placed:custom:{C}|tag:{T}" << "section:custom:{D}" << 0 << true << Operation::move
            << "section:custom:{D}" << 0 << "C" << "Sub";
        // Tags
        QTest::newRow("tag onto its present parent refused")
            << "tag:{kid}" << "tag:{U}" << -1 << false << Operation::none << "-" << -1 << "tags"
            << "お気に入り,T,U,U/kid";
        QTest::newRow("tag nested onto another tag opens that row")
            << "tag:{T}" << "tag:{U}" << -1 << false << Operation::move << "tag:{U}" << -1
            << "opened" << "tag:{U}";
        // Nesting renames the tag by its path, from "T" to "U/T". The row above checks the other
        // effect of this drop.
        QTest::newRow("tag nested onto another tag")
            << "tag:{T}" << "tag:{U}" << -1 << false << Operation::move << "tag:{U}" << -1
            << "tags" << "お気に入り,U,U/T,U/kid";
        // Accepting this would make U a descendant of itself.
        QTest::newRow("tag onto a tag below it refused")
            << "tag:{U}" << "tag:{kid}" << -1 << false << Operation::none << "-" << -1 << "tags"
            << "お気に入り,T,U,U/kid";
        // The index counts the roots before the move: favourites 0, T 1, U 2. Index 2 is the place
        // before U, and once the favourites tag has left position 0 it stands second.
        QTest::newRow("favourites tag reordered among the roots, before U")
            << "tag:{FAV}" << "section:tags" << 2 << false << Operation::move << "section:tags"
            << 2 << "tags" << "T,お気に入り,U,U/kid";
        QTest::newRow("favourites tag not nested")
            << "tag:{FAV}" << "tag:{U}" << -1 << false << Operation::none << "-" << -1 << "tags"
            << "お気に入り,T,U,U/kid";
        // There are three roots, so the end is index 3. The tag loses its parent and with it the
        // "U/" in its name.
        QTest::newRow("tag onto the tags heading goes to the end")
            << "tag:{kid}" << "section:tags" << -1 << false << Operation::move << "section:tags"
            << 3 << "tags" << "お気に入り,T,U,kid";
        QTest::newRow("tag into a custom section becomes an entry")
            << "tag:{U}" << "section:custom:{D}" << 0 << false << Operation::move
            << "section:custom:{D}" << 0 << "D" << "U,y|z";
        // Index 3 lies between tags at 2 and locations at 3. The tag itself stays; a section for
        // it is added to the order.
        QTest::newRow("tag between top-level sections becomes a section")
            << "tag:{T}" << "-" << 3 << false << Operation::move << "-" << 3 << "order"
            << "お気に入り,C,タグ,T,場所,D,U";
        QTest::newRow("tag onto its own tag section refused")
            << "tag:{U}" << "section:tag:{U}" << -1 << false << Operation::none << "-" << -1
            << "order" << "お気に入り,C,タグ,場所,D,U";
        // Sections
        QTest::newRow("section onto a row of locations goes before it")
            << "section:favorites" << "section:locations" << -1 << false << Operation::move << "-"
            << 3 << "order" << "C,タグ,お気に入り,場所,D,U";
        QTest::newRow("section onto the empty area refused")
            << "section:favorites" << "-" << -1 << false << Operation::none << "-" << -1 << "order"
            << "お気に入り,C,タグ,場所,D,U";
        // Sub belongs to C, so nesting C there would close a loop.
        QTest::newRow("section onto its own descendant refused")
            << "section:custom:{C}" << "section:custom:{Sub}" << -1 << false << Operation::none
            << "-" << -1 << "C" << "T,Sub";
        // A drop on its own contents resolves to its own top-level place, index 1. It counts as a
        // move, yet the order stays as it was.
        QTest::newRow("section among its own entries stays in place")
            << "section:custom:{C}" << "placed:custom:{C}|tag:{T}" << -1 << false
            << Operation::move << "-" << 1 << "order" << "お気に入り,C,タグ,場所,D,U";
        // A section dropped on an entry inside a subsection is nested there, ahead of that entry.
        QTest::newRow("section nested before an entry of another")
            << "section:custom:{D}" << "placed:custom:{Sub}|{y}" << -1 << false
            << Operation::move << "section:custom:{Sub}" << 0 << "Sub" << "D,y|z";
        // Files from outside
        QTest::newRow("files onto a tag section's file are tagged")
            << "files:y" << "tagged:{U}:{x}" << 0 << false << Operation::link
            << "section:tag:{U}" << -1 << "y|z tags" << "U";
        // Index 1 in C lies between T and Sub. The files go in together and keep their dragged
        // order.
        QTest::newRow("files between entries are placed side by side")
            << "files:x,y" << "section:custom:{C}" << 1 << false << Operation::link
            << "section:custom:{C}" << 1 << "C" << "T,x,y|z,Sub";
        // Files from outside give a link even with the copy flag set. Being placed among the
        // favourites also gives y the favourites tag.
        QTest::newRow("files onto a favourite go before it, as favourites")
            << "files:y" << "placed:favorites|{x}" << -1 << true << Operation::link
            << "section:favorites" << 0 << "y|z tags" << "お気に入り";
        // A tag entry acts as its tag rather than as a place in the section, so the target stays
        // as it is and x gains T.
        QTest::newRow("files onto a tag entry are tagged")
            << "files:x" << "placed:custom:{C}|tag:{T}" << -1 << false << Operation::link
            << "placed:custom:{C}|tag:{T}" << -1 << "x tags" << "T,U,お気に入り";
        QTest::newRow("files onto the tags heading refused")
            << "files:x" << "section:tags" << -1 << false << Operation::none << "-" << -1 << "fav"
            << "x";
        QTest::newRow("files between top-level sections refused")
            << "files:x" << "-" << 1 << false << Operation::none << "-" << -1 << "fav" << "x";
    }

    void drops()
    {
        QFETCH(QString, drag);
        QFETCH(QString, target);
        QFETCH(int, index);
        QFETCH(bool, copy);
        QFETCH(Operation, operation);
        QFETCH(QString, movedTo);
        QFETCH(int, movedIndex);
        QFETCH(QString, what);
        QFETCH(QString, after);
        // Each table row gets its own scene, as accept() changes the stores for good.
        Scene scene;
        // Exactly one of the two sources is filled: a parsed drag for rows of the sidebar, or a
        // list of files from outside.
        std::optional<Drag> parsed;
        QList<QUrl> files;
        if (drag.startsWith("files:")) {
            for (const QString &name : drag.mid(6).split(u','))
                files.append(QUrl::fromLocalFile(name == "x" ? scene.x : scene.y));
        } else {
            parsed = Drag::fromString(scene.expand(drag));
            QVERIFY(parsed);
        }
        SidebarNode *row = scene.row(target);
        // An id that matches no row would otherwise be taken for the top level and test something
        // else than the table says.
        QVERIFY(row || target == "-");
        const SidebarDrop::Decision decision = SidebarDrop::validate(
            parsed, files, {row, index}, copy, scene.outline(), *scene.store, *scene.folder.tags());
        QCOMPARE(decision.operation, operation);
        // A refused drop is not carried out, but its state is still compared below, which shows
        // that validating alone changes nothing.
        if (operation != Operation::none) {
            QCOMPARE(decision.position.target ? decision.position.target->id()
                                              : QStringLiteral("-"),
                     scene.expand(movedTo));
            QCOMPARE(decision.position.index, movedIndex);
            // accept() gets the position that validate() settled on, not the one under the
            // pointer. The callback notes the row to open instead of opening it, as there is no
            // outline widget here.
            QVERIFY(SidebarDrop::accept(parsed, files, decision.position, copy, scene.outline(),
                                        *scene.store, *scene.folder.tags(),
                                        [&scene](const QString &id) { scene.opened.append(id); }));
        }
        QCOMPARE(scene.state(what), scene.expand(after));
    }

    void middleOfARow_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("middle");
        // A row from 100 to 124: its middle half lies strictly within 6 of 112.
        QTest::newRow("top quarter") << 101 << false;
        // Exactly 6 above the middle of 112, and the limit itself does not count; 107, at a
        // distance of 5, is the first that does.
        QTest::newRow("a quarter above the middle") << 106 << false;
        QTest::newRow("just inside") << 107 << true;
        QTest::newRow("middle") << 112 << true;
        QTest::newRow("bottom quarter") << 119 << false;
    }

    void middleOfARow()
    {
        QFETCH(int, y);
        QFETCH(bool, middle);
        // The arguments are the pointer position, the row's top and its height. For 100 and 24 the
        // middle is 112 and a quarter of the height is 6.
        QCOMPARE(SidebarDrop::isOverMiddle(y, 100, 24), middle);
    }
};

// As the class carries Q_OBJECT in a source file, its .moc file is included below, where the class
// is already complete.
TOVREL_TEST_GUI_MAIN(tst_SidebarDrop)
#include "tst_SidebarDrop.moc"
