/*
 * Checks which operation a drop of files ends in, given the allowed operations, the dragged items
 * and the target folder, and what a pane then does with it. init() builds a fresh pair of trees,
 * one under the home folder and one in /dev/shm, before each test and data row, so no row depends
 * on what an earlier one left. The drop rule and the key mapping are driven from tables without a
 * pane; the last two tests put a real pane over the trees and look at the disk, the tag store and
 * the list afterwards.
 */
#include "TestEnvironment.h"

#include "pane/DragOperation.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "model/FileClipboard.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <memory>

// Table columns keep their values through QMetaType, so the flag type is declared to it before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(DragOperations)

namespace
{

// A failed open is recorded as a test failure but returns just from this helper. When init() is
// the caller, the recorded failure still keeps the test function from running.
void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

constexpr DragOperations everything = DragOperation::copy | DragOperation::link
    | DragOperation::generic | DragOperation::move | DragOperation::deleteItems;

} // namespace

// The drop rule over real folders on two volumes (the disk and /dev/shm), the desktop's keys
// narrowing what a drop may do, and drops onto a pane's list.
class tst_FileBrowserDrop : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_disk;
    // Assigning a new QTemporaryDir in init() destroys the previous one, which removes the tree of
    // the row before.
    std::unique_ptr<QTemporaryDir> m_shm;

    // "disk:" and "shm:" name a place on either volume.
    QUrl place(const QString &text) const
    {
        // "shm:far.txt" gives the volume "shm" and the relative path "far.txt". The second section
        // runs to the end, so a path may itself hold colons; a prefix other than "shm" falls to
        // the disk.
        const QString volume = text.section(u':', 0, 0);
        const QString relative = text.section(u':', 1);
        return QUrl::fromLocalFile((volume == QLatin1String("shm") ? m_shm : m_disk)->filePath(relative));
    }

private Q_SLOTS:
    void init()
    {
        m_disk = std::make_unique<QTemporaryDir>(QDir::homePath() + "/t-XXXXXX");
        m_shm = std::make_unique<QTemporaryDir>("/dev/shm/tovrel-drop-XXXXXX");
        QVERIFY(m_disk->isValid());
        // The skip has to come before the first write under m_shm. It covers the rows that stay on
        // one volume too, since init() runs ahead of them all.
        if (!m_shm->isValid())
            QSKIP("/dev/shm is not available for a second volume");
        for (const char *folder : {"a/b", "a/bc", "a/b/inner", "dest", "src"})
            QVERIFY(QDir().mkpath(m_disk->filePath(folder)));
        QVERIFY(QDir().mkpath(m_shm->filePath("dest")));
        writeFile(m_disk->filePath("src/one.txt"));
        writeFile(m_disk->filePath("src/two.txt"));
        writeFile(m_disk->filePath("dest/here.txt"));
        writeFile(m_shm->filePath("far.txt"));
        // A link inside a/b that leads back into a/b's own subtree.
        QVERIFY(QFile::link(m_disk->filePath("a/b/inner"), m_disk->filePath("a/b/loop")));
        // These two links stand outside a/b, so their own paths do not begin with it. Just
        // resolving them shows that a drop there would land in a/b or below it.
        QVERIFY(QFile::link(m_disk->filePath("a/b"), m_disk->filePath("dest/to-b")));
        QVERIFY(QFile::link(m_disk->filePath("a/b/inner"), m_disk->filePath("dest/to-inner")));
    }

    void dropOperation_data()
    {
        QTest::addColumn<DragOperations>("mask");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<DragOperations>("expected");
        const DragOperations none = DragOperation::none;
        const DragOperations copy = DragOperation::copy;
        const DragOperations move = DragOperation::move;
        const DragOperations generic = DragOperation::generic;
        const QStringList files{"disk:src/one.txt", "disk:src/two.txt"};

        QTest::newRow("plain drag, same volume: move") << everything << files << "disk:dest" << move;
        QTest::newRow("plain drag, other volume: copy") << everything << files << "shm:dest" << copy;
        QTest::newRow("plain drag from the other volume: copy")
            << everything << QStringList{"shm:far.txt"} << "disk:dest" << copy;
        QTest::newRow("copy only, same volume") << copy << files << "disk:dest" << copy;
        // generic alone is what holding Shift leaves (see keysNarrowTheMask), so it moves even
        // where a plain drag would copy.
        QTest::newRow("forced move, other volume") << generic << files << "shm:dest" << move;
        // The other volume calls for a copy, but the mask does not allow one, so the drop falls
        // back to a move.
        QTest::newRow("move without copy, other volume: move")
            << (move | generic) << files << "shm:dest" << move;
        QTest::newRow("link only: nothing") << DragOperations(DragOperation::link) << files << "disk:dest" << none;
        QTest::newRow("empty mask") << none << files << "disk:dest" << none;
        // Both files lie in src already, so a move would change nothing and is refused. A copy
        // into the same folder, two rows on, does have an effect and is allowed.
        QTest::newRow("move where all are already") << everything << files << "disk:src" << none;
        QTest::newRow("forced move where all are already") << generic << files << "disk:src" << none;
        QTest::newRow("copy where all are already: copies") << copy << files << "disk:src" << copy;
        // here.txt is in dest already but one.txt still has to travel, so one item in place does
        // not refuse the whole drop.
        QTest::newRow("move where one is already")
            << everything << QStringList{"disk:src/one.txt", "disk:dest/here.txt"} << "disk:dest" << move;
        QTest::newRow("no items, forced move") << generic << QStringList() << "disk:dest" << none;
        QTest::newRow("no items, same volume") << everything << QStringList() << "disk:dest" << none;
        QTest::newRow("onto itself") << copy << QStringList{"disk:a/b"} << "disk:a/b" << none;
        QTest::newRow("into its own subfolder")
            << everything << QStringList{"disk:a/b"} << "disk:a/b/inner" << none;
        // The path of a/bc begins with the text of a/b, so a comparison by bare string prefix
        // would wrongly refuse this drop. The folder separator has to count.
        QTest::newRow("a/b into a/bc is no descendant")
            << everything << QStringList{"disk:a/b"} << "disk:a/bc" << move;
        QTest::newRow("into a link that leads into its own subtree")
            << copy << QStringList{"disk:a/b"} << "disk:a/b/loop" << none;
        QTest::newRow("into a link to itself from elsewhere")
            << everything << QStringList{"disk:a/b"} << "disk:dest/to-b" << none;
        QTest::newRow("into a link from elsewhere into its own subtree")
            << copy << QStringList{"disk:a/b"} << "disk:dest/to-inner" << none;
        // A link is moved as a link, not as the folder it leads to.
        QTest::newRow("a link to a folder into that folder")
            << everything << QStringList{"disk:dest/to-b"} << "disk:a/b/inner" << move;
        // By its real path dest/to-b/inner is a/b/inner, the target itself. A link in the middle
        // of the source's path is followed, while a link that is the dragged item, as in the row
        // before, is not.
        QTest::newRow("a folder reached through a link into its own subfolder")
            << copy << QStringList{"disk:dest/to-b/inner"} << "disk:a/b/inner" << none;
    }

    void dropOperation()
    {
        QFETCH(DragOperations, mask);
        QFETCH(QStringList, urls);
        QFETCH(QString, folder);
        QFETCH(DragOperations, expected);
        // Places are resolved here and not in the table: Qt Test fills the table before init() has
        // made the folders for the row.
        QList<QUrl> items;
        for (const QString &url : urls)
            items.append(place(url));
        QCOMPARE(FileBrowserViewController::dropOperation(mask, items, place(folder)), expected);
    }

    // What a drop offering copy, move and link leaves while the user holds keys.
    void keysNarrowTheMask_data()
    {
        QTest::addColumn<int>("possible");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<DragOperations>("expected");
        const int all = int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        // A move offered without keys counts as both move and generic, so three Qt actions become
        // four flags.
        QTest::newRow("no keys") << all << int(Qt::NoModifier)
                                 << (DragOperation::copy | DragOperation::move | DragOperation::generic
                                     | DragOperation::link);
        QTest::newRow("Ctrl copies") << all << int(Qt::ControlModifier)
                                     << DragOperations(DragOperation::copy);
        QTest::newRow("Shift moves") << all << int(Qt::ShiftModifier)
                                     << DragOperations(DragOperation::generic);
        QTest::newRow("Ctrl+Shift links") << all << int(Qt::ControlModifier | Qt::ShiftModifier)
                                          << DragOperations(DragOperation::link);
        // Ctrl narrows the mask to copy, which this source does not offer. The empty result is the
        // mask that dropOperation refuses.
        QTest::newRow("Ctrl on a source that only moves")
            << int(Qt::MoveAction) << int(Qt::ControlModifier) << DragOperations();
        QTest::newRow("a source that only copies") << int(Qt::CopyAction) << int(Qt::NoModifier)
                                                    << DragOperations(DragOperation::copy);
    }

    void keysNarrowTheMask()
    {
        QFETCH(int, possible);
        QFETCH(int, modifiers);
        QFETCH(DragOperations, expected);
        QCOMPARE(DragOperationMapping::sourceMask(Qt::DropActions(possible),
                                                  Qt::KeyboardModifiers(modifiers)),
                 expected);
    }

    // A move reported back to the pane that started the drag removes nothing: the receiver has
    // moved the items.
    void aMoveReplyDeletesNothing()
    {
        FileBrowserViewController pane(place("disk:src"));
        QTRY_VERIFY(!pane.state()->isLoading());
        // Stands in for the end of a drag whose receiver answered with MoveAction.
        pane.draggingSessionEnded(DragOperationMapping::operation(Qt::MoveAction));
        QVERIFY(QFile::exists(m_disk->filePath("src/one.txt")));
        QVERIFY(QFile::exists(m_disk->filePath("src/two.txt")));
    }

    // Dropping onto the background of a tag view gives the files the tag and moves nothing.
    void dropOntoATagViewTags()
    {
        // The store is shared, so the random suffix keeps this name apart from tags made
        // elsewhere.
        const auto tag = TagStore::shared()->createTag("Drop-" + QUuid::createUuid().toString());
        QVERIFY(tag);
        FileBrowserViewController pane(QUrl("tovrel-tag:///" + tag->id.toString(QUuid::WithoutBraces).toUpper()));
        pane.resize(600, 400);
        pane.show();
        QTRY_VERIFY(!pane.state()->isLoading());
        const QUrl file = place("disk:src/one.txt");
        std::unique_ptr<QMimeData> data(FileClipboard::mimeData({file}));
        // The new tag has no files yet, so a point 300 pixels down lies on the empty background.
        // The event does not own the mime data, which therefore has to outlive it.
        QDropEvent drop(QPointF(5, 300), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                        data.get(), Qt::LeftButton, Qt::NoModifier);
        QModelIndex target;
        // The source offers all three actions and no key is held, yet the answer is a link: the
        // file stays where it is. The invalid index means the background, not a row.
        QCOMPARE(pane.validateDrop(&drop, &target), Qt::LinkAction);
        QVERIFY(!target.isValid());
        QVERIFY(pane.acceptDrop(&drop, target));
        QVERIFY(TagStore::shared()->hasTag(tag->id, file));
        QVERIFY(QFile::exists(file.toLocalFile()));
        // The list catches up with the tag store through the event loop, so the row is waited for.
        QTRY_COMPARE(pane.outlineModel()->rowCount(), 1);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserDrop)
#include "tst_FileBrowserDrop.moc"
