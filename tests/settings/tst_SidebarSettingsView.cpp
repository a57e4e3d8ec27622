/*
 * Drives the settings view through its own widgets and compares three places with one another: the
 * rows on screen, the sections held by the store, and the arrays written to the defaults. The
 * tests make a Folder first, then a store from it, then the view, which receives plain pointers to
 * the store and the tag store; declaring them in that order makes the view go first when the test
 * ends. Setup usually comes before the view and the QSignalSpy, so that the spy counts just the
 * writes caused by the step under test. The helpers at the top turn the widgets back into string
 * lists, which lets whole orders be compared at once.
 */
#include "../sidebar/SidebarFixture.h"

#include "settings/SidebarSettingsView.h"
#include "sidebar/SidebarPrompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolButton>

using namespace SidebarFixture;

namespace
{
// Reads the section id that the view keeps under Qt::UserRole in each list item, in row order. The
// result can be compared directly with ids(store->sections()) and with the stored order.
QStringList rowIds(const SidebarSettingsView &view)
{
    QStringList ids;
    for (int row = 0; row < view.list()->count(); ++row)
        ids.append(view.list()->item(row)->data(Qt::UserRole).toString());
    return ids;
}

// The visible title is the text of the row's switch, not of the list item, so it is read through
// toggle().
QStringList rowTitles(const SidebarSettingsView &view)
{
    QStringList titles;
    for (int row = 0; row < view.list()->count(); ++row)
        titles.append(view.toggle(row)->text());
    return titles;
}

// iconText() is used because Qt derives it from the action's text with the mnemonic marks
// stripped. An entry shown through the text "R&&D" reads back as "R&D" and matches the tag name,
// while an unescaped "R&D" would read back as "RD".
QStringList menuEntries(const SidebarSettingsView &view)
{
    QStringList entries;
    for (const QAction *action : view.addTagSectionButton()->menu()->actions())
        entries.append(action->iconText());
    return entries;
}

// Gives -1 for a section without a row, which the removal test relies on. Code that passes the
// result on to toggle() or a button getter must know that the section is listed. The cast narrows
// the qsizetype of indexOf() to the int used for rows.
int rowOf(const SidebarSettingsView &view, const SidebarSection &section)
{
    return int(rowIds(view).indexOf(section.id()));
}

// Answers every prompt with `answer` and keeps what was asked.
struct PromptRecorder
{
    // The runner captures this recorder by pointer and the answer by value. The recorder therefore
    // has to stay where it is, neither copied nor moved, for as long as prompts can be asked.
    explicit PromptRecorder(SidebarPrompts::Answer answer)
    {
        SidebarPrompts::setRunner([this, answer](const SidebarPrompts::Prompt &prompt) {
            asked.append(prompt);
            return answer;
        });
    }
    // The runner is shared beyond this object, so it is replaced here; otherwise a later prompt
    // would append to a recorder that no longer exists.
    ~PromptRecorder() { SidebarPrompts::setRunner({}); }

    // Prompts in the order asked; tests check how many there were and what the first one held.
    QList<SidebarPrompts::Prompt> asked;
};
} // namespace

// The Sidebar tab against a real sidebar store and tag store, each on its own files.
class tst_SidebarSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows are the store's sections in order, with the buttons their kind allows, and
    // showing the tab writes nothing.
    void rowsFollowTheStoreAndOpeningWritesNothing()
    {
        Folder folder;
        // Dereferencing the result presumes that the tag could be created, which holds for a new
        // name in a fresh tag file.
        const Tag work = *folder.tags()->createTag(QStringLiteral("仕事"));
        auto store = folder.makeStore();
        // With no position given, a custom section goes to the end, hence row 4 below. The tag
        // section added next goes behind the favourites instead, at row 1, although it was made
        // later.
        const SidebarSection custom = *store->createSection(QStringLiteral("案件"), std::nullopt);
        store->addTagSection(work.id, std::nullopt);
        // The second argument is the hidden state, so true switches the tags section off. That is
        // the single false in the list of checked states.
        store->setSection(SidebarSection::tags(), true);

        // Attached after the setup writes and before the view exists, so both building and showing
        // the view are covered by the zero count.
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        SidebarSettingsView view(store.get(), folder.tags());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(written.count(), 0);

        // Five rows result: the three built-in sections, the tag section at index 1 and the custom
        // one at index 4. The row numbers used further down depend on this order.
        const QStringList expected{QStringLiteral("favorites"), SidebarSection::tag(work.id).id(),
                                   QStringLiteral("tags"), QStringLiteral("locations"),
                                   custom.id()};
        QCOMPARE(rowIds(view), expected);
        // A tag section takes its title from the tag, and a custom section from the name it was
        // created with.
        QCOMPARE(rowTitles(view), (QStringList{QStringLiteral("お気に入り"), QStringLiteral("仕事"),
                                               QStringLiteral("タグ"), QStringLiteral("場所"),
                                               QStringLiteral("案件")}));
        QList<bool> checked;
        for (int row = 0; row < view.list()->count(); ++row)
            checked.append(view.toggle(row)->isChecked());
        QCOMPARE(checked, (QList<bool>{true, true, false, true, true}));

        // Rows 0, 2 and 3 are favourites, tags and locations. The getters return null for a button
        // that a row does not have, so the built-in sections can be hidden but not removed,
        // renamed or deleted here.
        for (int row : {0, 2, 3}) {
            QVERIFY(!view.removeButton(row));
            QVERIFY(!view.renameButton(row));
            QVERIFY(!view.deleteButton(row));
        }
        // The tag section can be taken out of the list but offers no renaming, as its title
        // belongs to the tag.
        QVERIFY(view.removeButton(1));
        QVERIFY(!view.renameButton(1));
        QVERIFY(view.renameButton(4));
        QVERIFY(view.deleteButton(4));
        QCOMPARE(view.removeButton(1)->toolTip(), QStringLiteral("このタグのセクションを外す"));
        QCOMPARE(view.renameButton(4)->toolTip(), QStringLiteral("名前を変更"));
        QCOMPARE(view.deleteButton(4)->toolTip(), QStringLiteral("このセクションを削除"));
    }

    // A switch hides or shows its section and keeps its row; the hidden set is stored.
    void togglesHideAndShow_data()
    {
        // The column holds section ids, which serve both to find the row and as the expected
        // content of the hidden set.
        QTest::addColumn<QString>("section");
        QTest::newRow("favourites") << "favorites";
        QTest::newRow("tags") << "tags";
        QTest::newRow("locations") << "locations";
    }

    void togglesHideAndShow()
    {
        QFETCH(QString, section);
        Folder folder;
        auto store = folder.makeStore();
        SidebarSettingsView view(store.get(), folder.tags());
        // The row number is looked up once and reused after both clicks; this works because hiding
        // keeps the row where it is.
        const int row = rowOf(view, *SidebarSection::fromID(section));
        const int rows = view.list()->count();

        // click() emits its signals before it returns, so the store and the defaults can be
        // checked on the next lines without waiting.
        view.toggle(row)->click();
        QCOMPARE(store->hiddenSections(), QSet<QString>{section});
        QCOMPARE(folder.defaults()->stringArrayValue(QStringLiteral("sidebarHiddenSections")),
                 QStringList{section});
        QCOMPARE(view.list()->count(), rows);
        QVERIFY(!view.toggle(row)->isChecked());

        // The second click must undo the first completely: nothing hidden, the same number of rows
        // and the switch on again.
        view.toggle(row)->click();
        QVERIFY(store->hiddenSections().isEmpty());
        QCOMPARE(view.list()->count(), rows);
        QVERIFY(view.toggle(row)->isChecked());
    }

    // A section hidden or shown from the sidebar itself flips the switch, and showing that
    // writes nothing more.
    void followsChangesMadeElsewhere()
    {
        Folder folder;
        auto store = folder.makeStore();
        SidebarSettingsView view(store.get(), folder.tags());
        store->setSection(SidebarSection::locations(), true);
        // Created after setSection(), whose own write is wanted and must not be counted.
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        // Row 2 is locations in the starting order of favourites, tags, locations.
        QCOMPARE(view.toggle(2)->isChecked(), false);
        QCOMPARE(written.count(), 0);

        store->createSection(QStringLiteral("資料"), std::nullopt);
        QCOMPARE(rowTitles(view).last(), QStringLiteral("資料"));
        // This change comes from the tag store rather than the sidebar store, so the view has to
        // keep up with both for the menu to offer the new tag.
        folder.tags()->createTag(QStringLiteral("家"));
        QVERIFY(menuEntries(view).contains(QStringLiteral("家")));
    }

    // A drop hands the dragged sections and the place under the pointer to the store.
    void dropMovesSections_data()
    {
        // "{A}" stands for the custom section, whose id is known only once the test has created
        // it. The starting order is favorites, tags, locations, {A}.
        QTest::addColumn<QString>("dragged");
        // The row under the pointer, or -1 for the empty area below the last row.
        QTest::addColumn<int>("onRow");
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<QStringList>("order");
        // The lower half of row 3 means the place after it. Favourites leaves row 0 and the others
        // move up, so it ends as the last of four.
        QTest::newRow("first below the last")
            << "favorites" << 3 << true << QStringList{"tags", "locations", "{A}", "favorites"};
        QTest::newRow("last above the first")
            << "{A}" << 0 << false << QStringList{"{A}", "favorites", "tags", "locations"};
        QTest::newRow("into the middle")
            << "locations" << 1 << false << QStringList{"favorites", "locations", "tags", "{A}"};
        // The place before row 1 is where tags already stands. The drop is still accepted, but the
        // order stays the same.
        QTest::newRow("onto its own upper half")
            << "tags" << 1 << false << QStringList{"favorites", "tags", "locations", "{A}"};
        QTest::newRow("below the rows")
            << "tags" << -1 << false << QStringList{"favorites", "locations", "{A}", "tags"};
    }

    void dropMovesSections()
    {
        QFETCH(QString, dragged);
        QFETCH(int, onRow);
        QFETCH(bool, lowerHalf);
        QFETCH(QStringList, order);
        Folder folder;
        auto store = folder.makeStore();
        const SidebarSection custom = *store->createSection(QStringLiteral("A"), std::nullopt);
        // Both the expected order and the dragged id need the real id before anything is compared
        // or dropped.
        order.replaceInStrings(QStringLiteral("{A}"), custom.id());
        dragged.replace(QStringLiteral("{A}"), custom.id());
        SidebarSettingsView view(store.get(), folder.tags());
        // A fixed size of 400 by 400 leaves room below the four rows, which the drop into the
        // empty area needs. The window must be exposed before row rectangles are used as pointer
        // positions.
        view.resize(400, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QListWidget *list = view.list();
        QPoint at;
        if (onRow < 0) {
            // Two pixels above the bottom edge of the viewport. The check that follows makes sure
            // that no row reaches that far down, since the case would otherwise test a drop on a
            // row.
            at = QPoint(10, list->viewport()->height() - 2);
            QVERIFY(!list->indexAt(at).isValid());
        } else {
            const QRect rect = list->visualItemRect(list->item(onRow));
            // One pixel inside the upper or lower edge keeps the point on the intended row and
            // well clear of its middle, where the two halves meet.
            at = QPoint(rect.center().x(), lowerHalf ? rect.bottom() - 1 : rect.top() + 1);
        }
        QMimeData data;
        // The payload is the section id as UTF-8 under the first MIME type of the list's own
        // model, so the test does not spell out the type's name.
        data.setData(list->model()->mimeTypes().constFirst(), dragged.toUtf8());
        // A drop reaches only the widget that took the drag when it entered.
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive drag events through their viewport, so the events go there and in the
        // order enter, move, drop. sendEvent() delivers them at once, which allows checking
        // acceptance right after.
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        QVERIFY(drop.isAccepted());

        // The same order must show up in the store, in the rows and in the defaults; a view that
        // moved just its own items would fail the first check.
        QCOMPARE(ids(store->sections()), order);
        QCOMPARE(rowIds(view), order);
        QCOMPARE(folder.defaults()->stringArrayValue(QStringLiteral("sidebarSections")),
                 order);
    }

    // The menu offers the tags that are not yet sections; an entry adds its tag's section after
    // the favourites, or first without them.
    void addingTagSections_data()
    {
        QTest::addColumn<bool>("favoritesListed");
        QTest::newRow("after the favourites") << true;
        QTest::newRow("first without the favourites") << false;
    }

    void addingTagSections()
    {
        QFETCH(bool, favoritesListed);
        Folder folder;
        auto store = folder.makeStore();
        if (!favoritesListed)
            store->setSections({SidebarSection::tags(), SidebarSection::locations()});
        SidebarSettingsView view(store.get(), folder.tags());
        // The favourites tag is a tag like any other here.
        for (const Tag &tag : folder.tags()->sortedTags())
            store->addTagSection(tag.id, std::nullopt);
        // With every existing tag turned into a section there is nothing left to add, so the
        // button is disabled.
        QVERIFY(!view.addTagSectionButton()->isEnabled());
        // Takes the sections out again, so that the menu part below starts with no tag in use.
        for (const Tag &tag : folder.tags()->sortedTags())
            store->removeTagSection(tag.id);

        const Tag work = *folder.tags()->createTag(QStringLiteral("仕事"));
        // The ampersand checks that a tag name is not mistaken for a menu shortcut, and the slash
        // in the next name gives a nested tag, which must be offered as well.
        folder.tags()->createTag(QStringLiteral("R&D"));
        folder.tags()->createTag(QStringLiteral("仕事/案件"));
        QVERIFY(view.addTagSectionButton()->isEnabled());
        QStringList sorted;
        for (const Tag &tag : folder.tags()->sortedTags())
            sorted.append(tag.name);
        // The menu follows the order of sortedTags(). This equality is also what lets an index
        // into the sorted names pick the right action below.
        QCOMPARE(menuEntries(view), sorted);

        const qsizetype workEntry = sorted.indexOf(QStringLiteral("仕事"));
        view.addTagSectionButton()->menu()->actions().at(workEntry)->trigger();
        // Behind the favourites at row 0 the new section gets row 1; when the list holds only tags
        // and locations it gets row 0.
        const int expectedRow = favoritesListed ? 1 : 0;
        QCOMPARE(rowOf(view, SidebarSection::tag(work.id)), expectedRow);
        QCOMPARE(view.toggle(expectedRow)->text(), QStringLiteral("仕事"));
        // A tag that has become a section leaves the menu, while the other entries keep their
        // order.
        sorted.removeAt(workEntry);
        QCOMPARE(menuEntries(view), sorted);

        for (const Tag &tag : folder.tags()->sortedTags())
            store->addTagSection(tag.id, std::nullopt);
        QVERIFY(!view.addTagSectionButton()->isEnabled()); // every tag is a section
        QVERIFY(menuEntries(view).isEmpty());
    }

    // The remove button drops the tag section, also when its tag is gone.
    void removingTagSections_data()
    {
        QTest::addColumn<bool>("tagDeleted");
        QTest::newRow("tag exists") << false;
        QTest::newRow("tag deleted") << true;
    }

    void removingTagSections()
    {
        QFETCH(bool, tagDeleted);
        Folder folder;
        const Tag work = *folder.tags()->createTag(QStringLiteral("仕事"));
        auto store = folder.makeStore();
        store->addTagSection(work.id, std::nullopt);
        SidebarSettingsView view(store.get(), folder.tags());
        // Deleting happens while the view is open, so an existing row has to change its title. The
        // section itself outlives its tag and stays at row 1.
        if (tagDeleted)
            folder.tags()->deleteTag(work.id);
        const int row = rowOf(view, SidebarSection::tag(work.id));
        QCOMPARE(row, 1);
        QCOMPARE(view.toggle(row)->text(),
                 tagDeleted ? QStringLiteral("（削除されたタグ）") : QStringLiteral("仕事"));

        // The row is looked up again afterwards by section, not by number, because the rows below
        // move up once it is gone.
        view.removeButton(row)->click();
        QCOMPARE(rowOf(view, SidebarSection::tag(work.id)), -1);
        QVERIFY(!store->sections().contains(SidebarSection::tag(work.id)));
        QCOMPARE(folder.defaults()->stringArrayValue(QStringLiteral("sidebarSections")),
                 (QStringList{"favorites", "tags", "locations"}));
    }

    // Create, rename and delete go through the sidebar's prompts; what the store refuses
    // (a blank name, a cancelled question) changes and writes nothing.
    void customSectionPrompts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("holdsItems");
        // How many questions the click may ask: 0 or 1.
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QStringList>("titles");
        // The built-in titles precede the custom ones, so the expected lists below name just what
        // follows them.
        const QStringList fixed{"お気に入り", "タグ", "場所"};
        // The typed name has blanks around it and the expected title has none, so the name is
        // trimmed before it is used.
        QTest::newRow("create") << "create" << true << "  資料 " << false << 1
                                << fixed + QStringList{"案件", "資料"};
        QTest::newRow("create, blank name") << "create" << true << "  " << false << 1
                                            << fixed + QStringList{"案件"};
        QTest::newRow("create, cancelled") << "create" << false << "資料" << false << 1
                                           << fixed + QStringList{"案件"};
        QTest::newRow("rename") << "rename" << true << "計画" << false << 1
                                << fixed + QStringList{"計画"};
        QTest::newRow("rename, blank name") << "rename" << true << " " << false << 1
                                            << fixed + QStringList{"案件"};
        // The prepared answer is a refusal, yet the section goes. An empty section is deleted
        // without asking, so the answer is not used.
        QTest::newRow("delete, empty: no question") << "delete" << false << "" << false << 0
                                                     << fixed;
        QTest::newRow("delete with items, confirmed") << "delete" << true << "" << true << 1
                                                       << fixed;
        // The same refusal as for the empty section, but one entry is enough to bring up the
        // question, and the section stays.
        QTest::newRow("delete with items, cancelled") << "delete" << false << "" << true << 1
                                                       << fixed + QStringList{"案件"};
    }

    void customSectionPrompts()
    {
        QFETCH(QString, button);
        QFETCH(bool, confirmed);
        QFETCH(QString, typed);
        QFETCH(bool, holdsItems);
        QFETCH(int, prompts);
        QFETCH(QStringList, titles);
        Folder folder;
        auto store = folder.makeStore();
        const SidebarSection custom = *store->createSection(QStringLiteral("案件"), std::nullopt);
        if (holdsItems)
            store->placeURL(QUrl::fromLocalFile(folder.folder(QStringLiteral("docs"))), custom);
        SidebarSettingsView view(store.get(), folder.tags());
        // Taken before the click, to tell below whether the case is meant to change anything.
        const QStringList before = rowTitles(view);
        const int row = rowOf(view, custom);

        // Must be installed before the click, because the prompt is answered while the click is
        // being handled.
        PromptRecorder recorder({confirmed, typed});
        QSignalSpy written(folder.defaults(), &DefaultsStore::valueChanged);
        if (button == QLatin1String("create"))
            view.createButton()->click();
        else if (button == QLatin1String("rename"))
            view.renameButton(row)->click();
        else
            view.deleteButton(row)->click();

        QCOMPARE(recorder.asked.size(), prompts);
        // Renaming starts from the present name in the text field.
        if (button == QLatin1String("rename"))
            QCOMPARE(recorder.asked.first().fieldText, QStringLiteral("案件"));
        QCOMPARE(rowTitles(view), titles);
        // Equal titles mean a refused or cancelled case, which must not write at all, not even the
        // same values again. The other cases need at least one write.
        if (titles == before)
            QCOMPARE(written.count(), 0);
        else
            QVERIFY(written.count() > 0);
    }

    // "元に戻す" puts the default order back, then the top-level custom sections, drops the tag
    // sections and shows everything.
    void resetRestoresTheDefaultOrder()
    {
        Folder folder;
        const Tag work = *folder.tags()->createTag(QStringLiteral("仕事"));
        auto store = folder.makeStore();
        const SidebarSection custom = *store->createSection(QStringLiteral("案件"), std::nullopt);
        // A section nested in the custom one; the expected order after the reset lists just its
        // parent.
        store->createSubsection(QStringLiteral("資料"), custom.uuid());
        store->addTagSection(work.id, std::nullopt);
        // Favourites at the end and two hidden sections make the state differ from the default in
        // both order and visibility, so the reset has something to undo in each.
        store->moveSectionToEnd(SidebarSection::favorites());
        store->setSection(SidebarSection::locations(), true);
        store->setSection(custom, true);
        SidebarSettingsView view(store.get(), folder.tags());

        view.resetButton()->click();
        const QStringList order{"favorites", "tags", "locations", custom.id()};
        QCOMPARE(ids(store->sections()), order);
        QCOMPARE(rowIds(view), order);
        QVERIFY(store->hiddenSections().isEmpty());
        // The order check above has already shown that there are four rows, so this loop cannot
        // pass by having nothing to look at.
        for (int row = 0; row < view.list()->count(); ++row)
            QVERIFY(view.toggle(row)->isChecked());
        // Having lost its section, the tag has to be on offer again.
        QVERIFY(menuEntries(view).contains(QStringLiteral("仕事")));
        QCOMPARE(folder.defaults()->stringArrayValue(QStringLiteral("sidebarSections")), order);
    }
};

// The test class with its Q_OBJECT is defined in this source file, so the generated .moc file has
// to be included after it.
TOVREL_TEST_GUI_MAIN(tst_SidebarSettingsView)
#include "tst_SidebarSettingsView.moc"
