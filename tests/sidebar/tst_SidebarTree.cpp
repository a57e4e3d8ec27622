// The outline built from the sidebar store and the tag store: the rows of each kind of section,
// the hints of empty ones, unique ids, node identity across rebuilds and the expansion walk.

#include "SidebarFixture.h"

#include "sidebar/SidebarTree.h"

#include <QtTest>

using namespace SidebarFixture;

namespace
{

// Every id of the tree, depth first, as "id" indented by two spaces per level.
void collect(const QList<SidebarNode *> &nodes, QStringList &out, int depth = 0)
{
    // A row is appended before its children are visited, so the list reads top to bottom as an
    // expanded outline would, and one comparison checks order and nesting together.
    for (const SidebarNode *node : nodes) {
        // The indent carries the level: a row at depth 2 gets four spaces in front of its id, so a
        // row that moves to another parent level changes the text even when its id stays the same.
        out.append(QString(depth * 2, u' ') + node->id());
        collect(node->children(), out, depth + 1);
    }
}

QStringList outline(const QList<SidebarNode *> &roots)
{
    QStringList out;
    collect(roots, out);
    return out;
}

// Searches depth first and returns the first match, or null when no row has the id. The node
// belongs to the tree, so callers only borrow the pointer.
SidebarNode *find(const QList<SidebarNode *> &nodes, const QString &id)
{
    for (SidebarNode *node : nodes) {
        if (node->id() == id)
            return node;
        if (SidebarNode *found = find(node->children(), id))
            return found;
    }
    return nullptr;
}

} // namespace

class tst_SidebarTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds one section of each kind with nothing in it and compares the whole outline, so an
    // extra or missing row anywhere fails the test.
    void emptySectionsShowHints()
    {
        Folder folder;
        // An empty list is stored before the store is made, because the expected outline needs a
        // favourites section without entries.
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        // The volume refresh has to finish before the list is replaced below; one still running
        // could put the machine's own volumes back and add rows under the locations section.
        QTRY_VERIFY(!store->isRefreshingVolumes());
        store->setVolumes({});
        const QUuid a = store->createSection("A", std::nullopt)->uuid();
        // createSubsection returns an optional. It is dereferenced unchecked, which relies on the
        // parent section having just been created.
        const QUuid sub = *store->createSubsection("Sub", a);
        store->addTagSection(TagStore::favoritesID, std::nullopt);
        const QString fav = SidebarText::uuidText(TagStore::favoritesID);
        const QString custom = SidebarSection::custom(a).id();
        const QString nested = SidebarSection::custom(sub).id();

        SidebarTree tree(store.get(), folder.tags());
        // An empty locations section has no hint row, unlike favourites, the tag section and the
        // subsection. The section A has no hint either, because the nested section counts as its
        // content.
        QCOMPARE(outline(tree.buildTree()),
                 (QStringList{"section:favorites", "  hint:favorites", "section:tag:" + fav,
                              "  hint:tag:" + fav, "section:tags", "  tag:" + fav,
                              "section:locations", "section:" + custom, "  section:" + nested,
                              "    hint:" + nested}));
        const auto *hint = find(tree.roots(), "hint:favorites")->as<SidebarNode::Hint>();
        QCOMPARE(hint->text, QStringLiteral("タグやフォルダをここへドラッグ"));
        QCOMPARE(find(tree.roots(), "hint:tag:" + fav)->as<SidebarNode::Hint>()->text,
                 QStringLiteral("このタグが付いた項目はまだありません"));
        // subsectionID has a value for a custom section nested in another one and none for a
        // top-level custom section, although both kinds of row have ids starting with "section:".
        QVERIFY(tree.subsectionID(find(tree.roots(), "section:" + nested)));
        QVERIFY(!tree.subsectionID(find(tree.roots(), "section:" + custom)));
    }

    void rowsOfEachKind()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        QTRY_VERIFY(!store->isRefreshingVolumes());
        const auto work = folder.tags()->createTag("Work");
        // The slash in the name makes this a child of Work. Its file must therefore count for
        // Work's tag section as well, which the two rows expected below depend on.
        const auto child = folder.tags()->createTag("Work/Report");
        const QString kept = folder.folder("kept");
        const QString gone = folder.folder("gone");
        folder.tags()->assign(work->id, {QUrl::fromLocalFile(kept)});
        folder.tags()->assign(child->id, {QUrl::fromLocalFile(gone)});
        const QString fav = folder.folder("fav");
        store->addFavorite(QUrl::fromLocalFile(fav));
        const QUuid a = store->createSection("A", std::nullopt)->uuid();
        const QUuid b = store->createSection("B", std::nullopt)->uuid();
        // The same tag in two sections: two rows, neither the tags section's row.
        store->placeTag(work->id, SidebarSection::custom(a));
        QList<CustomSidebarSection> sections = store->customSections();
        // Index 1 is B, the second section created. The tag is written into its items directly,
        // after placeTag has already put it into A, to get the same tag into both sections.
        sections[1].items.append(SidebarItem::tagItem(work->id, work->name, false));
        store->setCustomSections(sections);
        store->addTagSection(work->id, SidebarSection::tags());
        const QString workID = SidebarText::uuidText(work->id);

        SidebarTree tree(store.get(), folder.tags());
        tree.buildTree();
        QVERIFY(find(tree.roots(), "placed:favorites|" + fav));
        QVERIFY(find(tree.roots(), "placed:" + SidebarSection::custom(a).id() + "|tag:" + workID));
        QVERIFY(find(tree.roots(), "placed:" + SidebarSection::custom(b).id() + "|tag:" + workID));
        // The plain "tag:" id belongs to the row in the tags section; the placed rows of the same
        // tag start with "placed:" and the section's id, so the search cannot confuse them.
        SidebarNode *workRow = find(tree.roots(), "tag:" + workID);
        QCOMPARE(workRow->children().size(), 1);
        QCOMPARE(workRow->children().first()->id(), "tag:" + SidebarText::uuidText(child->id));
        QVERIFY(find(tree.roots(), "volume:/"));

        // A tag section lists files carrying the tag or a tag below it; a deleted one goes once
        // it was looked at, and the last one gone leaves the hint.
        SidebarNode *section = find(tree.roots(), "section:tag:" + workID);
        // Two rows: `kept` carries Work itself and `gone` carries Work/Report below it.
        QCOMPARE(section->children().size(), 2);
        WAIT_FOR_PRESENCE(store);
        QVERIFY(QDir(gone).removeRecursively());
        // Building asks whether the listed files still exist and the wait lets the answer arrive,
        // so it takes a second build to drop the deleted file's row.
        tree.buildTree();
        WAIT_FOR_PRESENCE(store);
        tree.buildTree();
        // The section pointer was taken before these rebuilds and is still read here, which works
        // because the tree reuses its node objects.
        QCOMPARE(outline(section->children()), QStringList{"tagged:" + workID + ":" + kept});
        // Only the row goes. The tag store keeps the assignment of the deleted file.
        QVERIFY(folder.tags()->hasTag(child->id, QUrl::fromLocalFile(gone)));
        QVERIFY(QDir(kept).removeRecursively());
        tree.buildTree();
        WAIT_FOR_PRESENCE(store);
        tree.buildTree();
        QCOMPARE(outline(section->children()), QStringList{"hint:tag:" + workID});
    }

    void nodesKeepTheirIdentity()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const QString fav = folder.folder("fav");
        store->addFavorite(QUrl::fromLocalFile(fav));
        const QUuid a = store->createSection("A", std::nullopt)->uuid();
        store->createSubsection("Sub", a);
        folder.tags()->createTag("Red");

        SidebarTree tree(store.get(), folder.tags());
        const QList<SidebarNode *> first = tree.buildTree();
        QStringList before = outline(first);
        QList<SidebarNode *> all;
        // A std::function is needed because the lambda calls itself by name, which a plain auto
        // lambda cannot do.
        const std::function<void(const QList<SidebarNode *> &)> gather =
            [&](const QList<SidebarNode *> &nodes) {
                for (SidebarNode *node : nodes) {
                    all.append(node);
                    gather(node->children());
                }
            };
        gather(first);
        // The lists hold pointers, so this compares object identity and not merely equal ids. The
        // loop after it does the same for the nodes at every depth.
        QCOMPARE(tree.buildTree(), first);
        for (SidebarNode *node : std::as_const(all))
            QCOMPARE(find(tree.roots(), node->id()), node);

        // Hidden and shown again: the same objects come back.
        SidebarNode *favorites = find(tree.roots(), "section:favorites");
        SidebarNode *entry = find(tree.roots(), "placed:favorites|" + fav);
        // Passing true hides the section and false shows it again. The node pointers taken above
        // have to survive the build in which the section is absent.
        store->setSection(SidebarSection::favorites(), true);
        QVERIFY(!find(tree.buildTree(), "section:favorites"));
        store->setSection(SidebarSection::favorites(), false);
        tree.buildTree();
        QCOMPARE(find(tree.roots(), "section:favorites"), favorites);
        QCOMPARE(find(tree.roots(), "placed:favorites|" + fav), entry);
        QCOMPARE(outline(tree.roots()), before);

        // A changed entry keeps its row object; the row shows the new value.
        store->renameItem(fav, SidebarSection::favorites(), "Fave");
        tree.buildTree();
        QCOMPARE(find(tree.roots(), "placed:favorites|" + fav), entry);
        QCOMPARE(entry->as<SidebarNode::Placed>()->item.name, QStringLiteral("Fave"));
    }

    void idsAreUniqueWhateverIsAssigned()
    {
        // Shapes the operations never make, assigned directly: a section shown twice, a cycle of
        // subsections, a subsection that is also top-level, the same entry twice.
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        SidebarItem file;
        file.url = QUrl::fromLocalFile("/p/a");
        // uuid('A') yields the same id each time it is called with the same letter, so the
        // sections can refer to each other before any of them is stored.
        const SidebarItem subA = SidebarItem::subsection(uuid('A'));
        const SidebarItem subB = SidebarItem::subsection(uuid('B'));
        // A and B name each other as parent and contain each other, and B also contains itself. A
        // build that followed the items without remembering where it had been would never end.
        store->setCustomSections({{uuid('A'), "A", {file, subB, subB, file}, uuid('B')},
                                  {uuid('B'), "B", {subA, subB}, uuid('A')},
                                  {uuid('C'), "C", {subA}, std::nullopt}});
        store->setSections(store->sections()
                           + QList<SidebarSection>{SidebarSection::custom(uuid('A')),
                                                   SidebarSection::custom(uuid('C')),
                                                   SidebarSection::custom(uuid('A'))});
        store->setFavorites({file, file, subA});
        SidebarTree tree(store.get(), folder.tags());
        const QStringList ids = outline(tree.buildTree());
        QStringList trimmed;
        for (const QString &id : ids)
            trimmed.append(id.trimmed());
        // The indent is trimmed first because the same id at two depths would otherwise look like
        // two different strings. A set as large as the list then means that no id occurs twice.
        QCOMPARE(QSet<QString>(trimmed.cbegin(), trimmed.cend()).size(), trimmed.size());
        // The cache holds exactly as many nodes as there are rows, so no node is kept for a row
        // that was dropped as a repeat.
        QCOMPARE(qsizetype(tree.cachedNodeCount()), trimmed.size());
    }

    void expansionSkipsCollapsedRows()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const auto a = folder.tags()->createTag("A");
        const auto ax = folder.tags()->createTag("A/x");
        // The third level gives A/x a child, and B/z below gives B one. Without children these
        // rows would have nothing to expand and the checks would say little.
        folder.tags()->createTag("A/x/y");
        const auto b = folder.tags()->createTag("B");
        folder.tags()->createTag("B/z");
        const QUuid s = store->createSection("S", std::nullopt)->uuid();
        const QUuid sub = *store->createSubsection("Sub", s);
        store->createSubsection("Deeper", sub);

        SidebarTree tree(store.get(), folder.tags());
        tree.buildTree();
        const QString tagA = "tag:" + SidebarText::uuidText(a->id);
        const QString tagAx = "tag:" + SidebarText::uuidText(ax->id);
        const QString tagB = "tag:" + SidebarText::uuidText(b->id);
        const QString subRow = "section:" + SidebarSection::custom(sub).id();
        // A tag, a subsection and a section heading are marked as collapsed. The heading is there
        // to show that the set is ignored for headings.
        const QSet<QString> collapsed{tagA, subRow, "section:tags"};
        QStringList expanded;
        for (const SidebarNode *node : tree.rowsToExpand(tree.roots(), collapsed))
            expanded.append(node->id());
        // Section headings always open; a collapsed tag or subsection row and its subtree are
        // left alone.
        QVERIFY(expanded.contains("section:tags"));
        QVERIFY(expanded.contains(tagB));
        QVERIFY(!expanded.contains(tagA));
        // A/x is not in the collapsed set itself. It is left out because its parent A is, so the
        // walk stops at a collapsed row and does not look below it.
        QVERIFY(!expanded.contains(tagAx));
        QVERIFY(!expanded.contains(subRow));
        QVERIFY(expanded.contains("section:" + SidebarSection::custom(s).id()));
    }

    void sectionNodeWalksUp()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const QString fav = folder.folder("fav");
        store->addFavorite(QUrl::fromLocalFile(fav));
        SidebarTree tree(store.get(), folder.tags());
        tree.buildTree();
        SidebarNode *section = find(tree.roots(), "section:favorites");
        SidebarNode *entry = find(tree.roots(), "placed:favorites|" + fav);
        // Stands in for the view's parent lookup. It knows the parent of one row only and answers
        // null for the others, as a view does for a top-level row.
        const auto parentOf = [&](SidebarNode *node) -> SidebarNode * {
            return node == entry ? section : nullptr;
        };
        QCOMPARE(SidebarTree::sectionNode(entry, parentOf), section);
        QCOMPARE(SidebarTree::sectionNode(section, parentOf), section);
        // The favourites tag gives the tags section a first row even though this test creates no
        // tag. The lookup knows no parent for it, so the walk ends without reaching a section.
        SidebarNode *loose = find(tree.roots(), "section:tags")->children().first();
        QCOMPARE(SidebarTree::sectionNode(loose, parentOf), nullptr);
        // An outline that reports a loop of parents ends the walk.
        QCOMPARE(SidebarTree::sectionNode(loose, [](SidebarNode *n) { return n; }), nullptr);
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc must be included in this same file,
// after the class definition, for its meta-object code to be built.
TOVREL_TEST_MAIN(tst_SidebarTree)
#include "tst_SidebarTree.moc"
