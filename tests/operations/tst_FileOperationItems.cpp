/*
 * Creates and renames real items in a temporary folder through the shared file operation manager,
 * then checks what the disk, the shown alerts and the undo history say about it. The fixture gives
 * each data row a new folder, an empty alert list and an empty history, so expected counts start
 * from zero. Small wrappers block until a coroutine has finished, which keeps the test bodies
 * linear. Undo and Redo change the history at once but reach the disk later, so a test has to wait
 * for that work before it looks at files or puts new ones in place.
 */
#include "TestEnvironment.h"

#include "ByteNames.h"

#include "OperationTestFiles.h"

#include "operations/FileOperationManager.h"
#include "platform/FileError.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;

namespace
{

// Whether anything (a broken link too) has the path.
bool present(const QString &path)
{
    // exists() follows links and is false for a broken one, so the link itself needs the second
    // check.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The Trash is found through XDG_DATA_HOME, so that variable must be set before a test looks here;
// unset, the result would be "/Trash/files".
QString trashFiles()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
}

// The entries of the Trash that hold `name`, its numbered variants included.
QStringList trashedAs(const QString &name)
{
    // The filter is a substring match on the name without its last suffix: "名称未設定.txt" looks for
    // "名称未設定", which finds "名称未設定 2.txt" but also "名称未設定フォルダ". Callers therefore compare counts
    // before and after instead of expecting an exact number.
    return names(trashFiles()).filter(QFileInfo(name).completeBaseName());
}

UndoManager *undo()
{
    return manager()->undoManager();
}

// Expected alert titles are built from the errno through the same error class, so the tests do not
// depend on the wording of system errors.
QString errnoText(int code)
{
    return FileError(code, QString()).description();
}

// Starts with the closing bracket because the rows put the opening one and the name in front:
// "「b.txt" + taken.
const QString taken = QStringLiteral("」という名前はすでに使われています。別の名前を選んでください。");
} // namespace

// Qt Test runs every private slot as a test, apart from the special names: init() and cleanup()
// run around each data row, and a slot ending in _data supplies the rows for the slot it is named
// after.
class tst_FileOperationItems : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for each data row, so nothing on disk carries over from one row to the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Alerts in the order they were requested, filled by the responder that init() installs.
    QList<Alert> m_alerts;

    QString dir() const { return m_dir->path(); }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const Alert &alert : m_alerts)
            titles.append(alert.title);
        return titles;
    }

    // Closed undo steps; a step registered in the last turn closes when the event loop runs.
    static int undoSteps()
    {
        QCoreApplication::processEvents();
        return undo()->undoCount();
    }

    // Undo or Redo, and the work it leaves to the undo task done.
    static void undoStep()
    {
        undo()->undo();
        // By default a failed QVERIFY returns from this helper only, not from the calling test,
        // which goes on to its own checks with the failure already recorded.
        QVERIFY(waitForUndoWork());
    }
    static void redoStep()
    {
        undo()->redo();
        QVERIFY(waitForUndoWork());
    }
    static bool waitForUndoWork()
    {
        // qWaitFor runs the event loop until the counter is zero or 20 seconds have passed. It
        // tests the condition first, so the wait means something only if undo() or redo() has
        // raised the counter by the time it returns.
        return QTest::qWaitFor([] { return manager()->m_undoWorkRunning == 0; }, 20000);
    }

    // QCoro::waitFor runs an event loop until the coroutine ends, so the result can be used on the
    // next line. An empty optional means that nothing was made.
    std::optional<QUrl> createFolder() { return QCoro::waitFor(manager()->createFolder(url(dir()), nullptr)); }
    std::optional<QUrl> createFile() { return QCoro::waitFor(manager()->createFile(url(dir()), nullptr)); }
    // Returns the URL the item has afterwards, or nothing when the rename was refused or failed.
    std::optional<QUrl> rename(const QString &path, const QString &name)
    {
        return QCoro::waitFor(manager()->rename(url(path), name, nullptr));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + QStringLiteral("/t-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        // Answers every alert at once with its first button, so no test waits for a person, and
        // keeps the alert for later checks.
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(Response{AlertPresenter::firstButtonResponse, false});
        });
        // Lets a step left open by the previous row close first; otherwise it could enter the
        // history after the clearing and be counted in this row.
        QCoreApplication::processEvents();
        undo()->removeAllActions();
    }

    void cleanup()
    {
        // The responder captures this object, so it is taken out as soon as the row ends, also
        // after a failure.
        AlertPresenter::setResponder({});
        // Removal works on the encoded bytes because some tests leave names that are not valid
        // UTF-8, which Qt's own conversion to QString does not preserve.
        ByteNames::removeTree(FileSystem::encodePath(dir()));
    }

    // Each existing item is "kind:name": d a folder, f a file, l a broken symbolic link.
    void untitledNames_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");

        QTest::newRow("folder, free") << true << QStringList() << "名称未設定フォルダ";
        QTest::newRow("folder, first two taken")
            << true << QStringList{"d:名称未設定フォルダ", "d:名称未設定フォルダ 2"}
            << "名称未設定フォルダ 3";
        // The plain name is tried before any number, so a taken "2" does not matter while the
        // plain name is free.
        QTest::newRow("folder, only 2 taken")
            << true << QStringList{"d:名称未設定フォルダ 2"} << "名称未設定フォルダ";
        QTest::newRow("folder, taken by a file")
            << true << QStringList{"f:名称未設定フォルダ"} << "名称未設定フォルダ 2";
        QTest::newRow("folder, taken by a broken link")
            << true << QStringList{"l:名称未設定フォルダ"} << "名称未設定フォルダ 2";
        QTest::newRow("file, free") << false << QStringList() << "名称未設定.txt";
        QTest::newRow("file, taken") << false << QStringList{"f:名称未設定.txt"} << "名称未設定 2.txt";
        // The number goes before the extension, and an item of another kind blocks a name too:
        // here a folder holds "名称未設定 2.txt", so the new file gets 3.
        QTest::newRow("file, two taken")
            << false << QStringList{"f:名称未設定.txt", "d:名称未設定 2.txt"} << "名称未設定 3.txt";
        QTest::newRow("file, taken by a broken link")
            << false << QStringList{"l:名称未設定.txt"} << "名称未設定 2.txt";
    }
    void untitledNames()
    {
        QFETCH(bool, folder);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        for (const QString &entry : existing) {
            // mid(2) cuts off the kind and the colon: "f:名称未設定.txt" becomes "名称未設定.txt".
            const QString path = dir() + '/' + entry.mid(2);
            if (entry.startsWith("d:"))
                QVERIFY(QDir().mkdir(path));
            else if (entry.startsWith("f:"))
                writeFile(path, "keep");
            else
                QVERIFY(QFile::link(dir() + "/nowhere", path));
        }
        const QStringList before = names(dir());

        const std::optional<QUrl> made = folder ? createFolder() : createFile();
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(made);
        QCOMPARE(made->toLocalFile(), dir() + '/' + expected);
        const QFileInfo info(made->toLocalFile());
        QVERIFY(!info.isSymLink());
        if (folder) {
            QVERIFY(info.isDir());
            QVERIFY(names(made->toLocalFile()).isEmpty());
        } else {
            QVERIFY(info.isFile());
            QCOMPARE(info.size(), 0);
        }
        // Only the new item was added; the others (the link too) are as they were.
        QStringList after = before;
        after.append(expected);
        // The new name is appended at the end, so the list is sorted again to match the listing,
        // which has to use the same plain string order.
        after.sort();
        QCOMPARE(names(dir()), after);
        for (const QString &entry : existing) {
            if (entry.startsWith("f:"))
                QCOMPARE(readFile(dir() + '/' + entry.mid(2)), QByteArray("keep"));
            if (entry.startsWith("l:"))
                QVERIFY(QFileInfo(dir() + '/' + entry.mid(2)).isSymLink());
        }
        // One creation makes exactly one undo step, however many taken names were passed over.
        QCOMPARE(undoSteps(), 1);
        QCOMPARE(undo()->undoActionName(), folder ? QString("新規フォルダ") : QString("新規ファイル"));
    }

    void createUndoRedo_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("folder") << true;
        QTest::newRow("file") << false;
    }
    // Undo puts the item, with whatever was put into it, into the Trash; Redo makes it again,
    // empty; and so on without end.
    void createUndoRedo()
    {
        QFETCH(bool, folder);
        const QString actionName = folder ? QString("新規フォルダ") : QString("新規ファイル");
        const std::optional<QUrl> made = folder ? createFolder() : createFile();
        QVERIFY(made);
        const QString path = made->toLocalFile();
        // The temporary folder's random name makes the marker unique, so finding it in the Trash
        // proves that this very folder went there and not a namesake from another test.
        const QString marker = QStringLiteral("marker-") + QFileInfo(dir()).fileName();
        // The new item is given content so that the later checks show two things: Undo also takes
        // an item that is no longer empty, and Redo does not bring the content back.
        if (folder)
            writeFile(path + '/' + marker, "inside");
        else
            writeFile(path, marker.toUtf8());
        QCOMPARE(undoSteps(), 1);

        // The second round undoes the item that Redo made, which shows that Redo registers a
        // working Undo of its own.
        for (int round = 0; round < 2; ++round) {
            // Counted afresh each round, because the Trash may already hold entries of the same
            // name from the round before or from other tests.
            const int trashedBefore = trashedAs(QFileInfo(path).fileName()).size();
            undo()->undo();
            // The menus change at once, the disk once the task has run.
            QVERIFY(!undo()->canUndo());
            QCOMPARE(undo()->redoActionName(), actionName);
            QTRY_VERIFY(!present(path));
            QCOMPARE(trashedAs(QFileInfo(path).fileName()).size(), trashedBefore + 1);
            // Only the first round can find the marker, since the folder trashed in the second is
            // the empty one made by Redo.
            if (round == 0 && folder) {
                bool found = false;
                for (const QString &entry : trashedAs(QFileInfo(path).fileName()))
                    found = found || QFileInfo::exists(trashFiles() + '/' + entry + '/' + marker);
                QVERIFY(found);
            }

            undo()->redo();
            QVERIFY(!undo()->canRedo());
            QCOMPARE(undo()->undoActionName(), actionName);
            QTRY_VERIFY(folder ? QFileInfo(path).isDir() : QFileInfo(path).isFile());
            // Built after the wait because QFileInfo caches what it has read, and an older object
            // could report the state before Redo.
            const QFileInfo again(path);
            if (folder)
                QVERIFY(names(path).isEmpty());
            else
                QCOMPARE(again.size(), 0);
        }
        QVERIFY(m_alerts.isEmpty());
    }

    // Redo makes the file again only where nothing stands: what another program put there
    // meanwhile is kept as it is, the failure is told, and no undo is offered for a file that
    // was not made (it would take the other program's file away).
    void redoNeverEmptiesAnItem()
    {
        const std::optional<QUrl> made = createFile();
        QVERIFY(made);
        const QString path = made->toLocalFile();
        QCOMPARE(undoSteps(), 1);
        undo()->undo();
        // The original must be gone before the other content is written; otherwise the pending
        // Undo could move that content to the Trash.
        QTRY_VERIFY(!present(path));
        writeFile(path, "someone else's");

        undo()->redo();
        // The failure arrives after redo() has returned, so the alert is polled for. Once it is
        // there, the file's content and the history can be checked.
        QTRY_COMPARE(m_alerts.size(), 1);
        QCOMPARE(readFile(path), QByteArray("someone else's"));
        QVERIFY(!undo()->canUndo());
    }

    // Undo of two new folders, then both Redo steps stay available.
    void twoCreationsRedoBoth()
    {
        const std::optional<QUrl> first = createFolder();
        // Running the event loop here closes the first creation's step before the second is
        // registered, so that the two are undone one by one.
        QCOMPARE(undoSteps(), 1);
        const std::optional<QUrl> second = createFolder();
        QCOMPARE(undoSteps(), 2);
        QVERIFY(first && second);
        // The second Undo is called without waiting for the disk work of the first, so the two may
        // overlap.
        undo()->undo();
        undo()->undo();
        QTRY_VERIFY(!present(first->toLocalFile()) && !present(second->toLocalFile()));
        QCOMPARE(undo()->redoCount(), 2);
        undo()->redo();
        // Lets the event loop handle what the first Redo left to it before the count is read. The
        // remaining Redo step must survive this, although the first Redo registers an undo action.
        QCoreApplication::processEvents();
        QCOMPARE(undo()->redoCount(), 1);
        undo()->redo();
        QTRY_VERIFY(QFileInfo(first->toLocalFile()).isDir());
        QTRY_VERIFY(QFileInfo(second->toLocalFile()).isDir());
    }

    // A folder below a regular file cannot be written to, even by root.
    void creationFailures()
    {
        // The target's parent is a regular file, so the system answers ENOTDIR whatever the
        // permissions are.
        writeFile(dir() + "/plain", "x");
        const QUrl inside = url(dir() + "/plain/sub");

        QCOMPARE(QCoro::waitFor(manager()->createFolder(inside, nullptr)), std::nullopt);
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, errnoText(ENOTDIR));
        QCOMPARE(m_alerts.first().buttons.size(), 1);

        // The two kinds report the same cause differently: the folder alert has the system error
        // as its title, the file alert names the file that could not be made.
        QCOMPARE(QCoro::waitFor(manager()->createFile(inside, nullptr)), std::nullopt);
        QCOMPARE(m_alerts.size(), 2);
        QCOMPARE(m_alerts.last().title, QString("「名称未設定.txt」を作成できませんでした。"));
        QCOMPARE(m_alerts.last().buttons.size(), 1);
        QCOMPARE(m_alerts.last().buttons.first().text, QString("OK"));

        QCOMPARE(undoSteps(), 0);
        QCOMPARE(names(dir()), QStringList{"plain"});
    }

    void renameRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "名前を入力してください。";
        QTest::newRow("blank") << " \t " << "名前を入力してください。";
        QTest::newRow("slash") << "a/b" << "名前に「/」は使えません。";
        QTest::newRow("dot") << "." << "「.」は名前として使えません。";
        QTest::newRow("dot dot") << ".." << "「..」は名前として使えません。";
        // あ takes three bytes in UTF-8, so 86 of them make 258 bytes, just over the usual limit of
        // 255 for a file name; 85 would fit exactly. The limit is in bytes, not characters.
        QTest::newRow("too long") << QString(86, QChar(u'あ')) << "名前が長すぎます。";
        QTest::newRow("taken") << "b.txt" << "「b.txt" + taken;
        // The link's target does not exist, so a check that follows links would take this name for
        // free.
        QTest::newRow("taken by a broken link") << "link" << "「link" + taken;
        QTest::newRow("taken by a folder") << "folder" << "「folder" + taken;
    }
    void renameRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        writeFile(dir() + "/a.txt", "alpha");
        writeFile(dir() + "/b.txt", "beta");
        QVERIFY(QFile::link(dir() + "/nowhere", dir() + "/link"));
        QVERIFY(QDir().mkdir(dir() + "/folder"));
        // Taken after the setup, so comparing with it shows that a refused rename neither adds,
        // removes nor renames an entry.
        const QStringList before = names(dir());

        QCOMPARE(rename(dir() + "/a.txt", name), std::nullopt);
        QCOMPARE(alertTitles(), QStringList{message});
        QCOMPARE(m_alerts.first().buttons.size(), 1);
        QCOMPARE(m_alerts.first().buttons.first().text, QString("OK"));
        QCOMPARE(names(dir()), before);
        QCOMPARE(readFile(dir() + "/a.txt"), QByteArray("alpha"));
        QCOMPARE(readFile(dir() + "/b.txt"), QByteArray("beta"));
        QVERIFY(QFileInfo(dir() + "/link").isSymLink());
        QCOMPARE(undoSteps(), 0);
    }

    void renameToTheSameName_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::addColumn<QString>("typed");
        const QString composed = QStringLiteral("が.txt");
        QTest::newRow("same text") << composed << composed;
        // Form D splits が into か and a combining voiced mark. The typed text then differs from the
        // name on disk in its code points but looks the same.
        QTest::newRow("other normalization")
            << composed << composed.normalized(QString::NormalizationForm_D);
    }
    void renameToTheSameName()
    {
        QFETCH(QString, onDisk);
        QFETCH(QString, typed);
        writeFile(dir() + '/' + onDisk, "same");
        // Counts as a success that does nothing: the URL returned has the spelling on disk, not
        // the one typed, and no undo step appears.
        QCOMPARE(rename(dir() + '/' + onDisk, typed), url(dir() + '/' + onDisk));
        QCOMPARE(names(dir()), QStringList{onDisk});
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(undoSteps(), 0);
    }

    void renameUsesTheNameAsTyped_data()
    {
        QTest::addColumn<QString>("name");
        // Spaces around a name are kept, although a name of nothing but blanks is refused.
        QTest::newRow("spaces around") << "  b  ";
        QTest::newRow("letter case only") << "A.txt";
        QTest::newRow("japanese") << "新しい名前.txt";
    }
    // Undo gives the old name back, Redo the new one, again and again.
    void renameUsesTheNameAsTyped()
    {
        QFETCH(QString, name);
        writeFile(dir() + "/a.txt", "alpha");
        QCOMPARE(rename(dir() + "/a.txt", name), url(dir() + '/' + name));
        QCOMPARE(names(dir()), QStringList{name});
        QCOMPARE(readFile(dir() + '/' + name), QByteArray("alpha"));
        QCOMPARE(undoSteps(), 1);
        QCOMPARE(undo()->undoActionName(), QString("名前の変更"));

        // Going round twice shows that an Undo registers its Redo and that this Redo registers an
        // Undo again.
        for (int round = 0; round < 2; ++round) {
            undoStep();
            QCOMPARE(names(dir()), QStringList{"a.txt"});
            QCOMPARE(undo()->redoActionName(), QString("名前の変更"));
            QVERIFY(!undo()->canUndo());
            redoStep();
            QCOMPARE(names(dir()), QStringList{name});
            QCOMPARE(undo()->undoActionName(), QString("名前の変更"));
            QVERIFY(!undo()->canRedo());
        }
        QVERIFY(m_alerts.isEmpty());
    }

    // The tags of the folder and of what lies below it follow every rename, Undo and Redo.
    void tagsFollowRenames()
    {
        writeFile(dir() + "/old/inner.txt");
        TagStore *tags = TagStore::shared();
        const QUuid favorites = TagStore::favoritesID;
        tags->assign(favorites, {url(dir() + "/old"), url(dir() + "/old/inner.txt")});

        // True only when both the folder and the file inside it have the tag under the given
        // folder name, so a rename that moves just the folder's own tag is noticed.
        const auto tagged = [&](const QString &folder) {
            return tags->hasTag(favorites, url(dir() + '/' + folder))
                   && tags->hasTag(favorites, url(dir() + '/' + folder + "/inner.txt"));
        };
        // The path is given with a trailing slash and must still mean the folder itself.
        QVERIFY(rename(dir() + "/old/", "new"));
        QVERIFY(tagged("new"));
        // The tag has to move and not be copied: the old path must no longer have it.
        QVERIFY(!tags->hasTag(favorites, url(dir() + "/old")));
        QCOMPARE(undoSteps(), 1);
        undoStep();
        QVERIFY(QFileInfo::exists(dir() + "/old/inner.txt"));
        QVERIFY(tagged("old"));
        QVERIFY(!tags->hasTag(favorites, url(dir() + "/new")));
        redoStep();
        QVERIFY(tagged("new"));
        QVERIFY(!tags->hasTag(favorites, url(dir() + "/old/inner.txt")));
    }

    // The system rename fails: its error is shown and neither tags nor history change.
    void renameFailure()
    {
        const QString missing = dir() + "/missing.txt";
        // The tag is assigned to a path with no file behind it, so the test can tell whether a
        // failed rename moves it.
        TagStore::shared()->assign(TagStore::favoritesID, {url(missing)});
        QCOMPARE(rename(missing, "other.txt"), std::nullopt);
        QCOMPARE(alertTitles(), QStringList{errnoText(ENOENT)});
        QCOMPARE(m_alerts.first().message, missing); // the item the user chose
        QVERIFY(TagStore::shared()->hasTag(TagStore::favoritesID, url(missing)));
        QVERIFY(!TagStore::shared()->hasTag(TagStore::favoritesID, url(dir() + "/other.txt")));
        QCOMPARE(undoSteps(), 0);
        QVERIFY(names(dir()).isEmpty());
    }

    // Another program put an item at the old name: Undo leaves it alone, reports the clash and
    // offers nothing to redo.
    void undoOfARenameNeverReplaces()
    {
        writeFile(dir() + "/a.txt", "moved");
        QVERIFY(rename(dir() + "/a.txt", "b.txt"));
        QCOMPARE(undoSteps(), 1);
        // Written once the rename's step is closed, so the old name is occupied when Undo tries to
        // give it back.
        writeFile(dir() + "/a.txt", "newcomer");

        undo()->undo();
        QVERIFY(!undo()->canRedo());
        // A plain POSIX rename() would silently replace the newcomer. The EEXIST text shows that
        // the clash was noticed instead, and both files keep their content.
        QTRY_COMPARE(alertTitles(), QStringList{errnoText(EEXIST)});
        QCOMPARE(m_alerts.first().message, dir() + "/a.txt"); // the name in the way
        QCOMPARE(readFile(dir() + "/a.txt"), QByteArray("newcomer"));
        QCOMPARE(readFile(dir() + "/b.txt"), QByteArray("moved"));
    }

    // A second hard link of the item is another entry, which must survive: the name is taken,
    // the item keeps its name and nothing is left behind.
    void renameOntoAnotherLinkOfTheItem()
    {
        writeFile(dir() + "/a.txt", "shared");
        // QFile::link() makes a symbolic link, so the system call is needed for a hard one. POSIX
        // rename() between two links to the same file reports success and changes nothing, so its
        // result alone could not tell that the name is taken.
        QCOMPARE(::link(QFile::encodeName(dir() + "/a.txt").constData(),
                        QFile::encodeName(dir() + "/b.txt").constData()),
                 0);
        QCOMPARE(rename(dir() + "/a.txt", "b.txt"), std::nullopt);
        QCOMPARE(alertTitles(),
                 QStringList{QStringLiteral("「b.txt」という名前はすでに使われています。"
                                            "別の名前を選んでください。")});
        QCOMPARE(names(dir()), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(undoSteps(), 0);
    }

    // Names are bytes: a rename reaches the item given, not its twin (the same name with U+FFFD
    // where the byte was), and leaves exactly the bytes asked for; Undo gives the old bytes back.
    void renameByteNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("fromTheName"); // else a plain name is renamed to it
        for (const ByteNames::Sample &sample : ByteNames::samples()) {
            QTest::addRow("from %s", sample.tag) << sample.name << true;
            QTest::addRow("to %s", sample.tag) << sample.name << false;
        }
    }
    void renameByteNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, fromTheName);
        // Expected and found states are kept as bytes, so two names that look alike as text stay
        // separate keys.
        const QByteArray folder = FileSystem::encodePath(dir());
        // Both twins stand in the folder, except the name a rename is to create.
        QMap<QByteArray, QByteArray> before{{ByteNames::ffName, "ff"},
                                            {ByteNames::twinName, "twin"}};
        // The sample may itself be one of the twins. From ffName, insert() overwrites "ff" with
        // "chosen" and only the other twin keeps its own content; to ffName, remove() frees the
        // name so that the rename can create it.
        if (fromTheName)
            before.insert(name, "chosen");
        else
            before.remove(name);
        const QByteArray source = fromTheName ? name : QByteArray("plain.txt");
        const QByteArray target = fromTheName ? QByteArray("renamed.txt") : name;
        before.insert(source, "chosen");
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(ByteNames::write(folder + '/' + it.key(), it.value()));
        // Only the source's key changes. From ffName, for example, the result is twinName with
        // "twin" and renamed.txt with "chosen".
        QMap<QByteArray, QByteArray> after = before;
        after.remove(source);
        after.insert(target, "chosen");

        // Reads names together with contents, so renaming the wrong twin shows up even if the set
        // of names happened to look right.
        const auto onDisk = [&] {
            QMap<QByteArray, QByteArray> found;
            for (const QByteArray &entry : ByteNames::names(folder))
                found.insert(entry, ByteNames::read(folder + '/' + entry));
            return found;
        };
        // The new name passes through a QString, so this also checks that decoding and encoding
        // again give back the same bytes.
        QCOMPARE(rename(ByteNames::path(dir(), source), FileSystem::decodePath(target)),
                 url(ByteNames::path(dir(), target)));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(onDisk(), after);
        QCOMPARE(undoSteps(), 1);
        undoStep();
        QCOMPARE(onDisk(), before);
        redoStep();
        QCOMPARE(onDisk(), after);
        QVERIFY(m_alerts.isEmpty());
    }

    // A new folder or file lands in the folder given, not in its twin.
    void createInByteNamedFolder_data() { ByteNames::addNameRows(); }
    void createInByteNamedFolder()
    {
        QFETCH(QByteArray, name);
        const QByteArray root = FileSystem::encodePath(dir());
        // The sample can be equal to one of the twins, and a second mkdir() of the same name would
        // fail with EEXIST.
        const QList<QByteArray> folders =
            ByteNames::sortedUnique({ByteNames::ffName, ByteNames::twinName, name});
        for (const QByteArray &folder : folders)
            QCOMPARE(::mkdir(QByteArray(root + '/' + folder).constData(), 0755), 0);

        const QUrl in = url(ByteNames::path(dir(), name));
        const std::optional<QUrl> madeFolder = QCoro::waitFor(manager()->createFolder(in, nullptr));
        const std::optional<QUrl> madeFile = QCoro::waitFor(manager()->createFile(in, nullptr));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(madeFolder, url(ByteNames::path(dir(), name + "/名称未設定フォルダ")));
        QCOMPARE(madeFile, url(ByteNames::path(dir(), name + "/名称未設定.txt")));
        for (const QByteArray &folder : folders) {
            // Listed in byte order: after the common part, "." (0x2E) comes before the first byte
            // of フ (0xE3). The folders that were not chosen must stay empty.
            const QList<QByteArray> expected =
                folder == name ? QList<QByteArray>{"名称未設定.txt", "名称未設定フォルダ"}
                               : QList<QByteArray>{};
            QCOMPARE(ByteNames::names(root + '/' + folder), expected);
        }
    }
};

TOVREL_TEST_MAIN(tst_FileOperationItems)
#include "tst_FileOperationItems.moc"
