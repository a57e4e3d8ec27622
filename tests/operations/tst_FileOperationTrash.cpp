#include "TestEnvironment.h"

#include "OperationTestFiles.h"

#include "operations/FileOperation.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;

namespace
{

} // namespace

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
    // Redo sends every item to the Trash again from its original place.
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

        // Redo works from the original places. A missing item makes the Trash refuse, with an
        // alert, and stops it there; otherwise what stands there now goes to the Trash.
        redo();
        QCOMPARE(m_alerts.size(), folderRemoved ? 2 : 1);
        QCOMPARE(QFileInfo::exists(dir() + "/B/free.txt"), folderRemoved);
        QCOMPARE(QFileInfo::exists(dir() + "/A/stuck.txt"), false);
        QCOMPARE(readFile(trashFolder() + "/files/stuck.txt"), QByteArray("trashed"));
        QCOMPARE(undoManager()->canUndo(), !folderRemoved);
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
