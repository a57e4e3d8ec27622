// One window's sidebar outline over a real sidebar store and tag store: the row that follows the
// active location, what a click opens, the remembered collapsed rows, and what each row shows.

#include "SidebarFixture.h"

#include "model/AppDefaults.h"
#include "model/Theme.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarRowDelegate.h"
#include "sidebar/SidebarViewController.h"

#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/NotificationHub.h"

#include <QAccessible>
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

using namespace SidebarFixture;

namespace
{

// The id of the selected row, or empty.
QString selectedID(const SidebarViewController &sidebar)
{
    // With nothing selected the result is an empty string, which the tests compare against to say
    // that the highlight was cleared.
    const QModelIndexList selected = sidebar.outlineView()->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    return selected.first().data(SidebarModel::NodeIDRole).toString();
}

// Searches the model depth first in row order, whether or not a row is expanded in the view, and
// returns an invalid index when the id is absent. The result is a plain index that does not
// survive a model reset, so the tests look a row up again after anything that may rebuild the
// outline.
QModelIndex findRow(const SidebarModel *model, const QString &id, const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(SidebarModel::NodeIDRole).toString() == id)
            return index;
        // The row's own subtree is searched before its next sibling, so of several rows with one
        // id the uppermost would be returned.
        if (const QModelIndex below = findRow(model, id, index); below.isValid())
            return below;
    }
    return {};
}

// Goes from a row id to the node behind it. The node belongs to the sidebar's tree, so the pointer
// is only borrowed.
const SidebarNode *findNode(const SidebarViewController &sidebar, const QString &id)
{
    return sidebar.model()->node(findRow(sidebar.model(), id));
}

// The colour an icon is drawn in: its first fully opaque pixel, or invalid when it has none.
QColor iconColor(const QVariant &decoration)
{
    // Renders the icon at 16 by 16 and converts it to 32-bit ARGB, so that the pixels can be read
    // the same way whatever format the pixmap had.
    const QImage image = decoration.value<QIcon>().pixmap(QSize(16, 16)).toImage().convertToFormat(
        QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Half-transparent edge pixels are skipped, because a blended edge would not give the
            // exact colour the tests compare. An icon without an opaque pixel yields an invalid
            // QColor, whose name() reads "#000000".
            if (image.pixelColor(x, y).alpha() == 255)
                return image.pixelColor(x, y);
        }
    }
    return {};
}

QStringList storedCollapsed()
{
    // A missing list reads as "<absent>", so a comparison can tell "nothing was ever stored" from
    // "an empty list was stored".
    return AppDefaults::store()
        ->stringArrayValue(SidebarViewController::collapsedKey)
        .value_or(QStringList{QStringLiteral("<absent>")});
}

// A sidebar with: favourites {fav}; custom section C before the tags section holding the tag T
// and a subsection Sub that holds `deep`; the tags section with T and U (U has a child tag);
// custom section D at the end holding `deep` again.
struct Scene
{
    // Declared before the store because members are destroyed in reverse order: the store, which
    // works with this folder's tags and defaults, goes first.
    Folder folder;
    std::unique_ptr<SidebarStore> store;
    QString fav, deep, other;
    // Ids of the tags T and U, the section C, its subsection Sub and the section D, in that order.
    // They are filled in by the constructor and used to build row ids.
    QUuid t, u, c, sub, d;

    // The order of the calls matters: tags must exist before they are placed, and a section before
    // anything is put into it. The outline ends up as favourites, C with T and Sub, the tags
    // section, and D somewhere below C.
    Scene()
    {
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        store = folder.makeStore();
        fav = folder.folder(QStringLiteral("fav"));
        deep = folder.folder(QStringLiteral("deep"));
        other = folder.folder(QStringLiteral("other"));
        t = folder.tags()->createTag(QStringLiteral("T"))->id;
        u = folder.tags()->createTag(QStringLiteral("U"))->id;
        // Gives U a child row, so that U can be collapsed and its count can include files tagged
        // further down.
        folder.tags()->createTag(QStringLiteral("U/child"));
        store->addFavorite(QUrl::fromLocalFile(fav));
        // The second argument names the section to insert before, so C comes above the tags
        // section. A search from the top therefore meets the placed T before T's own row.
        c = store->createSection(QStringLiteral("C"), SidebarSection::tags())->uuid();
        store->placeTag(t, SidebarSection::custom(c));
        sub = *store->createSubsection(QStringLiteral("Sub"), c);
        store->placeURL(QUrl::fromLocalFile(deep), SidebarSection::custom(sub));
        d = store->createSection(QStringLiteral("D"), std::nullopt)->uuid();
        // `deep` is placed a second time on purpose: once inside Sub and once here, so tests can
        // check which of two rows for one folder is chosen.
        store->placeURL(QUrl::fromLocalFile(deep), SidebarSection::custom(d));
    }

    // Builds the id of an entry in a custom section: "placed:", the section's id, a bar, then the
    // entry. The entry is a file's path or "tag:" with the tag's id, so one folder in two sections
    // still has two different ids.
    QString placed(const QUuid &section, const QString &entry) const
    {
        return QStringLiteral("placed:") + SidebarSection::custom(section).id() + u'|' + entry;
    }
    QString subRow() const { return QStringLiteral("section:") + SidebarSection::custom(sub).id(); }

    // The row a test names by a placeholder ("{fav}", "{T-in-C}"…); any other name is the row's id.
    QString rowID(const QString &name) const
    {
        // Data tables are filled in before any Scene exists, so they cannot hold real ids. They
        // hold placeholders, and this table turns them into the ids of this scene. The "{other}"
        // row exists only in tests that add `other` to the favourites.
        const QHash<QString, QString> ids{
            {"{fav}", QStringLiteral("placed:favorites|") + fav},
            {"{other}", QStringLiteral("placed:favorites|") + other},
            {"{U}", QStringLiteral("tag:") + SidebarText::uuidText(u)},
            {"{T-in-C}", placed(c, QStringLiteral("tag:") + SidebarText::uuidText(t))},
            {"{C}", QStringLiteral("section:") + SidebarSection::custom(c).id()},
            {"{Sub}", subRow()},
            {"hint:{Sub}", QStringLiteral("hint:") + SidebarSection::custom(sub).id()},
        };
        // A name missing from the table is returned unchanged, which lets tables use fixed ids
        // such as "section:favorites" directly.
        return ids.value(name, name);
    }

    // What a row a test names opens ("{fav}", "tag:{U}"…); empty for nothing.
    QList<QUrl> opened(const QString &name) const
    {
        // The expected result is a list so that it can be compared directly with the recorded
        // URLs. An empty name falls through to the empty list at the end, which means that nothing
        // may be opened.
        if (name == "{fav}")
            return {QUrl::fromLocalFile(fav)};
        if (name == "{other}")
            return {QUrl::fromLocalFile(other)};
        if (name == "tag:{U}")
            return {SidebarText::tagURL(u)};
        if (name == "tag:{T}")
            return {SidebarText::tagURL(t)};
        return {};
    }
};

// The accessible rows of an outline by name, each with its children (the row's buttons).
QHash<QString, QAccessibleInterface *> accessibleRows(QAccessibleInterface *outline)
{
    // Rows are keyed by the text a screen reader speaks, so two rows with one name share a slot
    // and the later one stays. In the Scene this applies to T and `deep`, which both appear twice.
    QHash<QString, QAccessibleInterface *> rows;
    for (int i = 0; i < outline->childCount(); ++i) {
        QAccessibleInterface *child = outline->child(i);
        // The outline's children also include the hidden column heading. The role check leaves it
        // out, so the map holds rows alone.
        if (child && child->role() == QAccessible::TreeItem)
            rows.insert(child->text(QAccessible::Name), child);
    }
    return rows;
}

QAccessibleInterface *accessibleChild(QAccessibleInterface *parent, const QString &name)
{
    // The null check sits in the loop condition, so a missing parent gives null instead of a crash
    // and lookups can be chained. Of several children with the same name the first is returned.
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        QAccessibleInterface *child = parent->child(i);
        if (child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

} // namespace

class tst_SidebarViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before each test function and each of its data rows. Clearing the
        // remembered collapsed rows here keeps one test's collapsing from changing which rows are
        // visible in the next.
        AppDefaults::store()->setValue(SidebarViewController::collapsedKey, QVariant());
    }

    // Each row pairs a location with the one outline row that should be highlighted for it, or
    // with an empty text when the highlight has to be cleared.
    void selectionFollowsTheActiveLocation_data()
    {
        QTest::addColumn<QString>("location"); // "{fav}", "{deep}", "{other}", or a URL text
        QTest::addColumn<QString>("selected"); // "{fav}", "{T}", "{U}", "{T-in-C}" or empty

        QTest::newRow("favourite folder") << "{fav}" << "{fav}";
        QTest::newRow("folder in no section clears") << "{other}" << "";
        QTest::newRow("tag view selects the tags section's row") << "tag:{U}" << "{U}";
        // T has two rows, one placed in C and one in the tags section. C stands higher, so its row
        // is the one selected.
        QTest::newRow("a placed tag above the tags section wins") << "tag:{T}" << "{T-in-C}";
        // The id in the URL is matched regardless of letter case. The result is the same row as
        // for the id as written by the program.
        QTest::newRow("lower-case tag id") << "tag:{t}" << "{T-in-C}";
        QTest::newRow("unreadable tag id") << "tovrel-tag:///nonsense" << "";
        // `deep` is also in D, visible further down: the first match decides although it is
        // hidden in the collapsed subsection.
        QTest::newRow("first match hidden in a collapsed row") << "{deep}" << "";
    }

    // Turns the two placeholders into a URL and a row id, lets the sidebar start at a neutral
    // location, then moves the location and checks the highlight.
    void selectionFollowsTheActiveLocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, selected);
        Scene scene;
        // Stored before the controller is created, so Sub starts collapsed and the first `deep`
        // row is hidden. A collapsed row set afterwards would test the user's own collapsing
        // instead.
        AppDefaults::store()->setValue(SidebarViewController::collapsedKey,
                                       QStringList{scene.subRow()});
        const QString tText = SidebarText::uuidText(scene.t);
        const QString uText = SidebarText::uuidText(scene.u);
        // The tag URLs are written out as text here and not made with the program's helper, so the
        // exact form of the address is part of what is tested. Names that match no placeholder are
        // taken as a URL as they stand.
        QUrl current;
        if (location == "{fav}")
            current = QUrl::fromLocalFile(scene.fav);
        else if (location == "{deep}")
            current = QUrl::fromLocalFile(scene.deep);
        else if (location == "{other}")
            current = QUrl::fromLocalFile(scene.other);
        else if (location == "tag:{T}")
            current = QUrl(QStringLiteral("tovrel-tag:///") + tText);
        else if (location == "tag:{t}")
            current = QUrl(QStringLiteral("tovrel-tag:///") + tText.toLower());
        else if (location == "tag:{U}")
            current = QUrl(QStringLiteral("tovrel-tag:///") + uText);
        else
            current = QUrl(location);
        // Stays empty for an empty placeholder, which equals what selectedID returns when no row
        // is selected.
        QString wanted;
        if (selected == "{fav}")
            wanted = QStringLiteral("placed:favorites|") + scene.fav;
        else if (selected == "{U}")
            wanted = QStringLiteral("tag:") + uText;
        else if (selected == "{T-in-C}")
            wanted = scene.placed(scene.c, QStringLiteral("tag:") + tText);

        // The sidebar starts elsewhere and follows the location when told it changed.
        QUrl shown = QUrl::fromLocalFile(scene.other);
        // The first callback reads `shown` by reference each time it is asked. Changing the
        // variable does nothing on its own; the sidebar learns of it through
        // activeLocationChanged.
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [&shown] { return shown; }, [](const QUrl &) {});
        // Makes sure that the second `deep` row, the one in D, really exists. Without this an
        // empty highlight could simply mean that there was no other row to choose.
        QVERIFY(findRow(sidebar.model(), scene.placed(scene.d, scene.deep)).isValid());
        if (selected.isEmpty()) // a row selected before must be cleared
            sidebar.outlineView()->setCurrentIndex(
                findRow(sidebar.model(), QStringLiteral("placed:favorites|") + scene.fav));
        shown = current;
        sidebar.activeLocationChanged();
        // Polls until the selection matches, so the test does not depend on whether the sidebar
        // updates at once or through the event loop.
        QTRY_COMPARE(selectedID(sidebar), wanted);
    }

    // Covers the rows that lead somewhere and the ones that do not. For the latter the second
    // column is empty, and for the subsection the test also checks the toggling.
    void clickOpensTheRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        QTest::newRow("favourite folder") << "{fav}" << "{fav}";
        QTest::newRow("tag row") << "{U}" << "tag:{U}";
        QTest::newRow("placed tag") << "{T-in-C}" << "tag:{T}";
        QTest::newRow("section heading") << "section:favorites" << "";
        QTest::newRow("hint") << "hint:{Sub}" << "";
        QTest::newRow("subsection toggles") << "{Sub}" << "";
    }

    void clickOpensTheRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, opened);
        Scene scene;
        // With `deep` removed Sub is empty and shows its hint, which gives the "hint:{Sub}" row
        // something to click. D still holds its own entry for the folder.
        scene.store->removeItem(scene.deep, SidebarSection::custom(scene.sub)); // Sub: its hint
        QList<QUrl> openedURLs;
        // The location callback returns an empty URL, so no row starts out highlighted and the
        // recorded URLs come from the click alone.
        SidebarViewController sidebar(
            scene.store.get(), scene.folder.tags(), [] { return QUrl(); },
            [&openedURLs](const QUrl &url) { openedURLs.append(url); });
        // The window must be shown and high enough for the scene's rows, since the click below is
        // aimed at the rectangle where the row is laid out.
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        const QModelIndex index = findRow(sidebar.model(), scene.rowID(row));
        QVERIFY(index.isValid());
        const bool wasExpanded = sidebar.outlineView()->isExpanded(index);
        const QPoint center = sidebar.outlineView()->visualRect(index).center();
        // The click goes to the viewport and not to the tree view, because visualRect gives
        // viewport coordinates and the viewport is the widget that receives mouse events in a
        // scroll area.
        QTest::mouseClick(sidebar.outlineView()->viewport(), Qt::LeftButton, {}, center);

        // The whole list is compared, so a click that opened the right place twice would fail just
        // as one that opened the wrong place.
        QCOMPARE(openedURLs, scene.opened(opened));
        if (row == "{Sub}") {
            // One click flips the state and the second flips it back, whichever state the row
            // started in. Neither may open a location.
            QCOMPARE(sidebar.outlineView()->isExpanded(index), !wasExpanded);
            QTest::mouseClick(sidebar.outlineView()->viewport(), Qt::LeftButton, {}, center);
            QCOMPARE(sidebar.outlineView()->isExpanded(index), wasExpanded);
            QVERIFY(openedURLs.isEmpty());
        }
    }

    // A middle click opens the row in a new tab, as a middle click on a folder of the pane does,
    // and leaves the highlight on what the active pane shows; rows without a place open nothing.
    void middleClickOpensANewTab_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        // The row for `other` is used and not the one for `fav`, because `fav` is the active
        // location. Only on a different row can the test see that the highlight stayed behind.
        QTest::newRow("favourite folder") << "{other}" << "{other}";
        QTest::newRow("tag row") << "{U}" << "tag:{U}";
        QTest::newRow("placed tag") << "{T-in-C}" << "tag:{T}";
        QTest::newRow("section heading") << "section:favorites" << "";
        QTest::newRow("subsection") << "{Sub}" << "";
    }

    void middleClickOpensANewTab()
    {
        QFETCH(QString, row);
        QFETCH(QString, opened);
        Scene scene;
        // Added before the controller is created, so its row is present in the first outline and
        // needs no wait.
        scene.store->addFavorite(QUrl::fromLocalFile(scene.other));
        const QString favRow = scene.rowID(QStringLiteral("{fav}"));
        // Ordinary navigation and new tabs are recorded in separate lists. A middle click that
        // also navigated the current pane would show up in the first one.
        QList<QUrl> navigated;
        QList<QUrl> newTabs;
        SidebarViewController sidebar(
            scene.store.get(), scene.folder.tags(),
            [&scene] { return QUrl::fromLocalFile(scene.fav); },
            [&navigated](const QUrl &url) { navigated.append(url); });
        sidebar.setNewTabOpener([&newTabs](const QUrl &url) { newTabs.append(url); });
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // The starting highlight is checked first; the same comparison after the click is
        // meaningful only if it held before.
        QCOMPARE(selectedID(sidebar), favRow);
        QTreeView *outline = sidebar.outlineView();
        const QModelIndex index = findRow(sidebar.model(), scene.rowID(row));
        QVERIFY(index.isValid());
        const bool wasExpanded = outline->isExpanded(index);

        QTest::mouseClick(outline->viewport(), Qt::MiddleButton, {},
                          outline->visualRect(index).center());
        QCOMPARE(newTabs, scene.opened(opened));
        QVERIFY(navigated.isEmpty());
        QCOMPARE(selectedID(sidebar), favRow);
        // A middle click must not toggle a row either, which matters for the subsection: a left
        // click there does expand or collapse it.
        QCOMPARE(outline->isExpanded(index), wasExpanded);
    }

    // Delete and F2 (the menus' ゴミ箱に入れる and 名前を変更, as their keys send them) act on the
    // row the keyboard is on, through the item of the row's own menu that takes it out of the
    // sidebar or renames it; where the menu has none they do nothing, and beep.
    void keysOnTheKeyboardsRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("item"); // the row menu's item the key takes; empty: none
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("added");
        const int del = Qt::Key_Delete;
        const int f2 = Qt::Key_F2;
        // The last two columns describe the effect as lines of the sidebar's text summary: lines
        // that disappear and lines that appear. A row with both lists empty must leave the summary
        // exactly as it was.
        QTest::newRow("Delete, a favourite") << "{fav}" << del << "お気に入りから外す"
                                             << QStringList{"favourite fav"} << QStringList{};
        QTest::newRow("Delete, a tag placed in a section")
            << "{T-in-C}" << del << "「C」から外す" << QStringList{"C: tag T"} << QStringList{};
        // Removing the section takes away only "tag section U". The tag itself stays, because its
        // own line is not listed as gone.
        QTest::newRow("Delete, a tag's section") << "section:tag:{U}" << del << "サイドバーから外す"
                                                 << QStringList{"tag section U"} << QStringList{};
        QTest::newRow("Delete, a tag of the tags section: nothing")
            << "{U}" << del << "" << QStringList{} << QStringList{};
        QTest::newRow("Delete, a custom section: nothing")
            << "{C}" << del << "" << QStringList{} << QStringList{};
        QTest::newRow("Delete, a subsection: nothing")
            << "{Sub}" << del << "" << QStringList{} << QStringList{};
        QTest::newRow("Delete, the favourites heading: nothing")
            << "section:favorites" << del << "" << QStringList{} << QStringList{};
        // Renaming an entry gives it a display name in the sidebar. The folder keeps its name,
        // which is why the new line reads "favourite fav as 新" and not "favourite 新".
        QTest::newRow("F2, a favourite") << "{fav}" << f2 << "表示名を変更…"
                                         << QStringList{"favourite fav"}
                                         << QStringList{"favourite fav as 新"};
        QTest::newRow("F2, a tag placed in a section")
            << "{T-in-C}" << f2 << "表示名を変更…" << QStringList{"C: tag T"}
            << QStringList{"C: tag T as 新"};
        // Here the tag itself is renamed, so the lines of its child and of its tag section change
        // with it: "tag U/child" becomes "tag 新/child".
        QTest::newRow("F2, a tag of the tags section")
            << "{U}" << f2 << "名前を変更…"
            << QStringList{"tag U", "tag U/child", "tag section U"}
            << QStringList{"tag 新", "tag 新/child", "tag section 新"};
        // The summary prints sections by their full path, so renaming C also changes the line of
        // Sub and the line of the tag placed in C.
        QTest::newRow("F2, a custom section")
            << "{C}" << f2 << "名前を変更…"
            << QStringList{"section C", "section C › Sub", "C: tag T"}
            << QStringList{"section 新", "section 新 › Sub", "新: tag T"};
        QTest::newRow("F2, a subsection") << "{Sub}" << f2 << "名前を変更…"
                                          << QStringList{"section C › Sub"}
                                          << QStringList{"section C › 新"};
        QTest::newRow("F2, a tag's section: nothing")
            << "section:tag:{U}" << f2 << "" << QStringList{} << QStringList{};
        QTest::newRow("F2, the favourites heading: nothing")
            << "section:favorites" << f2 << "" << QStringList{} << QStringList{};
    }

    // Compares the sidebar's state before and after one key press, and checks along the way that
    // the row's context menu, the window's menu validation and the key agree on whether there is
    // something to do.
    void keysOnTheKeyboardsRow()
    {
        QFETCH(QString, row);
        QFETCH(int, key);
        QFETCH(QString, item);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, added);
        Scene scene;
        // Gives U a section of its own, which the "section:tag:{U}" rows need. Its summary line
        // also appears in the expected change when U is renamed.
        scene.store->addTagSection(scene.u, std::nullopt);
        TagStore *tags = scene.folder.tags();
        SidebarStore *store = scene.store.get();
        // Describes favourites, custom sections, tag sections and tags as sorted text lines.
        // Because it reads the stores and not the outline, it shows whether the key changed the
        // data, independent of how the rows are drawn.
        const auto sidebarNow = [&] {
            QStringList lines;
            for (const SidebarItem &entry : store->favorites()) {
                // A display name is added after " as " only when the entry has one, so an
                // unrenamed entry and a renamed one always give different lines.
                lines.append(QStringLiteral("favourite ") + QFileInfo(entry.url.path()).fileName()
                             + (entry.customName ? QStringLiteral(" as ") + *entry.customName
                                                 : QString()));
            }
            for (const CustomSidebarSection &section : store->customSectionsInOrder()) {
                lines.append(QStringLiteral("section ") + store->displayPath(section.id));
                for (const SidebarItem &entry : store->items(SidebarSection::custom(section.id))) {
                    // Entries without a tag are passed over, so the two entries for `deep` never
                    // appear in the summary. The tables therefore need no lines for them.
                    if (!entry.tagID)
                        continue;
                    lines.append(store->displayPath(section.id) + QStringLiteral(": tag ")
                                 + tags->tag(*entry.tagID)->name
                                 + (entry.customName ? QStringLiteral(" as ") + *entry.customName
                                                     : QString()));
                }
            }
            for (const SidebarSection &section : store->sections()) {
                if (section.kind() == SidebarSection::Kind::tag)
                    lines.append(QStringLiteral("tag section ") + tags->tag(section.uuid())->name);
            }
            for (const Tag &tag : tags->sortedTags())
                lines.append(QStringLiteral("tag ") + tag.name);
            // Sorted so that the comparison depends on what is there and not on the order in which
            // the stores list it.
            lines.sort();
            return lines;
        };
        // The expectation starts from the state before the key is pressed and applies the table's
        // changes. Each line to remove must be found, so a misspelt line in the table fails here
        // and not later as a puzzling difference.
        QStringList expected = sidebarNow();
        for (const QString &line : gone)
            QVERIFY2(expected.removeOne(line), qPrintable(line));
        expected += added;
        expected.sort();
        QStringList prompts;
        // Prompts would wait for a person. The replacement records the title and answers at once
        // as if the name 新 had been entered and confirmed.
        SidebarPrompts::setRunner([&prompts](const SidebarPrompts::Prompt &prompt) {
            prompts.append(prompt.title);
            return SidebarPrompts::Answer{true, QStringLiteral("新")};
        });
        // The runner is shared by the whole program, and a failing check leaves the function
        // early. The guard puts the default back on either path, so the lambda is not called after
        // its captured list is gone.
        const auto defaultRunner = qScopeGuard([] { SidebarPrompts::setRunner({}); });

        // The window's keys, as the menu bar gives them.
        QWidget window;
        MenuModel menus;
        const auto file = menus.addMenu(QStringLiteral("ファイル"));
        // The first key equivalent is left empty and the key is set as the second one, without
        // modifiers. The item can then be reached by the forward delete key alone.
        MenuModel::setSecondKeyEquivalent(
            file->addItem(QStringLiteral("ゴミ箱に入れる"), QStringLiteral("moveToTrash:"),
                          QString(), 0u),
            QString(QChar(KeyEquivalent::deleteForward)), 0u);
        // Function keys have consecutive codes, so one past F1 is F2, the key that the tables
        // send.
        MenuModel::setSecondKeyEquivalent(
            file->addItem(QStringLiteral("名前を変更"), QStringLiteral("renameSelection:"),
                          QString(), 0u),
            QString(QChar(char16_t(KeyEquivalent::f1 + 1))), 0u);
        menus.addShortcuts(&window);
        // The sidebar is a child of the window but lives on the stack. It is declared after the
        // window and so is destroyed first, removing itself from the parent before the parent
        // would delete its children.
        SidebarViewController sidebar(store, tags, [] { return QUrl(); }, [](const QUrl &) {},
                                      &window);
        window.resize(240, 800);
        window.show();
        // Waits for the window to be active and not just visible, because keyboard focus and
        // window shortcuts work only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTreeView *outline = sidebar.outlineView();
        // The id of a tag's section is not in the placeholder table of the Scene, so it is built
        // here. The other names go through rowID.
        const QString id = row == QLatin1String("section:tag:{U}")
            ? QStringLiteral("section:") + SidebarSection::tag(scene.u).id()
            : scene.rowID(row);
        const QModelIndex index = findRow(sidebar.model(), id);
        QVERIFY(index.isValid());
        outline->setFocus();
        outline->setCurrentIndex(index);
        QTRY_VERIFY(outline->hasFocus());

        // What the row's own menu offers.
        QMenu menu;
        // The same menu that a right-click would show is filled without opening it, so its items
        // can be compared with what the key does.
        sidebar.fillContextMenu(&menu, findNode(sidebar, id));
        QAction *offered = nullptr;
        for (QAction *action : menu.actions()) {
            // A disabled item with the right text does not count as offered, since the key could
            // not carry it out.
            if (!item.isEmpty() && action->text() == item && action->isEnabled())
                offered = action;
        }
        QCOMPARE(offered != nullptr, !item.isEmpty());
        // The window's menu item, and the palette's entry, for that key name what it does here.
        QAction named(QStringLiteral("…"));
        const bool enabled = sidebar.validateAction(
            key == Qt::Key_F2 ? QStringLiteral("renameSelection:") : QStringLiteral("moveToTrash:"),
            &named);
        QCOMPARE(enabled, !item.isEmpty());
        if (enabled)
            QCOMPARE(named.text(), item);

        // The beep counter is shared by the process, so it is reset right before the key; beeps
        // from earlier steps would otherwise be counted.
        Beep::resetCount();
        QTest::keyClick(outline, Qt::Key(key));
        QCOMPARE(sidebarNow(), expected);
        // Renaming asks for a name exactly once, while removing a row asks nothing. A key without
        // a matching item must not prompt either.
        QCOMPARE(prompts.size(), key == Qt::Key_F2 && !item.isEmpty() ? 1 : 0);
        // A key that cannot act beeps exactly once, and one that acts stays silent. This also
        // catches a key handled twice, by the outline and by the window's shortcut.
        QCOMPARE(Beep::count(), item.isEmpty() ? 1 : 0);
    }

    // The painted buttons act where they are drawn and never open or toggle their row.
    void rowButtons()
    {
        Scene scene;
        QStringList prompts;
        // Records that a prompt was asked for and returns a default answer, so pressing the add
        // button needs no user.
        SidebarPrompts::setRunner([&prompts](const SidebarPrompts::Prompt &prompt) {
            prompts.append(prompt.title);
            return SidebarPrompts::Answer{};
        });
        QList<QUrl> openedURLs;
        SidebarViewController sidebar(
            scene.store.get(), scene.folder.tags(), [] { return QUrl(); },
            [&openedURLs](const QUrl &url) { openedURLs.append(url); });
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        // The cast is unchecked and relies on the controller having installed a
        // SidebarRowDelegate. The buttons are painted by it and are not widgets, so their places
        // can only be asked from it.
        auto *delegate = static_cast<SidebarRowDelegate *>(sidebar.outlineView()->itemDelegate());
        const QModelIndex tags = findRow(sidebar.model(), QStringLiteral("section:tags"));
        const QRect add = delegate->buttonRect(tags, SidebarRowDelegate::Button::add);
        QVERIFY(!add.isEmpty());
        // A row that has no such button gives an empty rectangle. That is how the test tells that
        // the favourites heading cannot be added to this way.
        QVERIFY(delegate->buttonRect(findRow(sidebar.model(), QStringLiteral("section:favorites")),
                                     SidebarRowDelegate::Button::add)
                    .isEmpty());
        QTest::mouseClick(sidebar.outlineView()->viewport(), Qt::LeftButton, {}, add.center());
        QCOMPARE(prompts.size(), 1);

        // The subsection's more button leaves the row as it was.
        const QModelIndex sub = findRow(sidebar.model(), scene.subRow());
        const bool wasExpanded = sidebar.outlineView()->isExpanded(sub);
        const QRect more = delegate->buttonRect(sub, SidebarRowDelegate::Button::more);
        QVERIFY(!more.isEmpty());
        // Queued before the click, because an open menu runs its own event loop and the click may
        // not return until it closes. The timer fires inside that loop and closes the popup, so
        // the test can go on.
        QTimer::singleShot(0, [] {
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        QTest::mouseClick(sidebar.outlineView()->viewport(), Qt::LeftButton, {}, more.center());
        // The button lies inside a row that toggles when clicked. The unchanged state shows that
        // the click was used up by the button.
        QCOMPARE(sidebar.outlineView()->isExpanded(sub), wasExpanded);
        QVERIFY(openedURLs.isEmpty());
        SidebarPrompts::setRunner({});
    }

    // A screen reader finds each painted button inside its row, named as its tooltip's short
    // form, and presses it as a click would: the add button asks for a new tag, a volume's eject
    // button ejects it (here a folder that is no volume, so the failure is told), a heading's and
    // a subsection's menu buttons open their menus. Rows without a button have none.
    void screenReaderPressesRowButtons_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("effect"); // "tag", "eject" or the first item of the menu

        // The last column tells the test what to wait for after the press: "tag" and "eject" have
        // their own checks, any other text is an item the opened menu must contain.
        QTest::newRow("add a tag") << "タグ" << "タグを作る" << "タグを作る" << "tag";
        QTest::newRow("eject") << "disk" << "取り出す" << "取り出す" << "eject";
        QTest::newRow("heading menu") << "C" << "「C」のメニュー" << "メニュー"
                                      << "サブセクションを作る…";
        QTest::newRow("tags heading menu") << "タグ" << "「タグ」のメニュー" << "メニュー"
                                           << "タグを作る…";
        // The empty effect asks for no particular item. The menu still has to open and contain at
        // least one.
        QTest::newRow("subsection menu") << "Sub" << "「Sub」のメニュー" << "メニュー" << "";
    }

    // Finds the button through the accessibility tree alone, checks how it presents itself, then
    // presses it through its action interface without using the mouse.
    void screenReaderPressesRowButtons()
    {
        QFETCH(QString, row);
        QFETCH(QString, button);
        QFETCH(QString, description);
        QFETCH(QString, effect);
        Scene scene;
        // setVolumes below replaces the list, and a refresh that finished later could remove the
        // made-up disk again.
        QTRY_VERIFY(!scene.store->isRefreshingVolumes());
        SidebarItem disk;
        // An ordinary folder stands in for a disk. It is marked as ejectable so that the row gets
        // its button, but ejecting it fails, which produces the alert the test waits for.
        disk.url = QUrl::fromLocalFile(scene.folder.folder(QStringLiteral("disk")));
        disk.name = QStringLiteral("disk");
        disk.symbol = QStringLiteral("externaldrive");
        disk.isEjectable = true;
        scene.store->setVolumes({disk});
        QStringList prompts;
        // Confirms the prompt with the name "Made", so the add button goes all the way to a new
        // tag that can be looked up in the tag store.
        SidebarPrompts::setRunner([&prompts](const SidebarPrompts::Prompt &prompt) {
            prompts.append(prompt.title);
            return SidebarPrompts::Answer{true, QStringLiteral("Made")};
        });
        QStringList alerts;
        // Replaces the alert window with a recorder. It returns 0 at once, so a failed eject does
        // not block the test.
        AlertPresenter::setHandler([&alerts](const AlertPresenter::Alert &alert, QObject *) {
            alerts.append(alert.title);
            return 0;
        });
        // A menu that opens is read and closed.
        QStringList menuItems;
        // A repeating timer is used because the moment at which a menu opens is not known. Every
        // 10 milliseconds it looks for a popup, notes its items and closes it, also while the
        // menu's own event loop is running.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&menuItems] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                // Separators are actions too, with no text of their own, and would only add empty
                // names to the list.
                if (!action->isSeparator())
                    menuItems.append(action->text());
            }
            menu->close();
        });
        closer.start();
        QList<QUrl> openedURLs;
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); },
                                      [&openedURLs](const QUrl &url) { openedURLs.append(url); });
        sidebar.resize(240, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));

        QAccessibleInterface *outline = QAccessible::queryAccessibleInterface(sidebar.outlineView());
        QVERIFY(outline);
        QCOMPARE(outline->role(), QAccessible::Tree);
        const auto rows = accessibleRows(outline);
        // On failure the names that were found are printed, since a row missing by name is
        // otherwise hard to tell from one that is spelt differently.
        QVERIFY2(rows.contains(row), qPrintable(QStringList(rows.keys()).join(u',')));
        QAccessibleInterface *pressed = accessibleChild(rows.value(row), button);
        QVERIFY(pressed);
        QCOMPARE(pressed->role(), QAccessible::Button);
        QCOMPARE(pressed->text(QAccessible::Description), description);
        // The tree must be consistent in both directions: the button names the row as its parent,
        // and the row lists the button among its children.
        QCOMPARE(pressed->parent(), rows.value(row));
        QCOMPARE(rows.value(row)->indexOfChild(pressed) >= 0, true);
        QVERIFY(rows.value(row)->rect().contains(pressed->rect()));
        // Asks for the child at the centre of the button in screen coordinates, as a screen reader
        // does when it explores by touch or pointer. The row must answer with the same interface
        // object.
        QCOMPARE(rows.value(row)->childAt(pressed->rect().center().x(), pressed->rect().center().y()),
                 pressed);
        QVERIFY(pressed->actionInterface());
        // The list is compared as a whole, so pressing is the one action a button offers.
        QCOMPARE(pressed->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        // Rows that draw no button offer none.
        QCOMPARE(rows.value(QStringLiteral("fav"))->childCount(), 0);
        QCOMPARE(rows.value(QStringLiteral("T"))->childCount(), 0);

        pressed->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        if (effect == "tag") {
            // Two stages are awaited: the question for a name, then the tag that results from the
            // answer.
            QTRY_COMPARE(prompts.size(), 1);
            QTRY_VERIFY(scene.folder.tags()->tag(QStringLiteral("Made")).has_value());
        } else if (effect == "eject") {
            // The attempt to eject may take far longer than the usual five-second wait allows, so
            // up to 20 seconds are given for the failure message.
            QTRY_VERIFY_WITH_TIMEOUT(alerts.contains(QStringLiteral("「disk」を取り出せませんでした。")),
                                     20000);
        } else {
            // The items are gathered by the closing timer, so the list fills only once a menu has
            // really opened.
            QTRY_VERIFY(!menuItems.isEmpty());
            if (!effect.isEmpty())
                QVERIFY2(menuItems.contains(effect), qPrintable(menuItems.join(u',')));
        }
        // A button acts; it never opens its row.
        QVERIFY(openedURLs.isEmpty());
        // Both replacements capture local lists by reference and are shared by the program, so
        // they have to be taken out before the function returns.
        SidebarPrompts::setRunner({});
        AlertPresenter::setHandler({});
    }

    // The outline read as a whole: the rows in the order shown, the hidden column heading with no
    // name (Qt would make up "1"), a rebuild that hands out the new rows, and a row hidden in a
    // collapsed one that is neither listed nor acted on.
    void screenReaderReadsTheOutline()
    {
        Scene scene;
        QList<QUrl> openedURLs;
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); },
                                      [&openedURLs](const QUrl &url) { openedURLs.append(url); });
        sidebar.resize(240, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTreeView *view = sidebar.outlineView();
        QAccessibleInterface *outline = QAccessible::queryAccessibleInterface(view);
        QVERIFY(outline);
        const auto names = [outline] {
            QStringList result;
            for (int i = 0; i < outline->childCount(); ++i) {
                QAccessibleInterface *child = outline->child(i);
                // Invisible children are left out, so the list holds what would be read aloud. The
                // column heading at position 0 is the one the test expects to be missing.
                if (!child->state().invisible)
                    result.append(child->text(QAccessible::Name));
            }
            return result;
        };
        const QStringList shown = names();
        QVERIFY(!shown.contains(QStringLiteral("1")));
        // Child 0 is the heading of the tree's single column. It must stay in the list, because it
        // shifts the positions of the rows by one, but it is nameless and marked as invisible.
        QCOMPARE(outline->child(0)->text(QAccessible::Name), QString());
        QVERIFY(outline->child(0)->state().invisible);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString());
        // The view's own events name a row by its place: the heading first, then rows as shown.
        int place = 0;
        // indexBelow steps through the rows as displayed and skips those under a collapsed parent.
        // The accessible children must follow the same sequence, the first row being child 1.
        for (QModelIndex index = view->model()->index(0, 0); index.isValid();
             index = view->indexBelow(index)) {
            ++place;
            QAccessibleInterface *child = outline->child(place);
            QCOMPARE(child->text(QAccessible::Name), index.data().toString());
            QCOMPARE(outline->indexOfChild(child), place);
        }
        // The rows counted by the walk plus the heading. A larger count would mean that hidden or
        // stale rows are still handed out.
        QCOMPARE(outline->childCount(), place + 1);
        // Sub and its entry must be visible at this point; the collapse further down relies on it.
        QVERIFY(shown.contains(QStringLiteral("Sub")) && shown.contains(QStringLiteral("deep")));

        // The favourite row opens when pressed, as a click does.
        QAccessibleInterface *fav = accessibleChild(outline, QStringLiteral("fav"));
        QVERIFY(fav);
        fav->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(openedURLs, QList<QUrl>{QUrl::fromLocalFile(scene.fav)});

        // Collapsing the subsection takes the row inside it out of the outline, and a press on
        // the interface kept from before does nothing.
        const QModelIndex subIndex = findRow(sidebar.model(), scene.subRow());
        QVERIFY(view->isExpanded(subIndex));
        QAccessibleInterface *subRow = accessibleChild(outline, QStringLiteral("Sub"));
        // The child right after Sub is the entry inside it, since children follow their parent in
        // display order. The pointer is kept on purpose beyond the collapse.
        QAccessibleInterface *deepRow = outline->child(outline->indexOfChild(subRow) + 1);
        QCOMPARE(deepRow->text(QAccessible::Name), QStringLiteral("deep"));
        const int before = outline->childCount();
        view->collapse(subIndex);
        // Sub holds a single entry, so collapsing it removes exactly one child.
        QCOMPARE(outline->childCount(), before - 1);
        // The kept interface no longer has a place in the outline and is reported as -1, the usual
        // answer for something that is not a child.
        QCOMPARE(outline->indexOfChild(deepRow), -1);
        QVERIFY(subRow->state().collapsed && !subRow->state().expanded);
        // The list still holds the folder opened above and has to be emptied, so that the next
        // check sees only what the press on the hidden row does.
        openedURLs.clear();
        deepRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(openedURLs.isEmpty());

        // A rebuild of the outline hands out rows of the new model.
        scene.folder.tags()->createTag(QStringLiteral("V"));
        // The new tag reaches the outline through a rebuild that may run later, so the names are
        // read again until V appears.
        QTRY_VERIFY(names().contains(QStringLiteral("V")));
        QAccessibleInterface *v = accessibleChild(outline, QStringLiteral("V"));
        QVERIFY(v && v->isValid());
        // Asking twice for the same row must return the same interface object, also for a row that
        // was created by the rebuild.
        QCOMPARE(outline->child(outline->indexOfChild(v)), v);
    }

    // The add button above the outline follows a change of the appearance: its symbol and its
    // text are drawn from the new palette's text colour, not the one it was made with.
    void addButtonFollowsTheAppearance()
    {
        Scene scene;
        // The application palette is shared by all tests, so it is saved here and put back at the
        // end.
        const QPalette before = QApplication::palette();
        // QPalette derives its other colours from this button colour. The two text colours are
        // then set explicitly, so the comparison does not depend on how Qt derives them.
        QPalette light(QColor(0xEF, 0xEF, 0xEF));
        light.setColor(QPalette::ButtonText, Qt::black);
        light.setColor(QPalette::WindowText, Qt::black);
        QPalette dark(QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::WindowText, Qt::white);
        // Set before the sidebar is made, so that the button is first drawn for the light palette.
        // The loop then goes to dark and back again, which makes both steps a real change.
        QApplication::setPalette(light);
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(), [] { return QUrl(); },
                                      [](const QUrl &) {});
        for (const QPalette &palette : {dark, light}) {
            QApplication::setPalette(palette);
            Q_EMIT NotificationHub::shared()->tovrelThemeChanged(); // as the theme posts it
            const QColor text = palette.color(QPalette::ButtonText);
            QToolButton *add = sidebar.addSectionButton();
            // The button's own palette decides the colour of its text, while the symbol is a
            // finished image. The two can get out of step, so they are checked separately.
            QCOMPARE(add->palette().color(QPalette::ButtonText).rgb(), text.rgb());
            const QImage symbol = add->icon().pixmap(QSize(16, 16)).toImage();
            int drawn = 0;
            for (int y = 0; y < symbol.height(); ++y) {
                for (int x = 0; x < symbol.width(); ++x) {
                    const QColor pixel = symbol.pixelColor(x, y);
                    // Pixels that are nearly transparent belong to the smoothed edges, and their
                    // colour is too inexact to compare.
                    if (pixel.alpha() < 64)
                        continue;
                    ++drawn;
                    // One channel is enough, because the text colour is either black or white. A
                    // red value of 250 passes against white, and 0 would differ by 255.
                    QVERIFY2(std::abs(pixel.red() - text.red()) < 16, qPrintable(pixel.name()));
                }
            }
            // An empty symbol would pass the loop without a single comparison, so at least one
            // pixel must have been drawn.
            QVERIFY(drawn > 0);
        }
        QApplication::setPalette(before);
    }

    // Drops reach the store through the outline's own drop layer; a drop whose tag change
    // rebuilds the outline at once, in the middle of the drop, touches no stale row.
    void dropsOnTheOutline()
    {
        Scene scene;
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); }, [](const QUrl &) {});
        sidebar.resize(240, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QWidget *viewport = sidebar.outlineView()->viewport();
        // Plays a complete drag on one row: enter, move and drop are sent to the viewport in the
        // order Qt delivers them. The result is the action the outline settled on, or IgnoreAction
        // when it refused the drop.
        const auto dropOn = [&](const QString &rowID, QMimeData *mime, bool middle) {
            const QModelIndex row = findRow(sidebar.model(), rowID);
            const QRect rect = sidebar.outlineView()->visualRect(row);
            // The height inside the row decides what a drop means, so the caller chooses between
            // the middle of the row and a point one pixel below its top edge.
            const QPointF at(rect.center().x(), middle ? rect.center().y() : rect.top() + 1);
            QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::LinkAction, mime,
                                Qt::LeftButton, {});
            QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, mime,
                                  Qt::LeftButton, {});
            // Enter comes first although it is constructed second, because a widget has to accept
            // the drag before it is offered moves and a drop.
            QApplication::sendEvent(viewport, &enter);
            QApplication::sendEvent(viewport, &move);
            QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, mime, Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        };

        // Files from a pane onto the favourites heading: appended, as a link.
        QMimeData files;
        // A URI list ends each entry with a carriage return and a line feed, which is why they are
        // added to the encoded address.
        files.setData("text/uri-list", FileSystem::encodedFileUrl(scene.other) + "\r\n");
        QCOMPARE(dropOn(QStringLiteral("section:favorites"), &files, true), Qt::LinkAction);
        QVERIFY(scene.store->containsFavorite(QUrl::fromLocalFile(scene.other)));

        // T dragged onto the middle of U's row nests under it; the tag change rebuilds the
        // outline at once, inside the drop.
        const QString uRow = QStringLiteral("tag:") + SidebarText::uuidText(scene.u);
        const QString tRow = QStringLiteral("tag:") + SidebarText::uuidText(scene.t);
        // mimeDataFor creates a new object that the caller owns, so it goes into a unique_ptr. The
        // drag is built from T's row in the tags section, not from the one placed in C.
        std::unique_ptr<QMimeData> tag(
            SidebarViewController::mimeDataFor(scene.store ? findNode(sidebar, tRow) : nullptr));
        QVERIFY(tag);
        QCOMPARE(dropOn(uRow, tag.get(), true), Qt::LinkAction); // no move offered
        // Nesting is expressed in the name: T below U is called "U/T". The id stays the same,
        // which is why the tag is still found by it.
        QCOMPARE(scene.folder.tags()->tag(scene.t)->name, QStringLiteral("U/T"));
        QTRY_VERIFY(findRow(sidebar.model(), uRow).isValid());

        // A file entry carries its drag string and its file; a volume and a hint nothing.
        std::unique_ptr<QMimeData> favorite(SidebarViewController::mimeDataFor(
            findNode(sidebar, QStringLiteral("placed:favorites|") + scene.fav)));
        // The entry's own format carries the row id as UTF-8 text, while the URI list next to it
        // lets other drop targets take the same drag as a plain file.
        QCOMPARE(favorite->data("application/x-tovrel.sidebar-item"),
                 (QStringLiteral("placed:favorites|") + scene.fav).toUtf8());
        QCOMPARE(favorite->data("text/uri-list"), FileSystem::encodedFileUrl(scene.fav) + "\r\n");
        // These nodes are made by hand and belong to no tree. What can be dragged is decided by
        // the kind of node alone, and null means that no drag starts.
        const SidebarNode hint(QStringLiteral("hint:x"), SidebarNode::Hint{QStringLiteral("…")});
        QVERIFY(!SidebarViewController::mimeDataFor(&hint));
        const SidebarNode volume(QStringLiteral("volume:/"), SidebarNode::Volume{});
        QVERIFY(!SidebarViewController::mimeDataFor(&volume));
    }

    // Follows the stored list through a rebuild, a collapse and an expansion by the user, and
    // finally a second sidebar that starts from it.
    void collapseMemory()
    {
        Scene scene;
        const QString uRow = QStringLiteral("tag:") + SidebarText::uuidText(scene.u);
        // Stored by another window, unsorted and naming a row that no longer exists: a rebuild
        // restores from it without writing it back.
        const QStringList stored{QStringLiteral("tag:ZZZ"), scene.subRow()};
        AppDefaults::store()->setValue(SidebarViewController::collapsedKey, stored);
        {
            // The inner block destroys the first sidebar before the second one is made, so what
            // the second shows can come only from the stored list.
            SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                          [] { return QUrl(); }, [](const QUrl &) {});
            QTreeView *outline = sidebar.outlineView();
            QVERIFY(!outline->isExpanded(findRow(sidebar.model(), scene.subRow())));
            // U is not in the stored list and therefore starts expanded: only collapsed rows are
            // remembered.
            QVERIFY(outline->isExpanded(findRow(sidebar.model(), uRow)));
            sidebar.reload();
            scene.store->addFavorite(QUrl::fromLocalFile(scene.other));
            QTRY_VERIFY(findRow(sidebar.model(),
                                QStringLiteral("placed:favorites|") + scene.other).isValid());
            // The comparison includes the order. Writing the list back would have sorted it, with
            // "section:" before "tag:", or dropped the unknown id, so an equal list shows that it
            // was left alone.
            QCOMPARE(storedCollapsed(), stored);

            // The user's collapse is stored sorted; headings are never remembered.
            outline->collapse(findRow(sidebar.model(), uRow));
            // The unknown "tag:ZZZ" is kept when the user's change is written, since it may belong
            // to something another window knows. The result is Sub's row, U's row and then
            // "tag:ZZZ".
            QStringList sorted = stored + QStringList{uRow};
            sorted.sort();
            QCOMPARE(storedCollapsed(), sorted);
            outline->collapse(findRow(sidebar.model(), QStringLiteral("section:tags")));
            QCOMPARE(storedCollapsed(), sorted);
            outline->expand(findRow(sidebar.model(), scene.subRow()));
            // Expanding takes the row out of the list again. "tag:ZZZ" sorts after U's id, because
            // the hexadecimal digits of an id all come before Z.
            QCOMPARE(storedCollapsed(), (QStringList{uRow, QStringLiteral("tag:ZZZ")}));
        }
        // A new window reads what was stored.
        SidebarViewController again(scene.store.get(), scene.folder.tags(), [] { return QUrl(); },
                                    [](const QUrl &) {});
        // Both changes made in the first sidebar are seen: U was collapsed and Sub was expanded
        // again.
        QVERIFY(!again.outlineView()->isExpanded(findRow(again.model(), uRow)));
        QVERIFY(again.outlineView()->isExpanded(findRow(again.model(), scene.subRow())));
    }

    // A tag's count is what its view lists: a tagged file deleted by another program leaves it,
    // also once the program has started again.
    void tagCountsFollowTheirFilesOnDisk()
    {
        Scene scene;
        // Two files share a folder and the third lies in another one, so the deletions below
        // happen in two different folders.
        const QStringList files{scene.folder.file(QStringLiteral("proj/a.txt")),
                                scene.folder.file(QStringLiteral("proj/b.txt")),
                                scene.folder.file(QStringLiteral("elsewhere/c.txt"))};
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        scene.folder.tags()->assign(scene.t, urls);
        // The assignments are written out now, because the tag store is opened again later in the
        // test and must find them.
        scene.folder.tags()->flush();
        const QString row = QStringLiteral("tag:") + SidebarText::uuidText(scene.t);
        {
            SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                          [] { return QUrl(); }, [](const QUrl &) {});
            const SidebarModel *model = sidebar.model();
            // The row is looked up anew on each call. The count is polled while the outline may be
            // rebuilt, and an index kept from before could be out of date.
            const auto count = [model, &row] {
                return model->cell(model->node(findRow(model, row))).count;
            };
            QCOMPARE(count(), QStringLiteral("3"));
            // The file is deleted by a separate process, so the program is not told about it
            // through its own file operations and has to notice the change on disk.
            QCOMPARE(QProcess::execute(QStringLiteral("rm"), {files.at(1)}), 0);
            QTRY_COMPARE(count(), QStringLiteral("2"));
            QCOMPARE(QProcess::execute(QStringLiteral("rm"), {files.at(2)}), 0);
            QTRY_COMPARE(count(), QStringLiteral("1"));
        }
        // Started again: the library still holds the deleted files, the count does not.
        scene.store.reset();
        scene.folder.reopenTags();
        scene.store = scene.folder.makeStore();
        SidebarViewController again(scene.store.get(), scene.folder.tags(), [] { return QUrl(); },
                                    [](const QUrl &) {});
        // The tag store still lists the three files, including the two deleted ones. It is the
        // sidebar that leaves them out of its count.
        QCOMPARE(scene.folder.tags()->urls(scene.t, true).size(), 3);
        const SidebarModel *model = again.model();
        // The count settles at 1 once the files have been looked at, which may happen after the
        // sidebar is created.
        QTRY_COMPARE(model->cell(model->node(findRow(model, row))).count, QStringLiteral("1"));
    }

    // Checks the contents and flags of each kind of row through the model, so the window never has
    // to be shown.
    void rowsShowTheirKind()
    {
        Scene scene;
        const auto gone = scene.folder.tags()->createTag(QStringLiteral("Gone"));
        scene.store->placeTag(gone->id, SidebarSection::custom(scene.d));
        scene.folder.tags()->assign(scene.u, {QUrl::fromLocalFile(scene.fav)});
        const auto child = scene.folder.tags()->tag(QStringLiteral("U/child"));
        scene.folder.tags()->assign(child->id, {QUrl::fromLocalFile(scene.other)});
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); }, [](const QUrl &) {});
        // Deleted after the sidebar was created, so the placed entry in D outlives its tag and has
        // to be shown as one whose tag is missing.
        scene.folder.tags()->deleteTag(gone->id);
        const SidebarModel *model = sidebar.model();
        const auto cellOf = [model](const QString &id) {
            return model->cell(model->node(findRow(model, id)));
        };
        const auto flagsOf = [model](const QString &id) { return model->flags(findRow(model, id)); };

        // The count of a tag includes files carrying a tag below it; a tag on nothing shows "0".
        QCOMPARE(cellOf(QStringLiteral("tag:") + SidebarText::uuidText(scene.u)).count,
                 QStringLiteral("2"));
        QCOMPARE(cellOf(QStringLiteral("tag:") + SidebarText::uuidText(child->id)).count,
                 QStringLiteral("1"));
        QCOMPARE(cellOf(QStringLiteral("tag:") + SidebarText::uuidText(scene.t)).count,
                 QStringLiteral("0"));
        // A placed tag whose tag is gone.
        const SidebarModel::Cell deleted
            = cellOf(scene.placed(scene.d, QStringLiteral("tag:") + SidebarText::uuidText(gone->id)));
        QCOMPARE(deleted.name, QStringLiteral("（削除されたタグ）"));
        QVERIFY(deleted.isSecondary);
        // A deleted tag has no count at all. This differs from "0", which would claim that the tag
        // exists and is unused.
        QVERIFY(!deleted.count);
        QVERIFY(deleted.toolTip.isEmpty());
        // A subsection is a cell with a more button, a top-level custom section a heading.
        const SidebarModel::Cell subsection = cellOf(scene.subRow());
        QVERIFY(!subsection.isHeader);
        QVERIFY(subsection.hasMoreButton);
        QCOMPARE(subsection.toolTip,
                 QStringLiteral("サブセクション「C › Sub」。中へタグ・フォルダ・ファイルをドラッグできます"));
        QVERIFY(cellOf(QStringLiteral("section:") + SidebarSection::custom(scene.c).id()).isHeader);
        QVERIFY(cellOf(QStringLiteral("section:tags")).hasAddButton);
        QVERIFY(!cellOf(QStringLiteral("section:favorites")).hasAddButton);

        // Only rows that lead somewhere can be selected.
        QVERIFY(!(flagsOf(QStringLiteral("section:favorites")) & Qt::ItemIsSelectable));
        QVERIFY(!(flagsOf(scene.subRow()) & Qt::ItemIsSelectable));
        QVERIFY(flagsOf(QStringLiteral("placed:favorites|") + scene.fav) & Qt::ItemIsSelectable);
    }

    // The highlight names what the active pane shows: a right-click leaves it (its row is only
    // ringed while the menu is open), and a key that moves it, or Return, opens the row.
    void highlightFollowsThePane()
    {
        Scene scene;
        const QString favRow = QStringLiteral("placed:favorites|") + scene.fav;
        const QString tInC
            = scene.placed(scene.c, QStringLiteral("tag:") + SidebarText::uuidText(scene.t));
        QList<QUrl> openedURLs;
        SidebarViewController sidebar(
            scene.store.get(), scene.folder.tags(),
            [&scene] { return QUrl::fromLocalFile(scene.fav); },
            [&openedURLs](const QUrl &url) { openedURLs.append(url); });
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTreeView *outline = sidebar.outlineView();
        auto *delegate = static_cast<SidebarRowDelegate *>(outline->itemDelegate());
        QCOMPARE(selectedID(sidebar), favRow);

        // A right press and release on another row.
        const QString dRow = scene.placed(scene.d, scene.deep);
        const QPoint onD = outline->visualRect(findRow(sidebar.model(), dRow)).center();
        QTest::mouseClick(outline->viewport(), Qt::RightButton, {}, onD);
        QCOMPARE(selectedID(sidebar), favRow);
        // Its menu: the row is ringed while it is open, and only then.
        QString ringed;
        QString selectedWhileOpen;
        // The menu blocks the call that opens it until it is closed. The timer fires while it is
        // open, notes the ring and the highlight at that moment, and closes it. The values are
        // checked afterwards, outside the menu's event loop.
        QTimer::singleShot(0, [&] {
            ringed = delegate->menuRowID();
            selectedWhileOpen = selectedID(sidebar);
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        // The request for a context menu is an event separate from the mouse press and is sent
        // here by hand, with the position in both viewport and screen coordinates.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, onD,
                                    outline->viewport()->mapToGlobal(onD));
        QApplication::sendEvent(outline->viewport(), &menuEvent);
        QCOMPARE(ringed, dRow);
        QCOMPARE(selectedWhileOpen, favRow);
        // By the time the event has been handled the menu is closed, and the ring must have gone
        // with it.
        QVERIFY(delegate->menuRowID().isEmpty());
        QCOMPARE(selectedID(sidebar), favRow);
        QVERIFY(openedURLs.isEmpty());

        // Down onto the next heading opens nothing; Down again reaches the placed tag T and
        // opens it, and so does Return.
        outline->setFocus();
        QTest::keyClick(outline, Qt::Key_Down);
        // Favourites has one entry, so the row below it is the heading of C. The keyboard can
        // stand on a heading, but that opens nothing.
        QCOMPARE(outline->currentIndex().data(SidebarModel::NodeIDRole).toString(),
                 QStringLiteral("section:") + SidebarSection::custom(scene.c).id());
        QVERIFY(openedURLs.isEmpty());
        QTest::keyClick(outline, Qt::Key_Down);
        QCOMPARE(openedURLs, QList<QUrl>{SidebarText::tagURL(scene.t)});
        // The highlight moves to the row opened by the key, although the location callback still
        // answers `fav`.
        QCOMPARE(selectedID(sidebar), tInC);
        QTest::keyClick(outline, Qt::Key_Return);
        // Return on the current row opens it a second time, so the same address is recorded twice.
        QCOMPARE(openedURLs,
                 (QList<QUrl>{SidebarText::tagURL(scene.t), SidebarText::tagURL(scene.t)}));
    }

    // A heading stays open whatever the keyboard does on it.
    void headingsStayOpen_data()
    {
        // Left and minus are the keys with which a tree view normally collapses the current row.
        QTest::addColumn<int>("key");
        QTest::newRow("left") << int(Qt::Key_Left);
        QTest::newRow("minus") << int(Qt::Key_Minus);
    }

    // Puts the keyboard on the favourites heading, presses the key, and checks both the heading's
    // state and that the entry below it still has a place on screen.
    void headingsStayOpen()
    {
        QFETCH(int, key);
        Scene scene;
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [&scene] { return QUrl::fromLocalFile(scene.fav); },
                                      [](const QUrl &) {});
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTreeView *outline = sidebar.outlineView();
        outline->setFocus();
        // Up from the favourite onto its heading, then the key.
        QTest::keyClick(outline, Qt::Key_Up);
        const QModelIndex heading = findRow(sidebar.model(), QStringLiteral("section:favorites"));
        QCOMPARE(outline->currentIndex(), heading);
        QTest::keyClick(outline, Qt::Key(key));
        // The heading is looked up again after the key and not taken from the index above, so the
        // check holds also if the outline was rebuilt.
        QVERIFY(outline->isExpanded(findRow(sidebar.model(), QStringLiteral("section:favorites"))));
        const QString favRow = QStringLiteral("placed:favorites|") + scene.fav;
        // A row under a collapsed parent has no valid rectangle, so this confirms the expansion by
        // what the view lays out and not just by its flag.
        QVERIFY(outline->visualRect(findRow(sidebar.model(), favRow)).isValid());
    }

    // On the opaque selection a row's symbol is drawn in the selected text's colour.
    void selectedSymbolShowsOnTheSelection()
    {
        Scene scene;
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [&scene] { return QUrl::fromLocalFile(scene.fav); },
                                      [](const QUrl &) {});
        sidebar.resize(240, 800);
        sidebar.show();
        sidebar.activateWindow();
        // The window must be active and the outline focused, because the selection and its text
        // have other colours in an inactive window.
        QVERIFY(QTest::qWaitForWindowActive(&sidebar));
        QTreeView *outline = sidebar.outlineView();
        outline->setFocus();
        QTRY_VERIFY(outline->hasFocus());
        // Known as a folder once looked at: its row shows the folder symbol.
        const QString favRow = QStringLiteral("placed:favorites|") + scene.fav;
        // What kind of item the favourite is becomes known only after it has been looked at on
        // disk. Waiting for the symbol avoids measuring an earlier one.
        QTRY_COMPARE(sidebar.model()->cell(findNode(sidebar, favRow)).symbol,
                     QStringLiteral("folder"));
        sidebar.reload();
        const QModelIndex row = findRow(sidebar.model(), favRow);
        QVERIFY(outline->selectionModel()->isSelected(row));
        const QImage image = outline->viewport()->grab().toImage();
        const QRect rect = outline->visualRect(row);
        // The square where the symbol is painted: 16 pixels wide and high, 2 pixels in from the
        // row's left edge and centred on its middle line. It has to match the delegate's layout.
        const QRect icon(rect.left() + 2, rect.center().y() - 7, 16, 16);
        const QColor text = outline->palette().color(QPalette::HighlightedText);
        // The differences of the three channels are added up and must stay below 60. Against
        // white, a pixel of 245, 245, 245 differs by 30 and counts as near.
        const auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                + std::abs(a.blue() - b.blue()) < 60;
        };
        int textPixels = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            // The comparison yields true or false, which adds 1 or 0 to the sum.
            for (int x = icon.left(); x <= icon.right(); ++x)
                textPixels += near(image.pixelColor(x, y), text);
        }
        // Ten of the 256 pixels are enough, since the symbol is a thin drawing with smoothed edges
        // and most of its square shows the selection behind it.
        QVERIFY2(textPixels >= 10, qPrintable(QString::number(textPixels)));
    }

    // A painted button's tip is its own while the pointer is on it; beside it, the row's.
    void buttonTips_data()
    {
        QTest::addColumn<QString>("row");
        // The button is stored as an int, because a test column needs a type known to Qt's
        // meta-type system; the test casts it back.
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");

        QTest::newRow("add a tag") << "section:tags" << int(SidebarRowDelegate::Button::add)
                                   << "新しいタグを作る" << "タグを作る" << "タグを作る";
        QTest::newRow("heading menu") << "{C}" << int(SidebarRowDelegate::Button::more)
                                      << "このセクションに追加・編集する" << "「C」のメニュー"
                                      << "メニュー";
        QTest::newRow("subsection menu") << "{Sub}" << int(SidebarRowDelegate::Button::more)
                                         << "このサブセクションに追加・編集する"
                                         << "「Sub」のメニュー" << "メニュー";
        // The row id of a volume is "volume:" followed by its path, so it has to match the path
        // given to the made-up disk in the test.
        QTest::newRow("eject") << "volume:/media/disk" << int(SidebarRowDelegate::Button::eject)
                               << "このディスクを取り出す" << "取り出す" << "取り出す";
    }

    // Checks for one painted button its tooltip, its spoken name and its description, and that the
    // tooltip ends where the button does.
    void buttonTips()
    {
        QFETCH(QString, row);
        QFETCH(int, button);
        QFETCH(QString, tip);
        QFETCH(QString, name);
        QFETCH(QString, description);
        Scene scene;
        QTRY_VERIFY(!scene.store->isRefreshingVolumes());
        // A disk is set for each data row, though only the eject row needs it. Waiting for the
        // refresh first keeps it from being replaced.
        SidebarItem disk;
        disk.url = QUrl::fromLocalFile(QStringLiteral("/media/disk"));
        disk.name = QStringLiteral("disk");
        disk.symbol = QStringLiteral("externaldrive");
        disk.isEjectable = true;
        scene.store->setVolumes({disk});
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); }, [](const QUrl &) {});
        sidebar.resize(240, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTreeView *outline = sidebar.outlineView();
        auto *delegate = static_cast<SidebarRowDelegate *>(outline->itemDelegate());
        const QModelIndex index = findRow(sidebar.model(), scene.rowID(row));
        QVERIFY(index.isValid());
        const auto which = SidebarRowDelegate::Button(button);
        const QRect rect = delegate->buttonRect(index, which);
        QVERIFY(!rect.isEmpty());
        // Sends the tooltip event straight to the viewport, so the test does not have to wait for
        // the delay after which a resting pointer shows a tip.
        const auto hover = [&](const QPoint &at) {
            QHelpEvent help(QEvent::ToolTip, at, outline->viewport()->mapToGlobal(at));
            QApplication::sendEvent(outline->viewport(), &help);
        };
        hover(rect.center());
        QTRY_COMPARE(QToolTip::text(), tip);
        QCOMPARE(delegate->accessibleName(index, which), name);
        QCOMPARE(SidebarRowDelegate::accessibleDescription(which), description);
        // Beside the button the row speaks for itself.
        hover(QPoint(outline->visualRect(index).left() + 30, rect.center().y()));
        const QString rowTip = index.data(Qt::ToolTipRole).toString();
        // A row without a tip of its own can only be checked for not showing the button's. If it
        // has one, exactly that text is expected.
        if (rowTip.isEmpty())
            QTRY_VERIFY(QToolTip::text() != tip);
        else
            QTRY_COMPARE(QToolTip::text(), rowTip);
        // The tooltip is shared by the whole application and would still be there for the next
        // data row.
        QToolTip::hideText();
    }

    // The hint of an empty tag section wraps at the sidebar's usual width instead of being cut,
    // and a file without an icon of its type still shows one, in line with the others.
    void rowsFitTheirText()
    {
        Scene scene;
        const auto empty = scene.folder.tags()->createTag(QStringLiteral("Empty"));
        scene.store->addTagSection(empty->id, std::nullopt);
        const QString file = scene.folder.file(QStringLiteral("notes.tovrel-unknown"));
        scene.store->addFavorite(QUrl::fromLocalFile(file));
        SidebarViewController sidebar(scene.store.get(), scene.folder.tags(),
                                      [] { return QUrl(); }, [](const QUrl &) {});
        // The width matters here: at 200 pixels the hint does not fit on one line, which the test
        // confirms below before it looks at the row's height.
        sidebar.resize(200, 900);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTreeView *outline = sidebar.outlineView();

        const QString hintRow = QStringLiteral("hint:") + SidebarSection::tag(empty->id).id();
        const QModelIndex hint = findRow(sidebar.model(), hintRow);
        QVERIFY(hint.isValid());
        const QString text = hint.data(Qt::DisplayRole).toString();
        QCOMPARE(text, QStringLiteral("このタグが付いた項目はまだありません"));
        QFont small = outline->font();
        // The hint is measured in a font reduced to 85 percent. This and the margins below have to
        // match what the delegate uses, or the measured lines would not be the painted ones.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const QFontMetrics metrics(small);
        const QRect rect = outline->visualRect(hint);
        // The room for the text: the viewport's width less 10 pixels at the right, the row's
        // indent, and 2 pixels at the left.
        const int width = outline->viewport()->width() - 10 - rect.left() - 2;
        QVERIFY(metrics.horizontalAdvance(text) > width); // one line would be cut
        // The rectangle is given 1000 pixels of height so that wrapping is limited by the width
        // alone, and the result tells how high the wrapped text is.
        const QRect lines
            = metrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text);
        // Two lines measure twice the line spacing less one leading, as no gap follows the last
        // line: with a spacing of 15 and a leading of 1, at least 29 pixels.
        QVERIFY(lines.height() >= 2 * metrics.lineSpacing() - metrics.leading());
        QVERIFY2(rect.height() >= lines.height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(rect.height()).arg(lines.height())));

        const QModelIndex favorite
            = findRow(sidebar.model(), QStringLiteral("placed:favorites|") + file);
        QVERIFY(!favorite.data(Qt::DecorationRole).value<QIcon>().isNull());
    }

    // What a row shows is worked out once per rebuild, and a change of the library is seen at
    // once: the tag counts and a tag section's files follow it.
    void rowsFollowTheTagLibrary()
    {
        Scene scene;
        TagStore *tags = scene.folder.tags();
        scene.store->addTagSection(scene.u, std::nullopt);
        SidebarViewController sidebar(scene.store.get(), tags, [] { return QUrl(); },
                                      [](const QUrl &) {});
        const SidebarModel *model = sidebar.model();
        const QString uRow = QStringLiteral("tag:") + SidebarText::uuidText(scene.u);
        // The ids of files in a tag section are this prefix followed by the path, so a file's row
        // can be looked up by appending it.
        const QString tagged
            = QStringLiteral("tagged:") + SidebarText::uuidText(scene.u) + u':';
        const auto countOf = [&](const QString &id) {
            return findRow(model, id).data(SidebarModel::CountRole).toString();
        };

        // Asked again without a rebuild, a row hands back what it made the first time.
        const QModelIndex row = findRow(model, QStringLiteral("placed:favorites|") + scene.fav);
        const qint64 icon = row.data(Qt::DecorationRole).value<QIcon>().cacheKey();
        // A QIcon's cache key changes when the icon is made anew, even if it looks the same. An
        // equal key therefore shows that the stored icon was handed out again.
        QCOMPARE(row.data(Qt::DecorationRole).value<QIcon>().cacheKey(), icon);

        QCOMPARE(countOf(uRow), QStringLiteral("0"));
        tags->assign(scene.u, {QUrl::fromLocalFile(scene.fav)});
        const auto child = tags->tag(QStringLiteral("U/child"));
        tags->assign(child->id, {QUrl::fromLocalFile(scene.other), QUrl::fromLocalFile(scene.fav)});
        // `fav` carries both U and its child but is counted once, so `fav` and `other` make 2 and
        // not 3.
        QTRY_COMPARE(countOf(uRow), QStringLiteral("2"));
        QTRY_VERIFY(findRow(model, tagged + scene.other).isValid());
        QVERIFY(findRow(model, tagged + scene.fav).isValid());

        // The child tag moved out from under U takes its files with it.
        QVERIFY(tags->moveTag(child->id, std::nullopt, std::nullopt));
        QTRY_COMPARE(countOf(uRow), QStringLiteral("1"));
        QTRY_VERIFY(!findRow(model, tagged + scene.other).isValid());
        tags->unassign(scene.u, {QUrl::fromLocalFile(scene.fav)});
        QTRY_COMPARE(countOf(uRow), QStringLiteral("0"));
        QTRY_VERIFY(!findRow(model, tagged + scene.fav).isValid());
    }

    // A rebuild that finds nothing changed, as a navigation makes, leaves the rows alone: no
    // reset, indexes stay valid, and each row keeps what it made to show itself.
    void unchangedRebuildKeepsTheRows()
    {
        Scene scene;
        TagStore *tags = scene.folder.tags();
        tags->assign(scene.u, {QUrl::fromLocalFile(scene.fav), QUrl::fromLocalFile(scene.other)});
        scene.store->addTagSection(scene.u, std::nullopt);
        QUrl location = QUrl::fromLocalFile(scene.deep);
        SidebarViewController sidebar(scene.store.get(), tags, [&location] { return location; },
                                      [](const QUrl &) {});
        const SidebarModel *model = sidebar.model();
        const QString tagged = QStringLiteral("tagged:") + SidebarText::uuidText(scene.u) + u':';
        const QString favRow = QStringLiteral("placed:favorites|") + scene.fav;
        // Settled: every listed file looked at and the answers shown.
        WAIT_FOR_PRESENCE(scene.store);
        sidebar.reload();
        WAIT_FOR_PRESENCE(scene.store);
        QVERIFY(findRow(model, tagged + scene.other).isValid());

        // A persistent index follows its row through moves and insertions but becomes invalid when
        // the model is reset, which makes it a witness for the rows being left alone.
        const QPersistentModelIndex taggedRow(findRow(model, tagged + scene.other));
        const QPersistentModelIndex uRow(
            findRow(model, QStringLiteral("tag:") + SidebarText::uuidText(scene.u)));
        const qint64 icon
            = findRow(model, favRow).data(Qt::DecorationRole).value<QIcon>().cacheKey();
        QCOMPARE(uRow.data(SidebarModel::CountRole).toString(), QStringLiteral("2"));
        // Created only now, so resets from the preparation are not counted.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        location = QUrl::fromLocalFile(scene.fav);
        sidebar.activeLocationChanged();
        QTRY_COMPARE(selectedID(sidebar), favRow);
        // The explicit reload comes in addition to the navigation, so both ways of asking for a
        // rebuild are covered by the count of zero.
        sidebar.reload();
        QCOMPARE(resets.count(), 0);
        QVERIFY(taggedRow.isValid());
        QCOMPARE(taggedRow.data(SidebarModel::NodeIDRole).toString(), tagged + scene.other);
        QCOMPARE(uRow.data(SidebarModel::CountRole).toString(), QStringLiteral("2"));
        // The icon still has its old cache key, so the row kept what it had made and did not draw
        // it again.
        QCOMPARE(findRow(model, favRow).data(Qt::DecorationRole).value<QIcon>().cacheKey(), icon);

        // The next change of the library is shown.
        tags->unassign(scene.u, {QUrl::fromLocalFile(scene.other)});
        // Shows that leaving rows alone does not go too far: a real change after the quiet
        // rebuilds still removes the row and lowers the count.
        QTRY_VERIFY(!findRow(model, tagged + scene.other).isValid());
        QCOMPARE(findRow(model, QStringLiteral("tag:") + SidebarText::uuidText(scene.u))
                     .data(SidebarModel::CountRole)
                     .toString(),
                 QStringLiteral("1"));
    }

    // Whatever a row shows follows each kind of change once the row has been shown, including
    // changes that leave the outline's rows as they were.
    void shownRowsFollowEachChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("row");      // a row id; {T}, {U}, {V}, {fav}, {other}, {C}
        QTest::addColumn<int>("role");         // Qt::DecorationRole: the icon's colour
        QTest::addColumn<QString>("expected"); // "<none>": the row is gone

        const int name = Qt::DisplayRole;
        const int count = SidebarModel::CountRole;
        const int icon = Qt::DecorationRole;
        // Each row names a change, the outline row to watch, the role to read from it and the
        // value expected afterwards. Icons are compared by colour, written in lower case as
        // QColor::name() returns it.
        QTest::newRow("tag renamed") << "rename T" << "tag:{T}" << name << "T2";
        QTest::newRow("tag recoloured") << "recolour T" << "tag:{T}" << icon << "#00ff00";
        QTest::newRow("tag added") << "create V" << "tag:{V}" << name << "V";
        QTest::newRow("tag deleted") << "delete T" << "tag:{T}" << name << "<none>";
        // The same deletion as above with a different outcome: T's own row disappears, while its
        // entry in C stays and says that the tag was deleted.
        QTest::newRow("placed tag deleted") << "delete T" << "placed:{C}|tag:{T}" << name
                                            << "（削除されたタグ）";
        QTest::newRow("file tagged: count") << "tag other" << "tag:{U}" << count << "2";
        QTest::newRow("file tagged: row") << "tag other" << "tagged:{U}:{other}" << name << "other";
        QTest::newRow("file untagged") << "untag fav" << "tagged:{U}:{fav}" << name << "<none>";
        QTest::newRow("tagged file deleted") << "delete fav" << "tagged:{U}:{fav}" << name
                                             << "<none>";
        QTest::newRow("section renamed") << "rename C" << "section:{C}" << name << "C2";
        // `other` carries no tag, so its symbol is drawn in the accent colour and must follow it.
        QTest::newRow("accent changed") << "accent" << "placed:favorites|{other}" << icon
                                        << "#ff0000";
        // `fav` carries the tag U and is drawn in U's blue at first. With folder colours off it
        // falls back to the accent colour.
        QTest::newRow("folder colours turned off")
            << "no folder colours" << "placed:favorites|{fav}" << icon << "{accent}";
    }

    // Has each row shown once before the change, so that a value the sidebar keeps from the first
    // showing and fails to renew would be caught.
    void shownRowsFollowEachChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, row);
        QFETCH(int, role);
        QFETCH(QString, expected);
        Scene scene;
        TagStore *tags = scene.folder.tags();
        // U gets a colour of its own, so that the folder carrying it looks different from one
        // drawn in the accent colour.
        tags->setColor(scene.u, QStringLiteral("#0000FF"));
        tags->assign(scene.u, {QUrl::fromLocalFile(scene.fav)});
        scene.store->addTagSection(scene.u, std::nullopt);
        scene.store->addFavorite(QUrl::fromLocalFile(scene.other));
        const QString v = QStringLiteral("V");
        // Replaces the placeholders in a copy of the text. It is called anew for each comparison,
        // because the id of V and the accent colour may change during the test.
        const auto expand = [&](QString text) {
            text.replace(QStringLiteral("{T}"), SidebarText::uuidText(scene.t));
            text.replace(QStringLiteral("{U}"), SidebarText::uuidText(scene.u));
            // V does not exist until the change creates it. Until then the placeholder stays in
            // the text, no row matches, and the row counts as absent.
            if (const auto tag = tags->tag(v))
                text.replace(QStringLiteral("{V}"), SidebarText::uuidText(tag->id));
            text.replace(QStringLiteral("{C}"), SidebarSection::custom(scene.c).id());
            text.replace(QStringLiteral("{fav}"), scene.fav);
            text.replace(QStringLiteral("{other}"), scene.other);
            text.replace(QStringLiteral("{accent}"), Theme::shared()->accentColor().name());
            return text;
        };
        const std::optional<QString> accent = Theme::shared()->accentHex();
        // The theme and the preferences are shared with the other tests. The guard restores them
        // even when a check fails, and it holds its own copy of the old accent value.
        const auto restore = qScopeGuard([accent] {
            Theme::shared()->setAccentHex(accent);
            AppDefaults::store()->remove(QStringLiteral("colorFoldersByTag"));
        });
        QUrl location = QUrl::fromLocalFile(scene.deep);
        SidebarViewController sidebar(scene.store.get(), tags, [&location] { return location; },
                                      [](const QUrl &) {});
        const SidebarModel *model = sidebar.model();
        const auto shown = [&] {
            const QModelIndex index = findRow(model, expand(row));
            if (!index.isValid())
                return QStringLiteral("<none>");
            const QVariant value = index.data(role);
            return role == Qt::DecorationRole ? iconColor(value).name() : value.toString();
        };
        // Every row shown once, and a navigation made, before the change.
        WAIT_FOR_PRESENCE(scene.store);
        sidebar.reload();
        WAIT_FOR_PRESENCE(scene.store);
        // Asks for the name, icon and count of every row, collapsed ones included, as painting
        // would. The results are not used; asking makes the model work out what it may keep.
        const std::function<void(const QModelIndex &)> showAll = [&](const QModelIndex &parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex index = model->index(r, 0, parent);
                for (const int each : {int(Qt::DisplayRole), int(Qt::DecorationRole),
                                       int(SidebarModel::CountRole)})
                    index.data(each);
                showAll(index);
            }
        };
        showAll({});
        const QString before = shown();
        location = QUrl::fromLocalFile(scene.other);
        sidebar.activeLocationChanged();
        // The highlight on `other` shows that the navigation has been dealt with, so the rows are
        // asked again only after it.
        QTRY_COMPARE(selectedID(sidebar), QStringLiteral("placed:favorites|") + scene.other);
        showAll({});
        QCOMPARE(shown(), before);

        // Only one branch runs per data row. The changes go through the tag store, the sidebar
        // store, the theme or the disk, and the sidebar has to notice each by itself, except where
        // a branch says otherwise.
        if (change == "rename T")
            QVERIFY(tags->renameTag(scene.t, QStringLiteral("T2")));
        else if (change == "recolour T")
            tags->setColor(scene.t, QStringLiteral("#00FF00"));
        else if (change == "create V")
            QVERIFY(tags->createTag(v));
        else if (change == "delete T")
            tags->deleteTag(scene.t);
        else if (change == "tag other")
            tags->assign(scene.u, {QUrl::fromLocalFile(scene.other)});
        else if (change == "untag fav")
            tags->unassign(scene.u, {QUrl::fromLocalFile(scene.fav)});
        else if (change == "delete fav") {
            // Found gone by the look that the next rebuild asks for.
            QVERIFY(QDir(scene.fav).removeRecursively());
            // Nothing in the stores changes when a folder vanishes, so this branch asks for a
            // rebuild itself.
            sidebar.reload();
        } else if (change == "rename C")
            scene.store->renameSection(scene.c, QStringLiteral("C2"));
        else if (change == "accent")
            Theme::shared()->setAccentHex(QStringLiteral("#FF0000"));
        else if (change == "no folder colours") {
            AppDefaults::store()->setBool(QStringLiteral("colorFoldersByTag"), false);
            // Writing the preference does not announce it here, so the signal is sent by hand for
            // the sidebar to read the value again.
            Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();
        } else
            QFAIL("unknown change");
        // Guards against a row that already showed the expected value, where the wait below would
        // succeed without any update. It stands after the change because the id of V is known only
        // then.
        QVERIFY(before != expand(expected));
        QTRY_COMPARE(shown(), expand(expected));
    }
};

// The generated .moc below has to follow the class, as it defines the meta-object code through
// which Qt Test finds the slots and their _data functions.
TOVREL_TEST_GUI_MAIN(tst_SidebarViewController)
#include "tst_SidebarViewController.moc"
