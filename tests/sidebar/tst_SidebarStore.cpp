// The sidebar store over a private defaults suite and tag file: what it reads back and repairs,
// the favourites' tie to the favourites tag, the list rule, the section order and the custom
// section tree.

#include "SidebarFixture.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace SidebarFixture;

using StoreOp = std::function<void(SidebarStore *)>;
// The sectionOrder table carries its operations in a column of this type, and QTest::addColumn
// demands a type known to Qt's meta-type system.
Q_DECLARE_METATYPE(StoreOp)

namespace
{

// "{A}|name|^{B}|item,item": one custom section, its parent ("-" for none) and its entries.
QStringList describe(const QList<CustomSidebarSection> &sections)
{
    // The result follows the order of the given list, so comparing two descriptions also checks
    // the order of the records and of the entries inside them.
    QStringList result;
    for (const CustomSidebarSection &section : sections) {
        // A top-level section gets "-" here. A section Old with id {B} in {A}, holding the
        // subsection {C}, reads "{B}|Old|^{A}|section:{C}"; one without entries ends in a bare
        // bar, as in "{D}|Loose|-|".
        const QString parent = section.parentID ? u'^' + SidebarText::uuidText(*section.parentID)
                                                : QStringLiteral("-");
        result.append(SidebarText::uuidText(section.id) + u'|' + section.name + u'|' + parent + u'|'
                      + ids(section.items).join(u','));
    }
    return result;
}

// Placeholders are expanded before parsing, so the uuids stand in the JSON as ordinary text. The
// result has the shapes a defaults value can have: lists, maps, texts, numbers and nulls. Text
// that does not parse gives an invalid QVariant without any error, so a mistyped row is not
// reported here.
QVariant json(const QByteArray &text)
{
    return QJsonDocument::fromJson(expand(QString::fromUtf8(text)).toUtf8()).toVariant();
}

// Gives the decomposed spelling, in which é is two code points. Tests use it for paths that look
// the same but are stored differently.
QString nfd(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D);
}

// The keys are spelled out here so that the tests can write raw values before a store exists and
// read back what it saved, without going through the store's own code.
const QString favoritesKey = QStringLiteral("sidebarFavorites");
const QString customKey = QStringLiteral("sidebarCustomSections");
const QString sectionsKey = QStringLiteral("sidebarSections");
const QString hiddenKey = QStringLiteral("sidebarHiddenSections");

} // namespace

// Drives a SidebarStore through its public calls and checks both what it holds and what it saves.
// A test usually makes a Folder, which owns a private defaults store and tag file, writes raw
// values under the sidebar keys, and then calls makeStore(). That order matters, since the store
// reads and repairs the stored lists while it is built. Changes then go through the store or the
// tag store, and a second makeStore() on the same Folder shows what survived. Looks at the disk
// finish later, so tests of missing marks wait for them.
class tst_SidebarStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default favourites leave out folders that do not exist. Without these three, the list
    // that loadRepairAndRoundTrip_data expects for a first start would be longer than what the
    // store gives.
    void initTestCase()
    {
        // The user's folders of the default favourites exist in the private home.
        for (const char *name : {"Desktop", "Documents", "Downloads"})
            QDir().mkpath(QDir::homePath() + u'/' + QLatin1String(name));
    }

    // --- Loading, repair and round trip ---

    void loadRepairAndRoundTrip_data()
    {
        // An empty column and "[]" are different cases: the first leaves the key unset, the second
        // stores an empty list. For favourites this decides between the default folders and none,
        // since an emptied list must not fill up again at the next start.
        QTest::addColumn<QByteArray>("favorites");  // JSON; empty: no key
        QTest::addColumn<QByteArray>("custom");     // JSON; empty: no key
        QTest::addColumn<QByteArray>("sections");   // JSON; empty: no key
        QTest::addColumn<QStringList>("favoriteIDs");
        QTest::addColumn<QStringList>("favoriteNames");
        QTest::addColumn<QStringList>("customSections");
        QTest::addColumn<QStringList>("order");

        const QString home = QDir::homePath();
        QStringList defaults{home, home + "/Desktop", home + "/Documents", home + "/Downloads"};
        // Not every machine has this folder, and the store leaves out what is not there, so the
        // expectation is built from the same condition.
        if (QFileInfo::exists(QStringLiteral("/usr/share/applications")))
            defaults.append(QStringLiteral("/usr/share/applications"));
        QStringList defaultNames;
        // The natural name is the last part of the path: "/p/a" gives "a". For the home folder it
        // is the name of the folder itself.
        for (const QString &path : std::as_const(defaults))
            defaultNames.append(path.section(u'/', -1));
        // The order the store falls back to when nothing is stored. Rows with a partly filled
        // order show where the built-in sections it lacks are put in again.
        const QStringList plainOrder{"favorites", "tags", "locations"};

        QTest::newRow("no key: the user's folders")
            << QByteArray() << QByteArray() << QByteArray() << defaults << defaultNames
            << QStringList() << plainOrder;
        QTest::newRow("empty list: no favourites")
            << QByteArray("[]") << QByteArray("[]") << QByteArray("[]") << QStringList()
            << QStringList() << QStringList() << plainOrder;
        // Plain texts are an accepted form next to records. "/p/b/" loses its slash while loading,
        // so its id is "/p/b" and its natural name "b" and not empty.
        QTest::newRow("plain paths")
            << QByteArray(R"(["/p/a", "/p/b/"])") << QByteArray() << QByteArray()
            << QStringList{"/p/a", "/p/b"} << QStringList{"a", "b"} << QStringList() << plainOrder;
        // The form is decided for each element and not once for the list, so a record and a plain
        // path can stand side by side.
        QTest::newRow("mixed array: each element in its form")
            << QByteArray(R"([{"path": "/p/a"}, "/p/b"])") << QByteArray() << QByteArray()
            << QStringList{"/p/a", "/p/b"} << QStringList{"a", "b"} << QStringList()
            << plainOrder;
        // Seven records give five entries. "{T}x" is no uuid, so that record falls back to its
        // path /p/c. The section record is dropped because favourites hold no subsections, and the
        // last one has no key the store knows. Neither tag exists: the one without a name shows
        // the title for a deleted tag, while the other keeps the name "Mine" it was given.
        QTest::newRow("records with and without name")
            << QByteArray(R"([{"path": "/p/a", "name": "Alpha"}, {"path": "/p/b"},
                             {"tag": "{T}"}, {"tag": "{T}x", "path": "/p/c"},
                             {"tag": "{U}", "name": "Mine"}, {"section": "{A}", "name": "x"},
                             {"other": "/p/d"}])")
            << QByteArray() << QByteArray()
            << expand(QStringList{"/p/a", "/p/b", "tag:{T}", "/p/c", "tag:{U}"})
            << QStringList{"Alpha", "b", "（削除されたタグ）", "c", "Mine"} << QStringList()
            << plainOrder;
        // A parent that is no uuid makes the section top-level, and items that are no list read as
        // empty. The record without a usable id and the one without a name are dropped. From the
        // order go custom:{B}, which is a subsection, custom:{Z}, which has no record, and the two
        // texts that are no section id. The built-in "locations" was not listed and is appended.
        QTest::newRow("sections with and without parent")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{A}", "name": "Work", "items": [{"path": "/p/a"},
                                                                      {"section": "{B}"}]},
                             {"id": "{B}", "name": "Old", "parent": "{A}",
                              "items": [{"section": "{C}"}]},
                             {"id": "{C}", "name": "Older", "parent": "{B}"},
                             {"id": "{D}", "name": "Loose", "parent": "nouuid", "items": 3},
                             {"id": "nouuid", "name": "Dropped"}, {"id": "{E}"}])")
            << QByteArray(R"(["custom:{A}", "favorites", "custom:{B}", "custom:{Z}", "tags",
                             "custom:{D}", "custom:nouuid", "Favorites"])")
            << QStringList() << QStringList()
            << expand(QStringList{"{A}|Work|-|/p/a,section:{B}", "{B}|Old|^{A}|section:{C}",
                                  "{C}|Older|^{B}|", "{D}|Loose|-|"})
            << expand(QStringList{"custom:{A}", "favorites", "tags", "custom:{D}", "locations"});
        // The section loses itself as parent and as entry but keeps its file. Being top-level now,
        // it must also stand in the order, or it could not be reached from there; it is appended
        // after the stored ones.
        QTest::newRow("a section that holds itself")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{A}", "name": "Self", "parent": "{A}",
                              "items": [{"section": "{A}"}, {"path": "/p/a"}]}])")
            << QByteArray(R"(["favorites", "tags", "locations"])") << QStringList()
            << QStringList() << expand(QStringList{"{A}|Self|-|/p/a"})
            << expand(QStringList{"favorites", "tags", "locations", "custom:{A}"});
        // The loop is cut at the section that comes first in the list. {A} loses its parent and
        // becomes top-level, {B} stays inside it, and the entry for {A} in {B} goes with the cut
        // link. {C} hangs below the loop and is left as it was.
        QTest::newRow("two sections that hold each other")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{A}", "name": "One", "parent": "{B}",
                              "items": [{"section": "{B}"}]},
                             {"id": "{B}", "name": "Two", "parent": "{A}",
                              "items": [{"section": "{A}"}, {"section": "{C}"}]},
                             {"id": "{C}", "name": "Below", "parent": "{B}"}])")
            << QByteArray(R"(["favorites", "tags", "locations"])") << QStringList()
            << QStringList()
            << expand(QStringList{"{A}|One|-|section:{B}", "{B}|Two|^{A}|section:{C}",
                                  "{C}|Below|^{B}|"})
            << expand(QStringList{"favorites", "tags", "locations", "custom:{A}"});
        // {B} names {D} as its parent, so the entry for it in {T} is not valid and goes, which
        // leaves {T} empty. The remaining loop B, D, C is cut at {B}, the first of the three in
        // the list: it becomes top-level, {D} drops its entry for it, and the order gains
        // custom:{B} after the built-in sections.
        QTest::newRow("a loop of three below a top-level section")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{T}", "name": "Top", "items": [{"section": "{B}"}]},
                             {"id": "{B}", "name": "B", "parent": "{D}", "items": [{"section": "{C}"}]},
                             {"id": "{C}", "name": "C", "parent": "{B}", "items": [{"section": "{D}"}]},
                             {"id": "{D}", "name": "D", "parent": "{C}", "items": [{"section": "{B}"}]}])")
            << QByteArray(R"(["custom:{T}"])") << QStringList() << QStringList()
            << expand(QStringList{"{T}|Top|-|", "{B}|B|-|section:{C}", "{C}|C|^{B}|section:{D}",
                                   "{D}|D|^{C}|"})
            << expand(QStringList{"custom:{T}", "favorites", "tags", "locations", "custom:{B}"});
        // Losing the parent record does not cost the section: it moves to the top level and keeps
        // its own subsection, so nothing below it is lost.
        QTest::newRow("a section whose parent is gone")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{A}", "name": "Orphan", "parent": "{Z}",
                              "items": [{"section": "{B}"}]},
                             {"id": "{B}", "name": "Below", "parent": "{A}"}])")
            << QByteArray(R"(["favorites", "tags", "locations"])") << QStringList()
            << QStringList()
            << expand(QStringList{"{A}|Orphan|-|section:{B}", "{B}|Below|^{A}|"})
            << expand(QStringList{"favorites", "tags", "locations", "custom:{A}"});
        // Where the parent field and the entries disagree, the parent field wins. {C} lists {B},
        // but {B} belongs to {A}, so the entry moves there. {D} is listed nowhere and gets an
        // entry too. Both are put behind the file, in the order of their records, and the entry
        // for the unknown {Z} disappears.
        QTest::newRow("a subsection entry in the wrong section")
            << QByteArray("[]")
            << QByteArray(R"([{"id": "{A}", "name": "A", "items": [{"path": "/p/a"}]},
                             {"id": "{C}", "name": "C", "items": [{"section": "{B}"},
                                                                  {"section": "{Z}"}]},
                             {"id": "{B}", "name": "B", "parent": "{A}"},
                             {"id": "{D}", "name": "D", "parent": "{A}"}])")
            << QByteArray(R"(["custom:{A}", "custom:{C}"])") << QStringList() << QStringList()
            << expand(QStringList{"{A}|A|-|/p/a,section:{B},section:{D}", "{C}|C|-|",
                                  "{B}|B|^{A}|", "{D}|D|^{A}|"})
            << expand(QStringList{"custom:{A}", "custom:{C}", "favorites", "tags", "locations"});
        // The first of several equal ids stays. "/p/a", "/p/a/" and the third record share one id,
        // so the name "X" goes with its record and the entry is called "a". "{T}" and "{t}" are
        // one tag. The second record with id {A} is dropped with its name. {C} is listed in both
        // {A} and {B}, but its parent is {A}, so {B} ends up empty.
        QTest::newRow("repeated ids")
            << QByteArray(R"([{"path": "/p/a"}, {"path": "/p/a/"}, {"path": "/p/a", "name": "X"},
                             {"tag": "{T}"}, {"tag": "{t}"}, {"path": "/p/é"}])")
            << QByteArray(R"([{"id": "{A}", "name": "Work", "items": [{"path": "/p/x"},
                                 {"path": "/p/x"}, {"section": "{B}"}, {"section": "{B}"},
                                 {"section": "{C}"}]},
                             {"id": "{A}", "name": "Again"},
                             {"id": "{B}", "name": "Inner", "parent": "{A}",
                              "items": [{"section": "{C}"}]},
                             {"id": "{C}", "name": "Deep", "parent": "{A}"}])")
            << QByteArray(R"(["favorites", "favorites", "custom:{A}", "custom:{A}", "tags"])")
            << expand(QStringList{"/p/a", "tag:{T}", "/p/é"})
            << QStringList{"a", "（削除されたタグ）", "é"}
            << expand(QStringList{"{A}|Work|-|/p/x,section:{B},section:{C}", "{B}|Inner|^{A}|",
                                  "{C}|Deep|^{A}|"})
            << expand(QStringList{"favorites", "custom:{A}", "tags", "locations"});
        // The second path is joined in at run time because the decomposed spelling has to come
        // from nfd(). The two texts are canonically equivalent and count as one id, so the later
        // one is dropped.
        QTest::newRow("precomposed and decomposed spellings of one path")
            << (QString(R"(["/p/é", "/p/)") + nfd("é") + "\"]").toUtf8() << QByteArray()
            << QByteArray() << QStringList{"/p/é"} << QStringList{"é"} << QStringList()
            << plainOrder;
    }

    void loadRepairAndRoundTrip()
    {
        QFETCH(QByteArray, favorites);
        QFETCH(QByteArray, custom);
        QFETCH(QByteArray, sections);
        QFETCH(QStringList, favoriteIDs);
        QFETCH(QStringList, favoriteNames);
        QFETCH(QStringList, customSections);
        QFETCH(QStringList, order);

        Folder folder;
        QVERIFY(folder.isValid());
        DefaultsStore *defaults = folder.defaults();
        // The stored values have to be in place before makeStore(), which reads them. An empty
        // column skips the write, so that contains() and the defaults see no key at all.
        if (!favorites.isEmpty())
            defaults->setValue(favoritesKey, json(favorites));
        if (!custom.isEmpty())
            defaults->setValue(customKey, json(custom));
        if (!sections.isEmpty())
            defaults->setValue(sectionsKey, json(sections));
        // {Z} has no section in these rows, and the id still has to survive loading: the hidden
        // set is not checked against the records as the order is.
        defaults->setValue(hiddenKey, QStringList{"tags", expand("custom:{Z}")});

        auto store = folder.makeStore();
        QCOMPARE(ids(store->favorites()), favoriteIDs);
        QCOMPARE(names(store->favorites()), favoriteNames);
        QCOMPARE(describe(store->customSections()), customSections);
        QCOMPARE(ids(store->sections()), order);
        // Hidden ids are taken as stored.
        QCOMPARE(store->hiddenSections(), (QSet<QString>{"tags", expand("custom:{Z}")}));
        // No stored shape makes a walk loop.
        for (const CustomSidebarSection &section : store->customSections()) {
            // Both calls walk along the parent links, so a loop left by the repair could keep them
            // from ending. A section also does not count as lying inside itself.
            QVERIFY(!store->displayPath(section.id).isEmpty());
            QVERIFY(!store->isSection(section.id, section.id));
        }
        // The walk in display order starts at the top level, so it reaches a section only if its
        // parents and entries lead there. Equal sizes mean that the repair left no section out of
        // reach and that none is listed twice.
        QCOMPARE(store->customSectionsInOrder().size(), store->customSections().size());

        // Each list written (an operation that finds nothing still saves), then read again.
        store->renameItem(QString(), SidebarSection::favorites(), QString());
        // A custom section has to exist to be addressed, so rows without one skip this call and
        // leave the custom key as it is. The favourites are saved even though no entry has an
        // empty id.
        if (!store->customSections().isEmpty())
            store->renameItem(QString(), SidebarSection::custom(store->customSections().first().id),
                              QString());
        // "tags" is hidden already, so this saves the order and the hidden set without changing
        // what the comparisons below expect.
        store->setSection(SidebarSection::tags(), true);
        // A second store over the same defaults reads what the first one saved. Comparing with the
        // live store and not with the row checks that fields the row does not mention survive as
        // well.
        const auto reloaded = folder.makeStore();
        QCOMPARE(reloaded->favorites(), store->favorites());
        QCOMPARE(reloaded->customSections(), store->customSections());
        QCOMPARE(reloaded->sections(), store->sections());
        QCOMPARE(reloaded->hiddenSections(), store->hiddenSections());
        // The stored favourites are records now.
        const QVariantList stored = defaults->arrayValue(favoritesKey).value_or(QVariantList());
        // The sizes must agree because entries dropped while loading must not be saved again. The
        // loop below then checks that favourites which came in as plain paths, or from the default
        // folders, are written as maps.
        QCOMPARE(stored.size(), favoriteIDs.size());
        for (const QVariant &record : stored)
            QCOMPARE(record.typeId(), int(QMetaType::QVariantMap));
    }

    // One element the store cannot read costs that element only: the rest loads, and the value
    // as it was stored is kept under "<key>.unreadable-<time>" before anything is written over it.
    void unreadableElementsAreSetAside_data()
    {
        // The key decides which of the store's lists the value belongs to, and so how the body
        // reads the result back. The other keys stay unset.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("loaded"); // custom sections as described, else ids

        // The null stands between two good records, which shows that reading goes on behind the
        // element it could not use.
        QTest::newRow("a null among the custom sections")
            << customKey
            << QByteArray(R"([{"id": "{A}", "name": "Work", "items": [{"path": "/p/a"}]}, null,
                             {"id": "{B}", "name": "Home"}])")
            << expand(QStringList{"{A}|Work|-|/p/a", "{B}|Home|-|"});
        QTest::newRow("a text among the custom sections")
            << customKey << QByteArray(R"(["Work", {"id": "{A}", "name": "Work"}])")
            << expand(QStringList{"{A}|Work|-|"});
        // A name is required, so a record with an id alone counts as unreadable and is not loaded
        // with an empty title.
        QTest::newRow("a section without a name")
            << customKey << QByteArray(R"([{"id": "{A}"}, {"id": "{B}", "name": "Home"}])")
            << expand(QStringList{"{B}|Home|-|"});
        // The loss is kept as small as possible inside a section too: the null and the record
        // whose path is a number go, while the section and the files on both sides of them stay.
        QTest::newRow("a null among a section's entries")
            << customKey
            << QByteArray(R"([{"id": "{A}", "name": "Work",
                              "items": [{"path": "/p/a"}, null, {"path": 3}, {"path": "/p/b"}]}])")
            << expand(QStringList{"{A}|Work|-|/p/a,/p/b"});
        // A map where a list belongs has no elements to save, so nothing is loaded, but the value
        // is still set aside as a whole.
        QTest::newRow("custom sections that are no list")
            << customKey << QByteArray(R"({"id": "{A}", "name": "Work"})") << QStringList();
        QTest::newRow("a null among the favourites")
            << favoritesKey << QByteArray(R"([{"path": "/p/a"}, null, "/p/b"])")
            << QStringList{"/p/a", "/p/b"};
        // The wrong type of the name costs the whole record, although its path could be read. The
        // favourite does not come back under its natural name.
        QTest::newRow("a favourite record with a number")
            << favoritesKey << QByteArray(R"([{"path": "/p/a", "name": 7}, {"path": "/p/b"}])")
            << QStringList{"/p/b"};
        // The number is skipped and the two readable ids keep their order. "tags" was not listed,
        // so it is appended like in an order that is merely incomplete.
        QTest::newRow("a number in the section order")
            << sectionsKey << QByteArray(R"(["locations", 7, "favorites"])")
            << QStringList{"locations", "favorites", "tags"};
        QTest::newRow("a null among the hidden sections")
            << hiddenKey << QByteArray(R"(["tags", null])") << QStringList{"tags"};
    }

    void unreadableElementsAreSetAside()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, loaded);

        Folder folder;
        QVERIFY(folder.isValid());
        DefaultsStore *defaults = folder.defaults();
        const QVariant original = json(stored);
        defaults->setValue(key, original);
        // The keys are read afresh at each call, so the same lambda serves before and after the
        // second start and would notice a further copy.
        const auto asideKeys = [&] {
            QStringList found;
            const QStringList all = defaults->keys();
            for (const QString &name : all) {
                if (name.startsWith(key + QStringLiteral(".unreadable-")))
                    found.append(name);
            }
            return found;
        };

        auto store = folder.makeStore();
        if (key == customKey) {
            QCOMPARE(describe(store->customSections()), loaded);
        } else if (key == favoritesKey) {
            QCOMPARE(ids(store->favorites()), loaded);
        } else if (key == sectionsKey) {
            QCOMPARE(ids(store->sections()), loaded);
        } else {
            // The set has no order of its own. The rows for this key hold one id at most, so the
            // list can be compared without sorting.
            QStringList hidden(store->hiddenSections().cbegin(), store->hiddenSections().cend());
            QCOMPARE(hidden, loaded);
        }
        // The original is kept, once, in the same store, named after the key and the time.
        QStringList aside = asideKeys();
        QCOMPARE(aside.size(), 1);
        // The whole name is matched: the key taken literally, then the marker, eight digits, a
        // hyphen and six digits. A mere prefix test would also accept a name with something added
        // behind it.
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(key)
                                    + QStringLiteral("\\.unreadable-\\d{8}-\\d{6}$"))
                     .match(aside.first())
                     .hasMatch(),
                 qPrintable(aside.first()));
        // The key itself still holds the value as it was stored. Loading repairs the lists in
        // memory and leaves the saved value alone until something is changed, so copy and original
        // are equal at this point.
        QCOMPARE(defaults->object(aside.first()), defaults->object(key));

        // Every list written, as after any change; what was read is what is stored now, and the
        // kept original stays as it was.
        const QVariant kept = defaults->object(aside.first());
        // These calls change nothing the user would see but make the store save its lists, so the
        // unreadable value under the key is now written over. That is the moment at which the copy
        // starts to matter.
        store->renameItem(QString(), SidebarSection::favorites(), QString());
        if (!store->customSections().isEmpty())
            store->renameItem(QString(), SidebarSection::custom(store->customSections().first().id),
                              QString());
        // The present state is passed back in, so the order and the hidden set are saved without
        // hiding or showing anything.
        store->setSection(SidebarSection::locations(), store->hiddenSections().contains("locations"));
        store.reset();
        const auto reloaded = folder.makeStore();
        // The saved list holds readable elements alone, so the second start finds nothing to set
        // aside and the number of copies stays at one.
        QCOMPARE(asideKeys(), aside);
        QCOMPARE(defaults->object(aside.first()), kept);
        if (key == customKey)
            QCOMPARE(describe(reloaded->customSections()), loaded);
        else if (key == favoritesKey)
            QCOMPARE(ids(reloaded->favorites()), loaded);
    }

    // Loading a value that still holds what cannot be read keeps one copy, not one per start.
    void aValueIsSetAsideOnce()
    {
        Folder folder;
        DefaultsStore *defaults = folder.defaults();
        defaults->setValue(customKey, json(R"([null, {"id": "{A}", "name": "Work"}])"));
        // Each store is dropped at once and nothing is changed in between, so all three starts
        // read the same value with its null. A start has to notice that the value was already
        // copied.
        for (int start = 0; start < 3; ++start)
            folder.makeStore();
        int copies = 0;
        const QStringList all = defaults->keys();
        for (const QString &name : all)
            copies += name.startsWith(customKey + QStringLiteral(".unreadable-")) ? 1 : 0;
        QCOMPARE(copies, 1);
        // A readable value is never copied.
        Folder clean;
        // The counterpart: the same section without the null. It guards against a store that
        // copies the value at each start regardless of its content.
        clean.defaults()->setValue(customKey, json(R"([{"id": "{A}", "name": "Work"}])"));
        clean.makeStore();
        QCOMPARE(clean.defaults()->keys().filter(QStringLiteral(".unreadable-")), QStringList());
    }

    void defaultFavoritesLeaveOutHomeTwiceAndMissingFolders()
    {
        // xdg-user-dirs pointing Desktop at the home folder and Downloads at nothing.
        const QString home = QDir::homePath();
        const QString config
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir().mkpath(config);
        // QStandardPaths reads the user's folders from this file on systems that follow
        // xdg-user-dirs, so writing it changes what the store is told about Desktop and Downloads.
        QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/never made\"\n");
        dirs.close();
        // A failing QCOMPARE returns from the function at once. The guard removes the file on that
        // path too, since the other tests count on the ordinary user folders.
        const auto restore = qScopeGuard([&] { dirs.remove(); });
        // Checks the set-up before the store is asked: if Qt did not take Desktop as the home
        // folder, the list below would say nothing about the double entry.
        QCOMPARE(QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0),
                 home);

        Folder folder;
        auto store = folder.makeStore();
        // Home is listed once although Desktop is the same folder, and Downloads is left out
        // because its folder does not exist. Documents is not mentioned in the file and keeps its
        // usual place.
        QStringList expected{home, home + QStringLiteral("/Documents")};
        if (QFileInfo::exists(QStringLiteral("/usr/share/applications")))
            expected.append(QStringLiteral("/usr/share/applications"));
        QCOMPARE(ids(store->favorites()), expected);
        QCOMPARE(store->favorites().first().symbol, QStringLiteral("house"));
    }

    void recordsOfEachKind()
    {
        SidebarItem file;
        file.url = QUrl::fromLocalFile("/p/a");
        // emplace() returns the stored text, so this sets the custom name and the shown name in
        // one go, as they are in an entry the user has renamed.
        file.name = file.customName.emplace("Alpha");
        QCOMPARE(SidebarStore::record(file),
                 (QVariantMap{{"path", "/p/a"}, {"name", "Alpha"}}));
        SidebarItem sub = SidebarItem::subsection(uuid('A'));
        // A subsection's title belongs to its own section record. Writing a name into the entry as
        // well would give it two sources, so the record leaves it out.
        sub.customName = "ignored";
        QCOMPARE(SidebarStore::record(sub), (QVariantMap{{"section", expand("{A}")}}));
        // "Work" is the tag's own name and not one given in the sidebar. It stays out of the
        // record, so that the entry is not tied to a name the tag may lose.
        const SidebarItem tag = SidebarItem::tagItem(uuid('T'), "Work", false);
        QCOMPARE(SidebarStore::record(tag), (QVariantMap{{"tag", expand("{T}")}}));
    }

    void sharedDefaultsFollowTheEnvironment()
    {
        // Under the test harness: the tests' own suite, never the user's standard one.
        qunsetenv("TOVREL_DEFAULTS_SUITE");
        // The variable belongs to the whole process and may be set from outside, so it is cleared
        // before this check. The store is chosen at the time of the call, which is why changing
        // the variable between two calls has an effect.
        QCOMPARE(SidebarStore::sharedDefaults()->suiteName(), QStringLiteral("tovrel.tests"));
        // With a suite named in the environment (even an empty name): the settings' own store.
        qputenv("TOVREL_DEFAULTS_SUITE", "sidebar-shared");
        // Not just an equal suite but the same store as the settings use, so both sides see one
        // set of values.
        QCOMPARE(SidebarStore::sharedDefaults(), AppDefaults::store());
        QCOMPARE(AppDefaults::store()->suiteName(), QStringLiteral("sidebar-shared"));
        // Clears the variable again, since later tests run in the same process and would otherwise
        // get the named suite.
        qunsetenv("TOVREL_DEFAULTS_SUITE");
    }

    // --- Start-up ---

    void firstRunSectionOnce()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        {
            // The argument allows the store to make a first section. It is placed directly under
            // the favourites and not at the end, where createSection() puts a section without a
            // position.
            auto store = folder.makeStore(true);
            QCOMPARE(store->customSections().size(), 1);
            const CustomSidebarSection made = store->customSections().first();
            QCOMPARE(made.name, QStringLiteral("マイセクション"));
            QCOMPARE(ids(store->sections()),
                     (QStringList{"favorites", SidebarSection::custom(made.id).id(), "tags",
                                  "locations"}));
            // Deleting the section must not bring it back. The next start finds no custom
            // sections, just like a first one, and only the saved flag tells the two apart.
            store->deleteSection(made.id);
        }
        auto again = folder.makeStore(true);
        QVERIFY(again->customSections().isEmpty());

        // A store that may not make it neither reads nor writes the flag.
        Folder other;
        auto plain = other.makeStore(false);
        QVERIFY(plain->customSections().isEmpty());
        QVERIFY(!other.defaults()->contains(QStringLiteral("sidebarDefaultSectionCreated")));
    }

    void storedFavoritesJoinANewFavoritesTag()
    {
        Folder folder;
        const QString a = folder.folder("a");
        const QString b = folder.folder("b");
        // The paths are stored before the first call that needs the tag file. The favourites tag
        // is therefore new when the store starts, and the files listed here cannot carry it yet.
        folder.defaults()->setValue(favoritesKey, QStringList{a, b});
        // A fresh tag file: the tag store made the favourites tag, so the entries take it.
        auto store = folder.makeStore();
        QCOMPARE(ids(store->favorites()), (QStringList{a, b}));
        // With a new tag the stored list is the one that counts: the files are given the tag.
        // Treating them as untagged would empty the user's favourites at the first start.
        QVERIFY(folder.tags()->carriesTag(TagStore::favoritesID, QUrl::fromLocalFile(a)));

        // Later starts drop entries whose files lost the tag and add tagged files.
        store.reset();
        // No store is alive while the tags change, so nobody follows the change. The next store
        // has to find the difference when it is built: {a} goes, {b} stays and {c} is appended.
        folder.tags()->unassign(TagStore::favoritesID, {QUrl::fromLocalFile(a)});
        const QString c = folder.folder("c");
        folder.tags()->assign(TagStore::favoritesID, {QUrl::fromLocalFile(c)});
        auto later = folder.makeStore();
        QCOMPARE(ids(later->favorites()), (QStringList{b, c}));
    }

    void constructionDoesNotPairStaleAndFresh()
    {
        Folder folder;
        const QString a = folder.folder("a");
        const QString d = folder.folder("d");
        folder.tags(); // made: the favourites tag exists from now on
        // Withdraws the note that the tag was just made. The store then takes the tag as the truth
        // and drops untagged entries, where for a new tag it would tag them.
        folder.tags()->setCreatedFavoritesTag(false);
        folder.tags()->assign(TagStore::favoritesID, {QUrl::fromLocalFile(d)});
        // /a is stored with a name but carries no tag, while /d is tagged but not stored: one
        // entry too many and one too few. In a running store that pattern counts as a move and
        // hands over name and place.
        folder.defaults()->setValue(favoritesKey,
                                    QVariantList{QVariantMap{{"path", a}, {"name", "Alpha"}},
                                                 QVariantMap{{"tag", expand("{T}")}}});
        auto store = folder.makeStore();
        // The new favourite is not given the old entry's name and place.
        QCOMPARE(ids(store->favorites()), expand(QStringList{"tag:{T}", d}));
        // At start there is no telling what happened in between, so /d is appended behind the tag
        // entry under its own name, and "Alpha" goes with the old entry.
        QCOMPARE(store->favorites().last().name, QStringLiteral("d"));
        QVERIFY(!store->favorites().last().customName);
    }

    // --- Favourites and the favourites tag ---

    void favoritePathKeys_data()
    {
        // Both columns are relative to the test folder. One spelling is added and the other asked
        // for, so each pair checks that the two lead to the same key.
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("probed");

        QTest::newRow("trailing slash added") << "files/a/" << "files/a";
        QTest::newRow("trailing slash probed") << "files/a" << "files/a/";
        // The folder x is not made. The dots are resolved in the text of the path and not by
        // asking the disk, where this path would lead nowhere.
        QTest::newRow("dot-dot added") << "files/x/../a" << "files/a";
        QTest::newRow("dot-dot and dot probed") << "files/a" << "files/./x/../a";
        QTest::newRow("decomposed added, precomposed probed") << nfd("files/é") << "files/é";
        QTest::newRow("precomposed added, decomposed probed") << "files/é" << nfd("files/é");
    }

    void favoritePathKeys()
    {
        QFETCH(QString, added);
        QFETCH(QString, probed);
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        store->addFavorite(QUrl::fromLocalFile(folder.path(added)));
        QVERIFY(store->containsFavorite(QUrl::fromLocalFile(folder.path(probed))));
        // A comparison that answered yes to everything would pass the check above; a neighbouring
        // path must not match.
        QVERIFY(!store->containsFavorite(QUrl::fromLocalFile(folder.path("files/b"))));
        // Added again through the other spelling: still one entry.
        store->addFavorite(QUrl::fromLocalFile(folder.path(probed)));
        QCOMPARE(store->favorites().size(), 1);
        // The tag store has to agree with the sidebar about which spellings are one file. If it
        // did not, the next tag change would take the entry for an untagged one and drop it.
        QVERIFY(folder.tags()->carriesTag(TagStore::favoritesID,
                                          QUrl::fromLocalFile(folder.path(probed))));
    }

    void addAndRemoveFavorites()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        QStringList paths;
        for (const char *name : {"a", "b", "c", "d"})
            paths.append(folder.folder(name));
        for (const QString &path : std::as_const(paths))
            store->addFavorite(QUrl::fromLocalFile(path));
        // Gives the last entry a name, so that the move to the top can show whether the entry
        // itself was moved or a new one was made in its place.
        store->renameItem(paths[3], SidebarSection::favorites(), "Dee");
        store->placeTag(TagStore::favoritesID, SidebarSection::favorites());

        // To the top, keeping its custom name; past the end moves it last.
        store->addFavorite(QUrl::fromLocalFile(paths[3]), 0);
        QCOMPARE(ids(store->favorites()),
                 (QStringList{paths[3], paths[0], paths[1], paths[2],
                              "tag:" + SidebarText::uuidText(TagStore::favoritesID)}));
        QCOMPARE(store->favorites().first().name, QStringLiteral("Dee"));
        // The list has five entries, the tag entry among them, so position 99 is cut down to the
        // end and the entry lands at index 4.
        store->addFavorite(QUrl::fromLocalFile(paths[0]), 99);
        QCOMPARE(ids(store->favorites()).at(4), paths[0]);

        // A second entry of the same path goes with the first; tag entries stay.
        QList<SidebarItem> doubled = store->favorites();
        // setFavorites() takes the list as given, without removing repeated ids, which is how the
        // same path gets in twice here.
        doubled.append(doubled.first());
        store->setFavorites(doubled);
        store->removeFavorite(QUrl::fromLocalFile(paths[3]));
        QVERIFY(!store->containsFavorite(QUrl::fromLocalFile(paths[3])));
        QVERIFY(!folder.tags()->carriesTag(TagStore::favoritesID, QUrl::fromLocalFile(paths[3])));
        // The favourites tag stands in the list as an entry of its own. It is not a file, so
        // removing files leaves it alone.
        QVERIFY(store->containsFavoriteTag(TagStore::favoritesID));

        // A favourite of a non-existent path is kept, marked missing once looked at.
        const QString gone = folder.path("files/gone");
        // The path is accepted without asking the disk first. The mark arrives later from the
        // background, hence the repeated check below.
        store->addFavorite(QUrl::fromLocalFile(gone));
        QTRY_VERIFY(store->favorites().last().isMissing);
        QCOMPARE(store->favorites().last().symbol, QStringLiteral("folder"));
    }

    void aChildOfTheFavoritesTagIsNoFavorite()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QUrl work = QUrl::fromLocalFile(folder.folder("work"));
        const auto child = folder.tags()->createTag(QStringLiteral("お気に入り/仕事"));
        QVERIFY(child);
        folder.tags()->assign(child->id, {work});
        // A tag below the favourites tag does not make a favourite. What counts is the favourites
        // tag on the file itself.
        QVERIFY(!store->containsFavorite(work));

        // Added, it takes the favourites tag itself, so the next tag change keeps it.
        store->addFavorite(work);
        QVERIFY(folder.tags()->carriesTag(TagStore::favoritesID, work));
        // This tag has nothing to do with the file. Creating it makes the store compare its list
        // with the tag again, and an entry whose file lacked the tag would be dropped then.
        folder.tags()->createTag(QStringLiteral("other"));
        QVERIFY(store->containsFavorite(work));

        // Removed, it loses that tag alone: the user's child tag stays.
        store->removeFavorite(work);
        QVERIFY(!store->containsFavorite(work));
        QVERIFY(!folder.tags()->carriesTag(TagStore::favoritesID, work));
        // Removing takes away the one tag that adding had set. Clearing the child tag too would
        // undo something the user did elsewhere.
        QVERIFY(folder.tags()->carriesTag(child->id, work));
    }

    void favoritesFollowTheTag()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QString a = folder.folder("p/a");
        const QString b = folder.folder("p/b");
        const QString c = folder.folder("c");
        for (const QString &path : {a, b, c})
            store->addFavorite(QUrl::fromLocalFile(path));
        store->renameItem(b, SidebarSection::favorites(), "Bee");

        // Tagged elsewhere: appended; untagged elsewhere: removed.
        const QString d = folder.folder("d");
        // The tag store is used directly here, as another part of the program would do. The
        // sidebar hears of it through the tag change and not through its own calls.
        folder.tags()->assign(TagStore::favoritesID, {QUrl::fromLocalFile(d)});
        QCOMPARE(ids(store->favorites()), (QStringList{a, b, c, d}));
        folder.tags()->unassign(TagStore::favoritesID, {QUrl::fromLocalFile(d)});
        QCOMPARE(ids(store->favorites()), (QStringList{a, b, c}));

        // A favourite moved: the entry keeps its place and its name.
        const QString moved = folder.path("files/p/b2");
        // Only the tag store is told; nothing is moved on disk. After the change one entry has no
        // tagged file and one tagged file has no entry, and with exactly one of each the store
        // takes them for the same favourite.
        folder.tags()->itemMoved(QUrl::fromLocalFile(b), QUrl::fromLocalFile(moved));
        QCOMPARE(ids(store->favorites()), (QStringList{a, moved, c}));
        QCOMPARE(store->favorites().at(1).name, QStringLiteral("Bee"));

        // A folder holding two favourites moved: two stale, two fresh, not paired.
        const QString q = folder.path("files/q");
        folder.tags()->itemMoved(QUrl::fromLocalFile(folder.path("files/p")),
                                 QUrl::fromLocalFile(q));
        // Both entries under p go and both new paths are appended behind {c}. Which new path
        // belongs to which old entry is not guessed, so "Bee" is lost even though the last parts
        // of the paths agree.
        QCOMPARE(ids(store->favorites()), (QStringList{c, q + "/a", q + "/b2"}));
        QVERIFY(!store->favorites().at(2).customName);
    }

    void twoStaleAndOneFresh()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QString a = folder.path("files/p/a");
        const QString b = folder.path("files/p/b");
        const QString qa = folder.path("files/q/a");
        // The order is q/a, p/a, p/b. After the move the tagged files are q/a and q/b, so two
        // entries are left over and one file is new.
        for (const QString &path : {qa, a, b})
            store->addFavorite(QUrl::fromLocalFile(path));
        store->renameItem(a, SidebarSection::favorites(), "Ay");
        // p moved onto q: p/a meets the favourite q/a, p/b becomes q/b.
        folder.tags()->itemMoved(QUrl::fromLocalFile(folder.path("files/p")),
                                 QUrl::fromLocalFile(folder.path("files/q")));
        // q/b is appended without a name. Pairing it with the first entry left over, p/a, would
        // have called it "Ay", which is the name of another file.
        QCOMPARE(ids(store->favorites()), (QStringList{qa, folder.path("files/q/b")}));
        QVERIFY(!store->favorites().at(0).customName);
        QVERIFY(!store->favorites().at(1).customName);
    }

    void anUnrelatedTagChangeWritesNothing()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        store->addFavorite(QUrl::fromLocalFile(folder.folder("a")));
        // The spies start after the favourite was added, because adding one does save and signal.
        // From here on, what they count comes from the tag changes below.
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        QSignalSpy changed(store.get(), &SidebarStore::favoritesChanged);
        const auto work = folder.tags()->createTag(QStringLiteral("Work"));
        folder.tags()->assign(work->id, {QUrl::fromLocalFile(folder.folder("b"))});
        folder.tags()->setColor(work->id, QStringLiteral("#000000"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(written.count(), 0);
    }

    void onlyItsOwnTagStoreIsFollowed()
    {
        Folder folder;
        Folder other;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        // The id of the favourites tag is the same in both tag files, so it cannot tell them
        // apart. The store has to listen to its own tag store and not to whichever one changes.
        other.tags()->assign(TagStore::favoritesID, {QUrl::fromLocalFile(other.folder("x"))});
        QVERIFY(store->favorites().isEmpty());
        folder.tags()->assign(TagStore::favoritesID, {QUrl::fromLocalFile(folder.folder("y"))});
        QCOMPARE(store->favorites().size(), 1);
    }

    // --- Entry lists ---

    void listRule_data()
    {
        // The position is the gap in the list as it is before the move, as a drop between two rows
        // gives it. An entry that is already in the list is taken out first, so gaps behind it
        // shift by one.
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("at"); // -1: no position
        QTest::addColumn<QStringList>("expected");

        const QStringList abc{"/a", "/b", "/c"};
        const QStringList abcd{"/a", "/b", "/c", "/d"};
        QTest::newRow("new at 2 of 3 stands third")
            << abc << "/n" << 2 << QStringList{"/a", "/b", "/n", "/c"};
        QTest::newRow("new at 10 is appended")
            << abc << "/n" << 10 << QStringList{"/a", "/b", "/c", "/n"};
        QTest::newRow("new without position is appended")
            << abc << "/n" << -1 << QStringList{"/a", "/b", "/c", "/n"};
        // Position 3 is past the end of a list without entries and is cut down to 0.
        QTest::newRow("new into an empty list") << QStringList() << "/n" << 3 << QStringList{"/n"};
        QTest::newRow("present without position stays") << abc << "/b" << -1 << abc;
        QTest::newRow("present with a trailing slash stays") << abc << "/b/" << -1 << abc;
        // Taking out /a leaves /b, /c, /d, and gap 3 becomes index 2, so /a lands between /c and
        // /d. Without the shift it would end up last.
        QTest::newRow("first of four to 3 stands third")
            << abcd << "/a" << 3 << QStringList{"/b", "/c", "/a", "/d"};
        // Moving towards the front needs no shift, because the gap lies before the place the entry
        // is taken from.
        QTest::newRow("last to 0 stands first")
            << abcd << "/d" << 0 << QStringList{"/d", "/a", "/b", "/c"};
        QTest::newRow("to the length stands last")
            << abcd << "/b" << 4 << QStringList{"/a", "/c", "/d", "/b"};
        QTest::newRow("to its own place") << abcd << "/b" << 1 << abcd;
        // The gap behind /b is 2. With /b taken out it becomes 1, its old place, so the list is
        // unchanged.
        QTest::newRow("to just after itself") << abcd << "/b" << 2 << abcd;
        QTest::newRow("past the end") << abcd << "/a" << 40 << QStringList{"/b", "/c", "/d", "/a"};
    }

    void listRule()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, entry);
        QFETCH(int, at);
        QFETCH(QStringList, expected);
        const auto item = [](const QString &path) {
            SidebarItem made;
            made.url = QUrl::fromLocalFile(path);
            // The whole path serves as the name. Here the body compares ids alone, so the name has
            // no part in the result.
            made.name = path;
            return made;
        };
        QList<SidebarItem> items;
        for (const QString &path : std::as_const(list))
            items.append(item(path));
        const QList<SidebarItem> before = items;
        SidebarItem inserted = item(entry);
        // Marks the entry handed in. If it turns up in the result, the entry was inserted; if not,
        // the old one was kept and merely moved.
        inserted.customName = QStringLiteral("new fields");
        SidebarStore::insert(inserted, items, at < 0 ? std::nullopt : std::optional<int>(at));
        QCOMPARE(ids(items), expected);
        // An entry already present keeps its own fields; a new one comes as given.
        const bool present = std::any_of(before.cbegin(), before.cend(), [&](const SidebarItem &e) {
            // Compares ids and not the text of the row, so that "/b/" is found as the present
            // "/b".
            return e.id() == inserted.id();
        });
        for (const SidebarItem &kept : std::as_const(items)) {
            if (kept.id() == inserted.id())
                QCOMPARE(kept.customName.has_value(), !present);
        }
    }

    void sectionEntries()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const SidebarSection work = *store->createSection("Work", std::nullopt);
        const QString a = folder.folder("a");
        const QString b = folder.file("b.txt");
        // Added with a trailing slash and later addressed without it, since the renames below use
        // the id.
        store->placeURL(QUrl::fromLocalFile(a + "/"), work);
        store->placeURL(QUrl::fromLocalFile(b), work, 0);
        QCOMPARE(ids(store->items(work)), (QStringList{b, a}));
        // A custom section's entries carry no tag.
        QVERIFY(folder.tags()->explicitTags(QUrl::fromLocalFile(a)).isEmpty());

        // Names: trimmed; blank gives the natural name back; the natural name itself sticks.
        store->renameItem(a, work, QStringLiteral("  Eh\t"));
        QCOMPARE(store->items(work).at(1).name, QStringLiteral("Eh"));
        // The ideographic space counts as blank like the ordinary one. A blank name removes the
        // custom name, and the entry goes back to the last part of its path.
        store->renameItem(a, work, QStringLiteral(" \u3000 "));
        QCOMPARE(store->items(work).at(1).name, QStringLiteral("a"));
        QVERIFY(!store->items(work).at(1).customName);
        // Typing the natural name is still a choice by the user. It is stored as a custom name, so
        // the optional has a value although the shown text is the same.
        store->renameItem(a, work, QStringLiteral("a"));
        QCOMPARE(store->items(work).at(1).customName, std::optional<QString>("a"));

        // Tags: one place at a time; the tags section and tag sections take none.
        const auto tag = folder.tags()->createTag("Red");
        store->placeTag(tag->id, work);
        // Placing the tag in a second list takes it out of the first, so placement() has one
        // answer.
        store->placeTag(tag->id, SidebarSection::favorites());
        QCOMPARE(store->placement(tag->id), std::optional(SidebarSection::favorites()));
        QCOMPARE(ids(store->items(work)), (QStringList{b, a}));
        // These three targets hold no entries: the built-in tags section, a tag's own section and
        // a custom section without a record. The tag must stay where it is and not be taken out of
        // its old place first.
        store->placeTag(tag->id, SidebarSection::tags());
        store->placeTag(tag->id, SidebarSection::tag(tag->id));
        store->placeTag(tag->id, SidebarSection::custom(uuid('Z')));
        QCOMPARE(store->placement(tag->id), std::optional(SidebarSection::favorites()));
        store->removeItem("tag:" + SidebarText::uuidText(tag->id), SidebarSection::favorites());
        QVERIFY(!store->placement(tag->id));
        // Removing the entry ends the placement in the sidebar and does not touch the tag itself.
        QVERIFY(folder.tags()->tag(tag->id));

        // Missing marks: a deleted folder and a deleted tag, once looked at.
        store->placeTag(tag->id, work);
        // The first look at the entries has to be over before the folder is deleted. A late answer
        // from it could otherwise mix with the one asked for below.
        WAIT_FOR_PRESENCE(store);
        QVERIFY(QDir(a).removeRecursively());
        folder.tags()->deleteTag(tag->id);
        store->refreshMissing();
        // The entries are b.txt, the folder and the tag, at 0, 1 and 2. Whether a folder exists is
        // found out in the background and has to be waited for; the tag's mark is settled by the
        // time the folder's is.
        QTRY_VERIFY(store->items(work).at(1).isMissing);
        QVERIFY(store->items(work).at(2).isMissing);
        QVERIFY(!store->items(work).at(0).isMissing);
        QCOMPARE(store->items(work).at(0).symbol, QStringLiteral("doc"));
        // The mark is not final: once the folder is back, the next look takes it away again.
        QDir().mkpath(a);
        store->refreshMissing();
        QTRY_VERIFY(!store->items(work).at(1).isMissing);

        // Sections without entries: read empty, change nothing, write nothing.
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        // Saving an unchanged list would go unnoticed in the lists themselves, so the spy also
        // checks that none of these calls writes.
        for (const SidebarSection &none : {SidebarSection::tags(), SidebarSection::locations(),
                                           SidebarSection::custom(uuid('Z'))}) {
            QVERIFY(store->items(none).isEmpty());
            store->placeURL(QUrl::fromLocalFile(b), none);
            store->moveItem(b, none, 0);
            store->removeItem(b, none);
        }
        QCOMPARE(written.count(), 0);
    }

    // --- Section order and visibility ---

    // A file entry whose folder above it changes is looked at again, without waiting for the
    // sidebar to come on screen: the mark follows a deletion, a rename and a folder made again.
    void missingMarksFollowTheFolders_data()
    {
        QTest::addColumn<QString>("change"); // what happens to the favourite's folder "p/fav"
        QTest::addColumn<bool>("missing");

        QTest::newRow("deleted") << "delete" << true;
        QTest::newRow("renamed away") << "rename" << true;
        QTest::newRow("the folder above deleted") << "delete parent" << true;
        QTest::newRow("made again after a deletion") << "recreate" << false;
    }

    void missingMarksFollowTheFolders()
    {
        QFETCH(QString, change);
        QFETCH(bool, missing);
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        // The two entries lie in different folders, p and q, and in different lists. That allows a
        // change in one folder to be told from a change in the other.
        const QString fav = folder.folder(QStringLiteral("p/fav"));
        const QString file = folder.file(QStringLiteral("q/notes.txt"));
        auto store = folder.makeStore();
        store->addFavorite(QUrl::fromLocalFile(fav));
        const QUuid work = store->createSection(QStringLiteral("W"), std::nullopt)->uuid();
        store->placeURL(QUrl::fromLocalFile(file), SidebarSection::custom(work));
        // Starts from a known state: both entries have been looked at and neither is missing. A
        // mark seen later is then due to the change.
        WAIT_FOR_PRESENCE(store);
        QVERIFY(!store->favorites().constLast().isMissing);

        if (change == "delete" || change == "recreate")
            QVERIFY(QDir(fav).removeRecursively());
        else if (change == "rename")
            QVERIFY(QDir().rename(fav, fav + QStringLiteral("-old")));
        else if (change == "delete parent")
            QVERIFY(QDir(folder.path(QStringLiteral("files/p"))).removeRecursively());
        // Watching gathers changes for a moment and the looks run in the background: generous
        // waits for a loaded machine.
        constexpr int wait = 15000;
        // The mark has to appear before the folder is made again. Otherwise the final comparison
        // with "not missing" would succeed at once on the old state and prove nothing.
        if (change == "recreate") {
            QTRY_VERIFY_WITH_TIMEOUT(store->favorites().constLast().isMissing, wait);
            QVERIFY(QDir().mkpath(fav));
        }
        QTRY_COMPARE_WITH_TIMEOUT(store->favorites().constLast().isMissing, missing, wait);
        // The entry in the other folder is left as it was.
        QVERIFY(!store->items(SidebarSection::custom(work)).constFirst().isMissing);
        // The watch on the second folder must still work after the first one changed, and it has
        // to cover files as well as folders.
        QVERIFY(QFile::remove(file));
        QTRY_VERIFY_WITH_TIMEOUT(store->items(SidebarSection::custom(work)).constFirst().isMissing,
                                 wait);
    }

    void sectionOrder_data()
    {
        // "order" and "hidden" are stored before the start, and the operation runs on the loaded
        // store. Hidden sections keep their place in the order, which is why both lists are given
        // and compared separately.
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<StoreOp>("op");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("expectedHidden");

        const QStringList plain{"favorites", "tags", "locations"};
        const QUuid x = uuid('X');
        const SidebarSection tagX = SidebarSection::tag(x);
        const SidebarSection h = SidebarSection::tag(uuid('H'));
        // Visible: favorites and locations.
        const QStringList fhl = expand(QStringList{"favorites", "tag:{H}", "locations", "tags"});
        const QStringList hiddenH = expand(QStringList{"tag:{H}", "tags"});

        // Without a position, a tag section goes directly below the favourites, here at index 1,
        // and not to the end.
        QTest::newRow("tag section lands under favourites")
            << plain << QStringList()
            << StoreOp([x](SidebarStore *s) { s->addTagSection(x, std::nullopt); })
            << expand(QStringList{"favorites", "tag:{X}", "tags", "locations"}) << QStringList();
        QTest::newRow("tag section first without favourites")
            << QStringList{"tags", "locations"} << QStringList()
            << StoreOp([x](SidebarStore *s) {
                   // The favourites have to be taken out after loading, because a start puts
                   // missing built-in sections back into the order. With nothing to stand under,
                   // the new section goes first.
                   s->setSections({SidebarSection::tags(), SidebarSection::locations()});
                   s->addTagSection(x, std::nullopt);
               })
            << expand(QStringList{"tag:{X}", "tags", "locations"}) << QStringList();
        // Adding a section that is in the order already does nothing at all; in particular it does
        // not show a section the user has hidden.
        QTest::newRow("a listed hidden tag section stays hidden")
            << expand(QStringList{"favorites", "tag:{X}", "tags", "locations"})
            << expand(QStringList{"tag:{X}"})
            << StoreOp([x](SidebarStore *s) { s->addTagSection(x, std::nullopt); })
            << expand(QStringList{"favorites", "tag:{X}", "tags", "locations"})
            << expand(QStringList{"tag:{X}"});
        // A hidden id may be left without a section in the order. Adding the section clears it, or
        // the new section would be invisible from the start.
        QTest::newRow("an unlisted hidden tag section is shown")
            << plain << expand(QStringList{"tag:{X}"})
            << StoreOp([x](SidebarStore *s) { s->addTagSection(x, SidebarSection::locations()); })
            << expand(QStringList{"favorites", "tags", "tag:{X}", "locations"}) << QStringList();
        // Placing differs from adding: a listed section is moved, here to the end because no
        // position is given, and it stays hidden if it was.
        QTest::newRow("placing a listed tag section moves it to the end")
            << expand(QStringList{"favorites", "tag:{X}", "tags", "locations"})
            << expand(QStringList{"tag:{X}"})
            << StoreOp([x](SidebarStore *s) { s->placeTagSection(x, std::nullopt); })
            << expand(QStringList{"favorites", "tags", "locations", "tag:{X}"})
            << expand(QStringList{"tag:{X}"});
        QTest::newRow("placing an unlisted tag section appends and shows it")
            << plain << expand(QStringList{"tag:{X}"})
            << StoreOp([x](SidebarStore *s) { s->placeTagSection(x, std::nullopt); })
            << expand(QStringList{"favorites", "tags", "locations", "tag:{X}"}) << QStringList();
        // A step counts visible sections. The next visible one below the favourites is
        // "locations", so they go right behind it, past the hidden tag section; a step by index
        // would have changed nothing on screen.
        QTest::newRow("down over a hidden one")
            << fhl << hiddenH
            << StoreOp([](SidebarStore *s) { s->moveSection(SidebarSection::favorites(), 1); })
            << expand(QStringList{"tag:{H}", "locations", "favorites", "tags"}) << hiddenH;
        // The same upwards: "locations" goes directly before the favourites, and the hidden
        // section stays behind them.
        QTest::newRow("up over a hidden one")
            << fhl << hiddenH
            << StoreOp([](SidebarStore *s) { s->moveSection(SidebarSection::locations(), -1); })
            << expand(QStringList{"locations", "favorites", "tag:{H}", "tags"}) << hiddenH;
        QTest::newRow("refused: first visible up")
            << plain << QStringList()
            << StoreOp([](SidebarStore *s) { s->moveSection(SidebarSection::favorites(), -1); })
            << plain << QStringList();
        QTest::newRow("refused: last visible down")
            << plain << QStringList()
            << StoreOp([](SidebarStore *s) { s->moveSection(SidebarSection::locations(), 1); })
            << plain << QStringList();
        // A hidden section has no place among the visible ones from which a step could be counted,
        // so it stays.
        QTest::newRow("refused: a hidden section steps")
            << fhl << hiddenH << StoreOp([h](SidebarStore *s) { s->moveSection(h, 1); })
            << fhl << hiddenH;
        QTest::newRow("refused: before itself")
            << plain << QStringList() << StoreOp([](SidebarStore *s) {
                   s->moveSection(SidebarSection::tags(), SidebarSection::tags());
               })
            << plain << QStringList();
        // The target is not in the order, so there is no place to move to. The section stays and
        // is not sent to the end instead.
        QTest::newRow("refused: before an unlisted one")
            << plain << QStringList()
            << StoreOp([tagX](SidebarStore *s) { s->moveSection(SidebarSection::tags(), tagX); })
            << plain << QStringList();
        // Moving does not add: a section that is not listed does not get into the order this way.
        QTest::newRow("refused: an unlisted one to the end")
            << plain << QStringList()
            << StoreOp([tagX](SidebarStore *s) { s->moveSectionToEnd(tagX); }) << plain
            << QStringList();
        // A hidden section can serve as the target. The moved one takes the place before it
        // without taking over its hidden state.
        QTest::newRow("before a hidden one, staying visible")
            << fhl << hiddenH
            << StoreOp([h](SidebarStore *s) { s->moveSection(SidebarSection::locations(), h); })
            << expand(QStringList{"favorites", "locations", "tag:{H}", "tags"}) << hiddenH;
        // The target is a gap in the order before the move, as in listRule. Without "favorites"
        // the gap 2 becomes index 1, so it lands between "tags" and "locations".
        QTest::newRow("settings drag {0} to 2")
            << plain << QStringList() << StoreOp([](SidebarStore *s) { s->moveSections({0}, 2); })
            << QStringList{"tags", "favorites", "locations"} << QStringList();
        QTest::newRow("settings drag {0} to 3")
            << plain << QStringList() << StoreOp([](SidebarStore *s) { s->moveSections({0}, 3); })
            << QStringList{"tags", "locations", "favorites"} << QStringList();
        QTest::newRow("settings drag {0,2} to 0")
            << plain << QStringList() << StoreOp([](SidebarStore *s) {
                   // The indexes are given out of order on purpose. The moved sections keep their
                   // order from the list, so the favourites still come before the locations.
                   s->moveSections({2, 0}, 0);
               })
            << QStringList{"favorites", "locations", "tags"} << QStringList();
        // The id has to leave the hidden set as well. Left there, it would hide the section if it
        // were placed again by a call that keeps the hidden state.
        QTest::newRow("removing a tag section and its hidden id")
            << fhl << hiddenH << StoreOp([](SidebarStore *s) { s->removeTagSection(uuid('H')); })
            << QStringList{"favorites", "locations", "tags"} << QStringList{"tags"};
        // Going back to the default order also shows everything again and takes the tag section
        // out.
        QTest::newRow("reset") << expand(QStringList{"tag:{H}", "locations", "favorites", "tags"})
                               << QStringList{"tags", "favorites"}
                               << StoreOp([](SidebarStore *s) { s->resetSections(); }) << plain
                               << QStringList();
        QTest::newRow("hide and show")
            << plain << QStringList{"tags"}
            << StoreOp([](SidebarStore *s) {
                   s->setSection(SidebarSection::tags(), false);
                   s->setSection(SidebarSection::locations(), true);
               })
            << plain << QStringList{"locations"};
    }

    void sectionOrder()
    {
        QFETCH(QStringList, order);
        QFETCH(QStringList, hidden);
        QFETCH(StoreOp, op);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expectedHidden);

        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        folder.defaults()->setValue(sectionsKey, order);
        folder.defaults()->setValue(hiddenKey, hidden);
        auto store = folder.makeStore();
        // Taken from the store and not from the row, because loading may already have completed
        // the order. The check for a refused operation needs the state just before it.
        const QStringList loaded = ids(store->sections());
        const QSet<QString> loadedHidden = store->hiddenSections();
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        op(store.get());
        QCOMPARE(ids(store->sections()), expected);
        QStringList shown(store->hiddenSections().cbegin(), store->hiddenSections().cend());
        // The hidden ids come out of a set in no fixed order, so both sides are sorted before they
        // are compared.
        shown.sort();
        expectedHidden.sort();
        QCOMPARE(shown, expectedHidden);
        // An operation that leaves order and hidden set as they were must not save them. For the
        // others the stored values are compared too, since a change that is held in memory alone
        // would be lost at the next start.
        if (expected == loaded && store->hiddenSections() == loadedHidden) {
            // Refused: nothing written.
            QCOMPARE(written.count(), 0);
        } else {
            QCOMPARE(folder.defaults()->stringArrayValue(sectionsKey).value_or(QStringList()),
                     expected);
            QStringList storedHidden =
                folder.defaults()->stringArrayValue(hiddenKey).value_or(QStringList());
            storedHidden.sort();
            QCOMPARE(storedHidden, expectedHidden);
        }
    }

    void visibleSectionsSkipGoneRecords()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        const auto red = folder.tags()->createTag("Red");
        auto store = folder.makeStore();
        const SidebarSection a = *store->createSection("A", std::nullopt);
        store->addTagSection(red->id, std::nullopt);
        // No tag has this id. The section is taken into the order anyway and is left out when the
        // visible sections are worked out.
        store->addTagSection(uuid('X'), std::nullopt);
        QList<SidebarSection> order = store->sections();
        // setSections() takes the order as given, so a custom section without a record gets in,
        // which loading would have dropped.
        order.append(SidebarSection::custom(uuid('Z')));
        store->setSections(order);
        QCOMPARE(ids(store->visibleSections()),
                 (QStringList{"favorites", SidebarSection::tag(red->id).id(), "tags", "locations",
                              a.id()}));
        // Deleting the tag leaves the order alone. The section drops out of the visible ones
        // because its tag cannot be found any more.
        folder.tags()->deleteTag(red->id);
        QVERIFY(!store->visibleSections().contains(SidebarSection::tag(red->id)));
        QVERIFY(store->sections().contains(SidebarSection::tag(red->id)));
    }

    // --- Custom sections and nesting ---

    void createAndRename()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        // Blank text, the ideographic space included, makes no section. The empty result tells the
        // caller so, and nothing is saved.
        QVERIFY(!store->createSection(QStringLiteral(" \u3000\t"), std::nullopt));
        QCOMPARE(written.count(), 0);
        store->setSection(SidebarSection::tags(), true);
        // The second argument is the section to stand before. It works with "tags" although that
        // one is hidden, so the new section lands at index 1.
        const auto a = store->createSection(QStringLiteral("  仕事 "), SidebarSection::tags());
        // The target does not exist, and here the section is still made and goes to the end. Names
        // need not be unique; the sections are told apart by their uuids.
        const auto b
            = store->createSection(QStringLiteral("仕事"), SidebarSection::custom(uuid('Z')));
        QCOMPARE(ids(store->sections()),
                 (QStringList{"favorites", a->id(), "tags", "locations", b->id()}));
        QCOMPARE(store->customSection(a->uuid())->name, QStringLiteral("仕事"));
        QCOMPARE(store->customSection(b->uuid())->name, QStringLiteral("仕事"));

        const auto sub = store->createSubsection(QStringLiteral("案件"), a->uuid());
        // With position 0 the later subsection comes before the earlier one. Without a position it
        // would have been appended.
        const auto first = store->createSubsection(QStringLiteral("先頭"), a->uuid(), 0);
        // A subsection needs a parent that exists. Unlike above there is no place to fall back to,
        // so nothing is made.
        QVERIFY(!store->createSubsection(QStringLiteral("x"), uuid('Z')));
        QVERIFY(!store->createSubsection(QStringLiteral(" "), a->uuid()));
        QCOMPARE(ids(store->items(*a)),
                 (QStringList{SidebarItem::subsection(*first).id(),
                               SidebarItem::subsection(*sub).id()}));
        const auto deep = store->createSubsection(QStringLiteral("資料"), *sub);
        QCOMPARE(store->displayPath(*deep), QStringLiteral("仕事 › 案件 › 資料"));
        QCOMPARE(store->displayPath(a->uuid()), QStringLiteral("仕事"));
        // An unknown id gives an empty path, which callers can tell from a real section, since
        // those cannot be made without a name.
        QCOMPARE(store->displayPath(uuid('Z')), QString());

        store->renameSection(*deep, QStringLiteral(" 書類 "));
        // A blank name is ignored when renaming a section and the former one stays. Entries
        // differ: there a blank name brings back the natural one.
        store->renameSection(*deep, QStringLiteral("  "));
        QCOMPARE(store->customSection(*deep)->name, QStringLiteral("書類"));
        const auto reloaded = folder.makeStore();
        QCOMPARE(reloaded->customSections(), store->customSections());
    }

    void treeOrder()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QUuid a = store->createSection("A", std::nullopt)->uuid();
        // A file stands before the subsections in A. The walk has to pass over it, since it lists
        // sections only.
        store->placeURL(QUrl::fromLocalFile(folder.folder("f")), SidebarSection::custom(a));
        const QUuid c = *store->createSubsection("C", a);
        const QUuid d = *store->createSubsection("D", a);
        const QUuid e = *store->createSubsection("E", c);
        // The sections were made in the order A, C, D, E, B. The walk expected below has E before
        // D, so the order of the records cannot pass for it.
        const QUuid b = store->createSection("B", std::nullopt)->uuid();
        store->moveSection(SidebarSection::custom(b), SidebarSection::locations());
        store->moveSection(SidebarSection::custom(a), SidebarSection::tags());
        // Hiding A must not take it or what lies below it out of the walk, which is about the tree
        // and not about what is shown.
        store->setSection(SidebarSection::custom(a), true);
        QCOMPARE(ids(store->sections()),
                 (QStringList{"favorites", SidebarSection::custom(a).id(), "tags",
                              SidebarSection::custom(b).id(), "locations"}));
        QStringList order;
        for (const CustomSidebarSection &section : store->customSectionsInOrder())
            order.append(section.name);
        // Top-level sections come in sidebar order, and each is followed at once by what lies
        // below it: A, then C with its child E, then D, and then B.
        QCOMPARE(order, (QStringList{"A", "C", "E", "D", "B"}));
        Q_UNUSED(d);
        Q_UNUSED(e);
    }

    void canNest_data()
    {
        QTest::addColumn<char>("section");
        QTest::addColumn<char>("target");
        QTest::addColumn<bool>("allowed");
        // A ─ B ─ C ─ D, and A ─ S ─ T (S a sibling of B).
        QTest::newRow("into itself") << 'A' << 'A' << false;
        QTest::newRow("into its child") << 'A' << 'B' << false;
        QTest::newRow("into a deep descendant") << 'B' << 'D' << false;
        QTest::newRow("into a missing section") << 'A' << 'Z' << false;
        QTest::newRow("a missing section") << 'Z' << 'A' << false;
        // Allowed although the parent stays the same: it moves the entry to the end of the
        // parent's list.
        QTest::newRow("into its present parent") << 'B' << 'A' << true;
        // T lies below S and not below B, so no loop arises, however deep the target is.
        QTest::newRow("into a sibling's deepest descendant") << 'B' << 'T' << true;
        QTest::newRow("a descendant into an ancestor's sibling") << 'D' << 'S' << true;
    }

    void canNest()
    {
        QFETCH(char, section);
        QFETCH(char, target);
        QFETCH(bool, allowed);
        Folder folder;
        folder.defaults()->setValue(customKey, json(R"([
            {"id": "{A}", "name": "A", "items": [{"section": "{B}"}, {"section": "{S}"}]},
            {"id": "{B}", "name": "B", "parent": "{A}", "items": [{"section": "{C}"}]},
            {"id": "{C}", "name": "C", "parent": "{B}", "items": [{"section": "{D}"}]},
            {"id": "{D}", "name": "D", "parent": "{C}"},
            {"id": "{S}", "name": "S", "parent": "{A}", "items": [{"section": "{T}"}]},
            {"id": "{T}", "name": "T", "parent": "{S}"}])"));
        // {A} is the one top-level section; the others are reached through their parents and do
        // not belong in this list.
        folder.defaults()->setValue(sectionsKey, expand(QStringList{"custom:{A}"}));
        auto store = folder.makeStore();
        QCOMPARE(store->canNestSection(uuid(section), uuid(target)), allowed);

        const QStringList before = describe(store->customSections());
        // Called for the forbidden rows too. nestSection() must refuse by itself, since nesting a
        // section below itself would cut the whole branch off from the top level.
        store->nestSection(uuid(section), uuid(target));
        if (!allowed) {
            QCOMPARE(describe(store->customSections()), before);
            return;
        }
        // Nested: one subsection entry, at the end of the target's entries.
        QCOMPARE(store->customSection(uuid(section))->parentID, std::optional(uuid(target)));
        const QStringList entries = ids(store->items(SidebarSection::custom(uuid(target))));
        QCOMPARE(entries.last(), SidebarItem::subsection(uuid(section)).id());
        // For B into A the entry was there before. It has to be moved, since a second one would
        // show the section twice.
        QCOMPARE(entries.count(entries.last()), 1);
        // After the move the walk still reaches each section, so no branch came loose from the
        // tree.
        QCOMPARE(store->customSectionsInOrder().size(), store->customSections().size());
    }

    void nestAndUnnest()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QUuid p = store->createSection("P", std::nullopt)->uuid();
        const QUuid h = store->createSection("H", std::nullopt)->uuid();
        store->placeURL(QUrl::fromLocalFile(folder.folder("f")), SidebarSection::custom(p));
        const QUuid s = *store->createSubsection("S", p);
        store->setSection(SidebarSection::custom(h), true);

        // A hidden top-level section nested: out of the order and the hidden set.
        store->nestSection(h, p, 0);
        // A subsection is shown through its parent's entries. Left in the order, it would appear
        // at two places, and a leftover hidden id would have nothing to hide.
        QVERIFY(!store->sections().contains(SidebarSection::custom(h)));
        QVERIFY(store->hiddenSections().isEmpty());
        const QString hItem = SidebarItem::subsection(h).id();
        const QString sItem = SidebarItem::subsection(s).id();
        const QString file = folder.path("files/f");
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{hItem, file, sItem}));

        // Into the present parent: a reorder, to the end without a position.
        store->nestSection(h, p);
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{file, sItem, hItem}));
        // The list is file, S, H. H is taken from the end and put at index 1, between the file and
        // S.
        store->nestSection(h, p, 1);
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{file, hItem, sItem}));

        // Stepping among the parent's entries, whatever they are; refused at both ends.
        store->moveSubsection(h, -1);
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{hItem, file, sItem}));
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        // H is first, S is last, and P has no parent whose entries it could step among. None of
        // the three calls may save.
        store->moveSubsection(h, -1);
        store->moveSubsection(s, 1);
        store->moveSubsection(p, 1);
        QCOMPARE(written.count(), 0);
        store->moveSubsection(h, 1);
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{file, hItem, sItem}));

        // Back to the top level: at the end, or before a section; never hidden again.
        store->unnestSection(h, std::nullopt);
        // Without a target the section goes to the end of the order. It had been hidden before it
        // was nested, and it comes back visible.
        QCOMPARE(store->sections().last(), SidebarSection::custom(h));
        QVERIFY(store->hiddenSections().isEmpty());
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), (QStringList{file, sItem}));
        store->unnestSection(p, std::nullopt); // top-level: nothing
        store->setSection(SidebarSection::tags(), true);
        // S is a subsection at this point. Moving it before a top-level section takes it out of P
        // as unnestSection() would, and the hidden target does not make it hidden.
        store->moveSection(SidebarSection::custom(s), SidebarSection::tags());
        QCOMPARE(ids(store->sections()),
                 (QStringList{"favorites", SidebarSection::custom(s).id(), "tags", "locations",
                              SidebarSection::custom(p).id(), SidebarSection::custom(h).id()}));
        QCOMPARE(store->hiddenSections(), QSet<QString>{"tags"});
        QCOMPARE(ids(store->items(SidebarSection::custom(p))), QStringList{file});
    }

    void deleteThreeLevels()
    {
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        const QString fav = folder.folder("fav");
        store->addFavorite(QUrl::fromLocalFile(fav));
        const QUuid top = store->createSection("Top", std::nullopt)->uuid();
        const QUuid mid = *store->createSubsection("Mid", top);
        const QUuid low = *store->createSubsection("Low", mid);
        const QUuid lower = *store->createSubsection("Lower", low);
        store->createSubsection("Other", lower);
        // The same folder is a favourite and an entry in a section that is about to go. The two
        // entries are independent of each other.
        store->placeURL(QUrl::fromLocalFile(fav), SidebarSection::custom(low));
        const QUuid keep = *store->createSubsection("Keep", top);

        store->deleteSection(mid);
        // Four sections go with Mid: itself, Low, Lower and Other. Top loses its entry for Mid but
        // keeps the one for Keep, which stands beside the deleted branch.
        QCOMPARE(describe(store->customSections()),
                 (QStringList{
                     SidebarText::uuidText(top) + "|Top|-|" + SidebarItem::subsection(keep).id(),
                     SidebarText::uuidText(keep) + "|Keep|^" + SidebarText::uuidText(top) + "|"}));
        QVERIFY(store->containsFavorite(QUrl::fromLocalFile(fav)));
        // A new store reads the same sections, so the deletion was saved and left nothing that
        // loading would have to repair.
        QCOMPARE(folder.makeStore()->customSections(), store->customSections());

        // A stray order entry and hidden id of a section that does not exist are cleared.
        store->setSections(store->sections()
                           + QList<SidebarSection>{SidebarSection::custom(uuid('Z'))});
        // Hiding does not ask whether the section exists, so the set now holds an id without a
        // record.
        store->setSection(SidebarSection::custom(uuid('Z')), true);
        store->deleteSection(uuid('Z'));
        QVERIFY(!store->sections().contains(SidebarSection::custom(uuid('Z'))));
        QVERIFY(store->hiddenSections().isEmpty());
        // The three built-in sections and Top remain; the subsection Keep is not part of the
        // order.
        QCOMPARE(folder.defaults()->stringArrayValue(sectionsKey)->size(), 4);
    }

    void walksEndOnACycleMadeInMemory()
    {
        // A cycle assigned directly (not through loading) cannot hang a walk or a deletion.
        Folder folder;
        folder.defaults()->setValue(favoritesKey, QVariantList());
        auto store = folder.makeStore();
        // The two sections name each other as parent and as entry. setCustomSections() takes them
        // as they are, where loading would have cut the loop.
        CustomSidebarSection a{uuid('A'), "A", {SidebarItem::subsection(uuid('B'))}, uuid('B')};
        CustomSidebarSection b{uuid('B'), "B", {SidebarItem::subsection(uuid('A'))}, uuid('A')};
        store->setCustomSections({a, b});
        // Neither section is top-level, so nothing in the order would lead into the loop. Listing
        // A gives the walk a way in.
        store->setSections(store->sections()
                           + QList<SidebarSection>{SidebarSection::custom(uuid('A'))});
        // Each section is counted once, although following the entries would go from A to B and
        // back to A without end.
        QCOMPARE(store->customSectionsInOrder().size(), 2);
        QVERIFY(!store->displayPath(uuid('A')).isEmpty());
        // This id is not in the loop, so a search for it along the parents cannot stop by finding
        // it; the walk has to notice that it is going round.
        QVERIFY(!store->isSection(uuid('A'), uuid('C')));
        QVERIFY(!store->canNestSection(uuid('A'), uuid('B')));
        // B lies below A and A below B. The deletion has to take both and still end.
        store->deleteSection(uuid('A'));
        QVERIFY(store->customSections().isEmpty());
    }

    // --- Volumes ---

    void volumesOfThisMachine()
    {
        Folder folder;
        auto store = folder.makeStore();
        // The volumes are gathered in the background after the store is made, so the list may not
        // be complete until the refresh is over.
        QTRY_VERIFY(!store->isRefreshingVolumes());
        const QList<SidebarItem> volumes = store->volumes();
        QVERIFY(!volumes.isEmpty());
        // The root volume is expected first, whatever else is mounted. The details of other
        // volumes depend on the machine, so just the general rules are checked for them.
        const SidebarItem root = volumes.first();
        QCOMPARE(root.url, QUrl::fromLocalFile("/"));
        QCOMPARE(root.symbol, QStringLiteral("internaldrive"));
        QVERIFY(!root.isEjectable);
        for (const SidebarItem &volume : volumes) {
            const QString path = volume.url.toLocalFile();
            // Linux mounts /proc and /sys as views into the kernel. They are no places for the
            // user's files and must be filtered out of the mounted file systems.
            QVERIFY2(!path.startsWith("/proc") && !path.startsWith("/sys"), qPrintable(path));
            QVERIFY(!volume.isMissing && !volume.tagID && !volume.sectionID);
        }
    }
};

TOVREL_TEST_MAIN(tst_SidebarStore)
#include "tst_SidebarStore.moc"
