/*
 * Checks what the command palette offers for a typed text: the mode its first character picks, the
 * score and order of the rows, which duplicate survives and where the highlight sits. A typical
 * test fills its sources first (visits, recorded runs, files, tags), builds a palette with
 * model(), feeds it text through type(), which waits for the search, and compares items(). The
 * clock stands at kNow, so scores that depend on age come out as exact numbers. init() renews the
 * folders, the history and the stored usage, but the tag store is shared, so tests that create a
 * tag delete it again.
 */
#include "ByteNames.h"
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/FuzzyMatcher.h"
#include "palette/CommandUsage.h"
#include "palette/FolderHistory.h"
#include "palette/PaletteModel.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QCoroTask>
#include <QScopeGuard>
#include <QtTest>

#include <cmath>

namespace
{
// A whole second in UTC, so that ages of 3599 and 3600 seconds fall exactly on either side of a
// limit, whatever the machine's time zone.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(2'000'000'000, Qt::UTC);

// The ids expected below join action and title, as in "command:sortBy:|サイズ", so two commands may
// share an action as long as their titles differ.
PaletteCommand command(const QString &title, const QString &action, const QString &menuPath = {},
                       const QStringList &aliases = {})
{
    PaletteCommand c;
    c.title = title;
    c.itemTitle = title;
    c.action = action;
    c.menuPath = menuPath;
    c.searchAliases = aliases;
    return c;
}

// Keeps the order of the rows, so comparing the result checks the ranking as well as the choice.
QStringList ids(const QList<PaletteItem> &items)
{
    QStringList list;
    for (const PaletteItem &item : items)
        list.append(item.id);
    return list;
}

QStringList titles(const QList<PaletteItem> &items)
{
    QStringList list;
    for (const PaletteItem &item : items)
        list.append(item.title);
    return list;
}
} // namespace

// The palette's model over a real folder tree, a real history file, the tag store and the
// settings store, all inside the test's private home.
class tst_PaletteModel : public QObject
{
    Q_OBJECT

private:
    // Also the palette's current folder unless a test passes another one to model().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_dataDir; // the history, outside the folders searched
    // The palettes hold a plain pointer to it. They are locals of the test functions and so are
    // gone before cleanup() resets it.
    std::unique_ptr<FolderHistory> m_history;

    // An empty name gives the folder itself without a slash at its end, which
    // pathModeKeepsItsOrder() builds its texts on.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // QVERIFY returns from this helper only: the failure is recorded, but the calling test runs
    // on.
    void makeFolders(const QStringList &relatives) const
    {
        for (const QString &relative : relatives)
            QVERIFY(QDir().mkpath(path(relative)));
    }

    void makeFiles(const QStringList &relatives) const
    {
        for (const QString &relative : relatives) {
            // Opening a file for writing does not create its parents, so they are made first:
            // "src/node_modules/lib/x.js" needs three folders before the empty file can exist.
            QDir().mkpath(QFileInfo(path(relative)).path());
            QFile file(path(relative));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // Builds the palette after the test has filled its sources and waits up to ten seconds for the
    // first search. QVERIFY cannot be used here because it returns without a value, so a timeout
    // only warns and the palette is handed out anyway. The listing of the current folder is a
    // separate job and may still be running; see waitForFolder().
    std::unique_ptr<PaletteModel> model(const QList<PaletteCommand> &commands = {},
                                        const QString &folder = {},
                                        const QList<PaletteSidebarItem> &sidebar = {})
    {
        auto made = std::make_unique<PaletteModel>(
            commands, QUrl::fromLocalFile(folder.isEmpty() ? m_dir->path() : folder),
            m_history.get(), sidebar);
        // The remembered folders are read in the background.
        if (!QTest::qWaitFor([&made] { return !made->isSearchPending(); }, 10000))
            qWarning("the palette model did not settle");
        return made;
    }

    // Needed before a test relies on the current folder's own entries: isSearchPending() can
    // already be false while that listing is still out.
    static void waitForFolder(PaletteModel &model)
    {
        QTRY_VERIFY(model.hasReadCurrentFolder());
    }

    // Replaces the whole text rather than adding a key, so a test that imitates typing passes each
    // longer text in turn. It waits for the search but not for the file index, which tests in "@"
    // mode wait for themselves through isIndexingFiles().
    static void type(PaletteModel &model, const QString &query)
    {
        model.setQuery(query);
        QTRY_VERIFY(!model.isSearchPending());
    }

private Q_SLOTS:
    // Set once for the whole run, not before each test, so a test that moves the clock has to put
    // it back to kNow, as recentList() does.
    void initTestCase() { Clock::setForTesting([] { return kNow; }); }
    void cleanupTestCase() { Clock::setForTesting({}); }

    // Runs before each data row too, so visits and runs recorded for one row do not add to the
    // rank or count of the next. The settings store outlives the tests, which is why the two keys
    // are removed by hand.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dataDir = std::make_unique<QTemporaryDir>();
        m_history = std::make_unique<FolderHistory>(m_dataDir->filePath(QStringLiteral("h.sqlite")));
        AppDefaults::store()->remove(CommandUsage::settingsKey);
        AppDefaults::store()->remove(QStringLiteral("showHiddenFiles"));
    }

    void cleanup()
    {
        // The history has written what was queued before the folder it writes into goes.
        m_history.reset();
        m_dataDir.reset();
        m_dir.reset();
    }

    // The sign has to be the very first character, exactly as written. A space before it, or the
    // full-width form of it, leaves the text an ordinary search over all sources.
    void modeDetection_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<PaletteMode>("mode");
        QTest::newRow("empty") << "" << PaletteMode::all;
        QTest::newRow("word") << "docs" << PaletteMode::all;
        QTest::newRow("greater-than") << ">copy" << PaletteMode::commands;
        QTest::newRow("greater-than alone") << ">" << PaletteMode::commands;
        QTest::newRow("slash") << "/usr" << PaletteMode::path;
        QTest::newRow("tilde") << "~" << PaletteMode::path;
        QTest::newRow("at sign") << "@main" << PaletteMode::files;
        QTest::newRow("hash") << "#work" << PaletteMode::sidebar;
        QTest::newRow("space before a sign") << " >copy" << PaletteMode::all;
        // U+0301 combines with the ">" before it into one visible character, which is no longer
        // the sign. Looking at the first code unit alone would wrongly give the commands mode.
        QTest::newRow("sign with a combining mark") << QString::fromUtf16(u">\u0301x")
                                                    << PaletteMode::all;
        QTest::newRow("full-width sign") << QString::fromUtf16(u"\uFF1Ex") << PaletteMode::all;
        QTest::newRow("sign later in the text") << "a>b" << PaletteMode::all;
    }

    void modeDetection()
    {
        QFETCH(QString, query);
        QFETCH(PaletteMode, mode);
        QCOMPARE(PaletteModes::detect(query), mode);
    }

    // Pins both sides of each limit: below 3600 seconds the weight is 4, below 86400 it is 2,
    // below 604800 it is 0.5, and from there on 0.25. An age equal to a limit belongs to the older
    // step, and a visit dated in the future counts like one made just now.
    void historyFolderRanking_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<double>("weight");
        QTest::newRow("in the future") << qint64(-50) << 4.0;
        QTest::newRow("just now") << qint64(0) << 4.0;
        QTest::newRow("an hour less a second") << qint64(3599) << 4.0;
        QTest::newRow("an hour") << qint64(3600) << 2.0;
        QTest::newRow("a day less a second") << qint64(86399) << 2.0;
        QTest::newRow("a day") << qint64(86400) << 0.5;
        QTest::newRow("a week less a second") << qint64(604799) << 0.5;
        QTest::newRow("a week") << qint64(604800) << 0.25;
        QTest::newRow("a year") << qint64(31536000) << 0.25;
    }

    void historyFolderRanking()
    {
        QFETCH(qint64, age);
        QFETCH(double, weight);
        // Nothing here creates this folder on disk: the row comes from the history alone.
        const QString folder = QStringLiteral("/srv/projects");
        m_history->visit(QUrl::fromLocalFile(folder), kNow.addSecs(-age));
        m_history->visit(QUrl::fromLocalFile(folder), kNow.addSecs(-age)); // rank 2
        auto palette = model();
        type(*palette, QStringLiteral("proj"));
        QCOMPARE(palette->items().size(), 1);
        const PaletteItem item = palette->items().first();
        const auto byName = FuzzyMatcher::match(QStringLiteral("proj"), QStringLiteral("projects"));
        // The name match gets 20 points, and the history adds 8 × log2(weight × rank + 1). With
        // rank 2, weight 4 gives 8 × log2(9), about 25.4, and weight 0.25 gives 8 × log2(1.5),
        // about 4.7. The logarithm keeps a much visited folder from drowning a better match.
        QCOMPARE(item.score, double(byName->score + 20) + 8 * std::log2(weight * 2 + 1));
        QCOMPARE(item.highlights, byName->positions);
        QCOMPARE(item.id, QStringLiteral("folder:/srv/projects"));
        QCOMPARE(item.detail, QStringLiteral("履歴"));
        QCOMPARE(item.subtitle, QStringLiteral("/srv"));
    }

    void folderDecidedByNameOrPath_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("nameDecides");
        // "srv" is only in the path; "pro" is in both, where the name wins by its 20 points.
        QTest::newRow("path only") << "srv" << false;
        QTest::newRow("name and path") << "pro" << true;
    }

    void folderDecidedByNameOrPath()
    {
        QFETCH(QString, query);
        QFETCH(bool, nameDecides);
        m_history->visit(QUrl::fromLocalFile(QStringLiteral("/srv/projects")), kNow);
        auto palette = model();
        type(*palette, query);
        QCOMPARE(palette->items().size(), 1);
        const PaletteItem item = palette->items().first();
        const auto byName = FuzzyMatcher::match(query, QStringLiteral("projects"));
        const auto byPath = FuzzyMatcher::match(query, QStringLiteral("/srv/projects"));
        // One visit at kNow means weight 4 and rank 1, so the bonus is 8 × log2(5), about 18.6,
        // whichever of the two texts decides.
        const double bonus = 8 * std::log2(4 * 1 + 1);
        if (nameDecides) {
            QCOMPARE(item.score, double(byName->score + 20) + bonus);
            QCOMPARE(item.highlights, byName->positions);
        } else {
            QCOMPARE(item.score, double(byPath->score) + bonus);
            // The row's title is the folder name, so positions found in the full path would mark
            // the wrong letters. None are given.
            QVERIFY(item.highlights.isEmpty());
        }
    }

    // The bonuses follow a base of 15 for a title or 5 for an alias, plus 4 × log2(runs + 1).
    // Three runs add 4 × 2 = 8, so 15 becomes 23 and 5 becomes 13; seven runs add 4 × 3 = 12,
    // which gives 27. Run counts one below a power of two keep the numbers whole.
    void commandRanking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("byTitle");
        QTest::addColumn<double>("bonus");
        QTest::newRow("title, never run") << "pat" << 0 << true << 15.0;
        QTest::newRow("title, run three times") << "pat" << 3 << true << 23.0;
        QTest::newRow("title, run seven times") << "pat" << 7 << true << 27.0;
        QTest::newRow("English alias, never run") << "copy" << 0 << false << 5.0;
        QTest::newRow("English alias, run three times") << "copy" << 3 << false << 13.0;
    }

    void commandRanking()
    {
        QFETCH(QString, query);
        QFETCH(int, runs);
        QFETCH(bool, byTitle);
        QFETCH(double, bonus);
        // The texts are picked so that it is clear which one decides. "copy" is found only in the
        // alias "Copy Path", as neither the title nor the other alias has a "c". "pat" is in both
        // the title and "Copy Path", and there the title has to win.
        const PaletteCommand copyPath =
            command(QStringLiteral("path をコピー"), QStringLiteral("copyPath:"),
                    QStringLiteral("編集"), {QStringLiteral("pasuwokopii"), QStringLiteral("Copy Path")});
        for (int i = 0; i < runs; ++i)
            CommandUsage::record(copyPath);
        auto palette = model({copyPath});
        // The sign picks the commands and takes no part in the match: the scores expected below
        // are those of the query without it.
        type(*palette, QStringLiteral(">") + query);
        QCOMPARE(palette->items().size(), 1);
        const PaletteItem item = palette->items().first();
        if (byTitle) {
            const auto match = FuzzyMatcher::match(query, copyPath.title);
            QCOMPARE(item.score, double(match->score) + bonus);
            QCOMPARE(item.highlights, match->positions);
        } else {
            const auto match = FuzzyMatcher::match(query, QStringLiteral("Copy Path"));
            QCOMPARE(item.score, double(match->score) + bonus);
            // An alias is not shown in the row, so its match positions have nothing to mark.
            QVERIFY(item.highlights.isEmpty());
        }
        QCOMPARE(item.id, QStringLiteral("command:copyPath:|path をコピー"));
        QCOMPARE(item.subtitle, QStringLiteral("編集"));
    }

    // Items that share an action (the sort columns) are counted apart.
    void commandUseIsCountedPerCommand()
    {
        const PaletteCommand byName = command(QStringLiteral("名前"), QStringLiteral("sortBy:"));
        const PaletteCommand bySize = command(QStringLiteral("サイズ"), QStringLiteral("sortBy:"));
        CommandUsage::record(bySize);
        CommandUsage::record(bySize);
        const CommandUsage::Table usage = CommandUsage::all();
        QCOMPARE(CommandUsage::count(usage, bySize), 2.0);
        QCOMPARE(CommandUsage::count(usage, byName), 0.0);
        // Nothing is typed here: a new palette already shows the list for the empty text.
        auto palette = model({byName, bySize});
        // The recent list holds only the command that ran.
        QCOMPARE(ids(palette->items()), QStringList{"command:sortBy:|サイズ"});
    }

    // An entry of another shape costs that entry only; the value as stored is kept aside before
    // the next use writes over it.
    void commandUsageKeepsWhatItCanRead()
    {
        DefaultsStore *store = AppDefaults::store();
        // The keys of values kept aside share a prefix and differ in what follows, so they are
        // found by going through all the keys.
        const auto asideValues = [store] {
            QVariantList values;
            const QStringList keys = store->keys();
            for (const QString &key : keys) {
                if (key.startsWith(CommandUsage::settingsKey + QStringLiteral(".unreadable-")))
                    values.append(store->object(key));
            }
            return values;
        };
        // A failing QCOMPARE leaves the function early, and init() removes only the main key. The
        // guard clears the copies on either way out, so they cannot be counted by a later run of
        // this test.
        const auto removeAside = qScopeGuard([store] {
            const QStringList keys = store->keys();
            for (const QString &key : keys) {
                if (key.startsWith(CommandUsage::settingsKey + QStringLiteral(".unreadable-")))
                    store->remove(key);
            }
        });
        // A list where a table is expected: there is no entry to save, so the usage reads as
        // empty.
        store->setValue(CommandUsage::settingsKey, QVariantList{1, 2});
        QVERIFY(CommandUsage::all().isEmpty());
        // Only the paste entry has the readable shape, a list of two numbers. The copy entry is a
        // text, and the cut entry has a text in its second place.
        const QVariantMap mixed{{"copy:|コピー", QStringLiteral("often")},
                                {"paste:|ペースト", QVariantList{3, 100}},
                                {"cut:|カット", QVariantList{1, QStringLiteral("x")}}};
        store->setValue(CommandUsage::settingsKey, mixed);
        QCOMPARE(CommandUsage::all().keys(), QStringList{"paste:|ペースト"});
        const PaletteCommand copy = command(QStringLiteral("コピー"), QStringLiteral("copy:"));
        // Recording writes the table back. The readable paste entry has to survive that, the copy
        // entry is begun anew and the cut entry is gone from the table.
        CommandUsage::record(copy);
        QStringList recorded = store->dictionaryValue(CommandUsage::settingsKey)->keys();
        recorded.sort();
        QCOMPARE(recorded, (QStringList{"copy:|コピー", "paste:|ペースト"}));
        const QVariantList aside = asideValues();
        // One copy of each unreadable value. The list {1, 2} was overwritten by this test and not
        // by record(), so reading it must already have set it aside. The mixed table has been
        // through both a read and a recording by now and still gives only one copy.
        QCOMPARE(aside.size(), 2);
        QVERIFY(aside.contains(QVariant(QVariantList{1, 2})));
        QVERIFY(aside.contains(QVariant(mixed)));
    }

    void recentList()
    {
        const PaletteCommand a = command(QStringLiteral("A"), QStringLiteral("a:"));
        const PaletteCommand b = command(QStringLiteral("B"), QStringLiteral("b:"));
        // record() takes the time from the clock, so moving it back makes A's run 100 seconds
        // older than B's.
        Clock::setForTesting([] { return kNow.addSecs(-100); });
        CommandUsage::record(a);
        Clock::setForTesting([] { return kNow; });
        CommandUsage::record(b);
        m_history->visit(QUrl::fromLocalFile(QStringLiteral("/old")), kNow.addDays(-30));
        for (int i = 0; i < 3; ++i)
            m_history->visit(QUrl::fromLocalFile(QStringLiteral("/often")), kNow.addDays(-30));
        m_history->visit(QUrl::fromLocalFile(QStringLiteral("/recent")), kNow);
        // The palette stands in this folder. With weight 4 it would tie with /recent if it were
        // not left out.
        m_history->visit(QUrl::fromLocalFile(m_dir->path()), kNow);
        auto palette = model({a, b});
        // Latest command first; then folders by weight × rank (0.25 × 1, 0.25 × 3, 4 × 1),
        // without the current folder.
        QCOMPARE(ids(palette->items()), (QStringList{"command:b:|B", "command:a:|A",
                                                     "folder:/recent", "folder:/often",
                                                     "folder:/old"}));
        // Row 2 is the first folder, after the two commands. With no text typed there is no match
        // to score, so the number belongs to the list itself.
        QCOMPARE(palette->items().at(2).score, 500.0);
        QCOMPARE(palette->selectedIndex(), 0);
        // Spaces alone count as no text, so the same five rows come back.
        type(*palette, QStringLiteral("   "));
        QCOMPARE(palette->items().size(), 5);
    }

    void duplicatesKeepTheHigherScore_data()
    {
        QTest::addColumn<bool>("inHistory");
        QTest::addColumn<bool>("inSidebar");
        QTest::addColumn<QString>("detail");
        QTest::newRow("history beats the folder's own entry") << true << false << "履歴";
        QTest::newRow("sidebar beats the folder's own entry") << false << true << "サイドバー";
        QTest::newRow("neither: the folder's own entry") << false << false << "このフォルダ";
    }

    // One folder reaches the palette from up to two sources under the same id and may give only
    // one row. The detail text tells which source that row came from.
    void duplicatesKeepTheHigherScore()
    {
        QFETCH(bool, inHistory);
        QFETCH(bool, inSidebar);
        QFETCH(QString, detail);
        // "beta" does not match "alph" and shows that the folder's listing is searched, not just
        // shown.
        makeFolders({"alpha", "beta"});
        const QUrl alpha = QUrl::fromLocalFile(path("alpha"));
        if (inHistory)
            m_history->visit(alpha, kNow);
        QList<PaletteSidebarItem> sidebar;
        if (inSidebar)
            sidebar.append({alpha, QStringLiteral("alpha"), QStringLiteral("folder"), {}});
        auto palette = model({}, {}, sidebar);
        // Without this wait the folder's own entry might not be there yet. The last data row would
        // then find nothing, and the first two could pass without any duplicate to settle.
        waitForFolder(*palette);
        type(*palette, QStringLiteral("alph"));
        QCOMPARE(ids(palette->items()), QStringList{"folder:" + path("alpha")});
        QCOMPARE(palette->items().first().detail, detail);
    }

    // Rows for a typed path follow the folder listing, not a match score. Folders are made here in
    // another order than the one expected, in mixed case and with numbers, so that the order of
    // creation or a plain text sort would fail.
    void pathModeKeepsItsOrder()
    {
        makeFolders({"b", "A", "a10", "a9", ".hidden", "Docs", "docs2"});
        makeFiles({"afile"});
        auto palette = model();
        const QString typed = path(QString());
        // With the slash at its end the text names the folder and asks for what it holds. "afile"
        // is not in the list, since only folders are offered there.
        type(*palette, typed + u'/');
        // The folder itself first, then its visible folders by name, numbers by value.
        QCOMPARE(titles(palette->items()),
                 (QStringList{m_dir->path(), typed + "/A/", typed + "/a9/", typed + "/a10/",
                              typed + "/b/", typed + "/Docs/", typed + "/docs2/"}));
        QCOMPARE(palette->items().first().id, QStringLiteral("path:") + m_dir->path());
        QCOMPARE(palette->items().first().detail, QStringLiteral("移動"));
        for (const PaletteItem &item : palette->items())
            QCOMPARE(item.kind, PaletteItem::Kind::path);

        // The start of a name is matched without regard to case, so "doc" finds "Docs" too. No row
        // is offered for "doc" itself, as nothing has that name.
        type(*palette, typed + QStringLiteral("/doc"));
        QCOMPARE(titles(palette->items()), (QStringList{typed + "/Docs/", typed + "/docs2/"}));
        // A typed dot brings in hidden folders even though init() has removed the setting that
        // shows them.
        type(*palette, typed + QStringLiteral("/.h"));
        QCOMPARE(titles(palette->items()), QStringList{typed + "/.hidden/"});
        // A file is offered when its name is typed in full. It cannot be entered, so its title has
        // no slash at the end.
        type(*palette, typed + QStringLiteral("/afile"));
        QCOMPARE(ids(palette->items()), QStringList{"path:" + path("afile")});
        QCOMPARE(palette->items().first().detail, QString());
        // The folder named exactly is not offered a second time.
        type(*palette, typed + QStringLiteral("/docs2"));
        QCOMPARE(ids(palette->items()), QStringList{"path:" + path("docs2")});
    }

    // A typed path reads names as they are shown, among twins that show alike without the
    // escapes: the item typed is the one offered, and its folder is offered under its shown name.
    void typedPathsReadNamesAsShown_data() { ByteNames::addRows(); }

    void typedPathsReadNamesAsShown()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        // The names are handled as bytes, so the folder they are made in has to be given as bytes
        // too.
        const QByteArray folder = FileSystem::encodePath(m_dir->path());
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));
        // Each name gets a folder twin with ".d" added. Typing the shown name then has an exact
        // hit and one longer name beginning with it.
        for (const ByteNames::Name &each : ByteNames::all())
            QVERIFY(ByteNames::makeFolder(folder + '/' + each.bytes + ".d"));
        auto palette = model();
        const QString typed = m_dir->path() + u'/';

        // Two rows and no more: the other names in the folder, however alike they look, must not
        // be taken for the one typed.
        type(*palette, typed + shown);
        QCOMPARE(titles(palette->items()),
                 (QStringList{typed + shown, typed + shown + QStringLiteral(".d/")}));
        QCOMPARE(palette->items().first().id, "path:" + ByteNames::path(m_dir->path(), name));

        // The added dot leaves no item of exactly that name, so only the folder twin remains.
        type(*palette, typed + shown + u'.');
        QCOMPARE(titles(palette->items()), QStringList{typed + shown + QStringLiteral(".d/")});
        // The title carries the shown form, while the location has to lead to the name as it is on
        // disk.
        QCOMPARE(palette->items().first().url,
                 QUrl::fromLocalFile(ByteNames::path(m_dir->path(), name + ".d")));
    }

    void homeIsTheTildeTarget()
    {
        // The home is not emptied between tests and may hold other folders, so the checks below
        // ask for a least number of rows and for this folder among them, not for an exact list.
        QDir().mkpath(QDir::homePath() + QStringLiteral("/Folder"));
        auto palette = model();
        type(*palette, QStringLiteral("~"));
        QVERIFY(palette->items().size() >= 2);
        QCOMPARE(palette->items().first().title, QStringLiteral("~"));
        QVERIFY(titles(palette->items()).contains(QStringLiteral("~/Folder/")));
    }

    void fileIndexSkipsAndStops_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("visible only")
            << false << QStringList{"src", "src/main.cpp", "src/Pods.txt", "top.txt"};
        QTest::newRow("hidden too")
            << true << QStringList{".env", "src", "src/.cache", "src/main.cpp", "src/Pods.txt",
                                   "top.txt"};
    }

    // Some names are left out whether hidden files are wanted or not: .git, .build and src/.venv
    // stay away in the second row, while .env and src/.cache appear. The whole name has to be
    // equal, so "Pods" is skipped, here even as a plain file, but "Pods.txt" is listed. What lies
    // below a skipped folder is skipped with it.
    void fileIndexSkipsAndStops()
    {
        QFETCH(bool, hidden);
        QFETCH(QStringList, expected);
        makeFiles({"src/main.cpp", "src/Pods.txt", "src/node_modules/lib/x.js", ".git/HEAD",
                   "src/.cache", "top.txt", "Pods", "DerivedData/a", ".build/b", "src/.venv/c",
                   ".env"});
        QList<PaletteModel::IndexedFile> index =
            PaletteModel::indexFiles(m_dir->path(), hidden, 10000);
        QStringList listed;
        for (const PaletteModel::IndexedFile &file : index)
            listed.append(file.relativePath);
        // Both lists are sorted because only the choice of entries matters here;
        // fileIndexStopsAtItsLimit() looks at the order.
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
    }

    // Thirty folders with one file each make 60 entries, folders and files both counting towards
    // the limit. The limit of 25 falls between a folder and its file: index 24 is a folder whose
    // file would be index 25. The shorter index must still be the plain start of the full one.
    void fileIndexStopsAtItsLimit()
    {
        QStringList files;
        for (int i = 0; i < 30; ++i)
            files.append(QStringLiteral("d%1/f").arg(i));
        makeFiles(files);
        const QList<PaletteModel::IndexedFile> all =
            PaletteModel::indexFiles(m_dir->path(), false, 10000);
        QCOMPARE(all.size(), 60);
        const QList<PaletteModel::IndexedFile> cut =
            PaletteModel::indexFiles(m_dir->path(), false, 25);
        QCOMPARE(cut, all.mid(0, 25));
        // Depth first: each folder is followed by what it holds.
        for (qsizetype i = 0; i + 1 < all.size(); i += 2) {
            QCOMPARE(all.at(i + 1).relativePath, all.at(i).relativePath + QStringLiteral("/f"));
            QVERIFY(all.at(i).isDirectory);
            QVERIFY(!all.at(i + 1).isDirectory);
        }
    }

    void fileSearch()
    {
        makeFiles({"lib/readme.md", "docs/read/notes.txt", "node_modules/readme.md"});
        auto palette = model();
        // Connected before the first "@" text, so that the signal for the start of the indexing is
        // counted along with the one for its end.
        QSignalSpy indexing(palette.get(), &PaletteModel::isIndexingFilesChanged);
        palette->setQuery(QStringLiteral("@read"));
        // Until the index is there nothing is offered; a loaded machine may also have built
        // these three entries before setQuery returned.
        if (palette->isIndexingFiles())
            QVERIFY(palette->items().isEmpty());
        else
            QVERIFY(!palette->items().isEmpty());
        // Typed while the index may still be under construction: the next key has to wait for the
        // same index and not start another. The rows shown afterwards belong to this text, not to
        // "@read".
        palette->setQuery(QStringLiteral("@readm"));
        QTRY_VERIFY(!palette->isIndexingFiles());
        QCOMPARE(indexing.size(), 2); // one indexing, started once
        QCOMPARE(titles(palette->items()), QStringList{"lib/readme.md"});
        const PaletteItem hit = palette->items().first();
        QCOMPARE(hit.id, QStringLiteral("file:") + path("lib/readme.md"));
        QCOMPARE(hit.kind, PaletteItem::Kind::file);
        // The name decided: its positions point into the relative path.
        QCOMPARE(hit.highlights, (QList<qsizetype>{4, 5, 6, 7, 8}));
        // The file name alone is matched and gets 15 points. Its positions 0 to 4 are then moved
        // by the four characters of "lib/", which gives the 4 to 8 above.
        QCOMPARE(hit.score, double(FuzzyMatcher::match("readm", "readme.md")->score + 15));

        // The sign alone lists the whole index: lib, lib/readme.md, docs, docs/read and
        // docs/read/notes.txt. The file below node_modules is not among them.
        type(*palette, QStringLiteral("@"));
        QCOMPARE(palette->items().size(), 5);
        type(*palette, QStringLiteral("@docs"));
        QCOMPARE(palette->items().first().kind, PaletteItem::Kind::folder);
        // A folder found through the index keeps the "file:" id, though its kind is folder.
        QCOMPARE(palette->items().first().id, QStringLiteral("file:") + path("docs"));
    }

    void sidebarAndTags()
    {
        TagStore *tags = TagStore::shared();
        const std::optional<Tag> work = tags->createTag(QStringLiteral("仕事"));
        QVERIFY(work);
        // The file is never created: the "1 項目" expected below counts assignments, not files on
        // disk.
        tags->assign(work->id, {QUrl::fromLocalFile(path("x"))});
        const QList<PaletteSidebarItem> sidebar{
            {QUrl::fromLocalFile(QStringLiteral("/usr")), QStringLiteral("ユーザ"), "externaldrive", {}},
            {QUrl::fromLocalFile(QStringLiteral("/srv")), QStringLiteral("サーバ"), "folder", {}}};
        auto palette = model({}, {}, sidebar);
        type(*palette, QStringLiteral("#"));
        QStringList expected{"folder:/usr", "folder:/srv"};
        // The store may hold other tags besides this one, so the expected rows are built from what
        // it lists now: sidebar entries first in their given order, then the tags in the store's
        // order.
        const QList<Tag> all = tags->sortedTags();
        for (const Tag &tag : all)
            expected.append("tag:" + tag.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(ids(palette->items()), expected);
        QCOMPARE(palette->items().first().icon, QStringLiteral("externaldrive"));
        // "shigoto" is the reading of 仕事 in Latin letters. Neither the tag's name nor the sidebar
        // titles contain it as written, so the hit shows that readings are searched.
        type(*palette, QStringLiteral("#shigoto"));
        QCOMPARE(titles(palette->items()), QStringList{"仕事"});
        QCOMPARE(palette->items().first().subtitle, QStringLiteral("1 項目"));
        QCOMPARE(palette->items().first().detail, QStringLiteral("タグ"));
        // The store is shared between tests, and the next one creates a tag of the same name.
        tags->deleteTag(work->id);
    }

    // A tag placed in the sidebar opens the tag's view: it is the tag's one row, where the
    // sidebar puts it, and is not found by the UUID text its location ends in.
    void tagEntryOfTheSidebar()
    {
        TagStore *tags = TagStore::shared();
        const std::optional<Tag> work = tags->createTag(QStringLiteral("仕事"));
        QVERIFY(work);
        const QString uuid = work->id.toString(QUuid::WithoutBraces).toUpper();
        // The sidebar title differs from the tag's name, so the rows below show that the sidebar's
        // title is the one used.
        const QList<PaletteSidebarItem> sidebar{
            {QUrl(QStringLiteral("tovrel-tag:///") + uuid), QStringLiteral("Projects"),
             QStringLiteral("tag.fill"), work->id},
            {QUrl::fromLocalFile(QStringLiteral("/srv")), QStringLiteral("サーバ"), "folder", {}}};
        auto palette = model({}, {}, sidebar);
        type(*palette, QStringLiteral("#"));
        const QList<PaletteItem> items = palette->items();
        QVERIFY(!items.isEmpty());
        QCOMPARE(items.first().id, "tag:" + uuid);
        QCOMPARE(items.first().kind, PaletteItem::Kind::tag);
        QCOMPARE(items.first().tag, work->id);
        QCOMPARE(items.first().title, QStringLiteral("Projects"));
        QCOMPARE(items.first().detail, QStringLiteral("サイドバー"));
        QCOMPARE(items.at(1).id, QStringLiteral("folder:/srv"));
        // The tag is in the store's list too, but must not get a second row among the tags.
        QCOMPARE(ids(items).count("tag:" + uuid), 1);

        type(*palette, QStringLiteral("#proj"));
        QCOMPARE(ids(palette->items()), QStringList{"tag:" + uuid});
        // Other rows might happen to match these characters, so only this tag's absence is
        // checked.
        type(*palette, QStringLiteral("#") + uuid.left(8));
        QVERIFY(!ids(palette->items()).contains("tag:" + uuid));
        tags->deleteTag(work->id);
    }

    // Steps stop at the ends and do not wrap: with five rows, -1 from row 0 stays at 0, and +10
    // from row 0 ends at 4.
    void selectionMoves_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("expected");
        QTest::newRow("down from the first") << 0 << 1 << 1;
        QTest::newRow("up from the first") << 0 << -1 << 0;
        QTest::newRow("down from the last") << 4 << 1 << 4;
        QTest::newRow("ten down from the first") << 0 << 10 << 4;
    }

    void selectionMoves()
    {
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, expected);
        QList<PaletteCommand> commands;
        for (int i = 0; i < 5; ++i)
            commands.append(command(QStringLiteral("c%1").arg(i), QStringLiteral("c%1:").arg(i)));
        auto palette = model(commands);
        // The sign alone lists all the commands in the order they were passed in, so the title c3
        // stands at index 3.
        type(*palette, QStringLiteral(">"));
        QCOMPARE(palette->items().size(), 5);
        palette->setSelectedIndex(start);
        palette->moveSelection(step);
        QCOMPARE(palette->selectedIndex(), expected);
        QCOMPARE(palette->selectedItem()->title, QStringLiteral("c%1").arg(expected));
        // Typing puts the highlight back on the first row, even with the same results.
        type(*palette, QStringLiteral(">"));
        QCOMPARE(palette->selectedIndex(), 0);
    }

    // The current folder's entries come in after the first results and the search runs again:
    // the highlight stays on the item it was on, though a folder's entry now ranks above it.
    void lateFolderEntriesKeepTheHighlight()
    {
        // The folder has the title "alpha" itself, a title match that can outrank both aliases
        // once the listing arrives.
        makeFolders({"alpha"});
        // Found by an alias only, both rank below the folder's own entry.
        const QList<PaletteCommand> commands{
            command(QStringLiteral("コピー"), QStringLiteral("copy:"), {}, {"alpha one"}),
            command(QStringLiteral("移動"), QStringLiteral("move:"), {}, {"alpha two"})};
        // The remembered folders are read on the same pool: read them before it is held, so that
        // only the folder's listing comes late.
        QCoro::waitFor(m_history->entries());
        // Held before the palette exists, so the listing of its folder has no chance to finish
        // ahead of the first results.
        auto gate = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        auto palette = model(commands);
        type(*palette, QStringLiteral("alpha"));
        // Shows that the gate held: otherwise the folder would be in the first results and nothing
        // would arrive late.
        QVERIFY(!palette->hasReadCurrentFolder());
        QCOMPARE(titles(palette->items()), (QStringList{"コピー", "移動"}));
        // Moved off the first row, so that a highlight falling back to row 0 could not pass for
        // one that was kept.
        palette->moveSelection(1);
        QCOMPARE(palette->selectedItem()->title, QStringLiteral("移動"));

        gate.reset();
        waitForFolder(*palette);
        // The folder's row goes in at the top and pushes the others down by one, so keeping the
        // item means the index has to change from 1 to 2.
        QCOMPARE(titles(palette->items()), (QStringList{"alpha", "コピー", "移動"}));
        QCOMPARE(palette->selectedIndex(), 2);
        QCOMPARE(palette->selectedItem()->title, QStringLiteral("移動"));

        // Typing, even the same text, puts it back on the first row.
        type(*palette, QStringLiteral("alpha"));
        QCOMPARE(palette->selectedIndex(), 0);
    }

    // A key that only adds to the text looks again at the candidates the shorter text found,
    // and at no other: twenty remembered folders hold an "a", twenty do not.
    void typingOnLooksOnlyAtEarlierHits_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<qsizetype>("examined");
        QTest::newRow("first key") << QStringList{"a"} << qsizetype(40);
        QTest::newRow("a key added") << QStringList{"a", "al"} << qsizetype(20);
        QTest::newRow("two keys added") << QStringList{"a", "al", "alp"} << qsizetype(20);
        QTest::newRow("a space added") << QStringList{"a", "a ", "a l"} << qsizetype(20);
        QTest::newRow("a key replaced") << QStringList{"a", "al", "ab"} << qsizetype(40);
        QTest::newRow("a key taken back") << QStringList{"a", "al", "a"} << qsizetype(40);
    }

    void typingOnLooksOnlyAtEarlierHits()
    {
        QFETCH(QStringList, typed);
        QFETCH(qsizetype, examined);
        // Neither "zen" nor the "/srv" above it holds an "a", so these twenty cannot be found
        // through their path either.
        for (int i = 0; i < 20; ++i) {
            m_history->visit(QUrl::fromLocalFile(QStringLiteral("/srv/alpha%1").arg(i)), kNow);
            m_history->visit(QUrl::fromLocalFile(QStringLiteral("/srv/zen%1").arg(i)), kNow);
        }
        auto palette = model();
        // The folder is empty and adds no candidates, but its listing arriving between two keys
        // would run the search again and disturb the count.
        waitForFolder(*palette);
        for (const QString &text : std::as_const(typed))
            type(*palette, text);
        QCOMPARE(palette->examinedCandidates(), examined);
    }

    // Whatever was typed before, the results are those of the text typed last: a text that
    // grows but is matched otherwise than its start was (a final sigma that is final no more, a
    // mark that joins the letter before it), and sources that change while the user types.
    void typingOnFindsWhatTheWholeTextFinds_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("remembered");
        QTest::addColumn<QString>("visitedMeanwhile");
        QTest::newRow("letters added")
            << QStringList{"d", "do", "doc"} << QStringList{"/srv/docs", "/srv/dx", "/srv/odc"}
            << QString();
        // In lower case "ΑΣ" ends in ς, while "ΑΣΑ" has σ in that place. A folder that matches the
        // longer text may therefore be missing from what the shorter one found, so narrowing down
        // those hits could lose it.
        QTest::newRow("sigma no longer final")
            << QStringList{QStringLiteral("ΑΣ"), QStringLiteral("ΑΣΑ")}
            << QStringList{QStringLiteral("/srv/ασα"), QStringLiteral("/srv/ας")} << QString();
        // The typed "e" and mark together are the same letter as the single é in the folder's
        // name, although the two are stored differently.
        QTest::newRow("mark joins the letter")
            << QStringList{"cafe", QString::fromUtf16(u"cafe\u0301")}
            << QStringList{QString::fromUtf16(u"/srv/caf\u00e9"),
                           "/srv/cafe"}
            << QString();
        // "alpine" is not in the history when "al" is searched, so looking only at the earlier
        // hits would miss it for "alp".
        QTest::newRow("folder remembered while typing")
            << QStringList{"al", "alp"} << QStringList{"/srv/alps"} << "/srv/alpine";
        QTest::newRow("file search") << QStringList{"@r", "@re", "@rea", "@read"} << QStringList{}
                                     << QString();
    }

    void typingOnFindsWhatTheWholeTextFinds()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, remembered);
        QFETCH(QString, visitedMeanwhile);
        // Adds matches from the current folder and the index. "rear.txt" fits "@rea" but not
        // "@read", so it has to drop out with the last key.
        makeFiles({"lib/readme.md", "docs/read/notes.txt", "rear.txt", "dock.txt"});
        for (const QString &folder : std::as_const(remembered))
            m_history->visit(QUrl::fromLocalFile(folder), kNow);
        auto palette = model();
        waitForFolder(*palette);
        for (const QString &text : std::as_const(typed)) {
            type(*palette, text);
            // type() does not wait for the index, and a key typed before it is ready would have no
            // hits for the next key to start from.
            QTRY_VERIFY(!palette->isIndexingFiles());
            // The texts of a row differ from each other, so this happens once, after the first key
            // and before the next.
            if (!visitedMeanwhile.isEmpty() && text == typed.first()) {
                // The visit drops the store's list; the palette keeps the one it had and has the
                // new one read.
                m_history->visit(QUrl::fromLocalFile(visitedMeanwhile), kNow);
            }
        }
        // Until the new list has been read the palette may still search the old one, so the last
        // text is typed again only after this.
        if (!visitedMeanwhile.isEmpty())
            QTRY_VERIFY(m_history->cachedEntries().has_value());
        type(*palette, typed.last()); // the file index may have come in after the last key

        // This palette has no earlier text to narrow down from, so its rows serve as the measure
        // for the other one.
        auto fresh = model();
        waitForFolder(*fresh);
        type(*fresh, typed.last());
        QTRY_VERIFY(!fresh->isIndexingFiles());
        // The same text again, as the first search may have run before the index was complete.
        type(*fresh, typed.last());
        // Two empty lists would be equal and prove nothing.
        QVERIFY(!fresh->items().isEmpty());
        // Compares the rows one by one in their order, not just the set of ids.
        QCOMPARE(palette->items(), fresh->items());
        if (!visitedMeanwhile.isEmpty())
            QVERIFY(ids(palette->items()).contains("folder:" + visitedMeanwhile));
    }

    // With no visits and no commands the list for the empty text has no rows. The index stays at 0
    // all the same, so it does not show that a row exists; selectedItem() is what tells.
    void emptyListIgnoresSteps()
    {
        auto palette = model();
        QVERIFY(palette->items().isEmpty());
        palette->moveSelection(1);
        QCOMPARE(palette->selectedIndex(), 0);
        QVERIFY(!palette->selectedItem());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
TOVREL_TEST_MAIN(tst_PaletteModel)
#include "tst_PaletteModel.moc"
