/*
 * Checks how a pane layout is read from JSON, written back, turned into a tree of panes and cut
 * down when some paths go away. Most checks are table driven: Qt Test runs a slot such as
 * decoding() once for each row that decoding_data() adds, and QFETCH picks up the columns by name,
 * so column names and types must agree in both slots. The expected values are built in memory with
 * layoutWith() and the Tree factories and compared with ==. The rows share no state, so they can
 * be added or reordered freely.
 */
#include "TestEnvironment.h"

#include "app/PaneLayout.h"

#include <QDir>
#include <QJsonDocument>

using Tree = PaneTreeLayout;
using Fractions = std::optional<std::vector<double>>;

// The data tables carry these types as test columns, and QTest::addColumn and QFETCH work through
// Qt's meta-type system.
Q_DECLARE_METATYPE(PaneLayout)
Q_DECLARE_METATYPE(PaneTreeLayout)
Q_DECLARE_METATYPE(std::optional<PaneTreeLayout>)

namespace
{
// The defaults stand for a layout with no divider, no tree and the first path active, so a row
// spells out only what it is about. Nothing is checked here: an index beyond the paths is stored
// as given.
PaneLayout layoutWith(QStringList paths, std::optional<double> divider = std::nullopt,
                      std::optional<PaneTreeLayout> tree = std::nullopt, qint64 active = 0)
{
    PaneLayout layout;
    layout.paths = std::move(paths);
    layout.activeIndex = active;
    layout.dividerFraction = divider;
    layout.tree = std::move(tree);
    return layout;
}
} // namespace

class tst_PaneLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // For a row with readable false, the expected layout is only a filler that is not compared. An
    // empty errorText means that the row checks the refusal but not its wording.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<PaneLayout>("expected");

        QTest::newRow("paths and index only")
            << QByteArray(R"({"activeIndex":1,"paths":["/a","/b"]})") << true << QString()
            << layoutWith({"/a", "/b"}, std::nullopt, std::nullopt, 1);
        QTest::newRow("missing paths") << QByteArray(R"({"activeIndex":0})") << false
                                       << QString() << PaneLayout();
        QTest::newRow("missing activeIndex") << QByteArray(R"({"paths":[]})") << false
                                             << QString() << PaneLayout();
        // 1.5 must be refused, not cut down to 1.
        QTest::newRow("fractional activeIndex")
            << QByteArray(R"({"paths":[],"activeIndex":1.5})") << false << QString() << PaneLayout();
        QTest::newRow("nulls mean none")
            << QByteArray(R"({"paths":["/a"],"activeIndex":0,"dividerFraction":null,"tree":null})")
            << true << QString() << layoutWith({"/a"});
        // The key "x" stands beside "pane" in the tree object itself, and the layout is still
        // read. The rule of one key therefore counts only the known names, "pane" and "group".
        QTest::newRow("leaf with an extra key")
            << QByteArray(R"({"paths":["/a"],"activeIndex":0,"tree":{"pane":{"path":"/a"},"x":1}})")
            << true << QString() << layoutWith({"/a"}, std::nullopt, Tree::pane("/a"));
        // Unknown keys are ignored at the top level, inside a pane's body and inside a group's
        // body. A null for "fractions" gives a group without fractions.
        QTest::newRow("extra keys everywhere")
            << QByteArray(R"({"extra":true,"paths":["/a","/b"],"activeIndex":0,
                "tree":{"group":{"vertical":false,"children":[{"pane":{"path":"/a","n":2}},
                {"pane":{"path":"/b"}}],"fractions":null,"more":[]}}})")
            << true << QString()
            << layoutWith({"/a", "/b"}, std::nullopt,
                          Tree::group(false, {Tree::pane("/a"), Tree::pane("/b")}));
        QTest::newRow("empty tree object")
            << QByteArray(R"({"paths":[],"activeIndex":0,"tree":{}})") << false
            << QStringLiteral("Invalid number of keys found, expected one.") << PaneLayout();
        // The group is acceptable in itself, since a group may have no children; it is the second
        // known key that makes the object invalid.
        QTest::newRow("both pane and group")
            << QByteArray(R"({"paths":[],"activeIndex":0,"tree":{"pane":{"path":"/a"},
                "group":{"vertical":true,"children":[]}}})")
            << false << QStringLiteral("Invalid number of keys found, expected one.")
            << PaneLayout();
        // The first child is good and the second is {}. The error must reach the top rather than
        // leave a group with one child.
        QTest::newRow("bad nested child fails the whole layout")
            << QByteArray(R"({"paths":[],"activeIndex":0,"tree":{"group":{"vertical":true,
                "children":[{"pane":{"path":"/a"}},{}]}}})")
            << false << QStringLiteral("Invalid number of keys found, expected one.")
            << PaneLayout();
        QTest::newRow("group without vertical")
            << QByteArray(R"({"paths":[],"activeIndex":0,"tree":{"group":{"children":[]}}})")
            << false << QString() << PaneLayout();
        QTest::newRow("fractions with a text")
            << QByteArray(R"({"paths":[],"activeIndex":0,"tree":{"group":{"vertical":true,
                "children":[],"fractions":["x"]}}})")
            << false << QString() << PaneLayout();
        // One fraction for no children is read as it stands: decoding does not match the number of
        // fractions to the number of children.
        QTest::newRow("empty group with fractions")
            << QByteArray(R"({"paths":[],"activeIndex":0,"dividerFraction":0.25,
                "tree":{"group":{"vertical":true,"children":[],"fractions":[0.5]}}})")
            << true << QString()
            << layoutWith({}, 0.25, Tree::group(true, {}, std::vector<double>{0.5}));
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QString, errorText);
        QFETCH(PaneLayout, expected);

        PaneLayoutDecodingError error;
        const std::optional<PaneLayout> layout = PaneLayout::fromJsonText(json, &error);
        // QCOMPARE leaves the slot on a mismatch, so the layout is dereferenced below only when it
        // holds a value.
        QCOMPARE(layout.has_value(), readable);
        if (readable)
            QVERIFY(*layout == expected);
        else if (!errorText.isEmpty())
            QCOMPARE(error.description, errorText);
    }

    // The coding path joins the keys with dots and counts children from zero, so the empty object,
    // second in the list, is children[1]. The path ends at the faulty object, not at a key inside
    // it.
    void invalidKeyCountNamesTheObject()
    {
        PaneLayoutDecodingError error;
        QVERIFY(!PaneLayout::fromJsonText(R"({"paths":[],"activeIndex":0,"tree":{"group":{
            "vertical":true,"children":[{"pane":{"path":"/a"}},{}]}}})",
                                          &error));
        QCOMPARE(error.codingPath, QStringLiteral("tree.group.children[1]"));
    }

    // The keys are listed alphabetically because QJsonObject::keys() returns them sorted. A value
    // that is not set must leave its key out altogether.
    void writing_data()
    {
        QTest::addColumn<PaneLayout>("layout");
        QTest::addColumn<QStringList>("keys");

        QTest::newRow("one path") << PaneLayout::onePath("/home/x")
                                  << QStringList{"activeIndex", "paths"};
        QTest::newRow("older form") << layoutWith({"/a", "/b"}, 0.4)
                                    << QStringList{"activeIndex", "dividerFraction", "paths"};
        QTest::newRow("tag view and nested groups")
            << layoutWith({"/a", "tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87", "/c"}, std::nullopt,
                          Tree::group(true,
                                      {Tree::pane("/a"),
                                       Tree::group(false,
                                                   {Tree::pane("tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87"),
                                                    Tree::pane("/c")},
                                                   std::vector<double>{0.25, 0.75})},
                                      std::vector<double>{0.5, 0.5}),
                          2)
            << QStringList{"activeIndex", "paths", "tree"};
    }

    void writing()
    {
        QFETCH(PaneLayout, layout);
        QFETCH(QStringList, keys);

        const QByteArray text = layout.toJsonText();
        // The round trip below could not catch a key written as null, since decoding takes null
        // for none; only this comparison of keys does.
        QCOMPARE(QJsonDocument::fromJson(text).object().keys(), keys);
        const std::optional<PaneLayout> back = PaneLayout::fromJsonText(text);
        QVERIFY(back.has_value());
        QVERIFY(*back == layout);
    }

    void groupWithoutFractionsOmitsTheKey()
    {
        const QJsonObject body =
            Tree::group(true, {Tree::pane("/a")}).toJson().value("group").toObject();
        QVERIFY(!body.contains("fractions"));
        // The parentheses around the list keep the preprocessor from splitting the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(body.keys(), (QStringList{"children", "vertical"}));
    }

    void resolving_data()
    {
        QTest::addColumn<PaneLayout>("layout");
        QTest::addColumn<PaneTreeLayout>("expected");

        const auto pair = [](Fractions fractions) {
            return Tree::group(true, {Tree::pane("/a"), Tree::pane("/b")}, std::move(fractions));
        };
        QTest::newRow("nothing: home") << PaneLayout() << Tree::pane(QDir::homePath());
        QTest::newRow("one path") << layoutWith({"/a"}) << Tree::pane("/a");
        // The divider gives the first pane's share and the second gets the rest: 0.3 becomes 0.3
        // and 1 - 0.3 = 0.7.
        QTest::newRow("two paths with divider")
            << layoutWith({"/a", "/b"}, 0.3) << pair(std::vector<double>{0.3, 0.7});
        QTest::newRow("two paths without divider") << layoutWith({"/a", "/b"}) << pair(std::nullopt);
        // The divider is dropped along with the third path, although two panes remain that it
        // could have split.
        QTest::newRow("three paths keep the first two")
            << layoutWith({"/a", "/b", "/c"}, 0.3) << pair(std::nullopt);
        // With a tree present, neither the paths nor the divider has a say in the result.
        QTest::newRow("tree wins")
            << layoutWith({"/x", "/y"}, 0.3, Tree::pane("/t")) << Tree::pane("/t");
    }

    void resolving()
    {
        QFETCH(PaneLayout, layout);
        QFETCH(PaneTreeLayout, expected);
        const PaneTreeLayout tree = layout.resolvedTree();
        QVERIFY(tree == expected);
        // Only the outermost group's fractions are compared here. qFuzzyCompare works relative to
        // the values, so a share of 0 would match nothing but 0.
        if (tree.fractions && expected.fractions) {
            for (size_t i = 0; i < tree.fractions->size(); ++i)
                QVERIFY(qFuzzyCompare(tree.fractions->at(i), expected.fractions->at(i)));
        }
    }

    void pruning_data()
    {
        QTest::addColumn<PaneTreeLayout>("tree");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<std::optional<PaneTreeLayout>>("expected");

        const std::vector<double> thirds{0.2, 0.3, 0.5};
        const Tree three =
            Tree::group(true, {Tree::pane("/a"), Tree::pane("/b"), Tree::pane("/c")}, thirds);
        QTest::newRow("nothing gone") << three << QStringList()
                                      << std::optional<Tree>(three);
        // Once a member goes, the group loses its fractions instead of having them rescaled: the
        // remaining 0.2 and 0.5 would add up to 0.7, not 1.
        QTest::newRow("one of three")
            << three << QStringList{"/b"}
            << std::optional<Tree>(Tree::group(true, {Tree::pane("/a"), Tree::pane("/c")}));
        // A group left with a single member is replaced by that member.
        QTest::newRow("one of two leaves a leaf")
            << Tree::group(false, {Tree::pane("/a"), Tree::pane("/b")}) << QStringList{"/a"}
            << std::optional<Tree>(Tree::pane("/b"));
        // An empty optional, not a group without children, stands for a tree with nothing left.
        QTest::newRow("all gone") << three << QStringList{"/a", "/b", "/c"}
                                  << std::optional<Tree>();
        QTest::newRow("leaf gone") << Tree::pane("/a") << QStringList{"/a"}
                                   << std::optional<Tree>();
        const std::vector<double> halves{0.5, 0.5};
        // Without /c the inner group shrinks to the leaf /b, which takes over its place and its
        // share of 0.5. The outer group still has two members, so its fractions stay, while the
        // inner ones vanish with their group.
        QTest::newRow("shrunk member keeps the outer fractions")
            << Tree::group(true,
                           {Tree::pane("/a"),
                            Tree::group(false, {Tree::pane("/b"), Tree::pane("/c")}, halves)},
                           halves)
            << QStringList{"/c"}
            << std::optional<Tree>(Tree::group(true, {Tree::pane("/a"), Tree::pane("/b")}, halves));
    }

    void pruning()
    {
        QFETCH(PaneTreeLayout, tree);
        QFETCH(QStringList, gone);
        QFETCH(std::optional<PaneTreeLayout>, expected);
        // The predicate says which paths to keep, hence the negation.
        const std::optional<Tree> result =
            tree.pruned([&](const QString &path) { return !gone.contains(path); });
        // After this comparison a result with a value means that expected has one too, so both can
        // be dereferenced.
        QCOMPARE(result.has_value(), expected.has_value());
        if (result)
            QVERIFY(*result == *expected);
    }

    void pathsAreDepthFirst()
    {
        // The nested group comes first, so its leaves must precede /3; a walk level by level would
        // put /3 at the front.
        const Tree tree = Tree::group(
            false, {Tree::group(true, {Tree::pane("/1"), Tree::pane("/2")}), Tree::pane("/3")});
        QCOMPARE(tree.paths(), (QStringList{"/1", "/2", "/3"}));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it.
TOVREL_TEST_MAIN(tst_PaneLayout)
#include "tst_PaneLayout.moc"
