#include "TestEnvironment.h"
#include "TrashRecords.h"

#include "OperationTestFiles.h"

#include "operations/FileOperation.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/FileSystem.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;

namespace
{

enum class Operation
{
    trash,
    deleteAtOnce,
};

// A file whose contents are its own name, so that whichever item is found tells which it is.
void makeNamedFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
    ::close(fd);
}

QByteArray linkTarget(const QByteArray &path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    return length < 0 ? QByteArray("<no link>") : QByteArray(buffer, length);
}

QUrl urlOf(const QByteArray &path)
{
    return QUrl::fromLocalFile(FileSystem::decodePath(path));
}

QByteArray trashBytes()
{
    return qgetenv("XDG_DATA_HOME") + "/Trash";
}

// Names that decode alike in a careless program, side by side in every case below: each must
// stay exactly what it is while one of the others goes.
const QList<QByteArray> twins = {
    QByteArray("書類.txt"),
    QByteArray("a\xff.txt"),
    QByteArray("a\xfe.txt"),
    QByteArray("a\xef\xbf\xbd.txt"), // a real U+FFFD, what "a\xff.txt" becomes when decoded lossily
    QByteArray("\x8f\x91\x97\xde.txt"), // 書類 in Shift_JIS
};

} // namespace

Q_DECLARE_METATYPE(Operation)

class tst_FileOperationTrash : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Alert> m_alerts;
    QList<int> m_answers; // button indexes taken in order; a missing answer is the first button
    // What the operations panel listed while an operation ran.
    QList<FileOperation::Kind> m_rowKinds;
    QList<qint64> m_rowCounts;

    QString dir() const { return m_dir->path(); }

    void trash(const QStringList &paths)
    {
        QCoro::waitFor(manager()->moveToTrash(urls(paths), nullptr));
        QCoreApplication::processEvents(); // closes the turn's undo group
    }

    void deleteNow(const QStringList &paths)
    {
        QCoro::waitFor(manager()->deletePermanently(urls(paths), nullptr));
    }

    static bool waitForUndoWork()
    {
        return QTest::qWaitFor([] { return manager()->m_undoWorkRunning == 0; }, 20000);
    }

    static void undo()
    {
        undoManager()->undo();
        QVERIFY(waitForUndoWork());
        QCoreApplication::processEvents();
    }

    static void redo()
    {
        undoManager()->redo();
        QVERIFY(waitForUndoWork());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        connect(OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged,
                this, [this] {
                    const auto operations = OperationsPanelController::shared()->store()->operations();
                    if (operations.isEmpty())
                        return;
                    m_rowKinds.append(operations.first()->kind());
                    m_rowCounts.append(operations.first()->itemCount());
                });
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + QStringLiteral("/d-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        m_answers.clear();
        m_rowKinds.clear();
        m_rowCounts.clear();
        QDir(trashFolder()).removeRecursively(); // a fresh Trash, not even its folders
        undoManager()->removeAllActions();
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            const int index = m_answers.isEmpty() ? 0 : m_answers.takeFirst();
            return QtFuture::makeReadyFuture(
                Response{AlertPresenter::firstButtonResponse + index, false});
        });
    }

    void cleanup()
    {
        QVERIFY(waitForUndoWork());
        TrashRecords::removeTree(dir().toUtf8());
        TrashRecords::removeTree(trashBytes());
        AlertPresenter::setResponder({});
        QVERIFY(OperationsPanelController::shared()->store()->operations().isEmpty());
    }

    void emptyListsDoNothing()
    {
        trash({});
        deleteNow({});
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(!undoManager()->canUndo());
        QVERIFY(m_rowKinds.isEmpty());
    }

    // Two items from two folders go to the Trash; undo puts both back and leaves no record in the
    // Trash; redo trashes them again and a further undo finds them at their new places.
    void trashUndoRedoUndo()
    {
        writeFile(dir() + "/A/one.txt", "1");
        writeFile(dir() + "/B/two/inner", "2");
        trash({dir() + "/A/one.txt", dir() + "/B/two"});
        QCOMPARE(names(dir() + "/A"), QStringList());
        QCOMPARE(names(dir() + "/B"), QStringList());
        QCOMPARE(names(trashFolder() + "/files"), (QStringList{"one.txt", "two"}));
        QCOMPARE(names(trashFolder() + "/info"), (QStringList{"one.txt.trashinfo", "two.trashinfo"}));
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("ゴミ箱に入れる"));
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(m_rowKinds.isEmpty()); // no panel row for the Trash

        undoManager()->undo();
        QCOMPARE(undoManager()->redoActionName(), QStringLiteral("ゴミ箱に入れる"));
        QVERIFY(waitForUndoWork());
        QCOMPARE(readFile(dir() + "/A/one.txt"), QByteArray("1"));
        QCOMPARE(readFile(dir() + "/B/two/inner"), QByteArray("2"));
        QCOMPARE(names(trashFolder() + "/files"), QStringList());
        QCOMPARE(names(trashFolder() + "/info"), QStringList());

        redo();
        QCOMPARE(names(dir() + "/A"), QStringList());
        QCOMPARE(names(trashFolder() + "/files").size(), 2);
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("ゴミ箱に入れる"));

        undo();
        QCOMPARE(readFile(dir() + "/A/one.txt"), QByteArray("1"));
        QCOMPARE(readFile(dir() + "/B/two/inner"), QByteArray("2"));
        QCOMPARE(names(trashFolder() + "/files"), QStringList());
        QVERIFY(m_alerts.isEmpty());
    }

    // An item whose place is gone (its folder removed) or taken meanwhile stays in the Trash,
    // with its record, and is reported; nothing is replaced and the other items still return.
    // Redo sends only the items that came back to the Trash again: what stands at the other's
    // place now is someone else's.
    void putBackThatCannotHappen_data()
    {
        QTest::addColumn<bool>("folderRemoved");
        QTest::newRow("its folder was removed") << true;
        QTest::newRow("its place is taken") << false;
    }
    void putBackThatCannotHappen()
    {
        QFETCH(bool, folderRemoved);
        writeFile(dir() + "/A/stuck.txt", "trashed");
        writeFile(dir() + "/B/free.txt", "free");
        trash({dir() + "/A/stuck.txt", dir() + "/B/free.txt"});
        if (folderRemoved)
            QVERIFY(QDir(dir() + "/A").removeRecursively());
        else
            writeFile(dir() + "/A/stuck.txt", "newer");

        undo();
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(readFile(dir() + "/B/free.txt"), QByteArray("free"));
        QCOMPARE(readFile(trashFolder() + "/files/stuck.txt"), QByteArray("trashed"));
        QCOMPARE(names(trashFolder() + "/info"), QStringList{"stuck.txt.trashinfo"});
        QCOMPARE(readFile(dir() + "/A/stuck.txt"),
                 folderRemoved ? QByteArray("<missing>") : QByteArray("newer"));

        redo();
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(!QFileInfo::exists(dir() + "/B/free.txt"));
        QCOMPARE(readFile(dir() + "/A/stuck.txt"),
                 folderRemoved ? QByteArray("<missing>") : QByteArray("newer"));
        QCOMPARE(readFile(trashFolder() + "/files/stuck.txt"), QByteArray("trashed"));
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("ゴミ箱に入れる"));
        undo();
        QCOMPARE(readFile(dir() + "/B/free.txt"), QByteArray("free"));
        QCOMPARE(m_alerts.size(), 1);
    }

    // Redo sends to the Trash only the very item that Undo brought back: another program's
    // file under its name since stays where it is, and Redo says so.
    void redoLeavesAnItemThatTookTheName()
    {
        writeFile(dir() + "/r.txt", "mine");
        trash({dir() + "/r.txt"});
        undo();
        QCOMPARE(readFile(dir() + "/r.txt"), QByteArray("mine"));
        replaceByAnotherProgram(dir() + "/r.txt", "someone else's");

        redo();
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title,
                 QStringLiteral("「r.txt」は別の項目に置き換えられているため、ゴミ箱に入れませんでした。"));
        QCOMPARE(readFile(dir() + "/r.txt"), QByteArray("someone else's"));
        QCOMPARE(names(trashFolder() + "/files"), QStringList());
        QVERIFY(!undoManager()->canUndo());
    }

    // The folder an item was trashed from is replaced by a link to another place: Undo puts
    // nothing there, leaves the item in the Trash with its record, and says so. An item trashed
    // through a link to its folder comes back into that folder.
    void putBackIntoAFolderReplacedByALink_data()
    {
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("its folder") << "proj" << false;
        QTest::newRow("a folder above it") << "top" << false;
        QTest::newRow("its folder, trashed through a link to it") << "proj" << true;
        QTest::newRow("nothing, trashed through a link to its folder") << "" << true;
    }
    void putBackIntoAFolderReplacedByALink()
    {
        QFETCH(QString, replaced);
        QFETCH(bool, throughLink);
        writeFile(dir() + "/top/proj/x.txt", "mine");
        QDir().mkpath(dir() + "/elsewhere/proj");
        QString trashed = dir() + "/top/proj/x.txt";
        if (throughLink) {
            QVERIFY(QFile::link(dir() + "/top/proj", dir() + "/via"));
            trashed = dir() + "/via/x.txt";
        }
        trash({trashed});
        QCOMPARE(names(dir() + "/top/proj"), QStringList());
        if (!replaced.isEmpty()) {
            const QString folder = dir() + (replaced == "top" ? "/top" : "/top/proj");
            const QString target = dir() + (replaced == "top" ? "/elsewhere" : "/elsewhere/proj");
            QVERIFY(QDir().rename(folder, folder + "-old"));
            QVERIFY(QFile::link(target, folder));
        }

        undo();
        if (replaced.isEmpty()) {
            QVERIFY(m_alerts.isEmpty());
            QCOMPARE(readFile(dir() + "/top/proj/x.txt"), QByteArray("mine"));
            QCOMPARE(names(trashFolder() + "/files"), QStringList());
            return;
        }
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY2(m_alerts.first().title.startsWith(QStringLiteral("「x.txt」があったフォルダ")),
                 qPrintable(m_alerts.first().title));
        QCOMPARE(names(dir() + "/elsewhere/proj"), QStringList());
        QCOMPARE(readFile(trashFolder() + "/files/x.txt"), QByteArray("mine"));
        QCOMPARE(names(trashFolder() + "/info"), QStringList{"x.txt.trashinfo"});
        QVERIFY(!undoManager()->canRedo());
    }

    // The Trash refuses: one alert, and nothing to undo.
    void trashFailure()
    {
        writeFile(dir() + "/here.txt");
        trash({dir() + "/missing.txt"});
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().title.size() > 0);
        QVERIFY(!undoManager()->canUndo());
        QCOMPARE(names(dir()), QStringList{"here.txt"});
    }

    // One item goes to the Trash, or away at once, by its exact bytes: its twins stay as they
    // are. In the Trash its record names its original path, read as the freedesktop layout
    // says (%-escapes decoded), and undo brings back exactly it. Names that need escaping, names
    // too long for GIO's own record names, and a link to nothing are items like any other.
    void exactItem_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("danglingLink");
        const QList<std::pair<const char *, QByteArray>> names = {
            {"valid UTF-8", twins.at(0)},
            {"byte \\xff", twins.at(1)},
            {"byte \\xfe", twins.at(2)},
            {"real U+FFFD, twin of \\xff", twins.at(3)},
            {"Shift_JIS", twins.at(4)},
            {"percent and space", "pct%41 sp"},
            {"line break", "l1\nl2"},
            {"246 bytes", QByteArray(242, 'n') + ".txt"},
            {"255 bytes", QByteArray(251, 'n') + ".txt"},
            {"255 bytes of Japanese", QString(85, QChar(0x3042)).toUtf8()},
        };
        for (const Operation operation : {Operation::trash, Operation::deleteAtOnce}) {
            const QByteArray prefix = operation == Operation::trash ? "trash: " : "delete: ";
            for (const auto &[row, name] : names)
                QTest::newRow(QByteArray(prefix + row).constData()) << operation << name << false;
            QTest::newRow(QByteArray(prefix + "dangling link").constData())
                << operation << QByteArray("dangling") << true;
        }
    }
    void exactItem()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, name);
        QFETCH(bool, danglingLink);
        const QByteArray folder = dir().toUtf8();
        const QByteArray path = folder + '/' + name;
        for (const QByteArray &twin : twins) {
            if (twin != name)
                makeNamedFile(folder + '/' + twin);
        }
        const QByteArray target = "/nonexistent/" + name;
        if (danglingLink)
            QCOMPARE(::symlink(target.constData(), path.constData()), 0);
        else
            makeNamedFile(path);
        QList<QByteArray> everything = TrashRecords::namesIn(folder);
        QList<QByteArray> others = everything;
        others.removeOne(name);

        if (operation == Operation::deleteAtOnce) {
            m_answers = {0}; // 削除
            QCoro::waitFor(manager()->deletePermanently({urlOf(path)}, nullptr));
            QCOMPARE(m_alerts.size(), 1); // the question only
            QCOMPARE(TrashRecords::namesIn(folder), others);
            for (const QByteArray &other : others)
                QCOMPARE(TrashRecords::contentsOf(folder + '/' + other), other);
            QVERIFY(TrashRecords::recordsOf(trashBytes()).isEmpty());
            return;
        }

        QCoro::waitFor(manager()->moveToTrash({urlOf(path)}, nullptr));
        QCoreApplication::processEvents();
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.value(0).title));
        QCOMPARE(TrashRecords::namesIn(folder), others);
        for (const QByteArray &other : others)
            QCOMPARE(TrashRecords::contentsOf(folder + '/' + other), other);
        const QList<TrashRecords::Record> records = TrashRecords::recordsOf(trashBytes());
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().path, path);
        QVERIFY(!records.first().date.isEmpty());
        const QByteArray entry = trashBytes() + "/files/" + records.first().entry;
        if (danglingLink)
            QCOMPARE(linkTarget(entry), target);
        else
            QCOMPARE(TrashRecords::contentsOf(entry), name);
        QCOMPARE(TrashRecords::namesIn(trashBytes() + "/files"),
                 QList<QByteArray>{records.first().entry});
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("ゴミ箱に入れる"));

        undo();
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.value(0).title));
        QCOMPARE(TrashRecords::namesIn(folder), everything);
        if (danglingLink)
            QCOMPARE(linkTarget(path), target);
        else
            QCOMPARE(TrashRecords::contentsOf(path), name);
        QVERIFY(TrashRecords::namesIn(trashBytes() + "/files").isEmpty());
        QVERIFY(TrashRecords::namesIn(trashBytes() + "/info").isEmpty());
    }

    // A link to nothing in the middle of the selection goes along with the others.
    void danglingLinkAmongOthers()
    {
        writeFile(dir() + "/a", "a");
        QVERIFY(QFile::link(dir() + "/gone", dir() + "/b"));
        writeFile(dir() + "/c", "c");
        trash({dir() + "/a", dir() + "/b", dir() + "/c"});
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(names(dir()), QStringList());
        QCOMPARE(names(trashFolder() + "/info"),
                 (QStringList{"a.trashinfo", "b.trashinfo", "c.trashinfo"}));
        undo();
        QCOMPARE(names(dir()), (QStringList{"a", "b", "c"}));
        QCOMPARE(QFile::symLinkTarget(dir() + "/b"), dir() + "/gone");
    }

    // An item that cannot go stops the rest, with an alert; the items that went before it can
    // still be taken back.
    void trashThatStopsPartWay()
    {
        writeFile(dir() + "/a", "a");
        writeFile(dir() + "/c", "c");
        trash({dir() + "/a", dir() + "/missing", dir() + "/c"});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().message, dir() + "/missing");
        QCOMPARE(names(dir()), QStringList{"c"});
        QCOMPARE(names(trashFolder() + "/files"), QStringList{"a"});
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("ゴミ箱に入れる"));

        undo();
        QCOMPARE(names(dir()), (QStringList{"a", "c"}));
        QCOMPARE(readFile(dir() + "/a"), QByteArray("a"));
        QCOMPARE(names(trashFolder() + "/files"), QStringList());
        QCOMPARE(m_alerts.size(), 1);
    }

    // Undo puts back only the very item that went to the Trash. When the Trash no longer holds
    // it (emptied, perhaps with another item of the same name thrown away since by another
    // program, which may even have been given its inode number), undo says so, takes nothing out
    // of the Trash and offers no redo; so it does when nothing tells whether the entry is it.
    void putBackOnlyTheSameItem_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("title");
        const QString notFound = QStringLiteral("「same.txt」はゴミ箱に見つからないため、元に戻せません。");
        QTest::newRow("the Trash was emptied") << "emptied" << notFound;
        QTest::newRow("emptied, then another program trashed an item of the same name")
            << "another" << notFound;
        QTest::newRow("another item stands under its name in the Trash") << "replaced" << notFound;
        // On a file system without birth times the inode is all that tells the two apart.
        QTest::newRow("its inode given to an item trashed from another folder")
            << "reused" << notFound;
        QTest::newRow("its record in the Trash is gone")
            << "unrecorded"
            << QStringLiteral("「same.txt」がゴミ箱に入れた項目と同じか確かめられないため、元に戻せません。");
    }
    void putBackOnlyTheSameItem()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, title);
        writeFile(dir() + "/A/same.txt", "mine");
        // The other item exists before the first leaves the Trash: the two cannot share an inode
        // number, whatever the file system hands out.
        writeFile(dir() + "/B/same.txt", "other");
        trash({dir() + "/A/same.txt"});
        QCOMPARE(names(trashFolder() + "/files"), QStringList{"same.txt"});
        const QString record = trashFolder() + "/info/same.txt.trashinfo";
        if (meanwhile == "replaced") {
            QVERIFY(::rename(QFile::encodeName(dir() + "/B/same.txt").constData(),
                             QFile::encodeName(trashFolder() + "/files/same.txt").constData())
                    == 0);
        } else if (meanwhile == "reused") {
            // The entry keeps the number, now another program's item with its own record.
            QFile entry(trashFolder() + "/files/same.txt");
            QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(entry.write("other"), qint64(5));
            entry.close();
            QVERIFY(QFile::remove(record));
            writeFile(record, "[Trash Info]\nPath=" + QUrl::toPercentEncoding(dir() + "/B/same.txt", "/")
                                  + "\nDeletionDate=2024-01-01T00:00:00\n");
        } else if (meanwhile == "unrecorded") {
            QVERIFY(QFile::remove(record));
        } else {
            QVERIFY(QDir(trashFolder()).removeRecursively());
        }
        if (meanwhile == "another") {
            QProcess gio;
            gio.start("gio", {"trash", dir() + "/B/same.txt"});
            QVERIFY(gio.waitForFinished(60000));
            QCOMPARE(gio.exitCode(), 0);
            QCOMPARE(readFile(trashFolder() + "/files/same.txt"), QByteArray("other"));
        }

        undo();
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, title);
        QCOMPARE(names(dir() + "/A"), QStringList());
        if (meanwhile != "emptied")
            QCOMPARE(readFile(trashFolder() + "/files/same.txt"),
                     meanwhile == "unrecorded" ? QByteArray("mine") : QByteArray("other"));
        QVERIFY(!undoManager()->canRedo());
        QVERIFY(!undoManager()->canUndo());
    }

    // キャンセル removes nothing and shows no row; 削除 removes every item, folders with their
    // contents, under one row of kind delete, with no undo.
    void deleteConfirmation_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("削除") << 0 << true;
        QTest::newRow("キャンセル") << 1 << false;
    }
    void deleteConfirmation()
    {
        QFETCH(int, button);
        QFETCH(bool, deleted);
        writeFile(dir() + "/f.txt");
        writeFile(dir() + "/folder/sub/inner.txt");
        m_answers = {button};
        deleteNow({dir() + "/f.txt", dir() + "/folder"});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QStringLiteral("2 項目をすぐに削除しますか？"));
        QCOMPARE(names(dir()), deleted ? QStringList() : (QStringList{"f.txt", "folder"}));
        QCOMPARE(m_rowKinds.isEmpty(), !deleted);
        if (deleted) {
            QCOMPARE(m_rowKinds.first(), FileOperation::Kind::delete_);
            QCOMPARE(m_rowCounts.first(), 2);
        }
        QVERIFY(!undoManager()->canUndo());
        QVERIFY(names(trashFolder() + "/files").isEmpty());
    }

    // The second of three items cannot be removed: the first is gone, one alert, the third stays,
    // and the row goes away.
    void deleteStopsAtTheFirstFailure()
    {
        writeFile(dir() + "/1");
        writeFile(dir() + "/3");
        deleteNow({dir() + "/1", dir() + "/2", dir() + "/3"});
        QCOMPARE(m_alerts.size(), 2); // the confirmation, then the error
        QVERIFY2(m_alerts.at(1).message.contains(dir() + "/2"), qPrintable(m_alerts.at(1).message));
        QCOMPARE(names(dir()), QStringList{"3"});
        QCOMPARE(m_rowCounts, QList<qint64>{3});
    }

    // A link to a folder, named with a trailing slash: the link goes, never the folder's contents.
    void deletingALinkKeepsItsTarget()
    {
        writeFile(dir() + "/target/keep.txt", "keep");
        QVERIFY(QFile::link(dir() + "/target", dir() + "/link"));
        deleteNow({dir() + "/link/"});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QStringLiteral("「link」をすぐに削除しますか？"));
        QCOMPARE(names(dir()), QStringList{"target"});
        QCOMPARE(readFile(dir() + "/target/keep.txt"), QByteArray("keep"));
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileOperationTrash)
#include "tst_FileOperationTrash.moc"
