/*
 * Drives the tag editor popup the way a user does, with typed text, clicks and key presses, and
 * compares what its rows show with what the tag store holds afterwards. init() gives each test a
 * new folder with three real files, storeWith() writes a tags.json there and loads it, and the
 * test hands the store and the files to a view. A store is created ahead of its view in each test,
 * so it outlives a view on the stack. The opener for the tag manager is static state shared by all
 * views, so it has to be reset between tests.
 */
#include "TestEnvironment.h"

#include "platform/Beep.h"
#include "tags/TagEditorView.h"
#include "tags/TagLibrary.h"
#include "tags/TagStore.h"
#include "tags/TagToggleRow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace
{

// Full tag names in the order the view lists its rows, so one comparison checks both which rows
// are there and how they are sorted.
QStringList rowNames(const TagEditorView &view)
{
    QStringList names;
    for (const TagToggleRow *row : view.rows())
        names.append(row->tag().name);
    return names;
}

// Searches by the tag's full name, not by the displayed one, so "p/c/d" is found even where its
// row shows just "d". Null when no row has the tag, which rowsFollowChangesMadeElsewhere() uses to
// check that a row is gone.
TagToggleRow *rowNamed(const TagEditorView &view, const QString &name)
{
    for (TagToggleRow *row : view.rows()) {
        if (row->tag().name == name)
            return row;
    }
    return nullptr;
}

QStringList names(const QList<Tag> &tags)
{
    QStringList result;
    for (const Tag &tag : tags)
        result.append(tag.name);
    return result;
}

// Types into a field as the user would; Japanese text arrives whole, as an input method commits it.
void type(QLineEdit *field, const QString &text)
{
    // One character from U+0080 up sends the whole text through insert(): "仕事/案件A" goes in as one
    // piece although it ends in a plain A. An empty text counts as Latin and types nothing.
    bool latin = true;
    for (const QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

} // namespace

class tst_TagEditorView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QUrl> m_items;

    // A store holding these tags (stored order, fresh ids) after the favourites tag, and three
    // real files to tag.
    std::unique_ptr<TagStore> storeWith(const QStringList &tagNames)
    {
        // The favourites tag counts in store->tags(): two names given here make three tags, the
        // tagCount that submitUsesTheNormalizedName_data() expects.
        QList<Tag> tags{Tag{TagStore::favoritesID, TagStore::favoritesName,
                            TagStore::favoritesColor}};
        // Names are written as they come, without adding missing parents. A test that wants p
        // above p/c has to list both.
        for (const QString &name : tagNames)
            tags.append(Tag{QUuid::createUuid(), name, QStringLiteral("#34C759")});
        const QString path = m_dir->filePath(QStringLiteral("tags.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(TagLibrary{tags, {}, true}.toJson());
        // QFile buffers its writes, so without closing first the store could read an empty or
        // partial file.
        file.close();
        return std::make_unique<TagStore>(path);
    }

private Q_SLOTS:
    // QtTest runs this before each test function and each data row, so no tags, files or opener
    // carry over.
    void init()
    {
        // Replacing the pointer deletes the previous folder with its contents. The store that used
        // it was a local of the earlier test and is already gone.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_items.clear();
        for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
            const QString path = m_dir->filePath(QString::fromUtf8(name));
            QFile file(path);
            // Opening for writing is enough to create the file; its content plays no part in these
            // tests.
            QVERIFY(file.open(QIODevice::WriteOnly));
            m_items.append(QUrl::fromLocalFile(path));
        }
        TagEditorView::setTagManagerOpener({});
    }

    // With nothing typed the whole tree is listed in stored order. A nested row shows just its
    // last level, inset by its depth: p/c/d has two levels above it and starts at 32, the root p
    // at 0.
    void emptyQueryListsTheTreeIndented()
    {
        auto store = storeWith({"p", "p/c", "p/c/d", "q"});
        TagEditorView view(m_items, store.get());
        QCOMPARE(rowNames(view), (QStringList{TagStore::favoritesName, "p", "p/c", "p/c/d", "q"}));
        QCOMPARE(rowNamed(view, "p/c/d")->displayedName(), QStringLiteral("d"));
        QCOMPARE(rowNamed(view, "p/c/d")->leadingInset(), 32);
        QCOMPARE(rowNamed(view, "p")->leadingInset(), 0);
        QVERIFY(view.createRow()->isHidden());
    }

    // One item of three carries p/c: p shows mixed through its descendant. Clicking p assigns it
    // everywhere; clicking it again takes p and p/c off every item.
    void stateCountsDescendantsAndTogglingRemovesThem()
    {
        auto store = storeWith({"p", "p/c", "other"});
        const QUuid p = store->tag(QStringLiteral("p"))->id;
        const QUuid pc = store->tag(QStringLiteral("p/c"))->id;
        // Only the child is put on an item, so p's mixed state and its count of 1 can come from
        // nothing but p/c.
        store->assign(pc, {m_items.at(0)});
        TagEditorView view(m_items, store.get());

        QCOMPARE(rowNamed(view, "p")->state(), Qt::PartiallyChecked);
        QCOMPARE(rowNamed(view, "p/c")->state(), Qt::PartiallyChecked);
        QCOMPARE(rowNamed(view, "other")->state(), Qt::Unchecked);
        QCOMPARE(rowNamed(view, "p")->count(), 1);

        // The second click goes to this same pointer, which is valid only as long as the view
        // updates its rows in place.
        TagToggleRow *rowP = rowNamed(view, "p");
        QTest::mouseClick(rowP, Qt::LeftButton);
        QCOMPARE(rowNamed(view, "p"), rowP); // the row is kept, only its state changes
        QCOMPARE(rowP->state(), Qt::Checked);
        QCOMPARE(rowP->count(), 3);
        // p now covers all three items while p/c still sits on the first alone: assigning a parent
        // does not spread to its children.
        QCOMPARE(rowNamed(view, "p/c")->state(), Qt::PartiallyChecked);

        QTest::mouseClick(rowP, Qt::LeftButton);
        QCOMPARE(rowP->state(), Qt::Unchecked);
        QCOMPARE(rowNamed(view, "p/c")->state(), Qt::Unchecked);
        // Asks the store as well as the rows. explicitTags() would still list a p/c left behind on
        // an item even if p itself had been taken off.
        for (const QUrl &item : std::as_const(m_items)) {
            QVERIFY(!store->hasTag(p, item));
            QVERIFY(store->explicitTags(item).isEmpty());
        }
    }

    // Return on a new two-level name creates 仕事 as well as 仕事/案件A, but puts only the leaf on the
    // items. The parent's row still ends up checked, because every item carries its descendant.
    void returnCreatesBothLevelsAndAssignsTheLeaf()
    {
        auto store = storeWith({"その他"});
        TagEditorView view(m_items, store.get());
        type(view.field(), QStringLiteral("仕事/案件A"));
        QVERIFY(!view.createRow()->isHidden());
        QCOMPARE(view.createRow()->text(), QStringLiteral("「仕事/案件A」を作って付ける"));

        QTest::keyClick(view.field(), Qt::Key_Return);
        QVERIFY(store->tag(QStringLiteral("仕事")));
        const std::optional<Tag> leaf = store->tag(QStringLiteral("仕事/案件A"));
        QVERIFY(leaf);
        for (const QUrl &item : std::as_const(m_items))
            QCOMPARE(names(store->explicitTags(item)), QStringList{QStringLiteral("仕事/案件A")});
        // A successful submit clears the field, which brings the full tree back. That is why the
        // new leaf's row can be checked for its indent below.
        QCOMPARE(view.query(), QString());
        QVERIFY(view.createRow()->isHidden());
        QCOMPARE(rowNamed(view, "仕事")->state(), Qt::Checked);
        QCOMPARE(rowNamed(view, "仕事/案件A")->state(), Qt::Checked);
        QVERIFY(rowNamed(view, "仕事/案件A")->indent());
    }

    // Clicking the create row submits the text as Return does. The blanks around each level are
    // dropped in the offer as well as in the stored name, so " a / b " becomes "a/b".
    void createRowMakesTheTypedTag()
    {
        auto store = storeWith({"abc"});
        TagEditorView view({m_items.at(0)}, store.get());
        type(view.field(), QStringLiteral(" a / b "));
        // A prefix of an existing name still offers to create it, above the matches.
        QCOMPARE(view.createRow()->text(), QStringLiteral("「a/b」を作って付ける"));
        QTest::mouseClick(view.createRow(), Qt::LeftButton);
        QCOMPARE(names(store->explicitTags(m_items.at(0))), QStringList{QStringLiteral("a/b")});
        QCOMPARE(view.query(), QString());
    }

    void submitUsesTheNormalizedName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("createRowShown");
        QTest::addColumn<QString>("queryAfterReturn");
        QTest::addColumn<QStringList>("tagsOfFirstItem");
        QTest::addColumn<int>("tagCount");

        // The text normalizes to "WORK/Reports", which matches "Work/Reports" when case is
        // ignored. The existing tag is assigned under its own spelling, and the store stays at
        // three tags: favourites, Work and Work/Reports.
        QTest::newRow("existing name in other case, blanks around levels")
            << " WORK / Reports " << false << "" << QStringList{"Work/Reports"} << 3;
        // Here and in the next row the normalized name is empty, so Return has nothing to assign
        // and the field keeps what was typed.
        QTest::newRow("blanks only do nothing") << "   " << false << "   " << QStringList{} << 3;
        QTest::newRow("slashes only do nothing") << " / / " << false << " / / " << QStringList{}
                                                 << 3;
    }

    void submitUsesTheNormalizedName()
    {
        QFETCH(QString, typed);
        auto store = storeWith({"Work", "Work/Reports"});
        TagEditorView view(m_items, store.get());
        type(view.field(), typed);
        QFETCH(bool, createRowShown);
        // Has to be checked before Return: a submit that succeeds clears the query, and that hides
        // the create row whatever it was before.
        QCOMPARE(!view.createRow()->isHidden(), createRowShown);
        QTest::keyClick(view.field(), Qt::Key_Return);
        QTEST(view.query(), "queryAfterReturn");
        QTEST(names(store->explicitTags(m_items.at(0))), "tagsOfFirstItem");
        QTEST(int(store->tags().size()), "tagCount");
    }

    // A Latin query is also matched against the reading of Japanese names, so "shigoto" finds 仕事
    // but neither 写真 nor Notes.
    void latinQueryFindsJapaneseTagThroughRomaji()
    {
        auto store = storeWith({"仕事", "写真", "Notes"});
        TagEditorView view(m_items, store.get());
        type(view.field(), QStringLiteral("shigoto"));
        QCOMPARE(rowNames(view), QStringList{QStringLiteral("仕事")});
        QVERIFY(!rowNamed(view, "仕事")->indent());
        QCOMPARE(rowNamed(view, "仕事")->displayedName(), QStringLiteral("仕事"));
        // Nothing is named "shigoto", so it can still be created.
        QVERIFY(!view.createRow()->isHidden());
    }

    // All three names contain a, b and c in this order, so the gaps between the letters decide the
    // rank. While a query is set the list is flat: a/b/c shows its full name without inset, unlike
    // in the tree.
    void filteredRowsShowFullNamesRankedByScore()
    {
        auto store = storeWith({"xaxbxc", "abc", "a/b/c"});
        TagEditorView view(m_items, store.get());
        type(view.field(), QStringLiteral("abc"));
        const QStringList listed = rowNames(view);
        QCOMPARE(listed.first(), QStringLiteral("abc")); // the contiguous match ranks first
        QVERIFY(listed.contains(QStringLiteral("xaxbxc")));
        QCOMPARE(rowNamed(view, "a/b/c")->displayedName(), QStringLiteral("a/b/c"));
        QCOMPARE(rowNamed(view, "a/b/c")->leadingInset(), 0);
    }

    // No events are processed between a change and the look at the rows, so the rows have to be up
    // to date as soon as the store's call returns.
    void rowsFollowChangesMadeElsewhere()
    {
        auto store = storeWith({"a"});
        TagEditorView view(m_items, store.get());
        store->createTag(QStringLiteral("b"));
        QVERIFY(rowNamed(view, "b"));
        store->assign(store->tag(QStringLiteral("a"))->id, m_items);
        QCOMPARE(rowNamed(view, "a")->state(), Qt::Checked);
        store->deleteTag(store->tag(QStringLiteral("b"))->id);
        QVERIFY(!rowNamed(view, "b"));
    }

    // The test creates none of these paths, so the name has to come from the URL itself. A
    // trailing slash leaves an empty last part and the root has no name at all, hence a row for
    // each.
    void headerNamesOneItemOrCountsSeveral_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("header");
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/x/report.pdf")}
                                  << "「report.pdf」のタグ";
        QTest::newRow("folder with trailing slash")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/x/Folder/")} << "「Folder」のタグ";
        QTest::newRow("root") << QList<QUrl>{QUrl::fromLocalFile("/")} << "「/」のタグ";
        QTest::newRow("three items") << QList<QUrl>{QUrl::fromLocalFile("/a"),
                                                    QUrl::fromLocalFile("/b"),
                                                    QUrl::fromLocalFile("/c")}
                                     << "3 項目のタグ";
    }

    void headerNamesOneItemOrCountsSeveral()
    {
        QFETCH(QList<QUrl>, urls);
        auto store = storeWith({});
        TagEditorView view(urls, store.get());
        QTEST(view.headerText(), "header");
    }

    void escapeClosesAndManageOpensTheTagManager()
    {
        auto store = storeWith({"a"});
        QWidget host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const TagEditorView::Anchor anchor{QRect(10, 10, 100, 20), Qt::BottomEdge};

        // The editor deletes itself once closed. QPointer turns null at that moment, where a plain
        // pointer would dangle.
        QPointer<TagEditorView> editor = TagEditorView::popUp(m_items, store.get(), &host, anchor);
        QVERIFY(editor->isVisible());
        QVERIFY(editor->windowFlags().testFlag(Qt::Popup));
        QCOMPARE(editor->width(), 320);
        // Focus, and further down the deletion, arrive through the event loop, so they are waited
        // for instead of checked once.
        QTRY_VERIFY(editor->field()->hasFocus());
        type(editor->field(), QStringLiteral("a"));
        QTest::keyClick(editor->field(), Qt::Key_Escape);
        QTRY_VERIFY(editor.isNull()); // closed and deleted
        // The typed "a" matches an existing tag, yet Escape must leave the items untagged.
        QCOMPARE(store->explicitTags(m_items.at(0)).size(), 0);

        int opened = 0;
        // The opener stays set after this view is gone and refers to a local counter, so it is
        // cleared again below; init() clears it before the next test too.
        TagEditorView::setTagManagerOpener([&opened] { ++opened; });
        editor = TagEditorView::popUp(m_items, store.get(), &host, anchor);
        QTest::mouseClick(editor->findChild<QAbstractButton *>("manageButton"), Qt::LeftButton);
        QCOMPARE(opened, 1);
        QTRY_VERIFY(editor.isNull());

        // Nobody to hand it to: the beep, nothing else.
        TagEditorView::setTagManagerOpener({});
        // The count is kept across calls, so it starts from zero for the one beep expected here.
        Beep::resetCount();
        QVERIFY(!TagEditorView::openTagManager());
        QCOMPARE(Beep::count(), 1);
    }

    void anchorsAtTheFirstSelectedRowOrTheTopMiddle()
    {
        QStandardItemModel model;
        for (const char *name : {"a", "b", "c", "d"})
            model.appendRow(new QStandardItem(QString::fromUtf8(name)));
        QTreeView outline;
        outline.setModel(&model);
        outline.resize(400, 300);
        outline.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outline));

        TagEditorView::Anchor none = TagEditorView::anchor(&outline);
        QCOMPARE(none.edge, Qt::TopEdge);
        QCOMPARE(none.rect.size(), QSize(2, 2));
        QCOMPARE(none.rect.top(), 4);
        // The spot is two pixels wide, so its left edge lies one before the centre: in a viewport
        // 398 wide the centre is 198 and the left edge 197.
        QCOMPARE(none.rect.left(), outline.viewport()->rect().center().x() - 1);

        // Row 2 is selected before row 1, so the order of selecting and the order on screen
        // disagree; the anchor must follow the screen.
        outline.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);
        outline.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select);
        const TagEditorView::Anchor row = TagEditorView::anchor(&outline);
        QCOMPARE(row.edge, Qt::BottomEdge);
        QCOMPARE(row.rect.top(), outline.visualRect(model.index(1, 0)).top());
        QCOMPARE(row.rect.width(), outline.viewport()->width());

        // Only the placement is examined, so the editor has to come up without a store.
        QPointer<TagEditorView> editor =
            TagEditorView::popUp(m_items, nullptr, outline.viewport(), row);
        // The popup's geometry is in screen coordinates, so the row's corner is mapped there
        // first. A QRect's bottom is the last pixel inside it: with a bottom at 37, the editor
        // must start at 38 or lower.
        const QPoint rowBottom = outline.viewport()->mapToGlobal(row.rect.bottomLeft());
        QVERIFY(editor->geometry().top() > rowBottom.y());
        editor->close();
    }
};

TOVREL_TEST_GUI_MAIN(tst_TagEditorView)
#include "tst_TagEditorView.moc"
