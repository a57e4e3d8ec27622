// Tags from a pane: the tag submenu's rows over the items of a context menu, and the tag editor
// opened on the selection, the folder shown or nothing at all.

#include "PaneRows.h"
#include "TestEnvironment.h"

#include "pane/FileBrowserViewController.h"
#include "pane/FileColumn.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "pane/TagCheckboxMenuView.h"
#include "platform/Beep.h"
#include "tags/TagEditorView.h"
#include "tags/TagStore.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <cstdio>

namespace
{

QMenu *submenuNamed(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == title)
            return item->menu();
    }
    return nullptr;
}

QList<TagCheckboxMenuView *> tagRows(const QMenu *menu)
{
    QList<TagCheckboxMenuView *> rows;
    for (QAction *item : menu->actions()) {
        if (auto *action = qobject_cast<QWidgetAction *>(item))
            rows.append(qobject_cast<TagCheckboxMenuView *>(action->defaultWidget()));
    }
    return rows;
}

TagCheckboxMenuView *rowOfTag(const QMenu *menu, const QString &fullName)
{
    for (TagCheckboxMenuView *row : tagRows(menu)) {
        if (row->checkbox()->toolTip() == fullName)
            return row;
    }
    return nullptr;
}

} // namespace

class tst_FileBrowserTags : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FileBrowserViewController> m_pane;

    QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_dir->filePath(name)); }

    // The tag submenu of the row menu opened on the named rows, all selected.
    QMenu *tagMenu(const QStringList &names)
    {
        QList<QUrl> urls;
        for (const QString &name : names)
            urls.append(url(name));
        m_pane->select(urls);
        const QRect rect = m_pane->outlineView()->visualRect(rowNamed(*m_pane, names.first()));
        return submenuNamed(m_pane->prepareContextMenu(rect.center()), QStringLiteral("タグ"));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/t-XXXXXX");
        qputenv("TOVREL_TAGS_PATH", QFile::encodeName(m_dir->filePath(".tags.json")));
        TagStore::resetSharedForTesting();
        for (const char *name : {"a.txt", "b.txt"}) {
            QFile file(m_dir->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_pane = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(m_dir->path()));
        m_pane->resize(800, 500);
        m_pane->show();
        QTRY_VERIFY(rowNamed(*m_pane, "b.txt").isValid());
    }

    void cleanup()
    {
        m_pane.reset();
        TagStore::resetSharedForTesting();
        qunsetenv("TOVREL_TAGS_PATH");
    }

    // One item carrying the tag and one not: mixed; a click gives it to both, the next takes it
    // off both.
    void mixedRowTogglesForAll()
    {
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Red");
        store->assign(tag.id, {url("a.txt")});
        QMenu *menu = tagMenu({"a.txt", "b.txt"});
        QVERIFY(menu);
        TagCheckboxMenuView *row = rowOfTag(menu, "Red");
        QVERIFY(row);
        QCOMPARE(row->checkbox()->checkState(), Qt::PartiallyChecked);

        row->checkbox()->click();
        QCOMPARE(row->checkbox()->checkState(), Qt::Checked);
        QVERIFY(store->carriesTag(tag.id, url("a.txt")));
        QVERIFY(store->carriesTag(tag.id, url("b.txt")));

        row->checkbox()->click();
        QCOMPARE(row->checkbox()->checkState(), Qt::Unchecked);
        QVERIFY(!store->hasTag(tag.id, url("a.txt")));
        QVERIFY(!store->hasTag(tag.id, url("b.txt")));
    }

    // An item carrying only a child tag shows its parent on too; a click on the parent takes the
    // child off with it.
    void parentRowCountsChildTags()
    {
        TagStore *store = TagStore::shared();
        const Tag parent = *store->createTag("Work");
        const Tag child = *store->createTag("Work/Reports");
        store->assign(child.id, {url("a.txt")});
        QMenu *menu = tagMenu({"a.txt"});
        TagCheckboxMenuView *parentRow = rowOfTag(menu, "Work");
        TagCheckboxMenuView *childRow = rowOfTag(menu, "Work/Reports");
        QVERIFY(parentRow && childRow);
        QCOMPARE(parentRow->checkbox()->checkState(), Qt::Checked);
        QCOMPARE(childRow->checkbox()->checkState(), Qt::Checked);
        QCOMPARE(childRow->checkbox()->text(), QString("Reports"));
        QCOMPARE(childRow->indent(), parentRow->indent() + 16);

        parentRow->checkbox()->click();
        QVERIFY(!store->hasTag(parent.id, url("a.txt")));
        QVERIFY(!store->hasTag(child.id, url("a.txt")));
    }

    void rowsStopAtTheLimit()
    {
        TagStore *store = TagStore::shared();
        for (int i = 0; store->sortedTags().size() < 31; ++i)
            QVERIFY(store->createTag(QString("Tag %1").arg(i, 2, 10, QChar('0'))));
        QMenu *menu = tagMenu({"a.txt"});
        const QList<QAction *> items = menu->actions();
        QCOMPARE(tagRows(menu).size(), FileBrowserViewController::tagMenuLimit);
        QCOMPARE(items.size(), FileBrowserViewController::tagMenuLimit + 2);
        QVERIFY(items.at(FileBrowserViewController::tagMenuLimit)->isSeparator());
        QCOMPARE(items.last()->text(), QString("タグを編集…"));
        QVERIFY(items.last()->isEnabled());
        // The rows follow the tree order of the library.
        QCOMPARE(tagRows(menu).first()->checkbox()->toolTip(), store->sortedTags().first().name);
    }

    // A screen reader hears each cell's label, as the list's accessibility asks for it: the tags
    // column names the item's tags in full, parents included; the name cell the name.
    void cellsSpeakTheirLabels()
    {
        TagStore *store = TagStore::shared();
        QVERIFY(store->createTag("Work"));
        const Tag reports = *store->createTag("Work/Reports");
        store->assign(reports.id, {url("a.txt")});
        const QModelIndex row = rowNamed(*m_pane, "a.txt");
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_pane->outlineView());
        QVERIFY(list && list->tableInterface());
        QAccessibleInterface *tags = list->tableInterface()->cellAt(row.row(), int(FileColumn::tags));
        QAccessibleInterface *name = list->tableInterface()->cellAt(row.row(), int(FileColumn::name));
        QVERIFY(tags && name);
        QCOMPARE(tags->text(QAccessible::Name), QString("Work、Work/Reports"));
        QCOMPARE(name->text(QAccessible::Name), QString("a.txt"));
    }

    // A tagged file that another program renamed (rename(2), the store not told) keeps its tags
    // in the list that shows it: the pane finds it again as a tag view does, by its bookmark, and
    // the library follows it to its new path.
    void anItemRenamedElsewhereKeepsItsTags_data()
    {
        QTest::addColumn<QString>("tagged");  // below the shown folder
        QTest::addColumn<QString>("renamed"); // what is renamed, and to what
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expand"); // the folder row that shows the item afterwards
        QTest::addColumn<QString>("found");  // where the item is then
        QTest::newRow("a file of the shown folder")
            << "a.txt" << "a.txt" << "c.txt" << "" << "c.txt";
        QTest::newRow("a file of an expanded folder")
            << "sub/x.txt" << "sub/x.txt" << "sub/y.txt" << "sub" << "sub/y.txt";
        QTest::newRow("the folder holding the file")
            << "sub/x.txt" << "sub" << "moved" << "moved" << "moved/x.txt";
    }

    void anItemRenamedElsewhereKeepsItsTags()
    {
        QFETCH(QString, tagged);
        QFETCH(QString, renamed);
        QFETCH(QString, to);
        QFETCH(QString, expand);
        QFETCH(QString, found);
        QVERIFY(QDir().mkpath(m_dir->filePath("sub")));
        QFile file(m_dir->filePath("sub/x.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Red");
        store->assign(tag.id, {url(tagged)});
        // The row of a path below the shown folder, at most one level down.
        const auto rowOf = [this](const QString &path) {
            if (!path.contains(u'/'))
                return rowNamed(*m_pane, path);
            const QModelIndex folder = rowNamed(*m_pane, path.section(u'/', 0, 0));
            return folder.isValid() ? rowNamed(*m_pane, path.section(u'/', 1), folder)
                                    : QModelIndex();
        };
        if (tagged.contains(u'/')) {
            QTRY_VERIFY(rowNamed(*m_pane, "sub").isValid());
            m_pane->outlineView()->expand(rowNamed(*m_pane, "sub"));
            QTRY_VERIFY(rowOf(tagged).isValid());
        }

        QCOMPARE(::rename(QFile::encodeName(m_dir->filePath(renamed)).constData(),
                          QFile::encodeName(m_dir->filePath(to)).constData()),
                 0);
        if (!expand.isEmpty()) {
            QTRY_VERIFY(rowNamed(*m_pane, expand).isValid());
            m_pane->outlineView()->expand(rowNamed(*m_pane, expand));
        }
        QTRY_VERIFY(rowOf(found).isValid());
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_pane->outlineView());
        QVERIFY(list && list->tableInterface());
        // What a screen reader hears in the row's tags cell; its rows are the visible rows.
        const auto tagsShown = [&] {
            const QModelIndex wanted = rowOf(found);
            int visible = 0;
            QModelIndex at = m_pane->outlineModel()->index(0, 0);
            for (; at.isValid() && at != wanted; ++visible)
                at = m_pane->outlineView()->indexBelow(at);
            QAccessibleInterface *cell =
                at.isValid() ? list->tableInterface()->cellAt(visible, int(FileColumn::tags))
                             : nullptr;
            return cell ? cell->text(QAccessible::Name) : QString();
        };
        QTRY_COMPARE(store->explicitTags(url(found)), QList<Tag>{tag});
        QVERIFY(store->explicitTags(url(tagged)).isEmpty());
        QTRY_COMPARE(tagsShown(), QString("Red"));
    }

    void malformedColourGivesGreyDot()
    {
        const QImage dot = TagCheckboxMenuView::tagDot("not a colour", 10).toImage();
        QCOMPARE(dot.pixelColor(dot.width() / 2, dot.height() / 2), QColor("#8E8E93"));
        const QImage red = TagCheckboxMenuView::tagDot("#FF0000", 10).toImage();
        QCOMPARE(red.pixelColor(red.width() / 2, red.height() / 2), QColor("#FF0000"));
        QCOMPARE(red.pixelColor(0, 0).alpha(), 0);
    }

    // The editor opens on the selection, else on the folder shown.
    void editorTargets()
    {
        m_pane->select({url("b.txt")});
        m_pane->editTags();
        QTRY_VERIFY(m_pane->tagPopover());
        auto *editor = qobject_cast<TagEditorView *>(m_pane->tagPopover());
        QVERIFY(editor);
        QCOMPARE(editor->urls(), QList<QUrl>{url("b.txt")});
        editor->close();
        QTRY_VERIFY(!m_pane->tagPopover());

        m_pane->select({});
        m_pane->editTags();
        editor = qobject_cast<TagEditorView *>(m_pane->tagPopover());
        QVERIFY(editor);
        QCOMPARE(editor->urls(), QList<QUrl>{QUrl::fromLocalFile(m_dir->path())});
        editor->close();
    }

    void editorInTagViewWithoutSelectionBeeps()
    {
        const Tag tag = *TagStore::shared()->createTag("Blue");
        m_pane->navigate(QUrl("tovrel-tag:///" + tag.id.toString(QUuid::WithoutBraces).toUpper()),
                         std::nullopt, true);
        QVERIFY(m_pane->isTagView());
        const int beeps = Beep::count();
        m_pane->editTags();
        QCOMPARE(Beep::count(), beeps + 1);
        QVERIFY(!m_pane->tagPopover());
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserTags)
#include "tst_FileBrowserTags.moc"
