#include "GroupFolder.h"
#include "MountNamespace.h"
#include "PoolTurns.h"
#include "TestEnvironment.h"
#include "TrashRecords.h"

#include "OperationTestFiles.h"

#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;
using Mode = FileOperationManager::TransferMode;

namespace
{
// How an item left the folder that Undo is to put it back into.
enum class Departure
{
    trashed,
    moved,
    movedAcrossVolumes,
};
} // namespace

Q_DECLARE_METATYPE(FileOperationManager::TransferMode)
Q_DECLARE_METATYPE(Departure)
Q_DECLARE_METATYPE(GroupFolder::Change)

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

// The original paths the Trash's records hold, read as the freedesktop layout says.
QStringList trashedPaths()
{
    QStringList paths;
    for (const TrashRecords::Record &record :
         TrashRecords::recordsOf(QFile::encodeName(trashFolder())))
        paths.append(FileSystem::decodePath(record.path));
    paths.sort();
    return paths;
}

// What an operation did, as its undo is to take it back: the paths it made and those it took away.
struct Change
{
    QStringList made;
    QStringList gone;
};

QStringList pathsOf(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &each : urls)
        paths.append(each.toLocalFile());
    return paths;
}

// Every path below `root`, links not followed.
QStringList tree(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

// `paths` once `change` has been taken back.
QStringList takenBack(QStringList paths, const Change &change)
{
    for (const QString &made : change.made)
        paths.removeAll(made);
    paths.append(change.gone);
    paths.sort();
    return paths;
}

// The items the operations below act on, made in a folder for each operation.
void operationFiles(const QString &folder)
{
    for (const char *name : {"a.txt", "m.txt", "t.txt", "c.txt", "l.txt", "r1.txt", "r2.txt",
                             "n.txt"})
        writeFile(folder + u'/' + QLatin1String(name), name);
    QDir().mkpath(folder + QStringLiteral("/into"));
}

// The operations that register their undo when their work ends, each on its items.

QCoro::Task<Change> duplicate(QString folder)
{
    const QList<QUrl> items{url(folder + QStringLiteral("/a.txt"))};
    auto copying = manager()->transfer(items, url(folder), Mode::copy, nullptr);
    const QList<QUrl> made = co_await copying;
    co_return Change{pathsOf(made), {}};
}

QCoro::Task<Change> moveInto(QString folder)
{
    const QList<QUrl> items{url(folder + QStringLiteral("/m.txt"))};
    auto moving = manager()->transfer(items, url(folder + QStringLiteral("/into")), Mode::move,
                                      nullptr);
    const QList<QUrl> made = co_await moving;
    co_return Change{pathsOf(made), pathsOf(items)};
}

QCoro::Task<Change> trash(QString folder)
{
    const QList<QUrl> items{url(folder + QStringLiteral("/t.txt"))};
    auto trashing = manager()->moveToTrash(items, nullptr);
    co_await trashing;
    co_return Change{{}, pathsOf(items)};
}

QCoro::Task<Change> compress(QString folder)
{
    const QList<QUrl> items{url(folder + QStringLiteral("/c.txt"))};
    auto packing = manager()->compress(items, nullptr);
    const std::optional<QUrl> archive = co_await packing;
    co_return Change{archive ? QStringList{archive->toLocalFile()} : QStringList(), {}};
}

QCoro::Task<Change> newFolder(QString folder)
{
    auto making = manager()->createFolder(url(folder), nullptr);
    const std::optional<QUrl> made = co_await making;
    co_return Change{made ? QStringList{made->toLocalFile()} : QStringList(), {}};
}

QCoro::Task<Change> link(QString folder)
{
    const QList<QUrl> targets{url(folder + QStringLiteral("/l.txt"))};
    auto making = manager()->makeSymbolicLinks(targets, nullptr);
    const QList<QUrl> made = co_await making;
    co_return Change{pathsOf(made), {}};
}

QCoro::Task<Change> bulkRename(QString folder)
{
    const QList<FileOperationManager::RenamePair> pairs{
        {url(folder + QStringLiteral("/r1.txt")), QStringLiteral("s1.txt")},
        {url(folder + QStringLiteral("/r2.txt")), QStringLiteral("s2.txt")}};
    auto renaming = manager()->bulkRename(pairs, nullptr);
    const QList<QUrl> made = co_await renaming;
    co_return Change{pathsOf(made),
                     {folder + QStringLiteral("/r1.txt"), folder + QStringLiteral("/r2.txt")}};
}

// Done at once, on the main thread: it ends in the turn it is typed in.
QCoro::Task<Change> rename(QString folder)
{
    const QUrl item = url(folder + QStringLiteral("/n.txt"));
    auto renaming = manager()->rename(item, QStringLiteral("renamed.txt"), nullptr);
    const std::optional<QUrl> made = co_await renaming;
    co_return Change{made ? QStringList{made->toLocalFile()} : QStringList(),
                     {item.toLocalFile()}};
}

struct Operation
{
    QString actionName;
    QCoro::Task<Change> (*start)(QString folder);
};

Operation operation(const QString &kind)
{
    static const QHash<QString, Operation> operations{
        {QStringLiteral("copy"), {QStringLiteral("コピー"), duplicate}},
        {QStringLiteral("move"), {QStringLiteral("移動"), moveInto}},
        {QStringLiteral("trash"), {QStringLiteral("ゴミ箱に入れる"), trash}},
        {QStringLiteral("compress"), {QStringLiteral("圧縮"), compress}},
        {QStringLiteral("new folder"), {QStringLiteral("新規フォルダ"), newFolder}},
        {QStringLiteral("link"), {QStringLiteral("シンボリックリンクの作成"), link}},
        {QStringLiteral("bulk rename"), {QStringLiteral("名前の変更"), bulkRename}},
        {QStringLiteral("rename"), {QStringLiteral("名前の変更"), rename}},
    };
    return operations.value(kind);
}

// An operation that has ended: which, what it did, and in which turn of the pool work.
struct Ended
{
    QString kind;
    Change change;
    int turn = 0;
};

QCoro::Task<> recordEnd(QCoro::Task<Change> running, QString kind,
                        std::shared_ptr<QList<Ended>> ends, std::shared_ptr<const int> turn)
{
    const Change change = co_await running;
    ends->append({kind, change, *turn});
}

} // namespace

class tst_FileOperationUndo : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<AlertPresenter::Request> m_requests;
    QList<Response> m_answers; // taken in order; a missing answer is the first button
    QString m_mounted;         // a volume of its own mounted by the running case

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

    // How many turns of pool work (PoolTurns) the operation takes to end, measured once alone on
    // items of its own; -1 when it does not end.
    int turnsToEnd(const QString &kind)
    {
        static QHash<QString, int> measured;
        if (!measured.contains(kind)) {
            const QString folder = dir() + QStringLiteral("/measure/") + kind;
            operationFiles(folder);
            PoolTurns turns(ThreadPools::userInitiated());
            auto running = operation(kind).start(folder);
            while (!running.isReady() && turns.turns() < 100)
                turns.next();
            measured.insert(kind, running.isReady() ? turns.turns() : -1);
            QCoreApplication::processEvents(); // closes the turn it ended in
            undoManager()->removeAllActions();
        }
        return measured.value(kind);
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
        QFile::remove(trashFolder()); // a test that kept the Trash from being made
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
        if (!m_mounted.isEmpty())
            MountNamespace::unmount(m_mounted);
        m_mounted.clear();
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

        // Redo moves again what came back, and nothing of the item that stood in the way.
        redo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(readFile(dir() + "/A/two"), QByteArray("someone else's"));
        QCOMPARE(names(dir() + "/B"), (QStringList{"one", "three", "two"}));
        QCOMPARE(readFile(dir() + "/B/two"), QByteArray("2"));
    }

    // The folder a moved item came from is replaced by a link to another place: the item stays
    // where the move put it, nothing lands in the other place, and Undo says so.
    void moveBackIntoAFolderReplacedByALink()
    {
        writeFile(dir() + "/A/one", "1");
        QDir().mkpath(dir() + "/B");
        QDir().mkpath(dir() + "/elsewhere");
        run({dir() + "/A/one"}, dir() + "/B", Mode::move);
        QVERIFY(QDir().rename(dir() + "/A", dir() + "/A-old"));
        QVERIFY(QFile::link(dir() + "/elsewhere", dir() + "/A"));

        undo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「one」があったフォルダ「") + dir()
                     + QStringLiteral("/A」が別のフォルダやリンクなどに置き換えられているため、"
                                      "元に戻せません。"));
        QCOMPARE(names(dir() + "/elsewhere"), QStringList());
        QCOMPARE(readFile(dir() + "/B/one"), QByteArray("1"));
        QVERIFY(!undoManager()->canRedo());
    }

    // In a folder a group may write, another member renames the user's private folder away and
    // puts one of theirs (or a link to one) in its place: Undo of the Trash or of a move, on one
    // volume or across two, puts the item into nothing but the very folder it left, says so, and
    // leaves the item where it was. A folder renamed away and back is that folder.
    void undoPutsBackOnlyIntoTheFolderItLeft_data()
    {
        QTest::addColumn<Departure>("departure");
        QTest::addColumn<GroupFolder::Change>("change");
        const QList<std::pair<Departure, const char *>> departures{
            {Departure::trashed, "trashed"},
            {Departure::moved, "moved"},
            {Departure::movedAcrossVolumes, "moved across volumes"}};
        const QList<std::pair<GroupFolder::Change, const char *>> changes{
            {GroupFolder::Change::none, "its folder untouched"},
            {GroupFolder::Change::renamedBack, "its folder renamed away and back"},
            {GroupFolder::Change::replacedByFolder, "its folder replaced by another user's"},
            {GroupFolder::Change::replacedByLink,
             "its folder replaced by a link to another user's"}};
        for (const auto &[departure, left] : departures) {
            for (const auto &[change, folder] : changes)
                QTest::addRow("%s, %s", left, folder) << departure << change;
        }
    }
    void undoPutsBackOnlyIntoTheFolderItLeft()
    {
        QFETCH(Departure, departure);
        QFETCH(GroupFolder::Change, change);
        GroupFolder group;
        QVERIFY(group.isValid());
        const QString proj = group.privateFolder("proj");
        QVERIFY(!proj.isEmpty());
        writeFile(proj + "/x.txt", "mine");
        const QString destination = dir() + "/B";
        QVERIFY(QDir().mkpath(destination));
        if (departure == Departure::movedAcrossVolumes) {
            if (!MountNamespace::mountScratch(destination))
                QSKIP("needs a mount namespace of its own (root)");
            m_mounted = destination;
        }
        if (departure == Departure::trashed) {
            QCoro::waitFor(manager()->moveToTrash({url(proj + "/x.txt")}, nullptr));
            QCoreApplication::processEvents(); // closes the turn's undo group
            QCOMPARE(trashedContents(), QList<QByteArray>{"mine"});
        } else {
            run({proj + "/x.txt"}, destination, Mode::move);
            QCOMPARE(readFile(destination + "/x.txt"), QByteArray("mine"));
        }
        QCOMPARE(names(proj), QStringList());
        QVERIFY(GroupFolder::change(proj, change));

        undo();
        const bool back = change == GroupFolder::Change::none
                          || change == GroupFolder::Change::renamedBack;
        if (back) {
            QVERIFY(m_requests.isEmpty());
            QCOMPARE(readFile(proj + "/x.txt"), QByteArray("mine"));
            QCOMPARE(names(destination), QStringList());
            QVERIFY(trashedContents().isEmpty());
            return;
        }
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「x.txt」があったフォルダ「") + proj
                     + QStringLiteral("」が別のフォルダやリンクなどに置き換えられているため、"
                                      "元に戻せません。"));
        // Nothing of it in their folder, nor moved on into the one renamed away: it stays where
        // it was.
        QCOMPARE(names(proj), QStringList());
        QCOMPARE(names(proj + ".old"), QStringList());
        if (departure == Departure::trashed) {
            QCOMPARE(trashedContents(), QList<QByteArray>{"mine"});
            QCOMPARE(trashedPaths(), QStringList{proj + "/x.txt"});
        } else {
            QCOMPARE(readFile(destination + "/x.txt"), QByteArray("mine"));
        }
        QVERIFY(!undoManager()->canRedo());
    }

    // The sibling on the Redo side: an operation put an item into the user's private folder in a
    // folder a group may write, Undo took it away, and another member renames the private folder
    // away and puts one of theirs (or a link to one) in its place. Redo puts the item into
    // nothing but the very folder it went into, says so, and leaves everything where Undo left
    // it; a folder renamed away and back is that folder.
    void redoPutsOnlyIntoTheFolderItWentInto_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<GroupFolder::Change>("change");
        const QList<std::pair<GroupFolder::Change, const char *>> changes{
            {GroupFolder::Change::none, "its folder untouched"},
            {GroupFolder::Change::renamedBack, "its folder renamed away and back"},
            {GroupFolder::Change::replacedByFolder, "its folder replaced by another user's"},
            {GroupFolder::Change::replacedByLink,
             "its folder replaced by a link to another user's"}};
        for (const char *operation : {"copy", "move", "move across volumes", "new folder",
                                      "new file", "symbolic link", "compress"}) {
            for (const auto &[change, folder] : changes)
                QTest::addRow("%s, %s", operation, folder) << QString::fromLatin1(operation)
                                                            << change;
        }
    }
    void redoPutsOnlyIntoTheFolderItWentInto()
    {
        QFETCH(QString, operation);
        QFETCH(GroupFolder::Change, change);
        GroupFolder group;
        QVERIFY(group.isValid());
        const QString proj = group.privateFolder("proj");
        QVERIFY(!proj.isEmpty());
        writeFile(proj + "/x.txt", "in proj");
        const QString source = dir() + "/A";
        QVERIFY(QDir().mkpath(source));
        if (operation == "move across volumes") {
            if (!MountNamespace::mountScratch(source))
                QSKIP("needs a mount namespace of its own (root)");
            m_mounted = source;
        }
        writeFile(source + "/y.txt", "from A");

        QString made;
        if (operation.startsWith("copy") || operation.startsWith("move")) {
            made = run({source + "/y.txt"}, proj, operation == "copy" ? Mode::copy : Mode::move)
                       .value(0)
                       .toLocalFile();
        } else if (operation == "new folder") {
            made = QCoro::waitFor(manager()->createFolder(url(proj), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "new file") {
            made = QCoro::waitFor(manager()->createFile(url(proj), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "symbolic link") {
            made = QCoro::waitFor(manager()->makeSymbolicLinks({url(proj + "/x.txt")}, nullptr))
                       .value(0).toLocalFile();
        } else {
            made = QCoro::waitFor(manager()->compress({url(proj + "/x.txt")}, nullptr))
                       .value_or(QUrl()).toLocalFile();
        }
        QCoreApplication::processEvents(); // closes the turn's undo group
        QCOMPARE(made.section(u'/', 0, -2), proj);
        const QString name = made.section(u'/', -1);
        undo();
        QVERIFY(!FileSystem::itemExists(made));
        const QStringList before = names(proj);
        const QStringList sourceBefore = names(source);
        QVERIFY(GroupFolder::change(proj, change));

        redo();
        if (change == GroupFolder::Change::none || change == GroupFolder::Change::renamedBack) {
            QVERIFY(m_requests.isEmpty());
            QVERIFY(names(proj).contains(name));
            QCOMPARE(names(proj).size(), before.size() + 1);
            QVERIFY(undoManager()->canUndo());
            return;
        }
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「") + name + QStringLiteral("」があったフォルダ「") + proj
                     + QStringLiteral("」が別のフォルダやリンクなどに置き換えられているため、"
                                      "元に戻せません。"));
        // Nothing in their folder, nor in the one renamed away; nothing left the source.
        QCOMPARE(names(proj), QStringList());
        QCOMPARE(names(proj + ".old"), before);
        QCOMPARE(names(source), sourceBefore);
        QVERIFY(!undoManager()->canUndo());
    }

    // An item went into folder d of a stick, or left it, and the user swaps the stick for
    // another one with a folder d of its own (the same label, so the same mount point; the same
    // loop device, so the same device number), whose d the driver numbers as the first stick's
    // (exfat-fuse as it looks folders up, ntfs-3g by their record). Redo puts nothing into the
    // other stick's d and Undo puts nothing back there: the item stays where it is and the
    // folder sentence says why. A stick that stayed mounted keeps working.
    void undoAndRedoTellOneStickFromAnother_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("swapped");
        for (const char *drive : {"exFAT", "NTFS"}) {
            for (const char *operation : {"copy into d", "move into d", "new folder in d",
                                          "move out of d"}) {
                QTest::addRow("%s, %s, stick swapped", drive, operation)
                    << QString::fromLatin1(drive) << QString::fromLatin1(operation) << true;
                QTest::addRow("%s, %s, stick kept", drive, operation)
                    << QString::fromLatin1(drive) << QString::fromLatin1(operation) << false;
            }
        }
    }
    void undoAndRedoTellOneStickFromAnother()
    {
        QFETCH(QString, drive);
        QFETCH(QString, operation);
        QFETCH(bool, swapped);
        if (!MountNamespace::entered())
            QSKIP("needs a mount namespace of its own (root)");
        // The items an earlier row's Redo made anew in place of others are known by numbers
        // that this row's sticks hand out again: each row starts from a manager that knows none.
        manager()->m_successors.clear();
        const QString stick = dir() + "/STICK";
        const QString d = stick + "/d";
        const QString local = dir() + "/local";
        QVERIFY(QDir().mkpath(stick));
        QVERIFY(QDir().mkpath(local));
        QVERIFY2(MountNamespace::mountStick(drive, dir() + "/A.img", stick),
                 "the stick could not be mounted (exfat-fuse, exfatprogs and ntfs-3g installed?)");
        m_mounted = stick;
        QVERIFY(QDir().mkpath(d));

        // The first step, and the one that follows on whichever stick is there then.
        const bool out = operation == "move out of d";
        QString made;
        if (out) {
            writeFile(d + "/y.txt", "from A");
            run({d + "/y.txt"}, local, Mode::move);
            QCOMPARE(readFile(local + "/y.txt"), QByteArray("from A"));
        } else {
            writeFile(local + "/y.txt", "mine");
            if (operation == "new folder in d") {
                made = QCoro::waitFor(manager()->createFolder(url(d), nullptr))
                           .value_or(QUrl()).toLocalFile();
                QCoreApplication::processEvents(); // closes the turn's undo group
            } else {
                made = run({local + "/y.txt"}, d,
                           operation == "copy into d" ? Mode::copy : Mode::move)
                           .value(0).toLocalFile();
            }
            QCOMPARE(made.section(u'/', 0, -2), d);
            undo();
            QVERIFY(m_requests.isEmpty());
            QCOMPARE(names(d), QStringList());
            QCOMPARE(readFile(local + "/y.txt"), QByteArray("mine"));
        }
        if (swapped) {
            QVERIFY(MountNamespace::unmount(stick));
            m_mounted.clear();
            QVERIFY(MountNamespace::mountStick(drive, dir() + "/B.img", stick));
            m_mounted = stick;
            QVERIFY(QDir().mkpath(d));
        }
        const QStringList onStick = names(d);
        if (out)
            undo();
        else
            redo();

        if (!swapped) {
            QVERIFY(m_requests.isEmpty());
            if (out) {
                QCOMPARE(readFile(d + "/y.txt"), QByteArray("from A"));
                QCOMPARE(names(local), QStringList());
            } else {
                QCOMPARE(names(d), QStringList{made.section(u'/', -1)});
                QCOMPARE(names(local), operation == "move into d" ? QStringList()
                                                                  : QStringList{"y.txt"});
            }
            return;
        }
        const QString name = out ? QStringLiteral("y.txt") : made.section(u'/', -1);
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「") + name + QStringLiteral("」があったフォルダ「") + d
                     + QStringLiteral("」が別のフォルダやリンクなどに置き換えられているため、"
                                      "元に戻せません。"));
        // Nothing on the other stick; the item where the first step left it.
        QCOMPARE(names(d), onStick);
        QCOMPARE(readFile(local + "/y.txt"), QByteArray(out ? "from A" : "mine"));
        QVERIFY(out ? !undoManager()->canRedo() : !undoManager()->canUndo());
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

    // Undo work that cannot put the made item into the Trash (here the Trash cannot be made)
    // says so, leaves the item where it is, and offers nothing in the other direction.
    void undoThatCannotTrash_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("copy") << "copy";
        QTest::newRow("new folder") << "new folder";
        QTest::newRow("new file") << "new file";
        QTest::newRow("symbolic link") << "symbolic link";
        QTest::newRow("compress") << "compress";
    }
    void undoThatCannotTrash()
    {
        QFETCH(QString, operation);
        writeFile(dir() + "/src/a.txt", "a");
        QDir().mkpath(dir() + "/dst");
        QString made;
        if (operation == "copy") {
            made = run({dir() + "/src/a.txt"}, dir() + "/dst", Mode::copy).value(0).toLocalFile();
        } else if (operation == "new folder") {
            made = QCoro::waitFor(manager()->createFolder(url(dir() + "/dst"), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "new file") {
            made = QCoro::waitFor(manager()->createFile(url(dir() + "/dst"), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "symbolic link") {
            made = QCoro::waitFor(manager()->makeSymbolicLinks({url(dir() + "/src/a.txt")}, nullptr))
                       .value(0).toLocalFile();
        } else {
            made = QCoro::waitFor(manager()->compress({url(dir() + "/src/a.txt")}, nullptr))
                       .value_or(QUrl()).toLocalFile();
        }
        QCoreApplication::processEvents();
        QVERIFY(!made.isEmpty());
        QVERIFY(undoManager()->canUndo());
        writeFile(trashFolder(), "not a folder");

        undo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.message, made);
        QVERIFY(FileSystem::itemExists(made));
        QVERIFY(!undoManager()->canRedo());
        QVERIFY(!undoManager()->canUndo());
        QVERIFY(QFile::remove(trashFolder()));
    }

    // Another program puts an item of its own under the name of what an operation made, moved
    // or renamed: Undo leaves that item as it is, says so, takes nothing into the Trash and
    // offers no Redo for what it did not do.
    void undoLeavesAnItemThatTookTheName_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *operation : {"copy", "duplicate", "move", "new folder", "new file",
                                      "symbolic link", "compress", "expand", "rename",
                                      "bulk rename"})
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }
    void undoLeavesAnItemThatTookTheName()
    {
        QFETCH(QString, operation);
        writeFile(dir() + "/src/a.txt", "a");
        QDir().mkpath(dir() + "/dst");
        QString made;
        if (operation == "copy" || operation == "move") {
            made = run({dir() + "/src/a.txt"}, dir() + "/dst",
                       operation == "copy" ? Mode::copy : Mode::move)
                       .value(0)
                       .toLocalFile();
        } else if (operation == "duplicate") {
            made = run({dir() + "/src/a.txt"}, dir() + "/src", Mode::copy).value(0).toLocalFile();
        } else if (operation == "new folder") {
            made = QCoro::waitFor(manager()->createFolder(url(dir() + "/dst"), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "new file") {
            made = QCoro::waitFor(manager()->createFile(url(dir() + "/dst"), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "symbolic link") {
            made = QCoro::waitFor(manager()->makeSymbolicLinks({url(dir() + "/src/a.txt")}, nullptr))
                       .value(0).toLocalFile();
        } else if (operation == "compress") {
            made = QCoro::waitFor(manager()->compress({url(dir() + "/src/a.txt")}, nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "expand") {
            const QString archive = QCoro::waitFor(manager()->compress({url(dir() + "/src/a.txt")},
                                                                       nullptr))
                                        .value_or(QUrl()).toLocalFile();
            QVERIFY(!archive.isEmpty());
            made = QCoro::waitFor(manager()->expand(url(archive), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else if (operation == "rename") {
            made = QCoro::waitFor(manager()->rename(url(dir() + "/src/a.txt"),
                                                    QStringLiteral("b.txt"), nullptr))
                       .value_or(QUrl()).toLocalFile();
        } else {
            made = QCoro::waitFor(manager()->bulkRename({{url(dir() + "/src/a.txt"),
                                                          QStringLiteral("b.txt")}},
                                                        nullptr))
                       .value(0).toLocalFile();
        }
        QCoreApplication::processEvents();
        QVERIFY(!made.isEmpty());
        QVERIFY(FileSystem::itemExists(made));
        QVERIFY(undoManager()->canUndo());
        QVERIFY(m_requests.isEmpty());
        replaceByAnotherProgram(made, "someone else's");

        undo();
        QTRY_COMPARE(m_requests.size(), 1); // a bulk rename's undo runs as a rename of its own
        const QString shownName = made.section(u'/', -1);
        QVERIFY2(m_requests.first().alert.title.startsWith(QStringLiteral("「") + shownName
                                                           + QStringLiteral("」は別の項目に置き換えられているため")),
                 qPrintable(m_requests.first().alert.title));
        QCOMPARE(readFile(made), QByteArray("someone else's"));
        QVERIFY(trashedContents().isEmpty());
        if (operation == "move")
            QVERIFY(!FileSystem::itemExists(dir() + "/src/a.txt"));
        if (operation.contains("rename"))
            QVERIFY(!FileSystem::itemExists(dir() + "/src/a.txt"));
        QVERIFY(!undoManager()->canRedo());
    }

    // Redo moves again only the items that Undo brought back: another program's file under one
    // of their names since stays where it is, and Redo says so; the others still move.
    void redoOfAMoveLeavesAnItemThatTookTheName()
    {
        writeFile(dir() + "/A/one", "1");
        writeFile(dir() + "/A/two", "2");
        QDir().mkpath(dir() + "/B");
        run({dir() + "/A/one", dir() + "/A/two"}, dir() + "/B", Mode::move);
        undo();
        QCOMPARE(names(dir() + "/A"), (QStringList{"one", "two"}));
        replaceByAnotherProgram(dir() + "/A/two", "someone else's");

        redo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「two」は別の項目に置き換えられているため、移動しませんでした。"));
        QCOMPARE(names(dir() + "/B"), QStringList{"one"});
        QCOMPARE(readFile(dir() + "/A/two"), QByteArray("someone else's"));
    }

    // A Redo that makes an item anew (a new folder, a copy) hands it to the step after it, which
    // acts on it as on the item made the first time, Undo and Redo after Undo and Redo. An item
    // another program puts in its place is still another item: that step leaves it, and says so.
    void stepAfterARedoThatMadeItsItemAnew_data()
    {
        QTest::addColumn<QString>("making");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("notDone"); // the end of the alert when another item is there
        const QList<std::pair<const char *, const char *>> steps{
            {"rename", "名前を戻せませんでした。"},
            {"bulk rename", "名前を変更できませんでした。"},
            {"trash", "ゴミ箱に入れませんでした。"},
            {"move", "移動しませんでした。"}};
        for (const char *making : {"new folder", "copy"}) {
            for (const auto &[step, notDone] : steps)
                QTest::addRow("%s, then %s", making, step)
                    << QString::fromLatin1(making) << QString::fromLatin1(step)
                    << QString::fromUtf8(notDone);
        }
    }
    void stepAfterARedoThatMadeItsItemAnew()
    {
        QFETCH(QString, making);
        QFETCH(QString, step);
        QFETCH(QString, notDone);
        writeFile(dir() + "/src/a.txt", "a");
        QDir().mkpath(dir() + "/dst");
        QDir().mkpath(dir() + "/elsewhere");
        const QString made = making == "copy"
            ? run({dir() + "/src/a.txt"}, dir() + "/dst", Mode::copy).value(0).toLocalFile()
            : QCoro::waitFor(manager()->createFolder(url(dir() + "/dst"), nullptr))
                  .value_or(QUrl()).toLocalFile();
        QVERIFY(FileSystem::itemExists(made));
        QString after; // where the step leaves the item; empty for the Trash
        if (step == "rename") {
            after = QCoro::waitFor(manager()->rename(url(made), QStringLiteral("r"), nullptr))
                        .value_or(QUrl()).toLocalFile();
        } else if (step == "bulk rename") {
            after = QCoro::waitFor(manager()->bulkRename({{url(made), QStringLiteral("r")}},
                                                         nullptr))
                        .value(0).toLocalFile();
        } else if (step == "trash") {
            QCoro::waitFor(manager()->moveToTrash({url(made)}, nullptr));
        } else {
            after = run({made}, dir() + "/elsewhere", Mode::move).value(0).toLocalFile();
        }
        QCoreApplication::processEvents(); // closes the turn's undo group
        QVERIFY(!FileSystem::itemExists(made));
        QVERIFY(after.isEmpty() || FileSystem::itemExists(after));

        for (int round = 1; round <= 2; ++round) {
            undo();
            undo();
            QVERIFY(!FileSystem::itemExists(made));
            redo();
            QVERIFY(FileSystem::itemExists(made));
            redo();
            QCOMPARE(m_requests.size(), 0);
            QVERIFY(!FileSystem::itemExists(made));
            QVERIFY(after.isEmpty() || FileSystem::itemExists(after));
        }

        undo();
        undo();
        redo();
        replaceByAnotherProgram(made, "someone else's");
        redo();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title,
                 QStringLiteral("「") + made.section(u'/', -1)
                     + QStringLiteral("」は別の項目に置き換えられているため、") + notDone);
        QCOMPARE(readFile(made), QByteArray("someone else's"));
        QVERIFY(after.isEmpty() || !FileSystem::itemExists(after));
        QVERIFY(!undoManager()->canRedo());
    }

    // A move across volumes copies its item and removes the one it moved, also when Undo moves
    // it back: the steps before the move and after it act on the copy that stands in for it.
    void stepsAroundAMoveAcrossVolumes()
    {
        const QString destination = dir() + "/B";
        QVERIFY(QDir().mkpath(destination));
        if (!MountNamespace::mountScratch(destination))
            QSKIP("needs a mount namespace of its own (root)");
        m_mounted = destination;
        writeFile(dir() + "/A/a.txt", "a");
        QVERIFY(QCoro::waitFor(manager()->rename(url(dir() + "/A/a.txt"), "b.txt", nullptr)));
        QCoreApplication::processEvents();
        run({dir() + "/A/b.txt"}, destination, Mode::move);
        QVERIFY(QCoro::waitFor(manager()->rename(url(destination + "/b.txt"), "c.txt", nullptr)));
        QCoreApplication::processEvents();
        QCOMPARE(names(dir() + "/A"), QStringList());
        QCOMPARE(names(destination), QStringList{"c.txt"});

        for (int round = 1; round <= 2; ++round) {
            undo();
            undo();
            undo();
            QCOMPARE(m_requests.size(), 0);
            QCOMPARE(names(dir() + "/A"), QStringList{"a.txt"});
            QCOMPARE(names(destination), QStringList());
            redo();
            redo();
            redo();
            QCOMPARE(m_requests.size(), 0);
            QCOMPARE(names(dir() + "/A"), QStringList());
            QCOMPARE(names(destination), QStringList{"c.txt"});
            QCOMPARE(readFile(destination + "/c.txt"), QByteArray("a"));
        }
    }

    // Redo chosen before the work of its Undo has finished waits for it, and then finds the
    // items where that work left them.
    void redoRightAfterUndo_data()
    {
        QTest::addColumn<bool>("trashing");
        QTest::newRow("new folder") << false;
        QTest::newRow("move to Trash") << true;
    }
    void redoRightAfterUndo()
    {
        QFETCH(bool, trashing);
        QString folder;
        if (trashing) {
            writeFile(dir() + "/a", "a");
            writeFile(dir() + "/b", "b");
            QCoro::waitFor(manager()->moveToTrash(urls({dir() + "/a", dir() + "/b"}), nullptr));
        } else {
            folder = QCoro::waitFor(manager()->createFolder(url(dir()), nullptr))
                         .value_or(QUrl()).toLocalFile();
            writeFile(folder + "/inner", "inner");
        }
        QCoreApplication::processEvents();

        undoManager()->undo();
        undoManager()->redo();
        QVERIFY(waitForUndoWork());
        QCoreApplication::processEvents();
        QVERIFY(m_requests.isEmpty());
        QVERIFY(undoManager()->canUndo());
        if (trashing) {
            QCOMPARE(names(dir()), QStringList());
            QCOMPARE(trashedPaths(), (QStringList{dir() + "/a", dir() + "/b"}));
        } else {
            QVERIFY(QFileInfo(folder).isDir());
            QCOMPARE(names(folder), QStringList());
            QCOMPARE(trashedPaths(), QStringList{folder});
        }
    }

    // A link to nothing is an item like any other: the undo of its copy, or of the service's
    // own link whose target has gone since, puts it into the Trash and can be taken back.
    void undoOfALinkToNothing_data()
    {
        QTest::addColumn<bool>("copied");
        QTest::newRow("a copied link") << true;
        QTest::newRow("a link the service made") << false;
    }
    void undoOfALinkToNothing()
    {
        QFETCH(bool, copied);
        QDir().mkpath(dir() + "/dst");
        QString link;
        if (copied) {
            QDir().mkpath(dir() + "/src");
            QVERIFY(QFile::link(dir() + "/nowhere", dir() + "/src/link"));
            link = run({dir() + "/src/link"}, dir() + "/dst", Mode::copy).value(0).toLocalFile();
        } else {
            writeFile(dir() + "/dst/target.txt");
            link = QCoro::waitFor(manager()->makeSymbolicLinks({url(dir() + "/dst/target.txt")},
                                                               nullptr))
                       .value(0)
                       .toLocalFile();
            QCoreApplication::processEvents();
            QVERIFY(QFile::remove(dir() + "/dst/target.txt"));
        }
        QVERIFY(!link.isEmpty());
        const QString target = QFile::symLinkTarget(link);

        undo();
        QVERIFY(m_requests.isEmpty());
        QVERIFY(!FileSystem::itemExists(link));
        QCOMPARE(trashedPaths(), QStringList{link});

        // Taken back: Redo copies it again, or puts the service's own link back.
        redo();
        QVERIFY(m_requests.isEmpty());
        QCOMPARE(QFile::symLinkTarget(link), target);
    }

    // "置き換える" sends the item in the way to the Trash also when it is a link to nothing or
    // has a name too long for GIO's own records; undo brings exactly it back.
    void replaceGoesThroughTheTrash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("danglingLink");
        QTest::newRow("a link to nothing") << "same" << true;
        QTest::newRow("a name of 246 bytes") << QString(242, 'r') + ".txt" << false;
        QTest::newRow("a name of 255 bytes") << QString(251, 'r') + ".txt" << false;
    }
    void replaceGoesThroughTheTrash()
    {
        QFETCH(QString, name);
        QFETCH(bool, danglingLink);
        const QString existing = dir() + "/dst/" + name;
        writeFile(dir() + "/src/" + name, "new");
        if (danglingLink) {
            QDir().mkpath(dir() + "/dst");
            QVERIFY(QFile::link(dir() + "/nowhere", existing));
        } else {
            writeFile(existing, "old");
        }
        answer({{1001, false}}); // 置き換える
        run({dir() + "/src/" + name}, dir() + "/dst", Mode::copy);
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(readFile(existing), QByteArray("new"));
        QCOMPARE(trashedPaths(), QStringList{existing});

        undo();
        QCOMPARE(m_requests.size(), 1);
        if (danglingLink)
            QCOMPARE(QFile::symLinkTarget(existing), dir() + "/nowhere");
        else
            QCOMPARE(readFile(existing), QByteArray("old"));
        QCOMPARE(trashedPaths(), QStringList{existing}); // the copy, where the old item was
        QCOMPARE(trashedContents(), QList<QByteArray>{"new"});
    }

    // A repeated copy registers its undo into the step its Redo builds, not as a new action:
    // the Redo steps still left stay, and two undone copies are both redone, then undone again.
    void redoOfATransferKeepsTheOtherRedo()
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
        QVERIFY(undoManager()->canRedo());
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("コピー"));
        QCOMPARE(undoManager()->undoCount(), 1);
        redo();
        QCOMPARE(names(dir() + "/dst"), (QStringList{"a", "b"}));
        QVERIFY(!undoManager()->canRedo());
        QCOMPARE(undoManager()->undoCount(), 2);

        undo();
        QCOMPARE(names(dir() + "/dst"), QStringList{"a"});
        undo();
        QCOMPARE(names(dir() + "/dst"), QStringList());
        QCOMPARE(undoManager()->redoCount(), 2);
        QVERIFY(m_requests.isEmpty());
    }

    // Two operations whose work ends in one turn of the event loop (the main thread was busy
    // while both ended) are two steps: Undo takes back the one that ended last, and only it,
    // then the other; Redo does them again one at a time.
    void operationsEndingInOneTurnAreStepsOfTheirOwn_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("copy and copy") << "copy" << "copy";
        QTest::newRow("copy and trash") << "copy" << "trash";
        QTest::newRow("compress and copy") << "compress" << "copy";
        QTest::newRow("move and new folder") << "move" << "new folder";
        QTest::newRow("bulk rename and link") << "bulk rename" << "link";
        QTest::newRow("trash and a rename in its turn") << "trash" << "rename";
    }
    void operationsEndingInOneTurnAreStepsOfTheirOwn()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QStringList kinds{first, second};
        const QStringList folders{dir() + QStringLiteral("/ops/first"),
                                  dir() + QStringLiteral("/ops/second")};
        QList<int> lengths;
        for (const QString &kind : kinds) {
            lengths.append(turnsToEnd(kind));
            QVERIFY2(lengths.last() >= 0, qPrintable(kind));
        }
        for (const QString &folder : folders)
            operationFiles(folder);
        const QString root = dir() + QStringLiteral("/ops");
        const QStringList before = tree(root);

        // Each starts so that its last piece of pool work ends in the same turn as the other's.
        const int last = std::max(lengths.at(0), lengths.at(1));
        auto ends = std::make_shared<QList<Ended>>();
        {
            PoolTurns turns(ThreadPools::userInitiated());
            auto turn = std::make_shared<int>(0); // the turn being delivered
            std::vector<QCoro::Task<>> running;
            for (;;) {
                for (int i = 0; i < 2; ++i) {
                    if (*turn == last - lengths.at(i))
                        running.push_back(recordEnd(operation(kinds.at(i)).start(folders.at(i)),
                                                    kinds.at(i), ends, turn));
                }
                if (*turn == last)
                    break;
                ++*turn;
                turns.next();
            }
            QCOMPARE(ends->size(), 2);
            QCOMPARE(ends->at(0).turn, last);
            QCOMPARE(ends->at(1).turn, last);
        }
        QCoreApplication::processEvents();
        const Ended earlier = ends->at(0);
        const Ended later = ends->at(1);
        const QStringList both = tree(root);
        QCOMPARE(takenBack(takenBack(both, later.change), earlier.change), before);
        QVERIFY(both != before);

        QCOMPARE(undoManager()->undoActionName(), operation(later.kind).actionName);
        undo();
        QCOMPARE(tree(root), takenBack(both, later.change));
        QCOMPARE(undoManager()->undoActionName(), operation(earlier.kind).actionName);
        QCOMPARE(undoManager()->redoActionName(), operation(later.kind).actionName);
        undo();
        QCOMPARE(tree(root), before);
        QVERIFY(!undoManager()->canUndo());

        redo();
        QCOMPARE(tree(root), takenBack(both, later.change));
        QCOMPARE(undoManager()->redoActionName(), operation(later.kind).actionName);
        redo();
        QCOMPARE(tree(root), both);
        QVERIFY(!undoManager()->canRedo());
        QVERIFY(m_requests.isEmpty());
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

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_FileOperationUndo, QApplication)
#include "tst_FileOperationUndo.moc"
