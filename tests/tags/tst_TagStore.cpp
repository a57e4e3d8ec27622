/*
 * Tests TagStore against real files in a temporary folder: loading whole and damaged libraries,
 * saving, queries, assigning tags, following moved items and editing the tag tree. Most tests
 * write a library through storeWith, which loads it and clears the notification spy, and then
 * change the store. Results are read from the store's queries, from the posts counted by
 * postedCount, and from the file. Saving may lag behind a change, so a test flushes or destroys
 * the store before it reads the file. init gives each test a new folder and a new spy and resets
 * the clock.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "HostileStoredFile.h"

#include "model/AppDefaults.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/NotificationHub.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

namespace
{

// Spelled out here and not taken from TagStore::favoritesName, so that a change of the name in the
// store shows up in the comparisons.
const QString favorites = QString::fromUtf8("お気に入り");

QUrl url(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QStringList names(const QList<Tag> &tags)
{
    QStringList result;
    for (const Tag &tag : tags)
        result.append(tag.name);
    return result;
}

QStringList paths(const QList<QUrl> &urls)
{
    QStringList result;
    for (const QUrl &u : urls)
        result.append(u.toLocalFile());
    return result;
}

Tag favoritesTag()
{
    // The tag a store makes when its library has none: fixed id, name and colour. Tests compare it
    // whole, so a change to one of the three shows.
    return Tag{TagStore::favoritesID, favorites, "#FFD60A"};
}

// JSON written with single quotes, which need no escapes here.
QByteArray json(const char *text)
{
    // Each single quote is turned into a double one, so the text cannot hold an apostrophe of its
    // own.
    return QByteArray(text).replace('\'', '"');
}

// Tags with fresh ids from their names; colours say nothing here.
QList<Tag> tagsNamed(const QStringList &tagNames)
{
    // Names may repeat; each still gets its own tag. The ids differ from run to run, so a test
    // that needs one keeps this list or asks idOf for it.
    QList<Tag> tags;
    for (const QString &name : tagNames)
        tags.append(Tag{QUuid::createUuid(), name, "#123456"});
    return tags;
}

} // namespace

// Functions ending in _data supply the rows for the test of the same name. Qt Test calls init
// again before each row, so rows do not see each other's files or posts.
class tst_TagStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Listens on the shared hub, so it records the posts of whichever store is alive, not of one
    // alone. postedCount tells whose they were.
    std::unique_ptr<QSignalSpy> m_posted;

    // The Tovrel folder is not there at first: writeFile makes it for a prepared library, and
    // otherwise the store has to make it when it saves.
    QString tagsPath() const { return m_dir->filePath("Tovrel/tags.json"); }
    // A tags file whose folder cannot be made (a regular file "blocker" stands in its place),
    // and the line a failed save logs.
    QString unwritableTagsPath() const
    {
        writeFile(m_dir->filePath("blocker"), "x");
        return m_dir->filePath("blocker/tags.json");
    }
    // The \S asks for some reason after the colon without fixing its wording, which depends on the
    // system.
    static QRegularExpression saveFailedLine() { return QRegularExpression("^タグを保存できませんでした: \\S"); }

    // Makes the folder as needed and replaces what the file held. A failing QVERIFY in a helper
    // marks the test as failed but returns from the helper alone; the calling test runs on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A store loaded from a file holding exactly these tags (stored order) and items.
    std::unique_ptr<TagStore> storeWith(const QList<Tag> &tags, const QList<TaggedItem> &items = {})
    {
        // Saved with manual order on, since without it the store would sort the tags by name and
        // the tests could not rely on the order they gave.
        writeFile(tagsPath(), TagLibrary{tags, items, true}.toJson());
        auto store = std::make_unique<TagStore>(tagsPath());
        // Counting starts after the load, so a test sees just the posts of its own changes.
        m_posted->clear();
        return store;
    }

    // The id of the first tag with exactly this name.
    static QUuid idOf(const TagStore &store, const QString &name)
    {
        // Exact spelling, unlike TagStore::tag with a name, which ignores case. That lets a test
        // tell "a" from "A". Without a match the id is null.
        for (const Tag &tag : store.tags()) {
            if (tag.name == name)
                return tag.id;
        }
        return {};
    }

    int postedCount(const TagStore *store) const
    {
        // Checks the sender of each recorded post before it counts them. One post from another
        // object gives -1, which matches no expected count, so comparing the number checks the
        // sender too.
        for (const QList<QVariant> &arguments : *m_posted) {
            if (arguments.at(0).value<QObject *>() != store)
                return -1; // posted with the wrong object
        }
        return int(m_posted->count());
    }

    static void makeFile(const QString &path)
    {
        // Makes an empty file along with the folders above it. A file already there is emptied.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Made before any store of the test, so posts during loading would be recorded as well.
        m_posted = std::make_unique<QSignalSpy>(NotificationHub::shared(),
                                                &NotificationHub::tovrelTagsChanged);
        // Drops a fixed time that an earlier test may have set.
        Clock::setForTesting({});
    }

    // --- Loading, saving and the favourites tag ---

    void sharedStoreUsesTheConfiguredPath()
    {
        // The folder "elsewhere" does not exist yet, so the flush below also shows that the store
        // makes the folder for a configured path.
        const QString path = m_dir->filePath("elsewhere/my-tags.json");
        qputenv("TOVREL_TAGS_PATH", QFile::encodeName(path));
        // The shared store is kept once made, so it has to be dropped before a new value of the
        // variable can count.
        TagStore::resetSharedForTesting();
        QCOMPARE(TagStore::shared()->filePath(), path);
        QCOMPARE(TagStore::shared(), TagStore::shared());
        TagStore::shared()->flush();
        QVERIFY(QFile::exists(path));

        qunsetenv("TOVREL_TAGS_PATH");
        QCOMPARE(TagStore::defaultPath(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                     + "/Tovrel/tags.json");
        // The default path has to lie below the test root. Otherwise tests that use the shared
        // store would work on the library of the user who runs them.
        QVERIFY(TagStore::defaultPath().startsWith(TestEnvironment::root()));
        TestEnvironment::setUp(); // idempotent: the variable stays unset for the other tests
        // Drops the store that still points into this test's temporary folder, which is deleted
        // when the next test begins.
        TagStore::resetSharedForTesting();
    }

    void firstStartCreatesFavoritesAndWritesTheFile()
    {
        TagStore store(tagsPath());
        QCOMPARE(store.tags(), QList<Tag>{favoritesTag()});
        QVERIFY(store.createdFavoritesTag());
        QCOMPARE(store.library().items.size(), 0);
        QCOMPARE(m_posted->count(), 0); // loading never posts
        // No change was made by the test, so the file written here comes from the creation of the
        // favourites tag alone.
        store.flush();
        const auto onDisk = TagLibrary::fromJson(readFile(tagsPath()));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->tags, QList<Tag>{favoritesTag()});
        QCOMPARE(onDisk->manualOrder, std::optional<bool>(true));
        // A missing file is a fresh start: nothing is set aside.
        QCOMPARE(QDir(m_dir->filePath("Tovrel")).entryList(QDir::Files), QStringList{"tags.json"});
    }

    // The name decides the adoption, and it must be the tag's whole name: a last level that
    // matches is not enough. A row with -1 expects a new favourites tag at the end of the list.
    void favoritesAdoption_data()
    {
        QTest::addColumn<QStringList>("tagNames");
        QTest::addColumn<int>("adopted"); // index of the tag taking the fixed id, -1 for none
        QTest::addColumn<QStringList>("expectedNames");
        QTest::newRow("adopts by name") << QStringList{"Work", favorites, "Play"} << 1
                                        << QStringList{"Work", favorites, "Play"};
        QTest::newRow("only the first namesake")
            << QStringList{favorites, "x", favorites} << 0 << QStringList{favorites, "x", favorites};
        QTest::newRow("a child level is not adopted")
            << QStringList{"Work", "Work/" + favorites} << -1
            << QStringList{"Work", "Work/" + favorites, favorites};
        // The decomposed spelling consists of other code points than the constant but counts as
        // the same name. The adopted tag keeps the spelling it had.
        QTest::newRow("case and spelling differ")
            << QStringList{"okiniiri", favorites.normalized(QString::NormalizationForm_D)} << 1
            << QStringList{"okiniiri", favorites.normalized(QString::NormalizationForm_D)};
    }

    void favoritesAdoption()
    {
        QFETCH(QStringList, tagNames);
        QFETCH(int, adopted);
        QFETCH(QStringList, expectedNames);
        // "other" goes first: an ordinary tag that is no namesake of the favourites tag.
        const QList<Tag> tags = tagsNamed(QStringList{"other"} + tagNames);
        expectedNames.prepend("other");
        // "other" now stands in front, so an index from the table moves up by one: 1 becomes 2,
        // while -1 still means none.
        if (adopted >= 0)
            ++adopted;
        // With no adoption the first tag of the row serves as oldID, so that the items are still
        // built from ids the library knows.
        const QUuid oldID = adopted >= 0 ? tags[adopted].id : tags[1].id;
        const QUuid otherID = tags[0].id;
        // One item with the adopted tag alone, one with both tags and one without it, so that the
        // change of id is checked where it must happen and where it must not.
        const QList<TaggedItem> items = {{"/one", {}, {oldID}},
                                         {"/two", {}, {oldID, otherID}},
                                         {"/three", {}, {otherID}}};
        const QByteArray before = TagLibrary{tags, items, true}.toJson();
        writeFile(tagsPath(), before);
        TagStore store(tagsPath());

        QCOMPARE(names(store.tags()), expectedNames);
        QCOMPARE(store.createdFavoritesTag(), adopted < 0);
        QCOMPARE(m_posted->count(), 0);
        store.flush();
        // Both outcomes change the library, by a replaced id or by an added tag, so a load without
        // any further change still has to save.
        QVERIFY(readFile(tagsPath()) != before); // rewritten in every case
        const QUuid favoritesID = TagStore::favoritesID;
        if (adopted >= 0) {
            QCOMPARE(store.tags()[adopted].id, favoritesID);
            QCOMPARE(store.tags()[adopted].color, tags[adopted].color);
            QVERIFY(store.hasTag(favoritesID, url("/one")));
            QVERIFY(store.hasTag(favoritesID, url("/two")));
            QVERIFY(!store.hasTag(favoritesID, url("/three")));
            QVERIFY(!store.explicitTags(url("/two")).isEmpty());
            // The items have to follow the change of id. An item left with the old id would lose
            // its tag, as no tag has that id any more.
            for (const TaggedItem &item : store.library().items)
                QVERIFY(!item.tagIDs.contains(oldID) || oldID == otherID);
        } else {
            QCOMPARE(store.tags().last(), favoritesTag());
        }
    }

    void aFileWithFavoritesIsNotRewritten()
    {
        // Not our layout, so any rewrite would show.
        const QByteArray bytes = "{\"tags\":[{\"id\":\"00000000-0000-0000-0000-0000000fa001\","
                                 "\"name\":\"Fav\",\"color\":\"#000000\"}],\"items\":[],"
                                 "\"manualOrder\":true}";
        writeFile(tagsPath(), bytes);
        TagStore store(tagsPath());
        // The favourites tag is recognised by its id here: the other name and colour are kept, and
        // no second tag is made.
        QCOMPARE(names(store.tags()), QStringList{"Fav"});
        QVERIFY(!store.createdFavoritesTag());
        store.flush();
        QCOMPARE(readFile(tagsPath()), bytes);
    }

    // Nothing of these can be used: the store starts afresh and keeps the file aside.
    void unreadableFileIsSetAside_data()
    {
        // A list around a valid-looking object is as unusable as broken JSON, and so is a file
        // with no bytes. A missing file is a different case: it is a fresh start with nothing set
        // aside.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"tags\": [");
        QTest::newRow("not an object") << QByteArray("[{\"tags\":[],\"items\":[]}]");
        QTest::newRow("empty file") << QByteArray();
    }

    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        // Fixes the clock so that the name of the file set aside can be foretold. The name carries
        // local time, hence the conversion from UTC further down.
        const QDateTime moment(QDate(2026, 12, 14), QTime(17, 4, 0), Qt::UTC);
        Clock::setForTesting([moment] { return moment; });
        writeFile(tagsPath(), bytes);

        TagStore store(tagsPath());
        QCOMPARE(store.tags(), QList<Tag>{favoritesTag()});
        QVERIFY(store.createdFavoritesTag());
        store.flush();
        const QString aside = tagsPath() + ".unreadable-"
            + moment.toLocalTime().toString("yyyyMMdd-HHmmss");
        QCOMPARE(readFile(aside), bytes);
        QVERIFY(TagLibrary::fromJson(readFile(tagsPath())));

        // Only once: later saves replace the new file.
        store.createTag("x");
        store.flush();
        // Two files: the library and the one set aside. A save that set the file aside again would
        // leave a third or change the name in keptAs.
        QCOMPARE(QDir(m_dir->filePath("Tovrel")).entryList(QDir::Files).size(), 2);
        QVERIFY(store.unreadable() && store.unreadable()->wholeFile);
        QCOMPARE(store.unreadable()->keptAs, aside);
    }

    // One record that cannot be read costs itself alone: every readable tag and item stays, the
    // file as it was is kept aside once (with what was kept written in its place), and the store
    // says what it could not read. Rows add one bad record to a file of two tags and two items.
    void aDamagedFileKeepsItsReadableRecords_data()
    {
        QTest::addColumn<QByteArray>("badTag");
        QTest::addColumn<QByteArray>("badItem");
        QTest::addColumn<QStringList>("tags");  // the store's tags after the two good ones
        QTest::addColumn<QStringList>("items"); // items after /a and /b: "path=tag+tag"
        QTest::addColumn<QList<int>>("unreadable"); // tags, items, values left out; foreign texts

        // The four numbers follow the order compared in the test: tags left out, items left out,
        // values left out, texts with foreign bytes. Here one whole item is dropped, hence 0, 1,
        // 0, 0.
        QTest::newRow("an item whose ids are a number")
            << QByteArray() << json("{'path':'/bad','tagIDs':5}") << QStringList()
            << QStringList() << QList<int>{0, 1, 0, 0};
        QTest::newRow("a null item") << QByteArray() << QByteArray("null") << QStringList()
                                     << QStringList() << QList<int>{0, 1, 0, 0};
        QTest::newRow("a null tag") << QByteArray("null") << QByteArray() << QStringList()
                                    << QStringList() << QList<int>{1, 0, 0, 0};
        // The byte FF never occurs in UTF-8. The tag is kept all the same, and it is counted as a
        // foreign text and not as a loss; the expected name is the display form, with the byte
        // written out as \xFF.
        QTest::newRow("an invalid UTF-8 byte in a tag's name")
            << json("{'color':'#000000','id':'99999999-2222-3333-4444-555555555555',"
                    "'name':'Bad\xFF" "Name'}")
            << QByteArray() << QStringList{"Bad\\xFFName"} << QStringList()
            << QList<int>{0, 0, 0, 1};
        QTest::newRow("an invalid UTF-8 byte in a path")
            << QByteArray()
            << json("{'path':'/odd\xFF','tagIDs':['11111111-2222-3333-4444-555555555555']}")
            << QStringList() << QStringList{"/odd\\xFF=Work"} << QList<int>{0, 0, 0, 1};
        QTest::newRow("a tag without a name")
            << json("{'color':'#000000','id':'99999999-2222-3333-4444-555555555555'}")
            << QByteArray() << QStringList() << QStringList() << QList<int>{1, 0, 0, 0};
        QTest::newRow("a tag whose id is no UUID")
            << json("{'color':'#000000','id':'nope','name':'Lost'}") << QByteArray()
            << QStringList() << QStringList() << QList<int>{1, 0, 0, 0};
        // A missing colour costs one value and not the tag, while a missing name or an unusable id
        // above costs the whole tag.
        QTest::newRow("a tag without a colour (kept, grey)")
            << json("{'id':'99999999-2222-3333-4444-555555555555','name':'Pale'}")
            << QByteArray() << QStringList{"Pale"} << QStringList() << QList<int>{0, 0, 1, 0};
        QTest::newRow("an item without a path")
            << QByteArray() << json("{'tagIDs':['11111111-2222-3333-4444-555555555555']}")
            << QStringList() << QStringList() << QList<int>{0, 1, 0, 0};
        QTest::newRow("an item without ids")
            << QByteArray() << json("{'path':'/n'}") << QStringList() << QStringList()
            << QList<int>{0, 1, 0, 0};
        // The number 7 and the text 'x' are the two values left out. The item survives with its
        // one good id.
        QTest::newRow("malformed ids among an item's ids")
            << QByteArray()
            << json("{'path':'/m','tagIDs':['11111111-2222-3333-4444-555555555555',7,'x']}")
            << QStringList() << QStringList{"/m=Work"} << QList<int>{0, 0, 2, 0};
        QTest::newRow("a malformed bookmark (the item stays)")
            << QByteArray()
            << json("{'bookmark':'!!','path':'/k',"
                    "'tagIDs':['11111111-2222-3333-4444-555555555555']}")
            << QStringList() << QStringList{"/k=Work"} << QList<int>{0, 0, 1, 0};
        // Read by the rules as they stand: nothing is set aside.
        QTest::newRow("an unknown tag id (readable)")
            << QByteArray()
            << json("{'path':'/u','tagIDs':['99999999-2222-3333-4444-555555555555']}")
            << QStringList() << QStringList{"/u="} << QList<int>();
    }

    void aDamagedFileKeepsItsReadableRecords()
    {
        QFETCH(QByteArray, badTag);
        QFETCH(QByteArray, badItem);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, items);
        QFETCH(QList<int>, unreadable);
        const QDateTime moment(QDate(2026, 12, 14), QTime(17, 4, 0), Qt::UTC);
        Clock::setForTesting([moment] { return moment; });
        // The bad record goes last in its array, after the two good ones, and brings its own
        // comma. A row without one adds nothing, so the rest of the JSON stays well formed.
        const QByteArray bytes =
            json("{'items':[{'path':'/a','tagIDs':['11111111-2222-3333-4444-555555555555']},"
                 "{'path':'/b','tagIDs':['66666666-2222-3333-4444-555555555555',"
                 "'11111111-2222-3333-4444-555555555555']}")
            + (badItem.isEmpty() ? QByteArray() : "," + badItem)
            + json("],'manualOrder':true,'tags':["
                   "{'color':'#FF0000','id':'11111111-2222-3333-4444-555555555555','name':'Work'},"
                   "{'color':'#00FF00','id':'66666666-2222-3333-4444-555555555555','name':'Home'}")
            + (badTag.isEmpty() ? QByteArray() : "," + badTag) + "]}";
        writeFile(tagsPath(), bytes);

        TagStore store(tagsPath());
        // The spy can be attached only after the constructor has loaded the file, so the signal
        // has to come later than that, at the latest by the end of the flush.
        QSignalSpy kept(&store, &TagStore::unreadableFileKept);
        store.flush();
        QStringList shownTags;
        for (const Tag &tag : store.tags())
            shownTags.append(FileSystem::displayName(tag.name));
        // The file holds no favourites tag, so the store adds one behind the tags it could read.
        QCOMPARE(shownTags, QStringList({"Work", "Home"}) + tags + QStringList{favorites});
        QStringList shownItems;
        for (const TaggedItem &item : store.library().items) {
            // Tags are listed in the store's order and not in the order of the ids in the file: /b
            // names Home before Work there but is expected as Work+Home.
            QStringList carried;
            for (const Tag &tag : store.explicitTags(url(item.path)))
                carried.append(tag.name);
            shownItems.append(FileSystem::displayName(item.path) + u'=' + carried.join(u'+'));
        }
        QCOMPARE(shownItems, QStringList({"/a=Work", "/b=Work+Home"}) + items);

        const QDir folder(m_dir->filePath("Tovrel"));
        const QStringList aside = folder.entryList({"tags.json.unreadable-*"}, QDir::Files);
        // An empty list marks the row that is odd but readable. The store must then report
        // nothing, keep no copy and send no signal.
        if (unreadable.isEmpty()) {
            QVERIFY(!store.unreadable());
            QCOMPARE(aside, QStringList());
            QCOMPARE(kept.count(), 0);
            return;
        }
        QVERIFY(store.unreadable());
        const TagStore::Unreadable &told = *store.unreadable();
        QCOMPARE((QList<int>{int(told.tagsLeftOut), int(told.itemsLeftOut),
                             int(told.valuesLeftOut), int(told.textsWithForeignBytes)}),
                 unreadable);
        QVERIFY(!told.wholeFile);
        // Kept aside at once, as it was, and told when that is done.
        QCOMPARE(aside, QStringList{"tags.json.unreadable-"
                                    + moment.toLocalTime().toString("yyyyMMdd-HHmmss")});
        QCOMPARE(readFile(folder.filePath(aside.first())), bytes);
        // keepingEnded and keptAs are read after the flush, once the copy has been made; the
        // signal has been sent exactly once by then.
        QVERIFY(told.keepingEnded);
        QCOMPARE(told.keptAs, folder.filePath(aside.first()));
        QCOMPARE(kept.count(), 1);

        // What was kept is in the file now, by the rules; the next start reads it whole and has
        // nothing to tell.
        const std::optional<TagLibrary> written = TagLibrary::fromJson(readFile(tagsPath()));
        QVERIFY(written);
        QCOMPARE(written->tags, store.library().tags);
        QCOMPARE(written->items, store.library().items);
        // A second store on the repaired file. The folder must still hold the same single copy
        // afterwards, so a repaired library is not set aside again.
        TagStore next(tagsPath());
        QVERIFY(!next.unreadable());
        QCOMPARE(next.tags(), store.tags());
        next.flush();
        QCOMPARE(folder.entryList({"tags.json.unreadable-*"}, QDir::Files), aside);
    }

    // A file cut short (a write that never finished, a full disk) keeps every record that is
    // whole before the cut, and nothing else: cut at every byte of a small library whose items
    // come before its tags, as the store writes them, so that most cuts leave items whose tags
    // are gone. Each cut is kept aside as it was and told once.
    void aFileCutShortKeepsTheRecordsBeforeTheCut()
    {
        const QDateTime moment(QDate(2026, 12, 14), QTime(17, 4, 0), Qt::UTC);
        Clock::setForTesting([moment] { return moment; });
        // The names mix quotes, a backslash, a slash and characters of several bytes, so some cuts
        // fall inside an escape or in the middle of a character.
        const Tag work{QUuid("{2b0e9f1c-5d43-4c8e-9a21-7f3d6b8c1e04}"), "仕事", "#FF3B30"};
        const Tag quoted{QUuid("{8c4a7e2d-1f96-4b3a-b5d0-3e9c2a6f7b18}"),
                         "「\"引用\"」\\メモ/論文", "#34C759"};
        const QList<Tag> tags{favoritesTag(), work, quoted};
        const auto item = [](const QString &path, std::optional<QByteArray> bookmark,
                             const QList<QUuid> &ids) {
            // tagIDs is a set, so the ids are inserted one at a time and their order is of no
            // account.
            TaggedItem made{path, std::move(bookmark), {}};
            for (const QUuid &id : ids)
                made.tagIDs.insert(id);
            return made;
        };
        const QList<TaggedItem> items{
            item("/home/ユーザー/書類/報告書.txt", std::nullopt, {work.id, TagStore::favoritesID}),
            item("/srv/写真/2024 夏.jpg", QByteArray("bookmark bytes"), {quoted.id}),
            item("/tmp/a \"b\".txt", std::nullopt, {TagStore::favoritesID}),
        };
        const QByteArray bytes = TagLibrary{tags, items, true}.toJson();
        // Where each record ends in the file: after the closing brace that follows its path or
        // its id.
        const auto endAfter = [&bytes](const QByteArray &inside) {
            // The search ends at a closing brace indented by eight spaces, as the records are in
            // the written file. Newline, eight spaces and brace are 10 bytes, so brace + 10 is the
            // offset just behind the record. If either text is missing the result is -1.
            const qsizetype at = bytes.indexOf(inside);
            const qsizetype brace = bytes.indexOf("\n        }", at);
            return at < 0 || brace < 0 ? qsizetype(-1) : brace + 10;
        };
        QList<std::pair<qsizetype, Tag>> tagEnds;
        for (const Tag &tag : tags)
            tagEnds.append({endAfter("\"id\": \"" + TagLibrary::uuidText(tag.id).toLatin1()), tag});
        QList<std::pair<qsizetype, TaggedItem>> itemEnds;
        for (const TaggedItem &each : items) {
            QByteArray path = each.path.toUtf8();
            // The search text must be spelled as in the file, where the quotes in /tmp/a "b".txt
            // carry a backslash.
            path.replace("\"", "\\\"");
            itemEnds.append({endAfter("\"path\": \"" + path + '"'), each});
        }
        // Guards the test itself: an end of -1 would make a record count as whole at every cut,
        // and the expectations below would be wrong.
        for (const auto &[end, tag] : tagEnds)
            QVERIFY2(end > 0, qPrintable(tag.name));
        for (const auto &[end, each] : itemEnds)
            QVERIFY2(end > 0, qPrintable(each.path));
        // The order of the items is not part of what is checked, so both sides are sorted by path
        // before they are compared.
        const auto byPath = [](QList<TaggedItem> list) {
            std::sort(list.begin(), list.end(), [](const TaggedItem &a, const TaggedItem &b) {
                return a.path < b.path;
            });
            return list;
        };
        // The favourites tag is checked on its own, since the store makes a new one when the cut
        // removed it. It may then stand in another place or be there without being in the file.
        const auto withoutFavorites = [](QList<Tag> list) {
            list.removeIf([](const Tag &tag) { return tag.id == TagStore::favoritesID; });
            return list;
        };

        QDir folder(m_dir->filePath("Tovrel"));
        // Starts at 0, an empty file, and ends one byte short of the whole file, so the untouched
        // library is not among the cuts.
        for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
            const QByteArray left = bytes.left(cut);
            // Passed to each check, so that a failure names the offset and the last 24 bytes
            // before the cut.
            const QByteArray where = "cut after " + QByteArray::number(cut) + " of "
                + QByteArray::number(bytes.size()) + " bytes, at \"" + left.right(24) + '"';
            // A record is expected when its closing brace lies before the cut. With an end of 120,
            // a cut at 120 keeps the record and a cut at 119 loses it.
            QList<Tag> wholeTags;
            for (const auto &[end, tag] : tagEnds) {
                if (end <= cut)
                    wholeTags.append(tag);
            }
            QList<TaggedItem> wholeItems;
            for (const auto &[end, each] : itemEnds) {
                if (end <= cut)
                    wholeItems.append(each);
            }
            // The clock stands still, so each round would set its file aside under the same name.
            // Removing the folder keeps the copy of an earlier cut from being taken for this one.
            QVERIFY(folder.removeRecursively());
            writeFile(tagsPath(), left);

            TagStore store(tagsPath());
            QSignalSpy kept(&store, &TagStore::unreadableFileKept);
            store.flush();
            const QList<Tag> shown = store.tags();
            QVERIFY2(withoutFavorites(shown) == withoutFavorites(wholeTags), where);
            // The favourites tag is there either way; made afresh when it was cut away.
            QVERIFY2(shown.contains(favoritesTag()), where);
            QVERIFY2(byPath(store.library().items) == byPath(wholeItems), where);

            const QStringList aside = folder.entryList({"tags.json.unreadable-*"}, QDir::Files);
            if (left.trimmed() == bytes.trimmed()) {
                // Only the last line break is missing: the file is whole.
                QVERIFY2(!store.unreadable(), where);
                QVERIFY2(aside.isEmpty(), where);
                continue;
            }
            // Told once, and the file as it was kept aside byte for byte.
            QVERIFY2(store.unreadable(), where);
            // wholeFile means that no record at all could be saved. As soon as one tag or item is
            // whole before the cut it has to be false.
            QVERIFY2(store.unreadable()->wholeFile == (wholeTags.isEmpty() && wholeItems.isEmpty()),
                     where);
            // A text the cut falls in is no text of a record that is kept.
            QVERIFY2(store.unreadable()->textsWithForeignBytes == 0, where);
            QVERIFY2(kept.count() == 1, where);
            QVERIFY2(aside.size() == 1, where);
            QVERIFY2(readFile(folder.filePath(aside.first())) == left, where);
            QVERIFY2(store.unreadable()->keptAs == folder.filePath(aside.first()), where);
            // What was kept is in the file now, whole: the next start has nothing to tell.
            const std::optional<TagLibrary> written = TagLibrary::fromJson(readFile(tagsPath()));
            // Compared with the tags the store shows, so a favourites tag made afresh has to be in
            // the file too.
            QVERIFY2(written && written->tags == shown, where);
        }
    }

    // A library that is a FIFO, a link to /dev/zero or far too large is never read (the start
    // would hang or fill the memory): the store starts empty and its first save keeps the file
    // aside as it stands.
    void aFileThatIsNoLibraryIsSetAsideUnread_data() { HostileStoredFile::addRows(); }

    void aFileThatIsNoLibraryIsSetAsideUnread()
    {
        // The kind names what HostileStoredFile puts in place of the library, and the same kind is
        // passed to isIntact afterwards to check that the thing set aside is still what it was.
        QFETCH(QString, kind);
        const qint64 limit = TagStore::fileSizeLimit;
        const QByteArray library = TagLibrary{tagsNamed({"kept"}), {}, true}.toJson();
        QVERIFY(HostileStoredFile::make(kind, tagsPath(), limit, library));

        TagStore store(tagsPath());
        QCOMPARE(store.tags(), QList<Tag>{favoritesTag()});
        store.flush();
        QVERIFY(TagLibrary::fromJson(readFile(tagsPath())));
        const QDir folder(m_dir->filePath("Tovrel"));
        // QDir::Files would leave out a FIFO; QDir::System lists such special files as well.
        const QStringList aside =
            folder.entryList({"tags.json.unreadable-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(HostileStoredFile::isIntact(kind, folder.filePath(aside.first()), limit));
    }

    void sameItemInTwoNormalizationFormsKeepsTheFirst()
    {
        // The two paths look alike: one writes é as e with a combining accent, the other as a
        // single character. They count as one item, so the second entry is dropped and its
        // favourites tag is not merged into the first.
        const QList<Tag> tags = {favoritesTag(), Tag{QUuid::createUuid(), "a", "#111111"}};
        const QString nfd = QString::fromUtf8("/p/Cafe\u0301");
        const QString nfc = QString::fromUtf8("/p/Caf\u00E9");
        auto store = storeWith(tags, {{nfd, {}, {tags[1].id}}, {nfc, {}, {TagStore::favoritesID}}});
        QCOMPARE(store->explicitTags(url(nfc)), QList<Tag>{tags[1]});
        QCOMPARE(store->explicitTags(url(nfd)), QList<Tag>{tags[1]});
        // The stored spelling is what opens the file.
        QCOMPARE(paths(store->urls(tags[1].id, true)), QStringList{nfd});
        // Any change will do here: it makes the store save, so that the file can be checked for
        // the single entry that is left.
        store->setColor(tags[1].id, "#222222");
        store->flush();
        const auto onDisk = TagLibrary::fromJson(readFile(tagsPath()));
        QCOMPARE(onDisk->items.size(), 1);
        QCOMPARE(onDisk->items.first().path, nfd);
    }

    void tagsAreSortedByNameUnlessManuallyOrdered_data()
    {
        QTest::addColumn<QByteArray>("manualOrder");
        QTest::addColumn<QStringList>("expected");
        // Sorting ignores case and compares numbers by value, so File2 comes before file10. The
        // file holds no favourites tag; the one the store adds is last in both lists.
        const QStringList sorted = {"A", "b", "File2", "file10", favorites};
        const QStringList stored = {"file10", "b", "File2", "A", favorites};
        QTest::newRow("absent") << QByteArray() << sorted;
        QTest::newRow("null") << QByteArray(",\"manualOrder\":null") << sorted;
        QTest::newRow("false") << QByteArray(",\"manualOrder\":false") << sorted;
        QTest::newRow("true") << QByteArray(",\"manualOrder\":true") << stored;
    }

    void tagsAreSortedByNameUnlessManuallyOrdered()
    {
        QFETCH(QByteArray, manualOrder);
        QFETCH(QStringList, expected);
        // Written by hand because the flag has to be absent or null in some rows, which a
        // TagLibrary made with true or false would not show.
        QByteArray tags;
        const QStringList stored = {"file10", "b", "File2", "A"};
        for (const QString &name : stored) {
            tags += (tags.isEmpty() ? "" : ",") + QByteArray("{\"id\":\"")
                + TagLibrary::uuidText(QUuid::createUuid()).toLatin1() + "\",\"name\":\""
                + name.toUtf8() + "\",\"color\":\"#000000\"}";
        }
        writeFile(tagsPath(), "{\"tags\":[" + tags + "],\"items\":[]" + manualOrder + "}");
        TagStore store(tagsPath());
        QCOMPARE(names(store.tags()), expected);
    }

    void aFailedSaveIsLoggedAndStillPosted()
    {
        // A regular file where the folder should be: no one, root included, can create it.
        const QString path = unwritableTagsPath();
        const QRegularExpression line = saveFailedLine();
        // ignoreMessage covers one message and has to be set before it appears; the test fails if
        // the message never comes. Loading already tries to save the new favourites tag, so the
        // first failure belongs to the constructor.
        QTest::ignoreMessage(QtWarningMsg, line);
        TagStore store(path);
        QCOMPARE(m_posted->count(), 0);

        QTest::ignoreMessage(QtWarningMsg, line);
        const auto created = store.createTag("kept in memory");
        QVERIFY(created);
        // The change counts even though it could not be written: it is posted, and the store
        // answers with the new tag.
        QCOMPARE(postedCount(&store), 1);
        QCOMPARE(store.tag(created->id), created);
        QVERIFY(!QFile::exists(path));
    }

    void aFailedWriteKeepsTheChangeForTheNextSave()
    {
        const QString path = unwritableTagsPath();
        const QRegularExpression line = saveFailedLine();
        QTest::ignoreMessage(QtWarningMsg, line);
        TagStore store(path);
        QTest::ignoreMessage(QtWarningMsg, line);
        const auto lost = store.createTag("written later");
        // Lets the failing write end while the folder still cannot be made. Otherwise it might run
        // after the blocker is gone and succeed.
        store.flush();
        QCOMPARE(store.tag(lost->id), lost);

        // Once the folder can be made, the next change writes the earlier one with it.
        QVERIFY(QFile::remove(m_dir->filePath("blocker")));
        // There is no retry to wait for in this test: it is the next change that brings "written
        // later" into the file, together with itself.
        const auto next = store.createTag("next");
        store.flush();
        const auto onDisk = TagLibrary::fromJson(readFile(path));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->tags, store.tags());
        QVERIFY(onDisk->tags.contains(*lost));
        QVERIFY(onDisk->tags.contains(*next));
    }

    void quickChangesReachTheFileInOrder_data()
    {
        QTest::addColumn<bool>("destroy"); // else flush and keep the store
        QTest::newRow("store destroyed right after") << true;
        QTest::newRow("flushed") << false;
    }

    void quickChangesReachTheFileInOrder()
    {
        QFETCH(bool, destroy);
        // Large enough that changes arrive while a write runs and wait for the next one.
        QList<TaggedItem> items;
        const QList<Tag> tags = QList<Tag>{favoritesTag()} + tagsNamed({"a", "b"});
        // The two tags alternate: even items carry "a" and odd ones "b".
        for (int i = 0; i < 3000; ++i)
            items.append({QString("/big/item-%1").arg(i), {}, {tags[1 + i % 2].id}});
        auto store = storeWith(tags, items);
        for (int i = 0; i < 60; ++i) {
            store->setColor(tags[1].id, TagStore::palette[i % TagStore::palette.size()]);
            // Toggling "b" does different things in turn: an even item gains the tag, while an odd
            // one loses its only tag and drops out of the library.
            store->toggle(tags[2].id, {url(QString("/big/item-%1").arg(i))});
            store->createTag(QString("c/%1").arg(i));
        }
        // The state in memory after the last change. The file has to match it byte for byte, so
        // neither an older write landing late nor a change left waiting would pass.
        const QByteArray last = store->library().toJson();
        // Destroying the store has to finish the waiting write just as flush does.
        if (destroy)
            store.reset();
        else
            store->flush();
        QCOMPARE(readFile(tagsPath()), last);
        // Nothing is left beside the file.
        QCOMPARE(QDir(m_dir->filePath("Tovrel")).entryList(QDir::Files), QStringList{"tags.json"});
    }

    // --- Queries ---

    void sortedTagsFollowTheTree_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("sorted");
        QTest::addColumn<QStringList>("roots");
        // B and A keep their stored order as roots, and each is followed by its whole branch. A/x
        // is stored before A but is still listed below it.
        QTest::newRow("depth first, siblings in stored order")
            << QStringList{"B", "A/x", "A", "B/y", "A/x/z"}
            << QStringList{"B", "B/y", "A", "A/x", "A/x/z"} << QStringList{"B", "A"};
        // X does not exist, so X/Y hangs on nothing, and X/Y/Z is cut off from the root along with
        // it. Both go last in stored order, not parent first, and neither counts as a root.
        QTest::newRow("orphans last in stored order")
            << QStringList{"X/Y/Z", "X/Y", "K"} << QStringList{"K", "X/Y/Z", "X/Y"}
            << QStringList{"K"};
        // Two roots share a name, but the child is listed once, under the first of them. A listing
        // that looked up children for each root would show it twice.
        QTest::newRow("namesakes") << QStringList{"A", "A/b", "A"}
                                   << QStringList{"A", "A/b", "A"} << QStringList{"A", "A"};
        QTest::newRow("decomposed parent spelling")
            << QStringList{QString::fromUtf8("Caf\u00E9"), QString::fromUtf8("Cafe\u0301/x")}
            << QStringList{QString::fromUtf8("Caf\u00E9"), QString::fromUtf8("Cafe\u0301/x")}
            << QStringList{QString::fromUtf8("Caf\u00E9")};
    }

    void sortedTagsFollowTheTree()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, sorted);
        QFETCH(QStringList, roots);
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed(stored));
        QCOMPARE(names(store->sortedTags()), QStringList{favorites} + sorted);
        QCOMPARE(names(store->rootTags()), QStringList{favorites} + roots);
        // Grouping by parent can easily lose an orphan or repeat a child, so the number of tags is
        // checked apart from the names.
        QCOMPARE(store->sortedTags().size(), store->tags().size());
    }

    void childrenAreOneLevel()
    {
        // X is missing on purpose: X/Y has no parent of its own but must still know its child.
        // A/b/c is two levels below A and so is not among A's children.
        auto store = storeWith(QList<Tag>{favoritesTag()}
                               + tagsNamed({"X/Y/Z", "X/Y", "K", "A", "A/b", "A/b/c", "A/d"}));
        QCOMPARE(names(store->children(*store->tag(idOf(*store, "K")))), QStringList{});
        QCOMPARE(names(store->children(*store->tag(idOf(*store, "A")))),
                 (QStringList{"A/b", "A/d"}));
        QCOMPARE(names(store->children(*store->tag(idOf(*store, "X/Y")))), QStringList{"X/Y/Z"});
    }

    void lookupByName()
    {
        // A name is looked up as the full path of levels. Case is ignored, but a leading space
        // makes it another name, and a last level alone finds nothing.
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"Projects", "Work/Reports"}));
        QCOMPARE(store->tag(QString("projects"))->name, QString("Projects"));
        QVERIFY(!store->tag(QString(" projects")));
        QVERIFY(!store->tag(QString("Reports")));
        QCOMPARE(store->tag(QString("work/REPORTS"))->name, QString("Work/Reports"));
    }

    void whatAnItemCarries()
    {
        QList<Tag> tags = {favoritesTag()};
        // The indexes used through id below: 1 is A, 2 A/x, 3 A/x/z, 4 Red, 5 Work and 6
        // Work/Reports.
        tags += tagsNamed({"A", "A/x", "A/x/z", "Red", "Work", "Work/Reports"});
        tags[4].color = "#FF0000";
        const QUuid ghost = QUuid::createUuid();
        auto id = [&](int i) { return tags[i].id; };
        auto store = storeWith(tags, {{"/deep", {}, {id(3)}},
                                      {"/fav-red", {}, {TagStore::favoritesID, id(4)}},
                                      {"/fav", {}, {TagStore::favoritesID}},
                                      {"/ghost", {}, {ghost}},
                                      {"/reports", {}, {id(6)}},
                                      {"/work", {}, {id(5)}},
                                      {"/folder", {}, {id(1)}}});
        QCOMPARE(names(store->explicitTags(url("/deep"))), QStringList{"A/x/z"});
        // explicitTags gives the one tag stored on the item; tags adds the levels above it, from
        // the root down.
        QCOMPARE(names(store->tags(url("/deep"))), (QStringList{"A", "A/x", "A/x/z"}));
        // The favourites tag gives no folder colour, so Red decides here, and an item with the
        // favourites tag alone has none.
        QCOMPARE(store->folderColor(url("/fav-red")), std::optional<QString>("#FF0000"));
        QCOMPARE(store->folderColor(url("/fav")), std::nullopt);
        QCOMPARE(store->folderColor(url("/nothing")), std::nullopt);

        // An id that names no tag shows nowhere but still counts as carried by that id.
        QCOMPARE(store->explicitTags(url("/ghost")), QList<Tag>{});
        QCOMPARE(store->tags(url("/ghost")), QList<Tag>{});
        QCOMPARE(store->folderColor(url("/ghost")), std::nullopt);
        QVERIFY(store->hasTag(ghost, url("/ghost")));
        QCOMPARE(store->urls(ghost, true), QList<QUrl>{});

        // A tag counts as carried when a tag below it is on the item, not the other way round:
        // Work/Reports implies Work, but Work does not imply Work/Reports.
        QVERIFY(store->hasTag(id(5), url("/reports")));
        QVERIFY(!store->hasTag(id(6), url("/work")));
        QVERIFY(!store->hasTag(id(1), url("/folder/inside"))); // nothing is inherited
        QVERIFY(store->hasTag(id(1), url("/folder")));

        // Carrying a tag itself: a tag below it does not count, a spelling of the path does.
        QVERIFY(store->carriesTag(id(5), url("/work/")));
        QVERIFY(!store->carriesTag(id(5), url("/reports")));
        QVERIFY(!store->carriesTag(id(1), url("/deep")));
        QVERIFY(!store->carriesTag(id(1), url("/nothing")));

        // Spellings of the same path find the same item.
        QCOMPARE(names(store->tags(url("/folder/"))), QStringList{"A"});
        QCOMPARE(names(store->tags(url("/x/../folder/."))), QStringList{"A"});

        // Without the middle level the chain has a gap.
        const QList<Tag> gap = tagsNamed({"A", "A/x/z"});
        // A is found although A/x does not exist, so the levels above are taken from the name and
        // not by going from parent to parent.
        auto gapped = storeWith(QList<Tag>{favoritesTag()} + gap, {{"/deep", {}, {gap[1].id}}});
        QCOMPARE(names(gapped->tags(url("/deep"))), (QStringList{"A", "A/x/z"}));
    }

    void folderColorFollowsThePreference()
    {
        const Tag red{QUuid::createUuid(), "Red", "#FF0000"};
        auto store = storeWith({favoritesTag(), red}, {{"/f", {}, {red.id}}});
        // The setting is read on each call: the same store gives no colour while it is false and
        // the tag's colour once the key is removed, which also shows that it is on by default.
        AppDefaults::store()->setBool("colorFoldersByTag", false);
        QCOMPARE(store->folderColor(url("/f")), std::nullopt);
        AppDefaults::store()->remove("colorFoldersByTag");
        QCOMPARE(store->folderColor(url("/f")), std::optional<QString>("#FF0000"));
    }

    void urlsTaggedWith()
    {
        QList<Tag> tags = {favoritesTag()};
        tags += tagsNamed({"A", "A/x"});
        const QUuid a = tags[1].id;
        const QUuid ax = tags[2].id;
        auto store = storeWith(tags, {{"/p/file10", {}, {a}},
                                      {"/q/file9", {}, {ax}},
                                      {"/p/Banana", {}, {a}},
                                      {"/q/apple", {}, {ax}},
                                      {"/gone/never-existed", {}, {a}}});
        // Sorted by file name and not by path, with case ignored and numbers compared by value:
        // apple, Banana, file9, file10. Items that do not exist on disk are listed too.
        QCOMPARE(paths(store->urls(a, false)),
                 (QStringList{"/p/Banana", "/p/file10", "/gone/never-existed"}));
        // With true the items of the tags below are included, so those of A/x join those of A in
        // one sorted list.
        QCOMPARE(paths(store->urls(a, true)), (QStringList{"/q/apple", "/p/Banana", "/q/file9",
                                                           "/p/file10", "/gone/never-existed"}));
        QCOMPARE(store->urls(QUuid::createUuid(), true), QList<QUrl>{});
    }

    // Each tag's count is the number of urls(id, true): an item carrying a tag and a tag below
    // it, or two tags below it, counts once; a tag on nothing counts 0.
    void itemCountsMatchTheTaggedURLs()
    {
        QList<Tag> tags = {favoritesTag()};
        tags += tagsNamed({"A", "A/x", "A/x/deep", "A/y", "B", "Empty"});
        const QUuid a = tags[1].id, ax = tags[2].id, deep = tags[3].id, ay = tags[4].id,
                    b = tags[5].id;
        auto store = storeWith(tags, {{"/p/1", {}, {a, ax}},
                                      {"/p/2", {}, {ax, ay}},
                                      {"/p/3", {}, {deep}},
                                      {"/p/4", {}, {b}},
                                      {"/p/5", {}, {a, b}}});
        const QHash<QUuid, int> counts = store->itemCounts();
        QCOMPARE(counts.size(), tags.size());
        // The default of -1 tells a tag that is missing from the result from one that counts 0,
        // such as "Empty".
        for (const Tag &tag : std::as_const(tags))
            QCOMPARE(counts.value(tag.id, -1), int(store->urls(tag.id, true).size()));
        // A has items 1, 2, 3 and 5. Item 1 carries both A and A/x, and item 2 two tags below A,
        // yet each adds one. A/x has 1, 2 and 3, and B has 4 and 5.
        QCOMPARE(counts.value(a), 4);
        QCOMPARE(counts.value(ax), 3);
        QCOMPARE(counts.value(b), 2);
    }

    // The count to show beside a tag is what its view lists: the items there on disk. It follows
    // what other programs do to them, also across a restart: a file deleted leaves it, one moved
    // elsewhere is found again at its new name, one made again counts again.
    void presentItemCountsFollowTheDisk_data()
    {
        // Steps: "rm X", "rm -r X" and "mv X Y" are run as programs of their own; "make X" makes a
        // file; "restart" reads the library again into a new store; "expect N" waits for the count
        // of "proj" to be N.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("nothing done") << QStringList{"expect 3"};
        QTest::newRow("a file deleted") << QStringList{"rm f/a.txt", "expect 2"};
        QTest::newRow("a file deleted, then the program started again")
            << QStringList{"rm f/a.txt", "expect 2", "restart", "expect 2"};
        QTest::newRow("a file deleted while the program was not running")
            << QStringList{"restart", "rm f/b.txt", "expect 2"};
        QTest::newRow("the folder of two deleted") << QStringList{"rm -r f", "expect 1"};
        QTest::newRow("a file deleted, then made again")
            << QStringList{"rm g/c.txt", "expect 2", "make g/c.txt", "expect 3"};
        QTest::newRow("a file renamed") << QStringList{"mv f/a.txt f/a2.txt", "expect 3"};
        QTest::newRow("a file moved into another folder")
            << QStringList{"mv f/b.txt g/b.txt", "expect 3"};
    }

    void presentItemCountsFollowTheDisk()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto at = [&](const QString &name) { return folder.filePath(name); };
        // g/untagged.txt never gets a tag. It shares a folder with a tagged file and must not
        // enter the counts when that folder changes.
        for (const char *name : {"f/a.txt", "f/b.txt", "g/c.txt", "g/untagged.txt"})
            makeFile(at(QString::fromLatin1(name)));
        const Tag proj{QUuid::createUuid(), "proj", "#000000"};
        const Tag part{QUuid::createUuid(), "proj/part", "#000000"};
        auto store = storeWith({favoritesTag(), proj, part});
        // "proj" counts 3: two files of its own and g/c.txt through proj/part.
        store->assign(proj.id, {url(at("f/a.txt")), url(at("f/b.txt"))});
        store->assign(part.id, {url(at("g/c.txt"))});
        QCOMPARE(store->presentItemCounts().value(proj.id), 3);
        QCOMPARE(store->presentItemCounts().value(part.id), 1);
        // The library has to be on disk before the steps run, since a restart reads it back from
        // there.
        store->flush();

        // What a tag view lists: the stored items there on disk.
        const auto listed = [&store](const QUuid &id) {
            int count = 0;
            for (const QUrl &item : store->urls(id, true))
                count += QFileInfo::exists(item.toLocalFile()) ? 1 : 0;
            return count;
        };
        for (const QString &step : std::as_const(steps)) {
            // Steps are split at single spaces, so the file names in the table cannot hold one.
            const QStringList words = step.split(u' ');
            const QString &verb = words.first();
            if (verb == QLatin1String("rm") || verb == QLatin1String("mv")) {
                QStringList arguments = words.mid(1);
                for (QString &argument : arguments) {
                    // Words that begin with a dash are options for the program; the others are
                    // names inside the test folder and become full paths.
                    if (!argument.startsWith(u'-'))
                        argument = at(argument);
                }
                // Run as a separate process, so the store is not told of the change by a call and
                // has to find out from the disk.
                QCOMPARE(QProcess::execute(verb, arguments), 0);
            } else if (verb == QLatin1String("make")) {
                makeFile(at(words.at(1)));
            } else if (verb == QLatin1String("restart")) {
                store->flush();
                // The old store is destroyed before the new one reads the file, so the two never
                // work on the same library at once.
                store.reset();
                store = std::make_unique<TagStore>(tagsPath());
            } else {
                const int expected = words.at(1).toInt();
                // The store may learn of a change on disk some time later, so the check is
                // repeated until the count is right or the time runs out.
                QTRY_COMPARE(store->presentItemCounts().value(proj.id), expected);
                QTRY_COMPARE(listed(proj.id), expected);
                // Asked once more without waiting, so the count has to hold after the list has
                // caught up and must not just pass through the expected value.
                QCOMPARE(store->presentItemCounts().value(proj.id), expected);
            }
        }
        // The tag below counts on its own, the favourites tag carries nothing.
        QCOMPARE(store->presentItemCounts().value(part.id), listed(part.id));
        QCOMPARE(store->presentItemCounts().value(TagStore::favoritesID), 0);
    }

    // --- Assigning and unassigning ---

    void assignToAnUnknownTagChangesNothing()
    {
        auto store = storeWith({favoritesTag()});
        const QByteArray before = readFile(tagsPath());
        // An id that names no tag must not create an item, nor cause a post or a save.
        store->assign(QUuid::createUuid(), {url("/a")});
        QCOMPARE(m_posted->count(), 0);
        store->flush();
        QCOMPARE(readFile(tagsPath()), before);
    }

    void assignCreatesOneItemPerPath()
    {
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        auto store = storeWith({favoritesTag(), a});
        store->assign(a.id, {});
        QCOMPARE(postedCount(store.get()), 1); // an empty list still saves and posts

        const QString existing = m_dir->filePath("real.txt");
        makeFile(existing);
        store->assign(a.id, {url("/nowhere/x"), url(existing)});
        // The trailing slash spells the same path, so this adds no second item. It is still the
        // third call that posts, after the empty list and the pair above.
        store->assign(a.id, {url("/nowhere/x/")});
        QCOMPARE(postedCount(store.get()), 3);
        store->flush();
        const QList<TaggedItem> items = TagLibrary::fromJson(readFile(tagsPath()))->items;
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].path, QString("/nowhere/x"));
        // A bookmark is made when the tag is assigned, and only a file that exists can get one.
        // The path alone is kept for the other.
        QCOMPARE(items[0].bookmark, std::nullopt);
        QCOMPARE(items[0].tagIDs, TagIDSet{a.id});
        QCOMPARE(items[1].path, existing);
        QVERIFY(items[1].bookmark);
    }

    // Names that are not UTF-8 are stored as their bytes: after a save and a load the tag is on
    // the very item, not on its valid twin nor on a name the store made up.
    void namesOfAnyBytesKeepTheirTags_data() { ByteNames::addRows(); }

    void namesOfAnyBytesKeepTheirTags()
    {
        QFETCH(QByteArray, name);
        // The folder is handled as bytes, because some of the names cannot be put into a QString
        // and back by plain UTF-8 conversion.
        const QByteArray folder = FileSystem::encodePath(m_dir->filePath("items"));
        QVERIFY(ByteNames::makeFolder(folder));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        {
            // The inner block ends the first store, which finishes its write, before the second
            // one reads the file.
            auto store = storeWith({favoritesTag(), a});
            store->assign(a.id, {url(FileSystem::decodePath(folder + '/' + name))});
        }
        TagStore reloaded(tagsPath());
        const QList<QUrl> tagged = reloaded.urls(a.id, false);
        QCOMPARE(tagged.size(), 1);
        // Compared as bytes: two different names can look the same once they are shown as text.
        QCOMPARE(FileSystem::encodePath(tagged.first().toLocalFile()), folder + '/' + name);
        for (const ByteNames::Name &other : ByteNames::all()) {
            const QUrl item = url(FileSystem::decodePath(folder + '/' + other.bytes));
            // The tag has to be on the one file it was given to. A name that was altered on the
            // way would move it to a neighbour or lose it.
            QCOMPARE(reloaded.explicitTags(item).size(), other.bytes == name ? 1 : 0);
        }
        // Saving and loading must not have created a file under a made-up name, nor removed one.
        QCOMPARE(ByteNames::namesOnDisk(folder).size(), ByteNames::all().size());
    }

    void unassignSweepsTheTagsBelow()
    {
        QList<Tag> tags = {favoritesTag()};
        tags += tagsNamed({"A", "A/x", "A/x/z", "Ax"});
        const QUuid ghost = QUuid::createUuid();
        auto store = storeWith(tags, {{"/only", {}, {tags[2].id}},
                                      {"/both", {}, {tags[1].id, tags[3].id}},
                                      {"/sibling", {}, {tags[2].id, tags[4].id}},
                                      {"/ghost", {}, {ghost, tags[1].id}}});
        // Taking off A/x also takes A/x/z. /only is left with no tag and drops out, /both keeps A,
        // and /sibling keeps Ax, which merely begins with the same letters as A. /none is not an
        // item and is passed over. The whole list makes one post.
        store->unassign(tags[2].id, {url("/only"), url("/both"), url("/sibling"), url("/none")});
        QCOMPARE(postedCount(store.get()), 1);
        QCOMPARE(store->library().items.size(), 3);
        QCOMPARE(names(store->explicitTags(url("/both"))), QStringList{"A"});
        QCOMPARE(names(store->explicitTags(url("/sibling"))), QStringList{"Ax"});

        // An id that names no tag is still taken off, and the change is saved and posted.
        store->unassign(ghost, {url("/ghost")});
        QCOMPARE(postedCount(store.get()), 2);
        QVERIFY(!store->hasTag(ghost, url("/ghost")));
        QVERIFY(store->hasTag(tags[1].id, url("/ghost")));

        // Told to, it takes the tag alone and leaves the tags below it.
        store->assign(tags[1].id, {url("/sibling")});
        store->assign(tags[2].id, {url("/sibling")});
        store->unassign(tags[1].id, {url("/sibling")}, false);
        // Two posts from before, two assignments and this unassignment.
        QCOMPARE(postedCount(store.get()), 5);
        QCOMPARE(names(store->explicitTags(url("/sibling"))), (QStringList{"A/x", "Ax"}));
        store->assign(tags[1].id, {url("/only")});
        store->unassign(tags[1].id, {url("/only")}, false);
        // Losing its last tag this way leaves the item with none, just as the sweep does.
        QVERIFY(store->explicitTags(url("/only")).isEmpty());
    }

    void toggle()
    {
        QList<Tag> tags = {favoritesTag()};
        tags += tagsNamed({"A", "A/x"});
        auto store = storeWith(tags, {{"/one", {}, {tags[2].id}}, {"/two", {}, {tags[2].id}}});
        // Both carry A through A/x: toggling A takes A and everything under it away.
        store->toggle(tags[1].id, {url("/one"), url("/two")});
        // The items carried nothing but A/x, so with A and its branch gone neither is kept in the
        // library.
        QCOMPARE(store->library().items.size(), 0);

        store->assign(tags[1].id, {url("/one")});
        // A mixed selection: /one has the tag and /three has not. Toggling then gives it to both;
        // it is taken off only when every item carries it.
        store->toggle(tags[1].id, {url("/one"), url("/three")});
        QVERIFY(store->hasTag(tags[1].id, url("/one")));
        QVERIFY(store->hasTag(tags[1].id, url("/three")));
        // One post for each of the two toggles and one for the assignment between them, however
        // many items they touch.
        QCOMPARE(postedCount(store.get()), 3);
    }

    // --- Following moved items ---

    void itemMovedRekeysTheSubtreeOnly()
    {
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        const Tag b{QUuid::createUuid(), "B", "#000000"};
        auto store = storeWith({favoritesTag(), a, b}, {{"/p/a", {}, {a.id}},
                                                        {"/p/a/x", {}, {a.id}},
                                                        {"/p/a/y/z", {}, {b.id}},
                                                        {"/p/a2", {}, {a.id}},
                                                        {"/p/ab", {}, {b.id}},
                                                        {"/p/b/x", {}, {b.id}}});
        // /p/a, /p/a/x and /p/a/y/z move. /p/a2 and /p/ab begin with the same letters but do not
        // lie below the folder, so the match has to end at a slash.
        store->itemMoved(url("/p/a"), url("/p/b"));
        QCOMPARE(postedCount(store.get()), 1);
        QStringList stored;
        for (const TaggedItem &item : store->library().items)
            stored.append(item.path);
        // Six items become five, because the moved /p/a/x takes the place of the /p/b/x that was
        // there.
        QCOMPARE(stored, (QStringList{"/p/a2", "/p/ab", "/p/b", "/p/b/x", "/p/b/y/z"}));
        // Landing on another item's path replaces it: the moved item's ids only.
        QCOMPARE(store->explicitTags(url("/p/b/x")), QList<Tag>{a});
        QCOMPARE(store->explicitTags(url("/p/b/y/z")), QList<Tag>{b});
    }

    void itemMovedWithNothingToMoveIsSilent()
    {
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        auto store = storeWith({favoritesTag(), a}, {{"/p/a", {}, {a.id}}});
        const QByteArray before = readFile(tagsPath());
        // Both paths name the same place once "." and the trailing slash are resolved, so there is
        // nothing to move.
        store->itemMoved(url("/p/a"), url("/p/./a/"));
        store->itemMoved(url("/p/none"), url("/p/other"));
        store->itemMoved(url("/p"), url("/q")); // /p itself is not an item, but /p/a lies below
        // The three calls above make one post, from the only one that changed an item.
        QCOMPARE(postedCount(store.get()), 1);
        QVERIFY(store->hasTag(a.id, url("/q/a")));
        store->itemMoved(url("/q"), url("/q"));
        QCOMPARE(postedCount(store.get()), 1);
        store->flush();
        QVERIFY(readFile(tagsPath()) != before);
    }

    void itemMovedKeepsTheStoredSpellingBelowTheMovedFolder()
    {
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        const QString nfd = QString::fromUtf8("/p/a/Café");
        auto store = storeWith({favoritesTag(), a}, {{nfd, {}, {a.id}}});
        // Only the leading /p/a is replaced. What follows it is carried over from the stored path,
        // and the item can be looked up at its new place.
        store->itemMoved(url("/p/a"), url("/p/b"));
        QCOMPARE(paths(store->urls(a.id, true)), QStringList{QString::fromUtf8("/p/b/Café")});
        QVERIFY(store->hasTag(a.id, url(QString::fromUtf8("/p/b/Café"))));
    }

    // Another program renames tagged items; the bookmarks find them again in the same folder,
    // the contents of a renamed folder with it, and nothing is guessed for the rest.
    void resolveMovedItemsAfterAnotherProgramRenamed()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const auto at = [&](const QString &name) { return folder.filePath(name); };
        makeFile(at("proj/doc.txt"));
        makeFile(at("proj/untagged-sibling"));
        makeFile(at("notes.txt"));
        makeFile(at("again.txt"));
        makeFile(at("gone.txt"));

        const Tag a{QUuid::createUuid(), "A", "#000000"};
        auto store = storeWith({favoritesTag(), a});
        // no-file never exists, so it has no bookmark to be found by. The other five do exist when
        // they are assigned.
        store->assign(a.id, {url(at("proj")), url(at("proj/doc.txt")), url(at("notes.txt")),
                             url(at("again.txt")), url(at("gone.txt")), url(at("no-file"))});
        // A copy of the items with their first bookmarks, for comparison after the search.
        const QList<TaggedItem> before = store->library().items;

        auto mv = [](const QString &from, const QString &to) {
            // With -T mv treats the target as the new name itself and never as a folder to move
            // into.
            return QProcess::execute("mv", {"-T", from, to});
        };
        QCOMPARE(mv(at("proj"), at("proj renamed")), 0);
        QCOMPARE(mv(at("notes.txt"), at("notes-2.txt")), 0);
        QCOMPARE(mv(at("again.txt"), at("again-moved.txt")), 0);
        makeFile(at("again.txt")); // the old path exists again: stays where it is
        QVERIFY(QFile::remove(at("gone.txt")));
        // The assignment above has posted already; from here only the search counts.
        m_posted->clear();

        // Runs the event loop until the coroutine has finished, so the results can be read right
        // after.
        QCoro::waitFor(store->resolveMovedItems());

        // Listed by file name, so proj renamed/doc.txt stands between again.txt and gone.txt. The
        // file removed, the one that never existed and the one whose old path is taken again keep
        // their paths.
        QCOMPARE(paths(store->urls(a.id, true)),
                 (QStringList{at("again.txt"), at("proj renamed/doc.txt"), at("gone.txt"),
                              at("no-file"), at("notes-2.txt"), at("proj renamed")}));
        QCOMPARE(postedCount(store.get()), 2); // one per re-keyed place: the folder, the notes
        // Re-keyed items carry a bookmark of their new place; the others keep theirs.
        for (const TaggedItem &item : store->library().items) {
            // Looks the item up by its present path among the old ones. A re-keyed item has no
            // entry there; each of the others must have one.
            const auto old = std::find_if(before.cbegin(), before.cend(),
                                          [&](const TaggedItem &b) { return b.path == item.path; });
            if (item.path.contains("renamed") || item.path.endsWith("notes-2.txt")) {
                QVERIFY(item.bookmark);
                QVERIFY(old == before.cend());
                // The bookmark is expected to end with the encoded new path, so the old one cannot
                // simply have been carried over.
                QVERIFY(item.bookmark->endsWith(QFile::encodeName(item.path)));
            } else {
                QVERIFY(old != before.cend());
                QCOMPARE(item.bookmark, old->bookmark);
            }
        }

        // Nothing left to find: a second pass changes nothing.
        QCoro::waitFor(store->resolveMovedItems());
        QCOMPARE(postedCount(store.get()), 2);
    }

    // The library's own files are never taken for a tagged item that went away: a save made in
    // the same clock tick as a removal can be given the removed file's inode. Moving the tagged
    // file to those names stands in for that.
    // A view that lists folders asks for the items lost from them: those renamed there (or whose
    // folder there was renamed) are re-keyed; items elsewhere, or still in place, are left alone.
    // The folders of one turn are searched together, also the many of a restored session.
    void lookForMovedItemsInListedFolders_data()
    {
        QTest::addColumn<int>("folders");
        QTest::newRow("one folder") << 1;
        QTest::newRow("the panes of a restored session") << 40;
    }

    void lookForMovedItemsInListedFolders()
    {
        QFETCH(int, folders);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const auto at = [&](const QString &name) { return root.filePath(name); };
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        auto store = storeWith({favoritesTag(), a});
        QList<QUrl> tagged;
        for (int i = 0; i < folders; ++i) {
            const QString folder = QString("f%1/").arg(i);
            // Three cases in each folder: a file renamed in place, one left alone, and one whose
            // folder is renamed.
            for (const char *name : {"renamed.txt", "kept.txt", "inner/doc.txt"})
                makeFile(at(folder + name));
            tagged += {url(at(folder + "renamed.txt")), url(at(folder + "kept.txt")),
                       url(at(folder + "inner/doc.txt"))};
        }
        makeFile(at("unlisted/renamed.txt"));
        tagged.append(url(at("unlisted/renamed.txt")));
        store->assign(a.id, tagged);

        for (int i = 0; i < folders; ++i) {
            const QString folder = QString("f%1/").arg(i);
            // Renamed directly on disk, so the store hears nothing of it until it is asked to
            // look.
            QVERIFY(QFile::rename(at(folder + "renamed.txt"), at(folder + "new name.txt")));
            QVERIFY(QDir().rename(at(folder + "inner"), at(folder + "inner 2")));
        }
        QVERIFY(QFile::rename(at("unlisted/renamed.txt"), at("unlisted/new name.txt")));
        // The calls follow each other without a return to the event loop, so the store receives
        // the folders of all panes in the same turn.
        for (int i = 0; i < folders; ++i)
            store->lookForMovedItems(at(QString("f%1").arg(i)));

        QStringList expected;
        for (int i = 0; i < folders; ++i) {
            const QString folder = QString("f%1/").arg(i);
            expected += {at(folder + "new name.txt"), at(folder + "kept.txt"),
                         at(folder + "inner 2/doc.txt")};
        }
        expected.append(at("unlisted/renamed.txt")); // its folder was not listed
        // urls sorts by file name, and many names repeat across the folders, so both lists are
        // sorted by full path before they are compared.
        std::sort(expected.begin(), expected.end());
        const auto carried = [&] {
            QStringList now = paths(store->urls(a.id, true));
            std::sort(now.begin(), now.end());
            return now;
        };
        // lookForMovedItems returns before its search is over, so the result is polled for. All
        // re-keyings have to arrive, and the item in the unlisted folder must keep its old path.
        QTRY_COMPARE(carried(), expected);
    }

    void resolveNeverLeadsToTheLibraryFiles_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the library itself") << QString();
        QTest::newRow("a save's temporary file") << QStringLiteral(".Ab12Cd");
    }

    void resolveNeverLeadsToTheLibraryFiles()
    {
        QFETCH(QString, suffix);
        // Beside the library, where the bookmark's search looks first.
        const QString file = QFileInfo(tagsPath()).absolutePath() + QStringLiteral("/lost.txt");
        makeFile(file);
        const Tag a{QUuid::createUuid(), "A", "#000000"};
        auto store = storeWith({favoritesTag(), a});
        // Assigned while the file exists, so that the item has a bookmark the search could follow.
        store->assign(a.id, {url(file)});
        // Finishes the store's own write before the file is moved onto its path, as a later save
        // would replace the moved file.
        store->flush();
        const QString target = tagsPath() + suffix;
        if (suffix.isEmpty())
            QVERIFY(QFile::remove(target));
        QCOMPARE(QProcess::execute("mv", {"-T", file, target}), 0);
        m_posted->clear();

        QCoro::waitFor(store->resolveMovedItems());

        // The tagged file now really lies at the target, and the item still keeps its old path: a
        // name that belongs to the library is no place to follow an item to.
        QCOMPARE(paths(store->urls(a.id, true)), QStringList{file});
        QCOMPARE(postedCount(store.get()), 0);
        if (suffix.isEmpty())
            QVERIFY(QFile::remove(target)); // the next save writes the library anew
    }

    // --- Creating, colouring, renaming, deleting ---

    void createMakesMissingParentsWithPaletteColours()
    {
        auto store = storeWith({favoritesTag()});
        const auto created = store->createTag(QString::fromUtf8("仕事/案件A"));
        QVERIFY(created);
        QCOMPARE(created->name, QString::fromUtf8("仕事/案件A"));
        QCOMPARE(store->tags().size(), 3);
        QCOMPARE(store->tags()[1].name, QString::fromUtf8("仕事"));
        // A new tag takes the palette colour at the number of tags already there: with one tag
        // this parent gets index 1, and then with two the child gets index 2.
        QCOMPARE(store->tags()[1].color, QString("#FF9F0A"));
        QCOMPARE(store->tags()[2], *created);
        QCOMPARE(created->color, QString("#FFD60A"));
        // One post for each tag made, the missing parent included.
        QCOMPARE(postedCount(store.get()), 2);

        // A given colour goes to the missing parents too, unchecked.
        const auto coloured = store->createTag("x/y", QString("#0A84FF"));
        QCOMPARE(store->tag(QString("x"))->color, QString("#0A84FF"));
        QCOMPARE(coloured->color, QString("#0A84FF"));
        QCOMPARE(store->createTag("odd", QString("not a colour"))->color, QString("not a colour"));
    }

    // The index is the number of tags taken modulo the palette's size, so nine existing tags give
    // the same colour as one, and eight start again at the first.
    void paletteWrapsAround_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QString>("colour");
        QTest::newRow("eight") << 8 << "#FF5F57";
        QTest::newRow("nine") << 9 << "#FF9F0A";
        QTest::newRow("one") << 1 << "#FF9F0A";
    }

    void paletteWrapsAround()
    {
        QFETCH(int, existing);
        QFETCH(QString, colour);
        QList<Tag> tags = {favoritesTag()};
        // Counting starts at 1 because the favourites tag is already one of the existing tags.
        for (int i = 1; i < existing; ++i)
            tags += tagsNamed({QString("t%1").arg(i)});
        auto store = storeWith(tags);
        QCOMPARE(store->createTag("new")->color, colour);
    }

    void createFindsOrRefuses()
    {
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"a", "Work", "p/q"}));
        const QByteArray before = readFile(tagsPath());
        // Ignoring case, "A" is the tag "a": the existing tag is returned with its own spelling,
        // and no other is made.
        QCOMPARE(store->createTag("A"), store->tag(QString("a")));
        QCOMPARE(store->createTag("p/q")->name, QString("p/q"));
        QVERIFY(!store->tag(QString("p"))); // the existing tag is returned, no parent made
        for (const QString &nothing : {QString(), QString("/"), QString(" / ")})
            QVERIFY(!store->createTag(nothing));
        QCOMPARE(m_posted->count(), 0);
        // Finding a tag and refusing a name are no changes: nothing was posted, and the flush must
        // find nothing to write.
        store->flush();
        QCOMPARE(readFile(tagsPath()), before);

        // Blank levels are dropped and the others trimmed, so " a / / b " has the two levels a and
        // b.
        QCOMPARE(store->createTag(" a / / b ")->name, QString("a/b"));
        // The parent is found as "Work", so no "work" is made. The new tag nevertheless keeps the
        // spelling it was given, and its name begins with a small letter.
        QCOMPARE(store->createTag("work/x")->name, QString("work/x"));
        QCOMPARE(names(store->tags()).count("work"), 0); // "Work" was found ignoring case
    }

    void setColor()
    {
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"a"}));
        // An id that names no tag changes nothing and is not posted, whereas setting a known tag
        // to the colour it already has is.
        store->setColor(QUuid::createUuid(), "#000000");
        QCOMPARE(m_posted->count(), 0);
        store->setColor(idOf(*store, "a"), "#123456"); // unchanged colour: saved and posted
        QCOMPARE(postedCount(store.get()), 1);
        // The favourites tag cannot be renamed or deleted, but its colour can be changed.
        store->setColor(TagStore::favoritesID, "#00FF00");
        QCOMPARE(store->tag(TagStore::favoritesID)->color, QString("#00FF00"));
    }

    void renameRefusals_data()
    {
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("newName");
        // The tag would have to become its own parent, since "a" is the level above in the new
        // name.
        QTest::newRow("under itself") << "a" << "a/b";
        QTest::newRow("empty") << "a" << "";
        QTest::newRow("slashes only") << "a" << " // ";
        // "B" is refused because of "b": names that differ in case alone count as the same.
        QTest::newRow("another tag's name") << "a" << "B";
        QTest::newRow("favourites") << favorites << "x";
        QTest::newRow("unknown") << "" << "x";
    }

    void renameRefusals()
    {
        QFETCH(QString, renamed);
        QFETCH(QString, newName);
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"a", "a/x", "b"}));
        const QList<Tag> before = store->tags();
        // The "unknown" row has no tag to look up and gets a fresh id that no tag has.
        const QUuid id = renamed.isEmpty() ? QUuid::createUuid() : idOf(*store, renamed);
        QVERIFY(!store->renameTag(id, newName));
        QCOMPARE(store->tags(), before);
        // A refusal leaves no trace: the tags stay equal, names, ids and colours included, and
        // nothing is posted.
        QCOMPARE(m_posted->count(), 0);
    }

    void renameCarriesTheSubtree()
    {
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"a", "a/x", "ab", "a/x/y"}));
        const QList<Tag> before = store->tags();
        const QUuid a = idOf(*store, "a");
        // A tag does not stand in its own way. Its present name is accepted and posted, and so is
        // a change of case in the next rename.
        QVERIFY(store->renameTag(a, "a"));
        QCOMPARE(postedCount(store.get()), 1);
        QVERIFY(store->renameTag(a, "A"));
        QCOMPARE(names(store->tags()), (QStringList{favorites, "A", "A/x", "ab", "A/x/y"}));

        m_posted->clear();
        QVERIFY(store->renameTag(a, " c / a "));
        // Each renamed tag keeps its slot in the list, and the missing parent c is appended at the
        // end. ab is no part of the branch and stays as it is.
        QCOMPARE(names(store->tags()), (QStringList{favorites, "c/a", "c/a/x", "ab", "c/a/x/y", "c"}));
        // Five tags existed when c was made, so it takes the colour at index 5.
        QCOMPARE(store->tags().last().color, TagStore::palette[5]);
        QCOMPARE(postedCount(store.get()), 2); // the new parent, then the rename
        // The first five slots hold the old tags. A rename must not change ids, or the items would
        // lose their tags, nor colours.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(store->tags()[i].id, before[i].id);
            QCOMPARE(store->tags()[i].color, before[i].color);
        }
    }

    void deleteSweepsTagsAndItems()
    {
        auto store = storeWith(QList<Tag>{favoritesTag()} + tagsNamed({"a", "a/b", "a/b/c", "ab", "z"}));
        const QUuid a = idOf(*store, "a");
        // The id of a/b, not of the tag named "ab", which is there to show that the sweep does not
        // go by leading letters alone.
        const QUuid ab = idOf(*store, "a/b");
        const QUuid z = idOf(*store, "z");
        store->assign(ab, {url("/only-ab"), url("/ab-and-z")});
        store->assign(z, {url("/ab-and-z")});
        m_posted->clear();

        store->deleteTag(a);
        QCOMPARE(names(store->tags()), (QStringList{favorites, "ab", "z"}));
        // /only-ab had no other tag and drops out; /ab-and-z stays because of z.
        QCOMPARE(store->library().items.size(), 1);
        QCOMPARE(store->explicitTags(url("/ab-and-z")), QList<Tag>{*store->tag(z)});
        QCOMPARE(postedCount(store.get()), 1);

        store->deleteTag(TagStore::favoritesID);
        store->deleteTag(QUuid::createUuid());
        // Deleting the favourites tag or an unknown id is ignored without a post, so the count is
        // still that of the first deletion.
        QCOMPARE(postedCount(store.get()), 1);
        QVERIFY(store->tag(TagStore::favoritesID));
    }

    // A library may hold another tag named like the favourites tag (or the favourites tag below
    // another name): sweeping that namesake must not take the favourites tag along.
    void favoritesSurviveTheSweepOfANamesake()
    {
        const Tag namesake{QUuid::createUuid(), favorites, "#000000"};
        auto store = storeWith({favoritesTag(), namesake});
        // Only the tag with the given id takes the new name; the favourites tag, which has the
        // same name, must be told apart by its id.
        QVERIFY(store->renameTag(namesake.id, "renamed"));
        QCOMPARE(store->tag(TagStore::favoritesID), favoritesTag());
        QVERIFY(store->renameTag(namesake.id, favorites.normalized(QString::NormalizationForm_D))
                == false); // the favourites tag holds that name
        // The child makes the favourites tag a parent, so deleting the child below has to go down
        // from it and not up.
        store->createTag(favorites + "/child");
        const QUuid other = idOf(*store, "renamed");
        QVERIFY(store->renameTag(other, "x"));
        store->deleteTag(idOf(*store, favorites + "/child"));
        QVERIFY(store->tag(TagStore::favoritesID));
        store->flush(); // its last save must not land over the next library

        const Tag parent{QUuid::createUuid(), "p", "#000000"};
        // Here the favourites tag itself lies in the branch of p. Renaming or deleting p would
        // carry it along by name, so it is expected to be left out of both sweeps.
        auto nested = storeWith({parent, Tag{TagStore::favoritesID, "p/" + favorites, "#FFD60A"}});
        QVERIFY(nested->renameTag(parent.id, "q"));
        // The name is unchanged although its first level is now called q.
        QCOMPARE(nested->tag(TagStore::favoritesID)->name, "p/" + favorites);
        nested->deleteTag(parent.id);
        QVERIFY(nested->tag(TagStore::favoritesID));
    }

    // --- Moving and reordering ---

    void reorderKeepsChildrenInTheirSlots_data()
    {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("expected");
        // The stored list is A, B, A/c, C, B/c, D, favourites. The root tags hold slots 0, 1, 3, 5
        // and 6, and a move shuffles tags among these slots while A/c and B/c stay at 2 and 4.
        QTest::newRow("D to the front") << "D" << 0
                                        << QStringList{"D", "A", "A/c", "B", "B/c", "C", favorites};
        // The position counts the siblings as they stand, A included: 2 is in front of C. The
        // roots become B, A, C, D, favourites and are put back into their slots in that order.
        QTest::newRow("A to position 2")
            << "A" << 2 << QStringList{"B", "A", "A/c", "C", "B/c", "D", favorites};
        QTest::newRow("own index") << "B" << 1 << QStringList{"A", "B", "A/c", "C", "B/c", "D", favorites};
        // Position 1 is in front of B and 2 is right behind it, so both leave the order as it was.
        QTest::newRow("right after itself")
            << "B" << 2 << QStringList{"A", "B", "A/c", "C", "B/c", "D", favorites};
        // Positions outside the range are brought to its ends: 99 puts the tag last, and -3 puts
        // it first.
        QTest::newRow("beyond the end")
            << "A" << 99 << QStringList{"B", "C", "A/c", "D", "B/c", favorites, "A"};
        QTest::newRow("negative") << "C" << -3
                                  << QStringList{"C", "A", "A/c", "B", "B/c", "D", favorites};
        QTest::newRow("favourites among its siblings")
            << favorites << 0 << QStringList{favorites, "A", "A/c", "B", "B/c", "C", "D"};
    }

    void reorderKeepsChildrenInTheirSlots()
    {
        QFETCH(QString, moved);
        QFETCH(int, position);
        QFETCH(QStringList, expected);
        auto store = storeWith(tagsNamed({"A", "B", "A/c", "C", "B/c", "D"}) + QList<Tag>{favoritesTag()});
        // No parent means the root level, where all the moved tags of the table already are, so
        // this only reorders.
        QVERIFY(store->moveTag(idOf(*store, moved), std::nullopt, position));
        QCOMPARE(names(store->tags()), expected);
        QCOMPARE(postedCount(store.get()), 1); // also when nothing moved
        // Neither another parent nor a position is given, so nothing is asked for: the call
        // returns false and posts nothing.
        QVERIFY(!store->moveTag(idOf(*store, moved), std::nullopt, std::nullopt));
        QCOMPARE(postedCount(store.get()), 1);
    }

    void canMoveTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("parent"); // empty: the root level
        QTest::addColumn<bool>("allowed");
        // The favourites tag may not change its parent, though another tag may be put below it, as
        // a later row allows.
        QTest::newRow("favourites") << favorites << "a" << false;
        QTest::newRow("favourites to the root") << favorites << "" << false;
        QTest::newRow("under itself") << "a" << "a" << false;
        QTest::newRow("into its subtree") << "a" << "a/x" << false;
        QTest::newRow("under the favourites tag") << "a" << favorites << true;
        QTest::newRow("root to the root") << "a" << "" << false;
        QTest::newRow("to its own parent") << "a/x" << "a" << false;
        // At the root b/A would be called "A", which the tag "a" already takes.
        QTest::newRow("child to the root, name taken in other case") << "b/A" << "" << false;
        QTest::newRow("child to the root") << "a/x" << "" << true;
        // "ab" begins with the text "a" but is not below it, so this is not a move into the tag's
        // own branch.
        QTest::newRow("under a longer sibling name") << "a" << "ab" << true;
        // The new name would be ab/b, and that tag exists.
        QTest::newRow("name taken under the new parent") << "b" << "ab" << false;
    }

    void canMoveTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, parent);
        QFETCH(bool, allowed);
        auto store = storeWith(QList<Tag>{favoritesTag()}
                               + tagsNamed({"a", "a/x", "ab", "b", "b/A", "ab/b"}));
        const std::optional<QUuid> under =
            parent.isEmpty() ? std::nullopt : std::optional<QUuid>(idOf(*store, parent));
        QCOMPARE(store->canMoveTag(idOf(*store, tag), under), allowed);
        // A parent that does not exist is refused in each row, and so is an unknown tag, whatever
        // the table says about the pair itself.
        QVERIFY(!store->canMoveTag(idOf(*store, tag), QUuid::createUuid()));
        QVERIFY(!store->canMoveTag(QUuid::createUuid(), under));
        // The question alone must not change or post anything.
        QCOMPARE(m_posted->count(), 0);
    }

    void moveUnderAnotherParent()
    {
        auto store = storeWith(QList<Tag>{favoritesTag()}
                               + tagsNamed({"p", "a", "p/first", "a/x", "p/last"}));
        const QUuid a = idOf(*store, "a");
        QVERIFY(store->moveTag(a, idOf(*store, "p"), std::nullopt));
        // a and a/x are renamed in their slots, 2 and 4, so without a position p/a comes before
        // p/first simply because a was stored before it.
        QCOMPARE(names(store->tags()), (QStringList{favorites, "p", "p/a", "p/first", "p/a/x", "p/last"}));
        QCOMPARE(postedCount(store.get()), 1);

        // With a position: renamed, then placed among the other children (twice posted).
        QVERIFY(store->moveTag(a, std::nullopt, std::nullopt));
        m_posted->clear();
        QVERIFY(store->moveTag(a, idOf(*store, "p"), 2));
        // The position counts the children p had before the tag came: p/first is 0 and p/last is
        // 1, so 2 puts the tag behind both.
        QCOMPARE(names(store->children(*store->tag(idOf(*store, "p")))),
                 (QStringList{"p/first", "p/last", "p/a"}));
        QCOMPARE(postedCount(store.get()), 2);
        // An unknown parent is refused even with a position given, and the favourites tag is
        // refused under a parent that exists.
        QVERIFY(!store->moveTag(a, QUuid::createUuid(), 0));
        QVERIFY(!store->moveTag(TagStore::favoritesID, a, std::nullopt));
    }
};

// The moc file has to be included below, because the class with Q_OBJECT is defined in this source
// file.
TOVREL_TEST_MAIN(tst_TagStore)
#include "tst_TagStore.moc"
