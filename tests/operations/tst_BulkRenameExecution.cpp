#include "TestEnvironment.h"

#include "ByteNames.h"
#include "HostileStoredFile.h"

#include "OperationTestFiles.h"

#include "operations/BulkRenameJournal.h"
#include "operations/FileOperationManager.h"
#include "platform/FileError.h"
#include "platform/FileIdentity.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <cerrno>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;
using Pair = FileOperationManager::RenamePair;
using Renames = QList<std::pair<QString, QString>>; // old name, new name

namespace
{
const QString nfdCafe = QStringLiteral("cafe\u0301.txt");
const QString nfcCafe = QStringLiteral("caf\u00e9.txt");

// Each file holds its own first name, so a test can tell which item ended where.

// Every entry of the folder, hidden ones included, with the content that identifies it.
QStringList contents(const QString &folder)
{
    QStringList list;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                     | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        list.append(QFileInfo(path).isDir()
                        ? QString(name + QStringLiteral("/"))
                        : QString(name + QLatin1Char('=') + QString::fromUtf8(readFile(path))));
    }
    list.sort();
    return list;
}

int undoSteps()
{
    QCoreApplication::processEvents();
    return manager()->undoManager()->undoCount();
}

// contents(), with an item under a hidden temporary name of a rename listed as "hidden".
QStringList shownContents(const QString &folder)
{
    QStringList list = contents(folder);
    for (QString &entry : list) {
        if (entry.startsWith(QLatin1String(".tovrel-rename-")))
            entry = QStringLiteral("hidden") + entry.mid(entry.indexOf(u'='));
    }
    list.sort();
    return list;
}

// The next start, as far as bulk renames go: what earlier runs left half-done is finished.
void finishAtNextStart()
{
    QCoro::waitFor(manager()->finishInterruptedBulkRenames());
}
} // namespace

class tst_BulkRenameExecution : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Alert> m_alerts;

    QString dir() const { return m_dir->path(); }
    QString path(const QString &name) const { return dir() + QLatin1Char('/') + name; }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    void makeFiles(const QStringList &names)
    {
        for (const QString &name : names) {
            if (name.endsWith(QLatin1Char('/')))
                QVERIFY(QDir().mkpath(path(name)));
            else
                writeFile(path(name), name.toUtf8());
        }
    }

    QList<Pair> pairs(const Renames &renames) const
    {
        QList<Pair> list;
        for (const auto &[from, to] : renames)
            list.append({url(from), to});
        return list;
    }

    QList<QUrl> rename(const Renames &renames)
    {
        return QCoro::waitFor(manager()->bulkRename(pairs(renames), nullptr));
    }

    // What the folder should hold after the renames: each item under its new name, the rest
    // untouched.
    QStringList expectedAfter(const QStringList &files, const Renames &renames) const
    {
        QStringList list;
        for (const QString &file : files) {
            QString name = file;
            for (const auto &[from, to] : renames) {
                if (from == file)
                    name = to;
            }
            list.append(name + QLatin1Char('=') + file);
        }
        list.sort();
        return list;
    }

    // The journal at `path` with the fields `dropped` taken out of every item, as an earlier
    // version would have written it.
    static void rewriteJournal(const QString &path, const QStringList &dropped)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray items = journal.value(QLatin1String("items")).toArray();
        for (QJsonValueRef item : items) {
            QJsonObject object = item.toObject();
            for (const QString &field : dropped)
                object.remove(field);
            item = object;
        }
        journal.insert(QLatin1String("items"), items);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(journal).toJson());
        file.close();
    }

    // The journal at `path` with the birth time of its first item replaced by `birth`.
    static void setFirstBirth(const QString &path, const FileIdentity::BirthTime &birth)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject journal = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray items = journal.value(QLatin1String("items")).toArray();
        QJsonObject first = items.first().toObject();
        QVERIFY(first.contains(QLatin1String("birth")));
        first.insert(QLatin1String("birth"), QStringLiteral("%1.%2").arg(birth.seconds)
                                                 .arg(birth.nanoseconds));
        items.replace(0, first);
        journal.insert(QLatin1String("items"), items);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(journal).toJson());
        file.close();
    }

    static QStringList withContents(const QStringList &files)
    {
        QStringList list;
        for (const QString &file : files)
            list.append(file.endsWith(QLatin1Char('/')) ? file : QString(file + QLatin1Char('=') + file));
        list.sort();
        return list;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(Response{AlertPresenter::firstButtonResponse, false});
        });
        QCoreApplication::processEvents();
        manager()->undoManager()->removeAllActions();
    }

    void cleanup()
    {
        manager()->setBulkRenameInterruptionForTesting({});
        manager()->setBulkRenameStepHookForTesting({});
        for (const QString &journal : BulkRenameJournal::journals())
            QFile::remove(journal);
        ByteNames::removeTree(FileSystem::encodePath(dir()));
    }

    void renamesThroughTemporaryNames_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Renames>("renames");

        QTest::newRow("two items swap") << QStringList{"a", "b"} << Renames{{"a", "b"}, {"b", "a"}};
        QTest::newRow("three-item cycle")
            << QStringList{"a", "b", "c"} << Renames{{"a", "b"}, {"b", "c"}, {"c", "a"}};
        QTest::newRow("numbered names shift by one")
            << QStringList{"img_01.jpg", "img_02.jpg", "img_03.jpg"}
            << Renames{{"img_01.jpg", "img_02.jpg"},
                       {"img_02.jpg", "img_03.jpg"},
                       {"img_03.jpg", "img_04.jpg"}};
        QTest::newRow("letter case only")
            << QStringList{"report.txt"} << Renames{{"report.txt", "Report.txt"}};
        QTest::newRow("decomposed name to another")
            << QStringList{nfdCafe, "x"} << Renames{{nfdCafe, QStringLiteral("menu.txt")}};
        QTest::newRow("unchanged pairs are skipped")
            << QStringList{"a", "b", "c"} << Renames{{"a", "a"}, {"b", "c"}, {"c", "b"}};
        QTest::newRow("folder and file")
            << QStringList{"dir", "f.txt"} << Renames{{"dir", "f.txt"}, {"f.txt", "dir"}};
        QTest::newRow("name with spaces and Japanese")
            << QStringList{"メモ 1.txt"} << Renames{{"メモ 1.txt", "メモ 2.txt"}};
    }

    void renamesThroughTemporaryNames()
    {
        QFETCH(QStringList, files);
        QFETCH(Renames, renames);
        makeFiles(files);

        const QList<QUrl> result = rename(renames);

        QList<QUrl> expected;
        for (const auto &[from, to] : renames) {
            if (from != to)
                expected.append(url(to));
        }
        QCOMPARE(result, expected);
        QCOMPARE(contents(dir()), expectedAfter(files, renames));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
        QCOMPARE(undoSteps(), 1);
        QCOMPARE(manager()->undoManager()->undoActionName(), QStringLiteral("名前の変更"));
    }

    void nothingToChange_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Renames>("renames");
        QTest::newRow("same names") << QStringList{"a", "b"} << Renames{{"a", "a"}, {"b", "b"}};
        QTest::newRow("other normalization of the same name")
            << QStringList{nfdCafe} << Renames{{nfdCafe, nfcCafe}};
        QTest::newRow("empty list") << QStringList{"a"} << Renames{};
    }

    void nothingToChange()
    {
        QFETCH(QStringList, files);
        QFETCH(Renames, renames);
        makeFiles(files);

        QCOMPARE(rename(renames), QList<QUrl>());
        QCOMPARE(contents(dir()), withContents(files));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(undoSteps(), 0);
    }

    // Whatever step fails, every item ends under its old name, nothing hidden is left behind, no
    // undo step is made and the error is shown once.
    void failureRollsEverythingBack_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Renames>("renames");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("errorName");

        QTest::newRow("item removed meanwhile, in the middle")
            << QStringList{"a", "c"} << Renames{{"a", "x"}, {"gone", "y"}, {"c", "z"}} << ENOENT
            << "gone";
        QTest::newRow("new name taken by an item outside the rename")
            << QStringList{"a", "b", "taken"} << Renames{{"a", "c"}, {"b", "taken"}} << EEXIST
            << "taken";
        QTest::newRow("two items given the same new name")
            << QStringList{"a", "b"} << Renames{{"a", "x"}, {"b", "x"}} << EEXIST << "x";
        QTest::newRow("swapped items already at their new names")
            << QStringList{"a", "b", "c", "taken"}
            << Renames{{"a", "b"}, {"b", "a"}, {"c", "taken"}} << EEXIST << "taken";
        QTest::newRow("new name taken by a dangling link")
            << QStringList{"a", "b"} << Renames{{"a", "b2"}, {"b", "link"}} << EEXIST << "link";
    }

    void failureRollsEverythingBack()
    {
        QFETCH(QStringList, files);
        QFETCH(Renames, renames);
        QFETCH(int, code);
        QFETCH(QString, errorName);
        makeFiles(files);
        QVERIFY(QFile::link(path("nowhere"), path("link")));
        const QStringList before = contents(dir());

        QCOMPARE(rename(renames), QList<QUrl>());

        QCOMPARE(contents(dir()), before);
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first(), FileOperationManager::errorAlert(FileError(code, path(errorName))));
        QCOMPARE(undoSteps(), 0);
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
    }

    // A run cut short between its two phases (the process killed) has its plan on disk; the next
    // start finishes it: each hidden item goes to its new name when that is free, else back to
    // its old one, never over another item, and its tags follow it. An item that can go neither
    // way stays hidden, is reported, and keeps its journal for the start after.
    void aRenameCutShortIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<Renames>("renames");
        QTest::addColumn<QStringList>("meanwhile"); // made by another program before the start
        QTest::addColumn<QStringList>("after");     // name=the item it holds ("other": not ours)

        QTest::newRow("two items swap")
            << QStringList{"a", "b"} << Renames{{"a", "b"}, {"b", "a"}} << QStringList{}
            << QStringList{"a=b", "b=a"};
        QTest::newRow("numbered names shift by one")
            << QStringList{"img_01.jpg", "img_02.jpg", "img_03.jpg"}
            << Renames{{"img_01.jpg", "img_02.jpg"},
                       {"img_02.jpg", "img_03.jpg"},
                       {"img_03.jpg", "img_04.jpg"}}
            << QStringList{}
            << QStringList{"img_02.jpg=img_01.jpg", "img_03.jpg=img_02.jpg",
                           "img_04.jpg=img_03.jpg"};
        QTest::newRow("a new name taken meanwhile: back to the old one")
            << QStringList{"a", "b"} << Renames{{"a", "x"}, {"b", "y"}} << QStringList{"x"}
            << QStringList{"a=a", "x=other", "y=b"};
        QTest::newRow("both names taken meanwhile: left hidden and reported")
            << QStringList{"a", "b"} << Renames{{"a", "x"}, {"b", "y"}}
            << QStringList{"a", "x"} << QStringList{"a=other", "hidden=a", "x=other", "y=b"};
    }

    void aRenameCutShortIsFinishedAtTheNextStart()
    {
        QFETCH(QStringList, files);
        QFETCH(Renames, renames);
        QFETCH(QStringList, meanwhile);
        QFETCH(QStringList, after);
        makeFiles(files);
        TagStore *tags = TagStore::shared();
        QMap<QString, Tag> tagOf; // each item's own tag, named after it
        for (const QString &file : files) {
            const std::optional<Tag> tag = tags->createTag(QStringLiteral("印 ") + file);
            QVERIFY(tag);
            tags->assign(tag->id, {url(file)});
            tagOf.insert(file, *tag);
        }
        const auto dropTags = qScopeGuard([&] {
            for (const Tag &tag : std::as_const(tagOf))
                tags->deleteTag(tag.id);
        });

        manager()->setBulkRenameInterruptionForTesting([] { return true; });
        QCOMPARE(rename(renames), QList<QUrl>());
        manager()->setBulkRenameInterruptionForTesting({});
        // Where the end of the process leaves things: every item hidden, the plan on disk.
        QStringList hidden;
        for (const QString &file : files)
            hidden.append(QStringLiteral("hidden=") + file);
        QCOMPARE(shownContents(dir()), hidden);
        const QStringList journals = BulkRenameJournal::journals();
        QCOMPARE(journals.size(), 1);
        for (const QString &name : meanwhile)
            writeFile(path(name), "other");

        finishAtNextStart();

        QCOMPARE(shownContents(dir()), after);
        const bool blocked = after.join(u' ').contains(QLatin1String("hidden="));
        if (blocked) {
            QCOMPARE(m_alerts.size(), 1);
            QCOMPARE(m_alerts.first().title,
                     QStringLiteral("中断された名前の変更を完了できませんでした。"));
            QVERIFY(m_alerts.first().message.contains(QStringLiteral("元の名前「a」、新しい名前「x」")));
            // Kept, with the one item it could not place.
            QCOMPARE(BulkRenameJournal::journals(), journals);
            const auto left = BulkRenameJournal::read(journals.first());
            QVERIFY(left);
            QCOMPARE(left->size(), 1);
            QCOMPARE(left->first().oldName, QStringLiteral("a"));
        } else {
            QVERIFY(m_alerts.isEmpty());
            QCOMPARE(BulkRenameJournal::journals(), QStringList());
        }
        // Each item keeps its own tag under the name it ended with.
        for (const QString &entry : std::as_const(after)) {
            const QString name = entry.section(u'=', 0, 0);
            const QString item = entry.section(u'=', 1);
            if (name == QLatin1String("hidden") || item == QLatin1String("other"))
                continue;
            QCOMPARE(tags->tags(url(name)), QList<Tag>{tagOf.value(item)});
        }

        // A later start leaves everything as it is.
        m_alerts.clear();
        for (const QString &name : meanwhile)
            QVERIFY(QFile::remove(path(name)));
        finishAtNextStart();
        if (blocked)
            QCOMPARE(shownContents(dir()), (QStringList{"x=a", "y=b"}));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
    }

    // A run on its way holds its journal: another start (a second process while this one is
    // stopped, or slow on a hung mount) finishes only journals nobody holds, so the run finds
    // its items where it left them and completes.
    void aRunningRenameIsLeftToItsRun()
    {
        QStringList files;
        Renames renames;
        for (int i = 0; i < 300; ++i) {
            files.append(QStringLiteral("photo %1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            renames.append({files.last(), QStringLiteral("holiday %1.jpg").arg(i)});
        }
        makeFiles(files);
        QStringList meanwhile;
        QStringList journalsMeanwhile;
        manager()->setBulkRenameInterruptionForTesting([&] {
            finishAtNextStart();
            meanwhile = shownContents(dir());
            journalsMeanwhile = BulkRenameJournal::journals();
            return false;
        });
        const QList<QUrl> renamed = rename(renames);
        QStringList hidden;
        for (const QString &file : std::as_const(files))
            hidden.append(QStringLiteral("hidden=") + file);
        hidden.sort();
        QCOMPARE(meanwhile, hidden);
        QCOMPARE(journalsMeanwhile.size(), 1);
        QCOMPARE(renamed.size(), files.size());
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(contents(dir()), expectedAfter(files, renames));
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
    }

    // The moves run on a pool: while one is held (a hung network mount), the window still
    // answers, and the run completes once the move is let go.
    void theMovesLeaveTheMainThreadFree()
    {
        QStringList files;
        Renames renames;
        for (int i = 0; i < 200; ++i) {
            files.append(QStringLiteral("n%1").arg(i));
            renames.append({files.last(), QStringLiteral("m%1").arg(i)});
        }
        makeFiles(files);
        QSemaphore held;
        QSemaphore letGo;
        std::atomic<int> onMainThread{0};
        manager()->setBulkRenameStepHookForTesting([&](const QString &) {
            // Held on the main thread, the move could never be let go.
            const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            if (onMain)
                ++onMainThread;
            if (held.available() == 0) {
                held.release();
                if (!onMain)
                    letGo.tryAcquire(1, 60000);
            }
        });
        auto renaming = manager()->bulkRename(pairs(renames), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(held.available(), 1, 30000);
        bool turned = false;
        QTimer::singleShot(0, this, [&] { turned = true; });
        QTRY_VERIFY(turned);
        QCOMPARE(onMainThread.load(), 0);
        QVERIFY(!renaming.isReady());
        letGo.release();
        const QList<QUrl> renamed = QCoro::waitFor(renaming);
        QCOMPARE(renamed.size(), files.size());
        QCOMPARE(onMainThread.load(), 0);
        QCOMPARE(contents(dir()), expectedAfter(files, renames));
        QVERIFY(m_alerts.isEmpty());
    }

    // A recovery moves only the items the run moved, told by their identity. Something else
    // under a hidden name stays where it is: an item another program put there, a new file given
    // the inode number of the item that was there, or one a journal without identities (written
    // by an earlier version) cannot vouch for, which is told once.
    void aRecoveryMovesOnlyTheItemsTheRunMoved_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("after"); // name=the item it holds ("planted": not ours)
        QTest::addColumn<bool>("told");
        QTest::newRow("an item planted under a hidden name")
            << "planted" << QStringList{"hidden=planted", "y=b"} << false;
        QTest::newRow("a journal without identities")
            << "identities dropped" << QStringList{"hidden=a", "hidden=b"} << true;
        // The file system gives the new file the inode number of the removed item (ext4 does at
        // once), often within the same tick of its clock.
        QTest::newRow("a new file under a hidden name, given the removed item's inode")
            << "recreated" << QStringList{"hidden=planted", "y=b"} << false;
        // Born within the same tick of a coarse clock, so that its birth time is the removed
        // item's too: only the inode's generation tells them apart.
        QTest::newRow("a new file given the removed item's inode within the same tick")
            << "recreated within the same tick" << QStringList{"hidden=planted", "y=b"} << false;
        // What a journal of the version before generations and birth times holds.
        QTest::newRow("a journal with devices and inodes alone")
            << "device and inode alone" << QStringList{"x=a", "y=b"} << false;
    }

    void aRecoveryMovesOnlyTheItemsTheRunMoved()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, after);
        QFETCH(bool, told);
        makeFiles({"a", "b"});
        manager()->setBulkRenameInterruptionForTesting([] { return true; });
        QCOMPARE(rename({{"a", "x"}, {"b", "y"}}), QList<QUrl>());
        manager()->setBulkRenameInterruptionForTesting({});
        const QStringList journals = BulkRenameJournal::journals();
        QCOMPARE(journals.size(), 1);
        const auto plan = BulkRenameJournal::read(journals.first());
        QVERIFY(plan);
        QCOMPARE(plan->size(), 2);

        if (meanwhile == QLatin1String("planted")) {
            // Another program takes the first hidden item away and puts its own in its place.
            const QString hidden = plan->first().temporaryPath();
            QVERIFY(QFile::rename(hidden, path("elsewhere")));
            writeFile(hidden, "planted");
            QVERIFY(QDir().mkpath(path("moved-away")));
            QVERIFY(QFile::rename(path("elsewhere"), path("moved-away/a")));
        } else if (meanwhile.startsWith(QLatin1String("recreated"))) {
            const QString hidden = plan->first().temporaryPath();
            QVERIFY(QFile::remove(hidden));
            writeFile(hidden, "planted");
            const std::optional<FileIdentity> now = FileIdentity::of(hidden);
            QVERIFY(now && plan->first().identity);
            if (now->inode != plan->first().identity->inode)
                QSKIP("this file system gave the new file another inode number");
            if (meanwhile.endsWith(QLatin1String("same tick"))) {
                if (!now->generation)
                    QSKIP("this file system keeps no inode generations");
                // Which clock the kernel uses is not the test's to choose: the journal is given
                // the new file's birth time instead.
                if (now->birth)
                    setFirstBirth(journals.first(), *now->birth);
            }
        } else if (meanwhile == QLatin1String("device and inode alone")) {
            rewriteJournal(journals.first(),
                           {QStringLiteral("generation"), QStringLiteral("birth")});
        } else {
            // The journal as an earlier version wrote it: the same items, no identity.
            rewriteJournal(journals.first(),
                           {QStringLiteral("device"), QStringLiteral("inode"),
                            QStringLiteral("generation"), QStringLiteral("birth")});
        }

        finishAtNextStart();
        QStringList found = shownContents(dir());
        found.removeAll(QStringLiteral("moved-away/"));
        QCOMPARE(found, after);
        QCOMPARE(m_alerts.size(), told ? 1 : 0);
        if (told) {
            QVERIFY(m_alerts.first().message.contains(QStringLiteral("確かめられない")));
            QVERIFY(m_alerts.first().message.contains(QStringLiteral("元の名前「a」、新しい名前「x」")));
        }
        QCOMPARE(BulkRenameJournal::journals(), QStringList());

        // Said once: the next start finds nothing more to do or tell.
        const QStringList settled = shownContents(dir());
        m_alerts.clear();
        finishAtNextStart();
        QCOMPARE(shownContents(dir()), settled);
        QVERIFY(m_alerts.isEmpty());
    }

    // A journal that cannot be read is told once and set aside under a name of its own, where the
    // user finds it; later starts do not tell it again.
    void anUnreadableJournalIsToldOnce()
    {
        QVERIFY(QDir().mkpath(BulkRenameJournal::directory()));
        const QString journal = BulkRenameJournal::directory()
                                + QStringLiteral("/bulk-rename-6F9619FF-8B86-D011-B42D-00C04FC964FF.json");
        writeFile(journal, "{\"version\": 1, \"items\": [{\"folder\": 42}]}");
        finishAtNextStart();
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().message.contains(QStringLiteral("を読み取れませんでした。")));
        QVERIFY(m_alerts.first().message.contains(QStringLiteral(".unreadable-")));
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
        const QStringList kept = QDir(BulkRenameJournal::directory())
                                     .entryList({QStringLiteral("bulk-rename-*.unreadable-*")});
        QCOMPARE(kept.size(), 1);

        m_alerts.clear();
        finishAtNextStart();
        QVERIFY(m_alerts.isEmpty());
        QFile::remove(BulkRenameJournal::directory() + u'/' + kept.first());
    }

    // The journal names the items by their bytes: names that are not UTF-8 are finished exactly,
    // and their twins stay apart.
    void aRenameCutShortKeepsNamesByteForByte_data() { ByteNames::addNameRows(); }
    void aRenameCutShortKeepsNamesByteForByte()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = FileSystem::encodePath(dir());
        QMap<QByteArray, QByteArray> before{{ByteNames::ffName, "ff"},
                                            {ByteNames::twinName, "twin"},
                                            {name, "chosen"},
                                            {"plain.txt", "plain"}};
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(ByteNames::write(folder + '/' + it.key(), it.value()));
        const QUrl chosen = QUrl::fromLocalFile(ByteNames::path(dir(), name));
        const QUrl plain = QUrl::fromLocalFile(ByteNames::path(dir(), "plain.txt"));

        manager()->setBulkRenameInterruptionForTesting([] { return true; });
        QCoro::waitFor(manager()->bulkRename(
            {{chosen, QStringLiteral("plain.txt")}, {plain, FileSystem::decodePath(name)}},
            nullptr));
        manager()->setBulkRenameInterruptionForTesting({});
        const QStringList journals = BulkRenameJournal::journals();
        QCOMPARE(journals.size(), 1);
        const auto plan = BulkRenameJournal::read(journals.first());
        QVERIFY(plan);
        QCOMPARE(plan->size(), 2);
        QCOMPARE(FileSystem::encodePath(plan->at(0).oldName), name);
        QCOMPARE(FileSystem::encodePath(plan->at(1).newName), name);

        finishAtNextStart();
        QMap<QByteArray, QByteArray> found;
        for (const QByteArray &entry : ByteNames::names(folder))
            found.insert(entry, ByteNames::read(folder + '/' + entry));
        QMap<QByteArray, QByteArray> after = before;
        after.insert(name, "plain");
        after.insert("plain.txt", "chosen");
        QCOMPARE(found, after);
        QVERIFY(m_alerts.isEmpty());
    }

    // A journal that is a FIFO, a link to /dev/zero or far too large is not read (the start would
    // hang or fill the memory): it is reported as unreadable once and set aside as it is.
    void aJournalThatIsNoJournalIsKeptUnread_data() { HostileStoredFile::addRows(); }
    void aJournalThatIsNoJournalIsKeptUnread()
    {
        QFETCH(QString, kind);
        // A journal of no items, which a start would take in and remove.
        std::optional<BulkRenameJournal::Held> made = BulkRenameJournal::write({});
        QVERIFY(made);
        const QString journal = made->path();
        made->release();
        const QByteArray empty = readFile(journal);
        QVERIFY(BulkRenameJournal::read(journal));
        const qint64 limit = BulkRenameJournal::fileSizeLimit;
        QVERIFY(HostileStoredFile::make(kind, journal, limit, empty));
        QCOMPARE(BulkRenameJournal::journals(), QStringList{journal});

        finishAtNextStart();
        const QStringList aside = QDir(BulkRenameJournal::directory())
                                      .entryList({QFileInfo(journal).fileName()
                                                  + QStringLiteral(".unreadable-*")},
                                                 QDir::AllEntries | QDir::System | QDir::Hidden);
        QCOMPARE(aside.size(), 1);
        const QString kept = BulkRenameJournal::directory() + u'/' + aside.first();
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().message,
                 QStringLiteral("作業の記録「") + FileSystem::displayName(journal)
                     + QStringLiteral("」を読み取れませんでした。「") + FileSystem::displayName(kept)
                     + QStringLiteral("」として残しました。"));
        QVERIFY(HostileStoredFile::isIntact(kind, kept, limit));
        QCOMPARE(BulkRenameJournal::journals(), QStringList());
        QFile::remove(kept);
    }

    // Without its journal a run does not start: nothing moves, and the user is told why.
    void noJournalNoRename()
    {
        makeFiles({"a", "b"});
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        writeFile(path("not-a-folder"), "x");
        qputenv("XDG_DATA_HOME", FileSystem::encodePath(path("not-a-folder")));

        QCOMPARE(rename({{"a", "b"}, {"b", "a"}}), QList<QUrl>());
        QCOMPARE(contents(dir()), (QStringList{"a=a", "b=b", "not-a-folder=x"}));
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QStringLiteral("名前を変更できませんでした。"));
        QCOMPARE(undoSteps(), 0);
    }

    void folderWithItemInsideIsRefused()
    {
        makeFiles({"dir/", "dir/inner", "other"});
        const QStringList before = contents(dir());

        QCOMPARE(rename({{"dir", "folder"}, {"dir/inner", "x"}, {"other", "o"}}), QList<QUrl>());

        QCOMPARE(contents(dir()), before);
        QCOMPARE(contents(path("dir")), QStringList{"inner=dir/inner"});
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title,
                 QStringLiteral("フォルダとその中の項目の名前を同時に変更することはできません。"));
        QCOMPARE(undoSteps(), 0);
    }

    void temporaryNamesAreHiddenAndUnique()
    {
        const QString first = FileOperationManager::bulkRenameTemporaryName(0);
        const QString second = FileOperationManager::bulkRenameTemporaryName(12);
        const QRegularExpression form(QStringLiteral(
            "^\\.tovrel-rename-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}-(\\d+)$"));
        QCOMPARE(form.match(first).captured(1), QStringLiteral("0"));
        QCOMPARE(form.match(second).captured(1), QStringLiteral("12"));
        QVERIFY(first.left(51) != second.left(51));
    }

    // Undo gives the old names and tags back and offers the forward rename as Redo, which offers
    // Undo again; the two keep taking turns. Swapped items keep their own tags, not each other's.
    void undoAndRedoTakeTurnsAndTagsFollow()
    {
        makeFiles({"a", "b", "c"});
        TagStore *tags = TagStore::shared();
        const auto red = tags->createTag(QStringLiteral("赤"));
        const auto blue = tags->createTag(QStringLiteral("青"));
        QVERIFY(red && blue);
        tags->assign(red->id, {url("a")});
        tags->assign(blue->id, {url("b")});

        const auto tagNames = [&](const QString &name) {
            QStringList list;
            for (const Tag &tag : tags->tags(url(name)))
                list.append(tag.name);
            return list;
        };
        const QStringList original = contents(dir());
        const Renames renames{{"a", "b"}, {"b", "a"}, {"c", "d"}};

        QCOMPARE(rename(renames), (QList<QUrl>{url("b"), url("a"), url("d")}));
        const QStringList renamed = contents(dir());
        QCOMPARE(renamed, expectedAfter({"a", "b", "c"}, renames));
        QCOMPARE(tagNames("b"), QStringList{"赤"});
        QCOMPARE(tagNames("a"), QStringList{"青"});
        QCOMPARE(undoSteps(), 1);

        UndoManager *undo = manager()->undoManager();
        for (int round = 0; round < 3; ++round) {
            const bool undoing = round % 2 == 0;
            if (undoing)
                undo->undo();
            else
                undo->redo();
            // The reverse rename runs after the command has returned.
            QCOMPARE(contents(dir()), undoing ? renamed : original);
            QTRY_COMPARE(contents(dir()), undoing ? original : renamed);
            // Its counterpart is offered once the run is over, its journal gone.
            QTRY_VERIFY(undoing ? undo->canRedo() : undo->canUndo());
            QCOMPARE(undo->undoCount(), undoing ? 0 : 1);
            QCOMPARE(undo->redoCount(), undoing ? 1 : 0);
            QCOMPARE(undoing ? undo->redoActionName() : undo->undoActionName(),
                     QStringLiteral("名前の変更"));
            QCOMPARE(tagNames("a"), QStringList{undoing ? "赤" : "青"});
            QCOMPARE(tagNames("b"), QStringList{undoing ? "青" : "赤"});
        }
        QVERIFY(m_alerts.isEmpty());
        tags->deleteTag(red->id);
        tags->deleteTag(blue->id);
    }

    void failedUndoRegistersNothing()
    {
        makeFiles({"a"});
        QCOMPARE(rename({{"a", "b"}}), QList<QUrl>{url("b")});
        QCOMPARE(undoSteps(), 1);
        makeFiles({"a"}); // another program takes the old name meanwhile

        manager()->undoManager()->undo();
        QTRY_COMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first(), FileOperationManager::errorAlert(FileError(EEXIST, path("a"))));
        QCOMPARE(contents(dir()), (QStringList{"a=a", "b=a"}));
        QCOMPARE(undoSteps(), 0);
        // Nor is a Redo offered for the rename that did not happen.
        QTRY_COMPARE(manager()->undoManager()->redoCount(), 0);
    }

    // Names are bytes: swapping a name with a plain one moves exactly those two items and leaves
    // their exact bytes; the twin (the same name with U+FFFD where the byte was) stays as it is.
    void swapWithByteNames_data() { ByteNames::addNameRows(); }
    void swapWithByteNames()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = FileSystem::encodePath(dir());
        QMap<QByteArray, QByteArray> before{{ByteNames::ffName, "ff"},
                                            {ByteNames::twinName, "twin"},
                                            {name, "chosen"},
                                            {"plain.txt", "plain"}};
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY(ByteNames::write(folder + '/' + it.key(), it.value()));
        const auto onDisk = [&] {
            QMap<QByteArray, QByteArray> found;
            for (const QByteArray &entry : ByteNames::names(folder))
                found.insert(entry, ByteNames::read(folder + '/' + entry));
            return found;
        };
        const QUrl chosen = QUrl::fromLocalFile(ByteNames::path(dir(), name));
        const QUrl plain = QUrl::fromLocalFile(ByteNames::path(dir(), "plain.txt"));

        const QList<QUrl> result = QCoro::waitFor(manager()->bulkRename(
            {{chosen, QStringLiteral("plain.txt")}, {plain, FileSystem::decodePath(name)}},
            nullptr));
        QCOMPARE(result, (QList<QUrl>{plain, chosen}));
        QVERIFY(m_alerts.isEmpty());
        QMap<QByteArray, QByteArray> after = before;
        after.insert(name, "plain");
        after.insert("plain.txt", "chosen");
        QCOMPARE(onDisk(), after);
    }
};

TOVREL_TEST_GUI_MAIN(tst_BulkRenameExecution)
#include "tst_BulkRenameExecution.moc"
