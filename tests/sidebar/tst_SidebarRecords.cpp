// The sidebar's value types: section identifiers and their reading, entry ids, equality as Unicode
// text, titles, and the symbol and missing mark an entry gets for its path.

#include "SidebarFixture.h"

#include <QtTest>

using namespace SidebarFixture;

// Checks the sidebar's value types without user interaction. The data-driven tests pair a table of
// rows with a body that QtTest runs once per row: one reads section ids, the other looks up
// symbols for paths. The id and equality test works on plain values alone, while titles and
// symbols need a SidebarStore over a private test folder, because a title depends on the tag and
// section records and a symbol on what is on disk. The symbol test goes through a custom section
// and waits for the store's look at the disk before it compares.
class tst_SidebarRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sectionIDs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id"); // the section's id; empty: no section

        QTest::newRow("favorites") << "favorites" << "favorites";
        QTest::newRow("tags") << "tags" << "tags";
        QTest::newRow("locations") << "locations" << "locations";
        QTest::newRow("capital letter") << "Favorites" << "";
        QTest::newRow("tag without uuid") << "tag:" << "";
        QTest::newRow("custom with no uuid") << "custom:nouuid" << "";
        // Reading ignores the case of the uuid, yet id() answers with one spelling, so both forms
        // name the same section.
        QTest::newRow("custom in lower case") << expand("custom:{a}") << expand("custom:{A}");
        QTest::newRow("tag") << expand("tag:{T}") << expand("tag:{T}");
        // The braces of "{A}" belong to the placeholder and go when it is expanded; this row puts
        // real ones around the uuid, and that form is refused.
        QTest::newRow("uuid with braces") << "custom:{" + expand("{A}") + "}" << "";
        QTest::newRow("text after the uuid") << expand("tag:{T}x") << "";
        QTest::newRow("empty") << "" << "";
    }

    void sectionIDs()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        const auto section = SidebarSection::fromID(text);
        // A refused text gives an empty optional, which is turned into an empty string here so
        // that one comparison serves both the accepted and the refused rows.
        QCOMPARE(section ? section->id() : QString(), id);
        if (section)
            QCOMPARE(SidebarSection::fromID(section->id()), section);
    }

    void itemIDsAndEquality()
    {
        // This entry holds a section id and a tag id at once, which shows the precedence in id():
        // the section wins over the tag.
        SidebarItem both = SidebarItem::subsection(uuid('A'));
        both.tagID = uuid('T');
        QCOMPARE(both.id(), expand("section:{A}"));
        QCOMPARE(SidebarItem::tagItem(uuid('T'), "x", false).id(), expand("tag:{T}"));
        SidebarItem file;
        file.url = QUrl::fromLocalFile("/p/a/");
        QCOMPARE(file.id(), QStringLiteral("/p/a"));
        // The trailing slash is dropped from "/p/a/" but must stay for the root, whose id would
        // otherwise be empty.
        file.url = QUrl::fromLocalFile("/");
        QCOMPARE(file.id(), QStringLiteral("/"));
        QCOMPARE(SidebarItem::subsection(uuid('A')).url.toString(), expand("tovrel-section:{A}"));

        // Every field counts; canonically equivalent texts are equal and hash alike.
        file.url = QUrl::fromLocalFile(QStringLiteral("/p/é"));
        file.name = QStringLiteral("é");
        SidebarItem decomposed = file;
        // Form D splits é into e and a combining accent, so the two paths differ code unit by code
        // unit and a plain string comparison would call them different.
        decomposed.url
            = QUrl::fromLocalFile(QStringLiteral("/p/é").normalized(QString::NormalizationForm_D));
        decomposed.name = file.name.normalized(QString::NormalizationForm_D);
        QCOMPARE(decomposed, file);
        QCOMPARE(qHash(decomposed), qHash(file));
        SidebarItem missing = file;
        missing.isMissing = true;
        QVERIFY(!(missing == file));
        SidebarItem named = file;
        // The custom name has the same text as the shown name. The entries still differ, because a
        // name given by the user is kept apart from the natural one.
        named.customName = file.name;
        QVERIFY(!(named == file));

        CustomSidebarSection section{uuid('A'), QStringLiteral("é"), {file}, std::nullopt};
        CustomSidebarSection other = section;
        other.name = section.name.normalized(QString::NormalizationForm_D);
        // Section equality reaches into the entries, so the decomposed entry must compare and hash
        // like the precomposed one here too.
        other.items = {decomposed};
        QCOMPARE(other, section);
        QCOMPARE(qHash(other), qHash(section));
        other.parentID = uuid('B');
        QVERIFY(!(other == section));
    }

    void titles()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const auto report = folder.tags()->createTag(QStringLiteral("仕事/報告"));
        const QUuid mine = store->createSection(QStringLiteral("マイ"), std::nullopt)->uuid();
        const TagStore &tags = *folder.tags();
        QCOMPARE(SidebarSection::favorites().title(tags, *store), QStringLiteral("お気に入り"));
        QCOMPARE(SidebarSection::tags().title(tags, *store), QStringLiteral("タグ"));
        QCOMPARE(SidebarSection::locations().title(tags, *store), QStringLiteral("場所"));
        QCOMPARE(SidebarSection::tag(report->id).title(tags, *store), QStringLiteral("仕事/報告"));
        // No tag has this id. A section can outlive its tag, so the title falls back to a fixed
        // text instead of an empty one; the custom section below does the same.
        QCOMPARE(SidebarSection::tag(uuid('Z')).title(tags, *store), QStringLiteral("（削除されたタグ）"));
        QCOMPARE(SidebarSection::custom(mine).title(tags, *store), QStringLiteral("マイ"));
        QCOMPARE(SidebarSection::custom(uuid('Z')).title(tags, *store), QStringLiteral("セクション"));
        QCOMPARE(SidebarSection::defaultOrder(),
                 (QList{SidebarSection::favorites(), SidebarSection::tags(),
                         SidebarSection::locations()}));
    }

    void symbols_data()
    {
        QTest::addColumn<QString>(
            "path"); // "~" stands for the home folder; "@" for the test folder
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("missing");

        QTest::newRow("home") << "~" << "house" << false;
        QTest::newRow("home with a trailing slash") << "~/" << "house" << false;
        QTest::newRow("Desktop") << "~/Desktop" << "menubar.dock.rectangle" << false;
        QTest::newRow("Documents") << "~/Documents" << "doc" << false;
        QTest::newRow("Downloads") << "~/Downloads" << "arrow.down.circle" << false;
        QTest::newRow("applications") << "/usr/share/applications" << "square.grid.2x2" << false;
        QTest::newRow("a folder") << "@/files/folder" << "folder" << false;
        QTest::newRow("a file") << "@/files/file.txt" << "doc" << false;
        QTest::newRow("nothing there") << "@/files/gone" << "folder" << true;
        QTest::newRow("a link to a folder") << "@/files/link" << "folder" << false;
        QTest::newRow("a dangling link") << "@/files/dangling" << "folder" << true;
    }

    void symbols()
    {
        QFETCH(QString, path);
        QFETCH(QString, symbol);
        QFETCH(bool, missing);
        for (const char *name : {"Desktop", "Documents", "Downloads"})
            QDir().mkpath(QDir::homePath() + u'/' + QLatin1String(name));
        // Rows starting with "~" or "@" are not yet expanded and pass this test, so only the
        // absolute system path can cause a skip.
        if (path.startsWith(u'/') && !QFileInfo::exists(path))
            QSKIP("this machine has no such folder");
        Folder folder;
        folder.folder("folder");
        folder.file("file.txt");
        QFile::link(folder.path("files/folder"), folder.path("files/link"));
        // The target is not created, which leaves a link that exists itself but leads nowhere; it
        // must be marked missing like a path with nothing there.
        QFile::link(folder.path("files/gone"), folder.path("files/dangling"));
        // "/files" is 6 characters long, so chopping them gives the test folder itself: with
        // "/x/files" the row "@/files/link" becomes "/x/files/link".
        path.replace(u'~', QDir::homePath()).replace(u'@', folder.path("files").chopped(6));

        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const SidebarSection section = *store->createSection(QStringLiteral("S"), std::nullopt);
        store->placeURL(QUrl::fromLocalFile(path), section);
        // The store looks at the disk in the background, so the symbol and the missing mark are
        // settled only after this wait.
        WAIT_FOR_PRESENCE(store);
        const SidebarItem item = store->items(section).first();
        QCOMPARE(item.symbol, symbol);
        QCOMPARE(item.isMissing, missing);
        QVERIFY(!item.isEjectable && !item.customName && !item.tagID && !item.sectionID);
    }
};

TOVREL_TEST_MAIN(tst_SidebarRecords)
#include "tst_SidebarRecords.moc"
