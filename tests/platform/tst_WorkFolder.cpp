// A work folder is ours alone while a tool works in it, or it is not worked in; it goes when the
// work ends, and one whose process ended before it could remove it goes at the next start, while
// one still worked in stays.

#include "ChildProcess.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"
#include "UserDatabase.h"

#include "ByteNames.h"

#include "platform/CopyEngine.h"
#include "platform/CopyStaging.h"
#include "platform/FileSystem.h"
#include "platform/WorkFolder.h"

#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <functional>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The work folders standing in `folder`.
QList<QByteArray> workFolders(const QByteArray &folder)
{
    QList<QByteArray> found;
    for (const QByteArray &name : ByteNames::names(folder)) {
        if (name.startsWith(".tovrel-expand-"))
            found.append(name);
    }
    return found;
}

// A work folder made in `folder`, with something a tool unpacked in it.
std::unique_ptr<WorkFolder> makeWork(const QByteArray &folder)
{
    int error = 0;
    std::unique_ptr<WorkFolder> work = WorkFolder::make(FileSystem::decodePath(folder), &error);
    if (work && work->makeFolder("content") == 0)
        ByteNames::write(FileSystem::encodePath(work->path()) + "/content/a.txt", "a");
    return work;
}

// A pipe between a forked child and the test, one byte per signal.
struct Signal
{
    int fds[2] = {-1, -1};
    Signal() { (void)::pipe(fds); }
    ~Signal()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void raise() { (void)::write(fds[1], "x", 1); }
    bool wait()
    {
        char byte;
        return ::read(fds[0], &byte, 1) == 1;
    }
};

} // namespace

class tst_WorkFolder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QByteArray root() const { return FileSystem::encodePath(m_dir->path()); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/w-XXXXXX");
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        WorkFolder::setAfterMakingHookForTesting({});
        ByteNames::removeTree(root());
    }

    // Another user exchanges the work folder's name, the moment after it is made in a folder all
    // may write, with an item of their choice: the folder held is always one of this user's that
    // nobody else may write into, or none, and the making says why. What was exchanged in is left
    // as it was, and nothing of the making stays in it.
    void holdsOnlyAFolderOfItsOwn_data()
    {
        QTest::addColumn<QString>("exchanged");
        QTest::newRow("nothing: the folder made") << QString();
        QTest::newRow("another user's folder all may write into") << "theirs";
        // Ours as the folder made is, but not empty as the folder made is.
        QTest::newRow("a folder of ours all may write into, with an item in it") << "open";
        QTest::newRow("a link to a folder of ours") << "link";
    }
    void holdsOnlyAFolderOfItsOwn()
    {
        QFETCH(QString, exchanged);
        if (exchanged == "theirs" && ::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        const QByteArray shared = root() + "/shared";
        QVERIFY(ByteNames::makeFolder(shared + "/mine"));
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        const QByteArray item = shared + '/' + exchanged.toUtf8();
        if (exchanged == "theirs" || exchanged == "open") {
            QVERIFY(ByteNames::makeFolder(item));
            if (exchanged == "theirs")
                QCOMPARE(::chown(item.constData(), 65534, 65534), 0);
            else
                QVERIFY(ByteNames::write(item + "/keep.txt", "keep"));
            QCOMPARE(::chmod(item.constData(), 0777), 0);
        } else if (exchanged == "link") {
            QCOMPARE(::symlink("mine", item.constData()), 0);
        }
        struct stat before;
        QList<QByteArray> inside;
        if (!exchanged.isEmpty()) {
            QCOMPARE(::lstat(item.constData(), &before), 0);
            inside = ByteNames::names(item);
        }
        WorkFolder::setAfterMakingHookForTesting([&](const QString &path) {
            if (!exchanged.isEmpty())
                QCOMPARE(::renameat2(AT_FDCWD, FileSystem::encodePath(path).constData(), AT_FDCWD,
                                     item.constData(), RENAME_EXCHANGE),
                         0);
        });

        int error = 0;
        std::unique_ptr<WorkFolder> folder =
            WorkFolder::make(FileSystem::decodePath(shared), &error);
        if (exchanged.isEmpty()) {
            QVERIFY(folder);
            struct stat held;
            QCOMPARE(::fstat(folder->descriptor(), &held), 0);
            QCOMPARE(held.st_uid, ::geteuid());
            QCOMPARE(held.st_mode & 0777, mode_t(0700));
            QCOMPARE(folder->remove(), 0);
            QCOMPARE(ByteNames::names(shared), QList<QByteArray>{"mine"});
            return;
        }
        QVERIFY(!folder);
        QCOMPARE(error, EEXIST);
        // What was exchanged in stands under the work folder's name now, as it was.
        const QList<QByteArray> named = workFolders(shared);
        QCOMPARE(named.size(), 1);
        const QByteArray now = shared + '/' + named.first();
        struct stat after;
        QCOMPARE(::lstat(now.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_mode, before.st_mode);
        if (exchanged != "link")
            QCOMPARE(ByteNames::names(now), inside);
        // Nothing of ours is left to be found again: the record of the name is gone.
        QCOMPARE(ByteNames::names(FileSystem::encodePath(CopyStaging::recordFolder())),
                 QList<QByteArray>());
    }

    // The folder's name exchanged with a folder of ours while a tool works in it: its removal
    // takes away what it made (through its descriptor), never the folder that has its name now,
    // and says so.
    void removalLeavesWhatItsNameLeadsToNow()
    {
        const QByteArray shared = root() + "/shared";
        QVERIFY(ByteNames::makeFolder(shared + "/mine/sub"));
        QVERIFY(ByteNames::write(shared + "/mine/keep.txt", "keep"));
        const QList<QByteArray> ours = ByteNames::tree(shared + "/mine");
        int error = 0;
        std::unique_ptr<WorkFolder> folder =
            WorkFolder::make(FileSystem::decodePath(shared), &error);
        QVERIFY(folder);
        QCOMPARE(folder->makeFolder("content"), 0);
        const QByteArray inside = FileSystem::encodePath(folder->path());
        QVERIFY(ByteNames::write(inside + "/content/made.txt", "x"));
        QCOMPARE(::renameat2(AT_FDCWD, FileSystem::encodePath(folder->path()).constData(), AT_FDCWD,
                             QByteArray(shared + "/mine").constData(), RENAME_EXCHANGE),
                 0);

        QCOMPARE(folder->remove(), EEXIST);
        QCOMPARE(ByteNames::tree(FileSystem::encodePath(folder->path())), ours);
        // The work folder itself, emptied, under the other name.
        QCOMPARE(ByteNames::names(shared + "/mine"), QList<QByteArray>());
    }

    // On drives whose owners and modes are only for show, the folder made shows what the drive
    // shows, and only who may really write into it matters. Where nobody else may (exFAT
    // without links; folders shown open to writes but not to searches; owners shown as another
    // user's, as sshfs shows the server's numbers) the folder is held and worked in as anywhere.
    // Where others may and links can be made (modes shown 0777 through bindfs, as sshfs or
    // ntfs-3g show them), another user could turn a tool's writes elsewhere: nothing is held,
    // with that reason. Either way nothing is left, not even a record.
    void drivesWhoseModesAreForShow_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("shown"); // the mode the folder made shows; 0: refused
        QTest::newRow("exFAT: no links") << "exFAT" << 0777;
        // Its folders show 0777, its files 0755.
        QTest::newRow("exFAT: folders open to all, files not") << "exFAT masks" << 0777;
        QTest::newRow("modes shown 0777, links kept") << "links" << 0;
        // bindfs --perms=dgo+w: a folder made 0700 shows 0722, files keep their modes.
        QTest::newRow("folders shown open to writes, links kept") << "folders writable" << 0722;
        QTest::newRow("folders shown 0777, files 0644, links kept") << "folders open" << 0;
        QTest::newRow("owners shown as another user's, links kept") << "owned by nobody" << 0700;
    }
    void drivesWhoseModesAreForShow()
    {
        QFETCH(QString, drive);
        QFETCH(int, shown);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString mountPoint = m_dir->path() + "/drive";
        QVERIFY(ByteNames::makeFolder(FileSystem::encodePath(mountPoint)));
        const QString source = m_dir->path() + "/source";
        QVERIFY(ByteNames::makeFolder(root() + "/source"));
        const QString image = m_dir->path() + "/exfat.img";
        const QMap<QString, QStringList> bindfsOptions = {
            {"folders writable", {"--perms=dgo+w"}},
            {"folders open", {"--perms=0644:da+rwx"}},
            {"owned by nobody", {"--force-user=nobody"}},
        };
        QVERIFY2(drive == "exFAT" ? MountNamespace::mountExfatForShow(image, mountPoint)
                     : drive == "exFAT masks"
                     ? MountNamespace::makeExfatImage(image)
                         && MountNamespace::mountExfatImage(image, mountPoint,
                                                            "dmask=0000,fmask=0022")
                     : drive == "links"
                     ? MountNamespace::mountBindfsForShow(source, mountPoint)
                     : MountNamespace::mountBindfs(source, mountPoint, bindfsOptions.value(drive)),
                 "the drive could not be mounted (exfat-fuse, exfatprogs and bindfs installed?)");
        const auto unmount = qScopeGuard([&] { MountNamespace::unmount(mountPoint); });
        const QByteArray shownAt = FileSystem::encodePath(mountPoint);
        const QByteArray records = FileSystem::encodePath(CopyStaging::recordFolder());

        int error = 0;
        std::unique_ptr<WorkFolder> folder = WorkFolder::make(mountPoint, &error);
        if (shown == 0) {
            QVERIFY(!folder);
            QCOMPARE(error, WorkFolder::othersMayLink);
            QCOMPARE(ByteNames::names(shownAt), QList<QByteArray>());
            QCOMPARE(ByteNames::names(records), QList<QByteArray>());
            return;
        }
        QVERIFY2(folder, qPrintable(QString::number(error)));
        struct stat held;
        QCOMPARE(::fstat(folder->descriptor(), &held), 0);
        QCOMPARE(int(held.st_mode & 0777), shown);
        QCOMPARE(folder->makeFolder("content"), 0);
        QVERIFY(ByteNames::write(FileSystem::encodePath(folder->path()) + "/content/a.txt", "a"));
        std::optional<FileIdentity> moved;
        QCOMPARE(folder->moveOut("content/a.txt", "a.txt", &moved), 0);
        const std::optional<FileIdentity> landed =
            FileIdentity::of(FileSystem::decodePath(shownAt + "/a.txt"));
        QVERIFY(moved && landed && moved->matches(*landed));
        // The name is taken now: never replaced, though the drive cannot refuse a rename that
        // would (FUSE without rename2 answers EINVAL to RENAME_NOREPLACE).
        QVERIFY(ByteNames::write(FileSystem::encodePath(folder->path()) + "/content/b.txt", "b"));
        QCOMPARE(folder->moveOut("content/b.txt", "a.txt"), EEXIST);
        QCOMPARE(folder->remove(), 0);
        QCOMPARE(ByteNames::names(shownAt), QList<QByteArray>{"a.txt"});
        QCOMPARE(ByteNames::read(shownAt + "/a.txt"), QByteArray("a"));
        QCOMPARE(ByteNames::names(records), QList<QByteArray>());
    }

    // What a process that ended while it worked left goes at the next start (found through its
    // record) or when its folder is swept; what a running process works in stays, its own or
    // another's.
    void leftoversGoOnlyOnceTheirOwnerIsGone_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("byRecord"); // found through its record, as at the next start
        QTest::addColumn<bool>("removed");
        QTest::newRow("a process killed while it worked, at the next start")
            << "killed" << true << true;
        QTest::newRow("a process killed while it worked, its folder swept")
            << "killed" << false << true;
        QTest::newRow("another process, still at work") << "another" << true << false;
        QTest::newRow("this process, still at work") << "this" << false << false;
    }
    void leftoversGoOnlyOnceTheirOwnerIsGone()
    {
        QFETCH(QString, owner);
        QFETCH(bool, byRecord);
        QFETCH(bool, removed);
        const QByteArray folder = root() + "/out";
        QVERIFY(ByteNames::makeFolder(folder));
        const auto sweep = [&] {
            return CopyEngine::removeAbandonedCopies(byRecord ? QString()
                                                              : FileSystem::decodePath(folder));
        };

        if (owner == "this") {
            const std::unique_ptr<WorkFolder> work = makeWork(folder);
            QVERIFY(work);
            QCOMPARE(sweep(), 0);
            QCOMPARE(workFolders(folder).size(), 1);
            QCOMPARE(work->remove(), 0);
            QCOMPARE(ByteNames::names(folder), QList<QByteArray>());
            QCOMPARE(ByteNames::names(FileSystem::encodePath(CopyStaging::recordFolder())),
                     QList<QByteArray>());
            return;
        }
        Signal made;
        Signal resume;
        const bool killed = owner == "killed";
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<WorkFolder> work = makeWork(folder);
            if (killed)
                ::raise(SIGKILL);
            made.raise();
            resume.wait();
            ::_exit(work && work->remove() == 0 ? 0 : 1);
        }
        if (killed)
            QCOMPARE(::waitpid(child, nullptr, 0), child);
        else
            QVERIFY(made.wait());
        QCOMPARE(workFolders(folder).size(), 1);
        QCOMPARE(sweep(), removed ? 1 : 0);
        QCOMPARE(workFolders(folder).isEmpty(), removed);
        if (!killed) {
            resume.raise();
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        QCOMPARE(ByteNames::names(folder), QList<QByteArray>());
        CopyEngine::removeAbandonedCopies(); // the records of what went
        QCOMPARE(ByteNames::names(FileSystem::encodePath(CopyStaging::recordFolder())),
                 QList<QByteArray>());
    }

    // What a killed process left where only its record can tell it ours (a folder all may write)
    // or on a drive taken away (exFAT, unmounted with its mount point, as a stick is) is not
    // found at a start while its folder is away, and goes at a later start once the folder is
    // back. Only a folder away for longer than a record is kept has its record go.
    void recordsOutlastAFolderThatIsAway_data()
    {
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("longAway"); // its record made longer ago than records are kept
        QTest::newRow("its folder renamed, back at the next start") << "renamed" << false;
        QTest::newRow("its drive unmounted, mounted again at the next start")
            << "unmounted" << false;
        // A mount point of the system's or the user's own stays while its drive is away.
        QTest::newRow("its drive unmounted from a mount point that stays, mounted again")
            << "unmounted, mount point kept" << false;
        QTest::newRow("its folder away for longer than records are kept") << "renamed" << true;
        // What stands at the place meanwhile, under the leftover's name, is not the leftover: it
        // stays, and so does the record, until the drive itself is back. Another stick gets the
        // device number the first one freed.
        QTest::newRow("another drive mounted at its place, an item under its name there")
            << "unmounted, another drive" << false;
        QTest::newRow("its drive unmounted, the mount point's own folder holds an item under its name")
            << "unmounted, mount point kept, an item" << false;
    }
    void recordsOutlastAFolderThatIsAway()
    {
        QFETCH(QString, away);
        QFETCH(bool, longAway);
        const bool unmounted = away.startsWith(QLatin1String("unmounted"));
        if (unmounted && (::geteuid() != 0 || !MountNamespace::entered()))
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString image = m_dir->path() + "/exfat.img";
        const QByteArray folder = root() + "/shared";
        const QByteArray elsewhere = root() + "/moved";
        QVERIFY(ByteNames::makeFolder(folder));
        QString options = "umask=000";
        const auto mount = [&] {
            return ByteNames::makeFolder(folder)
                && MountNamespace::mountExfatImage(image, FileSystem::decodePath(folder), options);
        };
        if (unmounted)
            QVERIFY2(MountNamespace::makeExfatImage(image) && mount(),
                     "the drive could not be mounted (exfat-fuse and exfatprogs installed?)");
        else
            QCOMPARE(::chmod(folder.constData(), 0777), 0);
        bool mounted = unmounted;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                MountNamespace::unmount(FileSystem::decodePath(folder));
        });
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            makeWork(folder);
            ::raise(SIGKILL);
            ::_exit(1);
        }
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        const QList<QByteArray> left = workFolders(folder);
        QCOMPARE(left.size(), 1);
        const QByteArray records = FileSystem::encodePath(CopyStaging::recordFolder());
        const QList<QByteArray> recorded = ByteNames::names(records);
        QVERIFY(recorded.contains(left.first()));
        if (longAway) {
            const struct timespec monthsAgo[2] = {
                {::time(nullptr) - CopyStaging::keptWhileAway - 24 * 60 * 60, 0},
                {::time(nullptr) - CopyStaging::keptWhileAway - 24 * 60 * 60, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QByteArray(records + '/' + left.first()).constData(),
                                 monthsAgo, AT_SYMLINK_NOFOLLOW),
                     0);
        }

        if (unmounted) {
            QCOMPARE(::umount2(folder.constData(), 0), 0);
            mounted = false;
            if (away == QLatin1String("unmounted"))
                QCOMPARE(::rmdir(folder.constData()), 0);
        } else {
            QCOMPARE(::rename(folder.constData(), elsewhere.constData()), 0);
        }
        // An item of the user's own under the leftover's name, where the drive is not.
        const bool anotherDrive = away.endsWith(QLatin1String("another drive"));
        const bool itemThere = anotherDrive || away.endsWith(QLatin1String("an item"));
        const QString otherImage = m_dir->path() + "/other.img";
        if (anotherDrive) {
            QVERIFY(MountNamespace::makeExfatImage(otherImage)
                    && MountNamespace::mountExfatImage(otherImage, FileSystem::decodePath(folder),
                                                       "umask=000"));
            mounted = true;
        }
        const QByteArray theirs = folder + '/' + left.first();
        if (itemThere) {
            QVERIFY(ByteNames::makeFolder(theirs));
            QVERIFY(ByteNames::write(theirs + "/kept.txt", "kept"));
        }
        QCOMPARE(CopyEngine::removeAbandonedCopies(), 0);
        QCOMPARE(ByteNames::names(records), longAway ? QList<QByteArray>() : recorded);
        if (itemThere) {
            QCOMPARE(ByteNames::tree(theirs), (QList<QByteArray>{"kept.txt = kept"}));
            CopyEngine::removeAbandonedCopies(FileSystem::decodePath(folder));
            QCOMPARE(ByteNames::tree(theirs), (QList<QByteArray>{"kept.txt = kept"}));
        }
        if (anotherDrive) {
            QCOMPARE(::umount2(folder.constData(), 0), 0);
            mounted = false;
        } else if (itemThere) {
            options += ",nonempty"; // FUSE 2 mounts over a folder with items only when told
        }

        if (unmounted) {
            mounted = mount();
            QVERIFY(mounted);
        } else {
            QCOMPARE(::rename(elsewhere.constData(), folder.constData()), 0);
        }
        QCOMPARE(workFolders(folder), left);
        QCOMPARE(CopyEngine::removeAbandonedCopies(), longAway ? 0 : 1);
        QCOMPARE(workFolders(folder), longAway ? left : QList<QByteArray>());
        QCOMPARE(ByteNames::names(records), QList<QByteArray>());
        if (itemThere && !anotherDrive) {
            QCOMPARE(::umount2(folder.constData(), 0), 0);
            mounted = false;
            QCOMPARE(ByteNames::tree(theirs), (QList<QByteArray>{"kept.txt = kept"}));
        }
    }

    // A view that shows every item as another user's (bindfs with force-user and force-group,
    // folders open to writes): the folder is made, and this user may not open it. Nothing is
    // held and the making says why; the folder made goes again, and its record with it, try
    // after try.
    void aFolderThatCannotBeOpenedGoes()
    {
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive and add users");
        const UserDatabase users(m_dir->path(), {"tovrel-own", "tovrel-other"}, {}, "");
        QVERIFY(users.isValid());
        const quint32 user = users.id("tovrel-own");
        const QByteArray home = FileSystem::encodePath(TestEnvironment::root());
        struct stat homeWas;
        QCOMPARE(::stat(home.constData(), &homeWas), 0);
        const auto restoreHome = qScopeGuard([&] { ::chmod(home.constData(), homeWas.st_mode); });
        QCOMPARE(::chmod(home.constData(), 0711), 0);
        QCOMPARE(::chmod(root().constData(), 0711), 0);
        const QByteArray data = root() + "/data";
        QVERIFY(ByteNames::makeFolder(data));
        QCOMPARE(::chown(data.constData(), user, user), 0);
        const QByteArray source = root() + "/source";
        const QByteArray view = root() + "/view";
        QVERIFY(ByteNames::makeFolder(source));
        QVERIFY(ByteNames::makeFolder(view));
        QVERIFY2(MountNamespace::mountBindfs(FileSystem::decodePath(source),
                                             FileSystem::decodePath(view),
                                             {"--force-user=tovrel-other",
                                              "--force-group=tovrel-other", "--perms=dgo+w"}),
                 "the drive could not be mounted (bindfs installed?)");
        const auto unmount = qScopeGuard([&] { MountNamespace::unmount(FileSystem::decodePath(view)); });

        QCOMPARE(runInChild([&] {
                     if (!becomeUser(user, user, data))
                         return 10;
                     for (int attempt = 0; attempt < 2; ++attempt) {
                         int error = 0;
                         if (WorkFolder::make(FileSystem::decodePath(view), &error))
                             return 11;
                         if (error != WorkFolder::cannotOpenMade)
                             return 12;
                     }
                     return 0;
                 }),
                 0);
        QCOMPARE(ByteNames::names(source), QList<QByteArray>());
        QCOMPARE(ByteNames::names(data + "/Tovrel/copying"), QList<QByteArray>());
    }

    // In a folder all may write, another user exchanges a work folder's name with a folder of
    // ours, while its process works or after it ended: the clean-up removes only the folder that
    // was made, never ours under its name. Left as it stood, it still goes.
    void leftoversGoOnlyAsTheyWereMade_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("exchanged");
        QTest::addColumn<bool>("byRecord");
        QTest::newRow("this process, its name exchanged, its folder swept")
            << "this" << true << false;
        QTest::newRow("a process killed, its name exchanged since, at the next start")
            << "killed" << true << true;
        QTest::newRow("a process killed, its name exchanged since, its folder swept")
            << "killed" << true << false;
        // Exchanged the moment after the folder was made: the process worked in ours.
        QTest::newRow("a process killed, ours exchanged in as it was made, at the next start")
            << "killed in ours" << true << true;
        QTest::newRow("a process killed, ours exchanged in as it was made, its folder swept")
            << "killed in ours" << true << false;
        QTest::newRow("a process killed, at the next start") << "killed" << false << true;
        QTest::newRow("a process killed, its folder swept") << "killed" << false << false;
    }
    void leftoversGoOnlyAsTheyWereMade()
    {
        QFETCH(QString, owner);
        QFETCH(bool, exchanged);
        QFETCH(bool, byRecord);
        const QByteArray shared = root() + "/shared";
        QVERIFY(ByteNames::makeFolder(shared + "/mine/sub"));
        QVERIFY(ByteNames::write(shared + "/mine/keep.txt", "keep"));
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        const QList<QByteArray> ours = ByteNames::tree(shared + "/mine");
        const auto exchange = [&] {
            const QList<QByteArray> named = workFolders(shared);
            return named.size() == 1
                && ::renameat2(AT_FDCWD, QByteArray(shared + '/' + named.first()).constData(),
                               AT_FDCWD, QByteArray(shared + "/mine").constData(),
                               RENAME_EXCHANGE)
                == 0;
        };

        if (owner == "this") {
            const std::unique_ptr<WorkFolder> work = makeWork(shared);
            QVERIFY(work);
            QVERIFY(exchange());
            QCOMPARE(work->remove(), EEXIST); // its name leads to ours now
        } else {
            std::fflush(nullptr);
            const pid_t child = ::fork();
            const bool inOurs = owner == "killed in ours";
            if (child == 0) {
                if (inOurs)
                    WorkFolder::setAfterMakingHookForTesting([&](const QString &) { exchange(); });
                int error = 0;
                const std::unique_ptr<WorkFolder> work =
                    inOurs ? WorkFolder::make(FileSystem::decodePath(shared), &error)
                           : makeWork(shared);
                ::raise(SIGKILL);
                ::_exit(1);
            }
            QCOMPARE(::waitpid(child, nullptr, 0), child);
            QCOMPARE(workFolders(shared).size(), 1);
            if (exchanged && !inOurs)
                QVERIFY(exchange());
        }

        const int removed = CopyEngine::removeAbandonedCopies(
            byRecord ? QString() : FileSystem::decodePath(shared));
        const QList<QByteArray> named = workFolders(shared);
        if (!exchanged) {
            QCOMPARE(removed, 1);
            QCOMPARE(ByteNames::names(shared), QList<QByteArray>{"mine"});
            QCOMPARE(ByteNames::tree(shared + "/mine"), ours);
            return;
        }
        QCOMPARE(removed, 0);
        QCOMPARE(named.size(), 1);
        QCOMPARE(ByteNames::tree(shared + '/' + named.first()), ours);
    }

    // With umask 002 and a group of each user's own, the user's folders are open to their group:
    // a group whose only member is the user lets nobody else put an item there, and a killed
    // process's leftover goes by its name, whether its record lost track of it (the folder was
    // renamed since) or never knew what was made (killed right after making it). A group with
    // another member, listed or having it as their own, may: there only what was recorded as
    // made goes, and what was not recorded stays.
    void leftoversInAFolderOfTheUsersOwnGroup_data()
    {
        QTest::addColumn<QByteArray>("group"); // of the folder, mode 0775
        QTest::addColumn<bool>("renamed");     // its folder renamed since: swept, not recorded
        QTest::addColumn<bool>("removed");
        QTest::newRow("the user's own group, killed before it knew what it made, at the next start")
            << QByteArray("tovrel-own") << false << true;
        QTest::newRow("the user's own group, its folder renamed since, swept")
            << QByteArray("tovrel-own") << true << true;
        QTest::newRow("a group listing another member, killed before it knew, at the next start")
            << QByteArray("tovrel-team") << false << false;
        QTest::newRow("a group listing another member, its folder renamed since, swept")
            << QByteArray("tovrel-team") << true << false;
        QTest::newRow("another user's own group, killed before it knew, at the next start")
            << QByteArray("tovrel-other") << false << false;
        QTest::newRow("another user's own group, its folder renamed since, swept")
            << QByteArray("tovrel-other") << true << false;
    }
    void leftoversInAFolderOfTheUsersOwnGroup()
    {
        QFETCH(QByteArray, group);
        QFETCH(bool, renamed);
        QFETCH(bool, removed);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to add users of the test's own");
        const UserDatabase users(m_dir->path(), {"tovrel-own", "tovrel-other"}, {"tovrel-team"},
                                 "tovrel-own,tovrel-other");
        QVERIFY(users.isValid());
        const quint32 user = users.id("tovrel-own");
        QCOMPARE(::getgrgid(user)->gr_name, "tovrel-own"); // known to the system now
        // The user reaches the test's folder, and keeps the application's data in it.
        const QByteArray home = FileSystem::encodePath(TestEnvironment::root());
        struct stat homeWas;
        QCOMPARE(::stat(home.constData(), &homeWas), 0);
        const auto restoreHome = qScopeGuard([&] { ::chmod(home.constData(), homeWas.st_mode); });
        QCOMPARE(::chmod(home.constData(), 0711), 0);
        QCOMPARE(::chmod(root().constData(), 0711), 0);
        const QByteArray data = root() + "/data";
        QVERIFY(ByteNames::makeFolder(data));
        QCOMPARE(::chown(data.constData(), user, user), 0);
        const QByteArray folder = root() + "/out";
        QVERIFY(ByteNames::makeFolder(folder));
        QCOMPARE(::chown(folder.constData(), user, users.id(group)), 0);
        QCOMPARE(::chmod(folder.constData(), 0775), 0);

        QCOMPARE(runInChild([&] {
                     if (!becomeUser(user, user, data))
                         return 10;
                     if (renamed) {
                         makeWork(folder); // known, and recorded as made
                     } else {
                         WorkFolder::setAfterMakingHookForTesting(
                             [](const QString &) { ::raise(SIGKILL); });
                         int error = 0;
                         WorkFolder::make(FileSystem::decodePath(folder), &error);
                     }
                     ::raise(SIGKILL);
                     return 11;
                 }),
                 -1);
        const QByteArray swept = renamed ? root() + "/moved" : folder;
        if (renamed)
            QCOMPARE(::rename(folder.constData(), swept.constData()), 0);
        QCOMPARE(workFolders(swept).size(), 1);
        const QByteArray left = swept + '/' + workFolders(swept).first();
        struct stat made;
        QCOMPARE(::stat(left.constData(), &made), 0);
        QCOMPARE(made.st_uid, uid_t(user));

        const int count = runInChild([&] {
            if (!becomeUser(user, user, data))
                return 10;
            return CopyEngine::removeAbandonedCopies(
                renamed ? FileSystem::decodePath(swept) : QString());
        });
        QCOMPARE(count, removed ? 1 : 0);
        QCOMPARE(ByteNames::exists(left), !removed);
    }

    // A drive without owners shows every folder alike, open to all here: whoever may put an item
    // under a work folder's name there may remove any item there as well, and the drive numbers
    // its items anew when it is mounted again (replugged) or has let go of them. What a killed
    // process left there goes all the same, at the next start or when its folder is swept; a
    // running process's stays.
    void leftoversOnADriveWithoutOwners_data()
    {
        QTest::addColumn<QString>("options"); // the drive's mount options
        QTest::addColumn<bool>("killed");     // else still at work
        QTest::addColumn<bool>("remounted");  // between the kill and the clean-up
        QTest::addColumn<bool>("byRecord");   // found through its record, as at the next start
        const QString all = "umask=000";
        const QString folders = "dmask=0000,fmask=0022";
        QTest::newRow("all open, killed, at the next start") << all << true << false << true;
        QTest::newRow("all open, killed, mounted again, at the next start")
            << all << true << true << true;
        QTest::newRow("all open, killed, mounted again, its folder swept")
            << all << true << true << false;
        QTest::newRow("folders open, killed, mounted again, at the next start")
            << folders << true << true << true;
        QTest::newRow("folders open, killed, its folder swept")
            << folders << true << false << false;
        QTest::newRow("folders open, still at work, its folder swept")
            << folders << false << false << false;
    }
    void leftoversOnADriveWithoutOwners()
    {
        QFETCH(QString, options);
        QFETCH(bool, killed);
        QFETCH(bool, remounted);
        QFETCH(bool, byRecord);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString image = m_dir->path() + "/exfat.img";
        const QString mountPoint = m_dir->path() + "/drive";
        QVERIFY(ByteNames::makeFolder(FileSystem::encodePath(mountPoint)));
        QVERIFY2(MountNamespace::makeExfatImage(image)
                     && MountNamespace::mountExfatImage(image, mountPoint, options),
                 "the drive could not be mounted (exfat-fuse and exfatprogs installed?)");
        bool mounted = true;
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                MountNamespace::unmount(mountPoint);
        });
        const QByteArray drive = FileSystem::encodePath(mountPoint);
        QVERIFY(ByteNames::write(drive + "/pack.zip", "PK"));

        Signal made;
        Signal resume;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const std::unique_ptr<WorkFolder> work = makeWork(drive);
            if (killed)
                ::raise(SIGKILL);
            made.raise();
            resume.wait();
            ::_exit(work && work->remove() == 0 ? 0 : 1);
        }
        if (killed)
            QCOMPARE(::waitpid(child, nullptr, 0), child);
        else
            QVERIFY(made.wait());
        const QList<QByteArray> left = workFolders(drive);
        QCOMPARE(left.size(), 1);
        if (remounted) {
            const QString leftPath = FileSystem::decodePath(drive + '/' + left.first());
            const std::optional<FileIdentity> before = FileIdentity::of(leftPath);
            QCOMPARE(::umount2(drive.constData(), 0), 0);
            mounted = MountNamespace::mountExfatImage(image, mountPoint, options);
            QVERIFY(mounted);
            // Looked up first now, the work folder has the number the archive had.
            const std::optional<FileIdentity> after = FileIdentity::of(leftPath);
            QVERIFY(before && after && !before->matches(*after));
        }
        const int count = CopyEngine::removeAbandonedCopies(
            byRecord ? QString() : mountPoint);
        QCOMPARE(count, killed ? 1 : 0);
        QCOMPARE(workFolders(drive), killed ? QList<QByteArray>() : left);
        QCOMPARE(ByteNames::read(drive + "/pack.zip"), QByteArray("PK"));
        if (!killed) {
            resume.raise();
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            QCOMPARE(workFolders(drive), QList<QByteArray>());
        }
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_WorkFolder, QCoreApplication)
#include "tst_WorkFolder.moc"
