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
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidgetAction>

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
