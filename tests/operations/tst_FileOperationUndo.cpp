#include "TestEnvironment.h"

#include "OperationTestFiles.h"

#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;
using Mode = FileOperationManager::TransferMode;

Q_DECLARE_METATYPE(FileOperationManager::TransferMode)

namespace
{

// The contents of the files in the Trash, sorted: which items went there, whatever names the
// Trash gave them.
QList<QByteArray> trashedContents()
{
    QList<QByteArray> contents;
    for (const QString &name : names(trashFolder() + QStringLiteral("/files")))
        contents.append(readFile(trashFolder() + QStringLiteral("/files/") + name));
    std::sort(contents.begin(), contents.end());
    return contents;
}

} // namespace

class tst_FileOperationUndo : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<AlertPresenter::Request> m_requests;
    QList<Response> m_answers; // taken in order; a missing answer is the first button

    QString dir() const { return m_dir->path(); }

    void answer(QList<Response> answers)
    {
        m_answers = std::move(answers);
    }

    QList<QUrl> run(const QStringList &sources, const QString &destination, Mode mode)
    {
        QList<QUrl> urls;
        for (const QString &source : sources)
            urls.append(url(source));
        const QList<QUrl> result
            = QCoro::waitFor(manager()->transfer(urls, url(destination), mode, nullptr));
        QCoreApplication::processEvents(); // closes the turn's undo group
        return result;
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
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + QStringLiteral("/u-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_requests.clear();
        m_answers.clear();
        QDir(trashFolder()).removeRecursively();
        undoManager()->removeAllActions();
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_requests.append(request);
            const Response response = m_answers.isEmpty() ? Response{1000, false}
                                                          : m_answers.takeFirst();
            return QtFuture::makeReadyFuture(response);
        });
    }

    void cleanup()
    {
        QVERIFY(waitForUndoWork());
        AlertPresenter::setResponder({});
        QVERIFY(OperationsPanelController::shared()->store()->operations().isEmpty());
    }

    // The names the menu shows, and that they change as soon as the command has run, before
    // any file has moved.
    void actionNames_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("copy") << Mode::copy << QStringLiteral("コピー");
        QTest::newRow("move") << Mode::move << QStringLiteral("移動");
    }
    void actionNames()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, name);
        writeFile(dir() + "/src/a.txt");
        QDir().mkpath(dir() + "/dst");
        run({dir() + "/src/a.txt"}, dir() + "/dst", mode);
        QCOMPARE(undoManager()->undoActionName(), name);

        undoManager()->undo();
        QCOMPARE(undoManager()->redoActionName(), name);
        QVERIFY(!undoManager()->canUndo());
        QVERIFY(QFileInfo::exists(dir() + "/dst/a.txt")); // nothing has changed on disk yet
        QVERIFY(waitForUndoWork());
        QVERIFY(!QFileInfo::exists(dir() + "/dst/a.txt"));

        redo();
        QCOMPARE(undoManager()->undoActionName(), name);
        QVERIFY(!undoManager()->canRedo());
    }

    // Undo sends the copies to the Trash (not away for good); redo copies again under the same
    // names; undo and redo alternate.
    void copyUndoAndRedo()
    {
        writeFile(dir() + "/src/a.txt", "alpha");
        writeFile(dir() + "/src/b.txt", "beta");
        QDir().mkpath(dir() + "/dst");
        run({dir() + "/src/a.txt", dir() + "/src/b.txt"}, dir() + "/dst", Mode::copy);
        QCOMPARE(names(dir() + "/dst"), (QStringList{"a.txt", "b.txt"}));

        undo();
        QCOMPARE(names(dir() + "/dst"), QStringList());
        QCOMPARE(trashedContents(), (QList<QByteArray>{"alpha", "beta"}));
        QCOMPARE(names(dir() + "/src"), (QStringList{"a.txt", "b.txt"}));

        redo();
        QCOMPARE(names(dir() + "/dst"), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(readFile(dir() + "/dst/b.txt"), QByteArray("beta"));

        undo();
        QCOMPARE(names(dir() + "/dst"), QStringList());
        QCOMPARE(trashedContents().size(), 4);
        QVERIFY(m_requests.isEmpty());
    }

    // The moved items return to their folder, with their tags; redo moves them again.
    void moveUndoAndRedo()
    {
        TagStore *tags = TagStore::shared();
        const std::optional<Tag> tag = tags->createTag(QStringLiteral("取り消しテスト"));
        QVERIFY(tag);
        writeFile(dir() + "/A/one", "1");
        writeFile(dir() + "/A/two/inner", "2");
        writeFile(dir() + "/A/three", "3");
        QDir().mkpath(dir() + "/B");
        tags->assign(tag->id, {url(dir() + "/A/two"), url(dir() + "/A/two/inner")});
        run({dir() + "/A/one", dir() + "/A/two", dir() + "/A/three"}, dir() + "/B", Mode::move);
        QCOMPARE(names(dir() + "/A"), QStringList());
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/B/two/inner")));

        undo();
        QCOMPARE(names(dir() + "/A"), (QStringList{"one", "three", "two"}));
        QCOMPARE(names(dir() + "/B"), QStringList());
        QCOMPARE(readFile(dir() + "/A/two/inner"), QByteArray("2"));
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/A/two")));
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/A/two/inner")));
        QVERIFY(!tags->hasTag(tag->id, url(dir() + "/B/two")));
        QVERIFY(trashedContents().isEmpty());

        redo();
        QCOMPARE(names(dir() + "/B"), (QStringList{"one", "three", "two"}));
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/B/two")));
        undo();
        QCOMPARE(names(dir() + "/A"), (QStringList{"one", "three", "two"}));
        QVERIFY(m_requests.isEmpty());
        tags->deleteTag(tag->id);
    }

    // Replace sent the old item to the Trash: undo takes the new item away and puts the old one
    // back, leaving no record of it in the Trash.
    void replaceUndo_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("copy") << Mode::copy;
        QTest::newRow("move") << Mode::move;
    }
    void replaceUndo()
    {
        QFETCH(Mode, mode);
        writeFile(dir() + "/src/same.txt", "new");
        writeFile(dir() + "/dst/same.txt", "old");
        answer({{1001, false}}); // 置き換える
        run({dir() + "/src/same.txt"}, dir() + "/dst", mode);
        QCOMPARE(readFile(dir() + "/dst/same.txt"), QByteArray("new"));
        QCOMPARE(names(trashFolder() + "/info").size(), 1);

        undo();
        QCOMPARE(readFile(dir() + "/dst/same.txt"), QByteArray("old"));
        QCOMPARE(readFile(dir() + "/src/same.txt"), QByteArray("new"));
        if (mode == Mode::copy) {
            QCOMPARE(trashedContents(), QList<QByteArray>{"new"}); // the copy
        } else {
            QVERIFY(trashedContents().isEmpty());
            QVERIFY(names(trashFolder() + "/info").isEmpty()); // put back: no stale record
        }
        QCOMPARE(m_requests.size(), 1); // only the conflict question
    }

    // Copies removed by another program meanwhile: nothing to say about them, the remaining copy
    // still goes, and the replaced item still comes back.
    void copiesVanishedMeanwhile()
    {
        writeFile(dir() + "/src/a", "a");
        writeFile(dir() + "/src/b", "b");
        writeFile(dir() + "/src/c", "c-new");
        writeFile(dir() + "/dst/c", "c-old");
        answer({{1001, false}});
        run({dir() + "/src/a", dir() + "/src/b", dir() + "/src/c"}, dir() + "/dst", Mode::copy);
        QVERIFY(QFile::remove(dir() + "/dst/a"));
        QVERIFY(QFile::remove(dir() + "/dst/c"));
        m_requests.clear();

        undo();
        QVERIFY(m_requests.isEmpty());
        QCOMPARE(names(dir() + "/dst"), QStringList{"c"});
        QCOMPARE(readFile(dir() + "/dst/c"), QByteArray("c-old"));
        QCOMPARE(trashedContents(), QList<QByteArray>{"b"});
    }

    // An item now stands where a moved item came from: that one item is reported and stays where
    // it is, nothing is replaced, the others go back.
    void moveBackFindsItsPlaceTaken()
    {
        writeFile(dir() + "/A/one", "1");
        writeFile(dir() + "/A/two", "2");
        writeFile(dir() + "/A/three", "3");
        QDir().mkpath(dir() + "/B");
        run({dir() + "/A/one", dir() + "/A/two", dir() + "/A/three"}, dir() + "/B", Mode::move);
        writeFile(dir() + "/A/two", "someone else's");

        undo();
        QCOMPARE(m_requests.size(), 1);
        QVERIFY2(m_requests.first().alert.title.contains(QStringLiteral("two"))
                     || m_requests.first().alert.message.contains(QStringLiteral("two")),
                 qPrintable(m_requests.first().alert.title));
        QCOMPARE(readFile(dir() + "/A/two"), QByteArray("someone else's"));
        QCOMPARE(readFile(dir() + "/B/two"), QByteArray("2"));
        QCOMPARE(names(dir() + "/A"), (QStringList{"one", "three", "two"}));
        QCOMPARE(names(dir() + "/B"), QStringList{"two"});
    }

    // A moved item that vanished meanwhile: reported; the others go back.
    void moveBackOfAVanishedItem()
    {
        writeFile(dir() + "/A/one", "1");
        writeFile(dir() + "/A/two", "2");
        QDir().mkpath(dir() + "/B");
        run({dir() + "/A/one", dir() + "/A/two"}, dir() + "/B", Mode::move);
        QVERIFY(QFile::remove(dir() + "/B/one"));

        undo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(names(dir() + "/A"), QStringList{"two"});
    }

    // A repeated copy registers a new action, which drops the Redo steps still left; two undone
    // copies cannot both be redone.
    void redoOfATransferDropsTheOtherRedo()
    {
        writeFile(dir() + "/src/a", "a");
        writeFile(dir() + "/src/b", "b");
        QDir().mkpath(dir() + "/dst");
        run({dir() + "/src/a"}, dir() + "/dst", Mode::copy);
        run({dir() + "/src/b"}, dir() + "/dst", Mode::copy);
        undo();
        undo();
        QCOMPARE(undoManager()->redoCount(), 2);
        QCOMPARE(names(dir() + "/dst"), QStringList());

        redo();
        QCOMPARE(names(dir() + "/dst"), QStringList{"a"});
        QVERIFY(!undoManager()->canRedo());
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("コピー"));
        QCOMPARE(undoManager()->undoCount(), 1);
    }

    // Work started by Undo has no pane: its alerts go to the window that is key at that moment.
    void alertsGoToTheKeyWindow()
    {
        writeFile(dir() + "/A/one", "1");
        QDir().mkpath(dir() + "/B");
        run({dir() + "/A/one"}, dir() + "/B", Mode::move);
        writeFile(dir() + "/A/one", "other");

        QWidget window;
        window.show();
        QApplication::setActiveWindow(&window);
        if (QApplication::activeWindow() != &window)
            QSKIP("this platform cannot make a window key");
        undo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().window, &window);
        QCOMPARE(m_requests.first().modality, AlertPresenter::Modality::sheet);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileOperationUndo)
#include "tst_FileOperationUndo.moc"
