#include "ChildProcess.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"
#include "UserDatabase.h"

#include "platform/CopyEngine.h"
#include "platform/CopyStaging.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

QByteArray native(const QString &path)
{
    return FileSystem::encodePath(path);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

// The exit code of a child that could not get mounts of its own (it is not root).
constexpr int cannotMount = 77;

// In a child: a mount namespace of its own, so that every mount it makes vanishes with it.
bool enterPrivateMounts()
{
    return ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool bindMount(const QString &from, const QString &onto)
{
    return ::mount(native(from).constData(), native(onto).constData(), nullptr, MS_BIND, nullptr)
        == 0;
}

// Keeps a copy that runs away within a few dozen levels, should the refusal ever fail.
void limitDescriptors(rlim_t count)
{
    const struct rlimit limit = {count, count};
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A chain of `depth` folders with long names below `root`, each with a small file, the last with
// "leaf.txt"; built through descriptors, since its deeper paths are longer than PATH_MAX.
void makeDeepTree(const QString &root, int depth)
{
    QVERIFY(QDir().mkpath(root));
    int fd = ::open(native(root).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    for (int level = 0; level < depth; ++level) {
        const QByteArray name = "a-folder-with-a-name-long-enough-" + QByteArray::number(level);
        QCOMPARE(::mkdirat(fd, name.constData(), 0755), 0);
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
        QVERIFY(fd >= 0);
        const int file = ::openat(fd, level == depth - 1 ? "leaf.txt" : "file.txt",
                                  O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(file >= 0);
        QCOMPARE(::write(file, "x", 1), 1);
        ::close(file);
    }
    ::close(fd);
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The copy being made in `folder`: the one hidden item a copy works in before it takes its name.
QString stagedCopy(const QString &folder)
{
    const QStringList staged = QDir(folder).entryList({QStringLiteral(".tovrel-copy-*")},
                                                      QDir::AllEntries | QDir::Hidden
                                                          | QDir::System);
    return staged.size() == 1 ? folder + u'/' + staged.first() : QString();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An observer that plays another process (or the user) at a chosen report.
class ScriptedObserver final : public CopyEngine::Observer
{
public:
    std::function<void(const QString &name)> onStart;
    std::function<void()> onData; // the current file exists, partly written
    QStringList started;
    bool cancel = false;

    void itemStarted(const QString &name) override
    {
        started.append(name);
        if (onStart)
            onStart(name);
    }
    void dataCopied(qint64) override
    {
        if (onData)
            onData();
    }
    void itemFinished() override {}
    bool cancelled() override { return cancel; }
};

// The staging items in `folder`: copies on their way or left behind.
QStringList stagedItems(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".tovrel-copy-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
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
    // A line of text instead of a byte.
    void send(const QByteArray &line) { (void)::write(fds[1], line.constData(), line.size() + 1); }
    QByteArray receive()
    {
        QByteArray line;
        char byte;
        while (::read(fds[0], &byte, 1) == 1 && byte != '\0')
            line += byte;
        return line;
    }
};


// A staging name of a copy of another boot: abandoned, as far as its name tells.
QString stagingNameOfAnotherBoot()
{
    return QStringLiteral(".tovrel-copy-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".0123456789abcdef0123456789abcdef.4242.12345");
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Removes whatever stands at `path` (a read-only folder of ours included).
void clear(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode))
        ::chmod(native(path).constData(), 0755);
    CopyEngine::removeItem(path);
}

// Another user's part in a folder all may write: exchanges the item under the name `at` with the
// item `with` of the same folder (renameat2 RENAME_EXCHANGE), over and over, from its own
// thread, until it is destroyed. started() returns once it has exchanged them at least once.
class Swapper
{
public:
    Swapper(const QString &folder, const QString &at, const QString &with)
        : m_folder(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_at(native(at))
        , m_with(native(with))
        , m_thread([this] {
            while (!m_stop.load()) {
                if (::renameat2(m_folder, m_at.constData(), m_folder, m_with.constData(),
                                RENAME_EXCHANGE)
                    == 0)
                    m_swaps.fetch_add(1);
            }
        })
    {
    }
    ~Swapper()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_folder);
    }
    bool started() const
    {
        while (m_swaps.load() == 0 && !m_stop.load())
            std::this_thread::yield();
        return m_swaps.load() > 0;
    }

private:
    const int m_folder;
    const QByteArray m_at;
    const QByteArray m_with;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};

// Another user's part while copies are made into a folder all may write: the moment a staging
// item appears there, it is exchanged with the item `with` of that folder, once, from a thread
// that waits for it (inotify). Made on the copying thread, which it then shares one processor
// with, at a real-time priority where it may have one (root), so that it runs as soon as the
// item is made, before the copy goes on.
class StagingSwapper
{
public:
    StagingSwapper(const QString &folder, const QString &with)
        : m_folder(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_watch(::inotify_init1(IN_CLOEXEC))
        , m_with(native(with))
    {
        ::sched_getaffinity(0, sizeof m_processors, &m_processors);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
        ::inotify_add_watch(m_watch, native(folder).constData(), IN_CREATE);
        m_thread = std::thread([this] {
            const struct sched_param priority = {1};
            ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
            m_ready.store(true);
            alignas(struct inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t length = ::read(m_watch, buffer, sizeof buffer);
                if (length <= 0 || m_stop.load())
                    return;
                for (ssize_t at = 0; at < length;) {
                    const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                    at += ssize_t(sizeof(struct inotify_event) + event->len);
                    if (event->len > 0 && std::strncmp(event->name, ".tovrel-copy-", 13) == 0
                        && ::renameat2(m_folder, event->name, m_folder, m_with.constData(),
                                       RENAME_EXCHANGE)
                            == 0)
                        m_swaps.fetch_add(1);
                }
            }
        });
        while (!m_ready.load())
            std::this_thread::yield();
    }
    ~StagingSwapper()
    {
        // A last event wakes the thread to its end.
        m_stop.store(true);
        const QByteArray wake = m_with + ".wake";
        ::close(::openat(m_folder, wake.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ::unlinkat(m_folder, wake.constData(), 0);
        m_thread.join();
        ::close(m_watch);
        ::close(m_folder);
        ::sched_setaffinity(0, sizeof m_processors, &m_processors);
    }
    int swaps() const { return m_swaps.load(); }

private:
    const int m_folder;
    const int m_watch;
    const QByteArray m_with;
    cpu_set_t m_processors;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};

} // namespace

class tst_CopyEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cancelRemovesOnlyWhatTheCopyMade();
    void copyTakesItsNameOnlyWhenComplete_data();
    void copyTakesItsNameOnlyWhenComplete();
    void itemAppearingAtDestinationIsNotTouched();
    void aClaimedNameMovesOnWhenTaken_data();
    void aClaimedNameMovesOnWhenTaken();
    void aClaimWithoutAFreeNameLeavesNothing_data();
    void aClaimWithoutAFreeNameLeavesNothing();
    void failureInsideReadOnlyFolderCleansUp();
    void intoItselfIsRefused_data();
    void intoItselfIsRefused();
    void deepTreeIsRemovedWhole_data();
    void deepTreeIsRemovedWhole();
    void abandonedCopiesGoLiveOnesStay_data();
    void abandonedCopiesGoLiveOnesStay();
    void aCopyNotProvenOverStays_data();
    void aCopyNotProvenOverStays();
    void copyStoppedByAReadOnlyDestinationLeavesNothingForGood();
    void aStagingNameThatIsALinkLeadsNowhere_data();
    void aStagingNameThatIsALinkLeadsNowhere();
    void othersItemsNamedLikeOursStay_data();
    void othersItemsNamedLikeOursStay();
    void cleanUpChangesOnlyWhatItExamined_data();
    void cleanUpChangesOnlyWhatItExamined();
    void aCopyFinishesOnlyTheItemItMade_data();
    void aCopyFinishesOnlyTheItemItMade();
    void aSourceReplacedOnceExaminedIsNotCopied_data();
    void aSourceReplacedOnceExaminedIsNotCopied();
    void filesOpenedOnceWhereTheNamesAreTheUsersAlone_data();
    void filesOpenedOnceWhereTheNamesAreTheUsersAlone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
};

void tst_CopyEngine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_source = m_dir->path() + QStringLiteral("/src");
    QDir().mkpath(m_source + QStringLiteral("/inner"));
    writeFile(m_source + QStringLiteral("/inner/1.txt"), "one");
    writeFile(m_source + QStringLiteral("/inner/2.txt"), "two");
    writeFile(m_source + QStringLiteral("/inner/3.txt"), "three");
}

void tst_CopyEngine::cleanup()
{
    // Trees deeper than PATH_MAX are beyond what QTemporaryDir can remove.
    if (m_dir && exists(m_dir->path()))
        CopyEngine::removeItem(m_dir->path());
    // The records of what a test left there outlive its folder for a while, as a drive's do
    // while it is away: the next test begins without them.
    QDir(CopyStaging::recordFolder()).removeRecursively();
}

void tst_CopyEngine::cancelRemovesOnlyWhatTheCopyMade()
{
    const QString destination = m_dir->path() + QStringLiteral("/dst");
    ScriptedObserver observer;
    QString staged;
    // While the copy runs, someone else drops a file into the folder the copy made.
    observer.onStart = [&](const QString &) {
        if (observer.started.size() == 2) {
            staged = stagedCopy(m_dir->path());
            writeFile(staged + QStringLiteral("/inner/foreign.txt"), "not yours");
            observer.cancel = true;
        }
    };
    const CopyEngine::Report report = CopyEngine::copyItem(m_source, destination, observer);
    QCOMPARE(report.outcome, CopyEngine::Outcome::Cancelled);
    QCOMPARE(observer.started.size(), 2); // stopped at the report, before the second file
    // Our files are gone; the foreign file and the folders holding it stay, and nothing took the
    // destination's name.
    QVERIFY(!staged.isEmpty());
    QCOMPARE(entries(staged + QStringLiteral("/inner")), QStringList{QStringLiteral("foreign.txt")});
    QCOMPARE(readFile(staged + QStringLiteral("/inner/foreign.txt")), QByteArray("not yours"));
    QVERIFY(!exists(destination));
    QCOMPARE(QDir(m_source + QStringLiteral("/inner")).entryList(QDir::Files).size(), 3);
}

void tst_CopyEngine::copyTakesItsNameOnlyWhenComplete_data()
{
    QTest::addColumn<QString>("source"); // below the source tree
    QTest::addColumn<QString>("ending"); // "done", "cancelled", "failed", "process killed"
    QTest::newRow("a file, done") << "inner/1.txt" << "done";
    QTest::newRow("a folder, done") << "" << "done";
    QTest::newRow("a folder, cancelled") << "" << "cancelled";
    QTest::newRow("a folder, failed") << "" << "failed";
    QTest::newRow("a folder, the process killed") << "" << "process killed";
}

// Whatever cuts a copy short, the end of the process included, leaves no partial item under the
// name of a finished copy: the destination's name appears only with the whole copy behind it.
void tst_CopyEngine::copyTakesItsNameOnlyWhenComplete()
{
    QFETCH(QString, source);
    QFETCH(QString, ending);
    const QString from = source.isEmpty() ? m_source : m_source + u'/' + source;
    const QString destination = m_dir->path() + QStringLiteral("/copy");
    ScriptedObserver observer;
    int reportsWithTheName = 0;
    observer.onStart = [&](const QString &) {
        if (exists(destination))
            ++reportsWithTheName;
        if (observer.started.size() < 2)
            return;
        if (ending == QLatin1String("cancelled"))
            observer.cancel = true;
        else if (ending == QLatin1String("failed"))
            writeFile(stagedCopy(m_dir->path()) + QStringLiteral("/inner/") + observer.started.last(),
                      "theirs");
        else if (ending == QLatin1String("process killed"))
            ::raise(SIGKILL);
    };
    if (ending == QLatin1String("process killed")) {
        QCOMPARE(runInChild([&] {
                     CopyEngine::copyItem(from, destination, observer);
                     return 0;
                 }),
                 -1);
        QVERIFY(!exists(destination));
        QVERIFY(!stagedCopy(m_dir->path()).isEmpty()); // what was made stays hidden
        return;
    }
    const CopyEngine::Report report = CopyEngine::copyItem(from, destination, observer);
    QCOMPARE(reportsWithTheName, 0);
    if (ending == QLatin1String("done")) {
        QCOMPARE(report.outcome, CopyEngine::Outcome::Done);
        QCOMPARE(entries(m_dir->path()), (QStringList{"copy", "src"}));
        if (source.isEmpty())
            QCOMPARE(entries(destination + QStringLiteral("/inner")),
                     (QStringList{"1.txt", "2.txt", "3.txt"}));
        else
            QCOMPARE(readFile(destination), QByteArray("one"));
        return;
    }
    QVERIFY(!exists(destination));
    if (ending == QLatin1String("cancelled")) {
        QCOMPARE(report.outcome, CopyEngine::Outcome::Cancelled);
        QCOMPARE(entries(m_dir->path()), QStringList{"src"});
    } else {
        // Told under the name the user knows, not the hidden one it was made under.
        QCOMPARE(report.outcome, CopyEngine::Outcome::Failed);
        QCOMPARE(report.error, EEXIST);
        QCOMPARE(report.path, destination + QStringLiteral("/inner/") + observer.started.last());
    }
}

void tst_CopyEngine::itemAppearingAtDestinationIsNotTouched()
{
    // The destination is free when checked, then taken before the exclusive create.
    const QString destination = m_dir->path() + QStringLiteral("/one.txt");
    ScriptedObserver observer;
    observer.onStart = [&](const QString &) { writeFile(destination, "arrived first"); };
    const CopyEngine::Report report =
        CopyEngine::copyItem(m_source + QStringLiteral("/inner/1.txt"), destination, observer);
    QCOMPARE(report.outcome, CopyEngine::Outcome::DestinationExists);
    QCOMPARE(readFile(destination), QByteArray("arrived first"));

    QCOMPARE(entries(m_dir->path()), (QStringList{"one.txt", "src"}));

    // Inside a tree: the collision fails the copy, our part goes, the other item stays.
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    ScriptedObserver treeObserver;
    QString staged;
    treeObserver.onStart = [&](const QString &name) {
        staged = stagedCopy(m_dir->path());
        writeFile(staged + QStringLiteral("/inner/") + name, "theirs");
    };
    const CopyEngine::Report treeReport = CopyEngine::copyItem(m_source, tree, treeObserver);
    QCOMPARE(treeReport.outcome, CopyEngine::Outcome::Failed);
    QCOMPARE(treeReport.error, EEXIST);
    QCOMPARE(readFile(staged + QStringLiteral("/inner/") + treeObserver.started.first()),
             QByteArray("theirs"));
    QVERIFY(!exists(tree));
}

void tst_CopyEngine::aClaimedNameMovesOnWhenTaken_data()
{
    QTest::addColumn<QString>("source"); // below the source tree; empty: the whole tree
    QTest::addColumn<bool>("takenWhileCopying"); // else already before the copy began
    QTest::newRow("a file, its name taken before") << "inner/1.txt" << false;
    QTest::newRow("a file, its name taken while it is copied") << "inner/1.txt" << true;
    QTest::newRow("a folder, its name taken while it is copied") << "" << true;
}

// A copy that claims its name as it lands takes the first name of the claim free at that moment
// (a dangling link holds a name too): the work is kept, the items that had the names stay as they
// were, and the report tells where the copy stands and what it is.
void tst_CopyEngine::aClaimedNameMovesOnWhenTaken()
{
    QFETCH(QString, source);
    QFETCH(bool, takenWhileCopying);
    const QString from = source.isEmpty() ? m_source : m_source + u'/' + source;
    const QString first = m_dir->path() + QStringLiteral("/copy");
    QVERIFY(QFile::link(m_dir->path() + QStringLiteral("/nowhere"),
                        m_dir->path() + QStringLiteral("/copy 2")));
    if (!takenWhileCopying)
        writeFile(first, "theirs");
    ScriptedObserver observer;
    observer.onStart = [&](const QString &) {
        if (takenWhileCopying && !exists(first))
            writeFile(first, "theirs");
    };
    QStringList tried;
    const CopyEngine::Report report =
        CopyEngine::copyItem(from, first, observer, [&](const auto &take) {
            for (const QString &name : QStringList{"copy", "copy 2", "copy 3", "copy 4"}) {
                tried.append(name);
                if (take(name) != EEXIST)
                    return;
            }
        });
    QCOMPARE(report.outcome, CopyEngine::Outcome::Done);
    QCOMPARE(tried, (QStringList{"copy", "copy 2", "copy 3"}));
    const QString landed = m_dir->path() + QStringLiteral("/copy 3");
    QCOMPARE(report.landed, landed);
    QVERIFY(FileIdentity::of(landed) && report.made.matches(*FileIdentity::of(landed)));
    if (source.isEmpty())
        QCOMPARE(entries(landed + QStringLiteral("/inner")),
                 (QStringList{"1.txt", "2.txt", "3.txt"}));
    else
        QCOMPARE(readFile(landed), QByteArray("one"));
    QCOMPARE(readFile(first), QByteArray("theirs"));
    QCOMPARE(QFileInfo(m_dir->path() + QStringLiteral("/copy 2")).symLinkTarget(),
             m_dir->path() + QStringLiteral("/nowhere"));
    QCOMPARE(entries(m_dir->path()), (QStringList{"copy", "copy 2", "copy 3", "src"}));
}

void tst_CopyEngine::aClaimWithoutAFreeNameLeavesNothing_data()
{
    QTest::addColumn<QStringList>("offered"); // the names the claim tries, in turn
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("about"); // the report's path, below the test folder
    const int exists = int(CopyEngine::Outcome::DestinationExists);
    QTest::newRow("every name taken") << QStringList{"copy"} << exists << "copy";
    QTest::newRow("no name offered") << QStringList() << exists << "copy";
    // A name of the claim is one item of the folder, never a way into another one.
    QTest::newRow("a name that leads into another folder")
        << QStringList{"copy", "../escaped"} << int(CopyEngine::Outcome::Failed) << "../escaped";
    QTest::newRow("a name that leads below the folder")
        << QStringList{"copy", "src/inner/4.txt"} << int(CopyEngine::Outcome::Failed)
        << "src/inner/4.txt";
}

// A claim that finds no name for the complete copy ends it as a name taken at landing always
// has: what the copy made is gone, and nothing else is touched.
void tst_CopyEngine::aClaimWithoutAFreeNameLeavesNothing()
{
    QFETCH(QStringList, offered);
    QFETCH(int, outcome);
    QFETCH(QString, about);
    const QString first = m_dir->path() + QStringLiteral("/copy");
    writeFile(first, "theirs");
    ScriptedObserver observer;
    const CopyEngine::Report report = CopyEngine::copyItem(
        m_source + QStringLiteral("/inner/1.txt"), first, observer, [&](const auto &take) {
            for (const QString &name : std::as_const(offered)) {
                if (take(name) != EEXIST)
                    return;
            }
        });
    QCOMPARE(int(report.outcome), outcome);
    QCOMPARE(report.path, m_dir->path() + u'/' + about);
    if (report.outcome == CopyEngine::Outcome::Failed)
        QCOMPARE(report.error, EINVAL);
    QCOMPARE(entries(m_dir->path()), (QStringList{"copy", "src"}));
    QCOMPARE(readFile(first), QByteArray("theirs"));
    QCOMPARE(entries(m_source + QStringLiteral("/inner")),
             (QStringList{"1.txt", "2.txt", "3.txt"}));
    QVERIFY(!exists(QFileInfo(m_dir->path()).absolutePath() + QStringLiteral("/escaped")));
}

void tst_CopyEngine::failureInsideReadOnlyFolderCleansUp()
{
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to drop to an unprivileged user, for whom the folder's mode matters");
    // A read-only folder is complete (mode applied) when the copy is cancelled: the clean-up must
    // still be able to empty it, as an ordinary user.
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QDir().mkpath(tree + QStringLiteral("/locked"));
    writeFile(tree + QStringLiteral("/locked/x.txt"), "x");
    ::chmod(native(tree + QStringLiteral("/locked")).constData(), 0555);
    const QString out = m_dir->path() + QStringLiteral("/out");
    QDir().mkpath(out);
    ::chmod(native(m_dir->path()).constData(), 0755);
    ::chmod(native(out).constData(), 0777);
    const QString destination = out + QStringLiteral("/copy");

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Cancels at the second check after x.txt, which comes after locked/ got mode 0555.
        class Observer final : public CopyEngine::Observer
        {
        public:
            int checksAfterFile = -1;
            void itemStarted(const QString &) override {}
            void dataCopied(qint64) override {}
            void itemFinished() override { checksAfterFile = 0; }
            bool cancelled() override
            {
                return checksAfterFile >= 0 && ++checksAfterFile >= 2;
            }
        } observer;
        const CopyEngine::Report report = CopyEngine::copyItem(tree, destination, observer);
        ::_exit(report.outcome == CopyEngine::Outcome::Cancelled ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(!QFileInfo::exists(destination));
}

void tst_CopyEngine::intoItselfIsRefused_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("error");
    QTest::newRow("destination through a link to the source") << "link to source" << EINVAL;
    QTest::newRow("destination through a link inside the source") << "link inside" << EINVAL;
    QTest::newRow("destination in a bind mount of the source") << "bind of source" << EINVAL;
    // ".." at the top of the mount leads beside it, never back into the source.
    QTest::newRow("destination in a bind mount of a folder inside the source")
        << "bind of inner" << EINVAL;
    QTest::newRow("source holding a bind mount of the destination")
        << "bind of destination" << EINVAL;
    QTest::newRow("source holding a bind mount of itself") << "bind of itself" << ELOOP;
}

void tst_CopyEngine::intoItselfIsRefused()
{
    QFETCH(QString, layout);
    QFETCH(int, error);
    const QString dst = m_dir->path() + QStringLiteral("/dst");
    QVERIFY(QDir().mkpath(dst));
    const int code = runInChild([&]() -> int {
        limitDescriptors(64);
        QString destination;
        QString folder; // the destination's folder, as the operations would name it
        if (layout == QStringLiteral("link to source")) {
            if (::symlink(native(m_source).constData(),
                          native(m_dir->path() + QStringLiteral("/lnk")).constData())
                != 0)
                return 1;
            folder = m_dir->path() + QStringLiteral("/lnk");
        } else if (layout == QStringLiteral("link inside")) {
            if (::symlink(native(m_source).constData(),
                          native(m_source + QStringLiteral("/self")).constData())
                != 0)
                return 1;
            folder = m_source + QStringLiteral("/self");
        } else {
            if (!enterPrivateMounts())
                return cannotMount;
            if (layout == QStringLiteral("bind of source")
                || layout == QStringLiteral("bind of inner")) {
                folder = m_dir->path() + QStringLiteral("/mnt");
                const QString shown = layout == QStringLiteral("bind of source")
                    ? m_source
                    : m_source + QStringLiteral("/inner");
                if (!QDir().mkpath(folder) || !bindMount(shown, folder))
                    return cannotMount;
            } else {
                folder = dst;
                const QString mountPoint = m_source + QStringLiteral("/m");
                const QString mounted = layout == QStringLiteral("bind of itself") ? m_source : dst;
                if (!QDir().mkpath(mountPoint) || !bindMount(mounted, mountPoint))
                    return cannotMount;
            }
        }
        destination = folder + QStringLiteral("/copy");
        // What the operations ask before they start: also a source that shows the destination
        // through a mount inside it holds it.
        if (layout != QStringLiteral("bind of itself") && !CopyEngine::isWithin(folder, m_source))
            return 2;
        ScriptedObserver observer;
        const CopyEngine::Report report = CopyEngine::copyItem(m_source, destination, observer);
        if (report.outcome != CopyEngine::Outcome::Failed || report.error != error) {
            std::fprintf(stderr, "outcome %d, error %d\n", int(report.outcome), report.error);
            return 3;
        }
        if (exists(destination))
            return 4;
        return QDir(dst).isEmpty() ? 0 : 5;
    });
    if (code == cannotMount)
        QSKIP("needs mounts of its own (root)");
    QCOMPARE(code, 0);
    QVERIFY(!exists(dst + QStringLiteral("/copy")));
    QCOMPARE(QDir(m_source + QStringLiteral("/inner")).entryList(QDir::Files).size(), 3);
}

void tst_CopyEngine::deepTreeIsRemovedWhole_data()
{
    QTest::addColumn<bool>("cancelledCopy"); // else removeItem, with few descriptors to spare
    QTest::newRow("clean-up of a cancelled copy") << true;
    QTest::newRow("removal with few descriptors") << false;
}

void tst_CopyEngine::deepTreeIsRemovedWhole()
{
    QFETCH(bool, cancelledCopy);
    const QString deep = m_dir->path() + QStringLiteral("/deep");
    const int depth = 120; // paths of about 4,500 bytes at the bottom
    makeDeepTree(deep, depth);
    if (QTest::currentTestFailed())
        return;
    if (cancelledCopy) {
        const QString destination = m_dir->path() + QStringLiteral("/copy");
        ScriptedObserver observer;
        observer.onStart = [&](const QString &name) {
            if (name == QStringLiteral("leaf.txt"))
                observer.cancel = true;
        };
        const CopyEngine::Report report = CopyEngine::copyItem(deep, destination, observer);
        QCOMPARE(report.outcome, CopyEngine::Outcome::Cancelled);
        QVERIFY(observer.started.contains(QStringLiteral("leaf.txt"))); // at the very bottom
        QVERIFY(!exists(destination));
        QVERIFY(exists(deep));
    } else {
        const int code = runInChild([&] {
            limitDescriptors(24);
            return CopyEngine::removeItem(deep);
        });
        QCOMPARE(code, 0);
        QVERIFY(!exists(deep));
    }
}

void tst_CopyEngine::abandonedCopiesGoLiveOnesStay_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("byRecord"); // found through its record, as at the next start
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("openToAll"); // the folder: mode 0777, as other users may write it
    QTest::newRow("a copy running in this process") << "this process" << false << false << false;
    QTest::newRow("a copy running in this process, by its record") << "this process" << true
                                                                     << false << false;
    QTest::newRow("a copy running in another process")
        << "another process" << false << false << false;
    QTest::newRow("another process, killed during its copy") << "killed" << false << true << false;
    QTest::newRow("another process, killed, found at the next start")
        << "killed" << true << true << false;
    QTest::newRow("another machine's copy, still writing") << "another machine" << false
                                                           << false << false;
    QTest::newRow("another machine's copy, ended")
        << "another machine, ended" << false << true << false;
    QTest::newRow("an earlier version's, before this boot")
        << "earlier version" << false << true << false;
    QTest::newRow("an earlier version's, written since this boot") << "earlier version, recent"
                                                                    << false << false << false;
    // Told by the owner's start time alone: the item is not locked.
    QTest::newRow("a running process's, not locked") << "living process" << false << false << false;
    QTest::newRow("its process id since given to another process") << "recycled process id"
                                                                   << false << true << false;
    // Its process's id means nothing here: that no process of this namespace has it proves
    // nothing, and the item is not locked.
    QTest::newRow("a process of another PID namespace, its id unused here")
        << "another namespace" << false << false << false;
    // What a copy made there is told from what another user may have put under its name since.
    QTest::newRow("another process, killed, in a folder all may write, swept")
        << "killed" << false << true << true;
    QTest::newRow("another process, killed, in a folder all may write, at the next start")
        << "killed" << true << true << true;
}

// What a copy cut short leaves goes at the next start or when a copy into its folder comes; what
// a running copy (of this process, another one or another machine sharing the folder) still
// writes is never touched.
void tst_CopyEngine::abandonedCopiesGoLiveOnesStay()
{
    QFETCH(QString, owner);
    QFETCH(bool, byRecord);
    QFETCH(bool, removed);
    QFETCH(bool, openToAll);
    const QString folder = m_dir->path() + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(folder));
    if (openToAll)
        QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    const QString destination = folder + QStringLiteral("/copy");
    const auto sweep = [&] {
        return CopyEngine::removeAbandonedCopies(byRecord ? QString() : folder);
    };

    if (owner == QLatin1String("this process")) {
        QSemaphore started;
        QSemaphore resume;
        ScriptedObserver observer;
        observer.onStart = [&](const QString &) {
            if (observer.started.size() == 2) {
                started.release();
                resume.acquire();
            }
        };
        CopyEngine::Report report;
        std::thread copying([&] { report = CopyEngine::copyItem(m_source, destination, observer); });
        started.acquire();
        const QStringList before = stagedItems(folder);
        QCOMPARE(before.size(), 1);
        QCOMPARE(sweep(), 0);
        QCOMPARE(stagedItems(folder), before);
        resume.release();
        copying.join();
        QCOMPARE(report.outcome, CopyEngine::Outcome::Done);
        QCOMPARE(entries(destination + QStringLiteral("/inner")),
                 (QStringList{"1.txt", "2.txt", "3.txt"}));
        QCOMPARE(stagedItems(folder), QStringList());
        QCOMPARE(stagedItems(CopyStaging::recordFolder()), QStringList());
        return;
    }

    if (owner == QLatin1String("another process") || owner == QLatin1String("killed")) {
        Signal started;
        Signal resume;
        const bool killed = owner == QLatin1String("killed");
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ScriptedObserver observer;
            observer.onStart = [&](const QString &) {
                if (observer.started.size() != 2)
                    return;
                if (killed)
                    ::raise(SIGKILL);
                started.raise();
                resume.wait();
            };
            const CopyEngine::Report report = CopyEngine::copyItem(m_source, destination, observer);
            ::_exit(report.outcome == CopyEngine::Outcome::Done ? 0 : 1);
        }
        if (!killed)
            QVERIFY(started.wait());
        else
            QVERIFY(::waitpid(child, nullptr, 0) == child);
        QCOMPARE(stagedItems(folder).size(), 1);
        QCOMPARE(sweep(), removed ? 1 : 0);
        QCOMPARE(stagedItems(folder).isEmpty(), removed);
        if (!killed) {
            resume.raise();
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
            QCOMPARE(entries(destination + QStringLiteral("/inner")),
                     (QStringList{"1.txt", "2.txt", "3.txt"}));
        } else {
            QVERIFY(!exists(destination));
        }
        QCOMPARE(stagedItems(folder), QStringList());
        QCOMPARE(stagedItems(CopyStaging::recordFolder()), QStringList()); // no record outlives its item
        return;
    }

    // A process that stays while the sweep runs, and the name its copy would take.
    Signal named;
    Signal over;
    pid_t living = -1;
    const auto endLiving = qScopeGuard([&] {
        if (living > 0) {
            over.raise();
            ::waitpid(living, nullptr, 0);
        }
    });
    QString claimed;
    if (owner == QLatin1String("another namespace")) {
        // A name as a process of another namespace makes it: its id is one no process has here
        // (a process of this test's, ended).
        std::fflush(nullptr);
        const pid_t ended = ::fork();
        if (ended == 0) {
            const CopyStaging::Claim claim;
            named.send(claim.name());
            ::_exit(0);
        }
        QByteArray name = named.receive();
        QCOMPARE(::waitpid(ended, nullptr, 0), ended);
        QVERIFY(CopyStaging::isStagingName(name));
        QList<QByteArray> parts = name.split('.');
        // ".tovrel-copy-<uuid>.<boot>.<namespace>.<pid>.<start>": the namespace is another.
        QCOMPARE(parts.size(), 6);
        parts[3] = QByteArray::number(parts.at(3).toULongLong() + 1);
        name = parts.join('.');
        QVERIFY(CopyStaging::isStagingName(name));
        claimed = QString::fromLatin1(name);
    }
    if (owner == QLatin1String("living process") || owner == QLatin1String("recycled process id")) {
        std::fflush(nullptr);
        living = ::fork();
        if (living == 0) {
            const CopyStaging::Claim claim;
            named.send(claim.name());
            over.wait();
            ::_exit(0);
        }
        QByteArray name = named.receive();
        QVERIFY(CopyStaging::isStagingName(name));
        if (owner == QLatin1String("recycled process id")) {
            // The same id, and a start after the one recorded: another process.
            const qsizetype dot = name.lastIndexOf('.');
            name = name.left(dot + 1) + QByteArray::number(name.mid(dot + 1).toULongLong() + 1);
        }
        claimed = QString::fromLatin1(name);
    }

    // Left by someone else: a partial tree under a staging name.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QString name = claimed.isEmpty() ? QStringLiteral(".tovrel-copy-") + uuid : claimed;
    if (owner.startsWith(QLatin1String("another machine")))
        name += QStringLiteral(".0123456789abcdef0123456789abcdef.4242.12345");
    const QString staged = folder + u'/' + name;
    QVERIFY(QDir().mkpath(staged + QStringLiteral("/inner")));
    writeFile(staged + QStringLiteral("/inner/1.txt"), "one");
    if (owner == QLatin1String("earlier version")) {
        const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, native(staged).constData(), longAgo, 0), 0);
    }
    if (owner == QLatin1String("another machine")) {
        // The copy on the other machine holds the lock it writes under.
        Signal locked;
        Signal done;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(native(staged).constData(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            locked.raise();
            done.wait();
            ::_exit(0);
        }
        QVERIFY(locked.wait());
        QCOMPARE(sweep(), 0);
        QCOMPARE(stagedItems(folder), QStringList{name});
        done.raise();
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        return;
    }
    QCOMPARE(sweep(), removed ? 1 : 0);
    QCOMPARE(stagedItems(folder), removed ? QStringList() : QStringList{name});
}

void tst_CopyEngine::aCopyNotProvenOverStays_data()
{
    QTest::addColumn<QString>("owner");
    QTest::newRow("a running copy whose process /proc hides (hidepid)") << "hidden";
    QTest::newRow("a running copy in a PID namespace of its own") << "namespace";
    QTest::newRow("a copy whose process has ended, its file closed to the sweep") << "ended";
}

// Another user's sweep (CI is root: it runs as nobody) removes a leftover only when it can prove
// the owner gone and take the item's lock. An owner it cannot see may still be writing, and a
// file it cannot open cannot be locked: either way the item stays, and a running copy finishes.
void tst_CopyEngine::aCopyNotProvenOverStays()
{
    QFETCH(QString, owner);
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to drop to an unprivileged user and to mount /proc");
    ::chmod(native(m_dir->path()).constData(), 0755);
    const QString folder = m_dir->path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    const QString destination = folder + QStringLiteral("/big.bin");
    const QString source = m_source + QStringLiteral("/inner/1.txt");

    // The owner: a copy of a file, held while its file is made and private (0600).
    Signal started;
    Signal resume;
    const bool ends = owner == QLatin1String("ended");
    const auto copy = [&] {
        ScriptedObserver observer;
        observer.onData = [&] {
            if (ends)
                ::raise(SIGKILL);
            started.send("copying");
            resume.wait();
        };
        const CopyEngine::Report report = CopyEngine::copyItem(source, destination, observer);
        return report.outcome == CopyEngine::Outcome::Done ? 0 : 1;
    };
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (owner != QLatin1String("namespace"))
            ::_exit(copy());
        // Process 1 of a PID namespace with a /proc of its own, as in a container.
        const auto refuse = [&] {
            started.send("refused");
            ::_exit(cannotMount);
        };
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse();
        const pid_t inner = ::fork();
        if (inner == 0) {
            if (::mount("proc", "/proc", "proc", 0, nullptr) != 0)
                refuse();
            ::_exit(copy());
        }
        int status = 0;
        ::waitpid(inner, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    int status = 0;
    // Should a check fail, the owner does not wait on for good.
    const auto endOwner = qScopeGuard([&] {
        if (::waitpid(child, &status, WNOHANG) == 0) {
            resume.raise();
            ::waitpid(child, &status, 0);
        }
    });
    if (ends) {
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
    } else if (started.receive() != "copying") {
        ::waitpid(child, &status, 0);
        QSKIP("no PID namespace or /proc of its own here");
    }
    const QStringList staged = stagedItems(folder);
    QCOMPARE(staged.size(), 1);
    struct stat st;
    QCOMPARE(::lstat(native(folder + u'/' + staged.first()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    const int swept = runInChild([&] {
        if (owner == QLatin1String("hidden")
            && (!enterPrivateMounts() || ::mount("proc", "/proc", "proc", 0, "hidepid=2") != 0))
            return cannotMount;
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 100;
        return CopyEngine::removeAbandonedCopies(folder);
    });
    if (swept == cannotMount)
        QSKIP("cannot mount /proc with hidepid here");
    QCOMPARE(swept, 0);
    QCOMPARE(stagedItems(folder), staged);

    if (ends) {
        // Its owner's end is proven and its lock can be taken: the owner's user removes it.
        QCOMPARE(CopyEngine::removeAbandonedCopies(folder), 1);
        QCOMPARE(stagedItems(folder), QStringList());
        return;
    }
    resume.raise();
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readFile(destination), QByteArray("one"));
    QCOMPARE(stagedItems(folder), QStringList());
}

// A destination that became read-only stops the copy where it can remove nothing there: the
// empty staging folder it leaves goes once the folder can be changed again.
void tst_CopyEngine::copyStoppedByAReadOnlyDestinationLeavesNothingForGood()
{
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to drop to an unprivileged user, for whom the folder's mode matters");
    const QString folder = m_dir->path() + QStringLiteral("/out");
    QVERIFY(QDir().mkpath(folder));
    ::chmod(native(m_dir->path()).constData(), 0755);
    QCOMPARE(::chown(native(folder).constData(), 65534, 65534), 0);
    const QString destination = folder + QStringLiteral("/copy");
    const int code = runInChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 10;
        ScriptedObserver observer;
        observer.onStart = [&](const QString &) {
            if (observer.started.size() == 2)
                ::chmod(native(folder).constData(), 0555);
        };
        const CopyEngine::Report report = CopyEngine::copyItem(m_source, destination, observer);
        if (report.outcome != CopyEngine::Outcome::Failed || report.error != EACCES)
            return 11;
        if (stagedItems(folder).size() != 1)
            return 12; // what this test is about: it cannot go yet
        ::chmod(native(folder).constData(), 0755);
        // The same process, at its next copy into the folder.
        if (CopyEngine::removeAbandonedCopies(folder) != 1 || !stagedItems(folder).isEmpty())
            return 13;
        return 0;
    });
    QCOMPARE(code, 0);
    QVERIFY(!exists(destination));
}

void tst_CopyEngine::aStagingNameThatIsALinkLeadsNowhere_data()
{
    QTest::addColumn<bool>("toFolder");
    QTest::newRow("a link to a file of ours") << false;
    QTest::newRow("a link to a folder of ours") << true;
}

// Another user names a link to a file of ours like an abandoned staging item in a folder all may
// write: nothing shows that a copy of ours made it, and the clean-up leaves it, never following
// it: what it leads to stays as it was.
void tst_CopyEngine::aStagingNameThatIsALinkLeadsNowhere()
{
    QFETCH(bool, toFolder);
    const QString shared = m_dir->path() + QStringLiteral("/shared");
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/folder")));
    QCOMPARE(::chmod(native(shared).constData(), 0777), 0);
    writeFile(outside + QStringLiteral("/mine.txt"), "mine");
    writeFile(outside + QStringLiteral("/folder/inside.txt"), "inside");
    QCOMPARE(::chmod(native(outside + QStringLiteral("/mine.txt")).constData(), 0644), 0);
    QCOMPARE(::chmod(native(outside + QStringLiteral("/folder")).constData(), 0755), 0);
    const QString target =
        outside + (toFolder ? QStringLiteral("/folder") : QStringLiteral("/mine.txt"));
    const QString staged = shared + u'/' + stagingNameOfAnotherBoot();
    QCOMPARE(::symlink(native(target).constData(), native(staged).constData()), 0);

    QCOMPARE(CopyEngine::removeAbandonedCopies(shared), 0);
    QCOMPARE(QFileInfo(staged).symLinkTarget(), target);
    QCOMPARE(modeOf(target), mode_t(toFolder ? 0755 : 0644));
    QCOMPARE(readFile(outside + QStringLiteral("/mine.txt")), QByteArray("mine"));
    QCOMPARE(readFile(outside + QStringLiteral("/folder/inside.txt")), QByteArray("inside"));
}

void tst_CopyEngine::othersItemsNamedLikeOursStay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file") << "file";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link") << "link";
    QTest::newRow("a FIFO") << "fifo";
}

// In a sticky folder of ours that all may write, nobody else may rename our items, but anyone may
// make items of their own: another user names one like an abandoned staging item. Nothing shows
// that a copy of ours made it, and a sweep of the folder leaves it as it is, while the leftover of
// a copy of ours killed there, recorded as made, goes.
void tst_CopyEngine::othersItemsNamedLikeOursStay()
{
    QFETCH(QString, kind);
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to make items of another user");
    const QString shared = m_dir->path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chmod(native(shared).constData(), 01777), 0);
    const QString theirs = shared + u'/' + stagingNameOfAnotherBoot();
    const QByteArray path = native(theirs);
    if (kind == QLatin1String("file"))
        writeFile(theirs, "theirs");
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(theirs + QStringLiteral("/inner")));
    else if (kind == QLatin1String("link"))
        QCOMPARE(::symlink(native(m_source).constData(), path.constData()), 0);
    else
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    QCOMPARE(::lchown(path.constData(), 65534, 65534), 0);
    if (kind == QLatin1String("folder"))
        QCOMPARE(::chown(native(theirs + QStringLiteral("/inner")).constData(), 65534, 65534), 0);

    // A copy of ours into the folder, killed while it wrote.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ScriptedObserver observer;
        observer.onStart = [&](const QString &) {
            if (observer.started.size() == 2)
                ::raise(SIGKILL);
        };
        CopyEngine::copyItem(m_source, shared + QStringLiteral("/copy"), observer);
        ::_exit(1);
    }
    QCOMPARE(::waitpid(child, nullptr, 0), child);
    QCOMPARE(stagedItems(shared).size(), 2);

    QCOMPARE(CopyEngine::removeAbandonedCopies(shared), 1);
    QCOMPARE(stagedItems(shared), QStringList{QFileInfo(theirs).fileName()});
    struct stat st;
    QCOMPARE(::lstat(path.constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    if (kind == QLatin1String("file"))
        QCOMPARE(readFile(theirs), QByteArray("theirs"));
    else if (kind == QLatin1String("folder"))
        QCOMPARE(entries(theirs), QStringList{QStringLiteral("inner")});
    QCOMPARE(entries(m_source + QStringLiteral("/inner")),
             (QStringList{"1.txt", "2.txt", "3.txt"}));
}

void tst_CopyEngine::cleanUpChangesOnlyWhatItExamined_data()
{
    aStagingNameThatIsALinkLeadsNowhere_data();
}

// Another user makes a read-only folder named like an abandoned staging item in a folder all may
// write, and keeps exchanging it with a link to a file (or folder) of ours while the user's
// copies into that folder clean up: what the link leads to keeps its mode, and nothing outside
// the folder goes. (Root or not, the exchange is what counts: the tests run as root, and the
// clean-up opens up any folder it examined.)
void tst_CopyEngine::cleanUpChangesOnlyWhatItExamined()
{
    QFETCH(bool, toFolder);
    const QString shared = m_dir->path() + QStringLiteral("/shared");
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/folder")));
    QCOMPARE(::chmod(native(shared).constData(), 0777), 0);
    writeFile(outside + QStringLiteral("/mine.txt"), "mine");
    writeFile(outside + QStringLiteral("/folder/inside.txt"), "inside");
    QCOMPARE(::chmod(native(outside + QStringLiteral("/mine.txt")).constData(), 0644), 0);
    QCOMPARE(::chmod(native(outside + QStringLiteral("/folder")).constData(), 0755), 0);
    const QString target =
        outside + (toFolder ? QStringLiteral("/folder") : QStringLiteral("/mine.txt"));
    const mode_t targetMode = toFolder ? 0755 : 0644;
    const QString staged = shared + u'/' + stagingNameOfAnotherBoot();
    const QString link = shared + QStringLiteral("/link");

    int rounds = 0;
    for (; rounds < 300 && modeOf(target) == targetMode; ++rounds) {
        clear(staged);
        clear(link);
        QVERIFY(QDir().mkpath(staged + QStringLiteral("/part")));
        writeFile(staged + QStringLiteral("/part/1.txt"), "one");
        QCOMPARE(::chmod(native(staged + QStringLiteral("/part")).constData(), 0555), 0);
        QCOMPARE(::chmod(native(staged).constData(), 0555), 0);
        QCOMPARE(::symlink(native(target).constData(), native(link).constData()), 0);
        const Swapper swapper(shared, staged, link);
        QVERIFY(swapper.started());
        CopyEngine::removeAbandonedCopies(shared);
    }
    QVERIFY2(modeOf(target) == targetMode,
             qPrintable(QStringLiteral("mode %1 after %2 clean-ups")
                            .arg(modeOf(target), 0, 8)
                            .arg(rounds)));
    QCOMPARE(entries(outside), (QStringList{"folder", "mine.txt"}));
    QCOMPARE(readFile(outside + QStringLiteral("/mine.txt")), QByteArray("mine"));
    QCOMPARE(entries(outside + QStringLiteral("/folder")), QStringList{"inside.txt"});
    clear(staged);
    clear(link);
}

void tst_CopyEngine::aCopyFinishesOnlyTheItemItMade_data()
{
    QTest::addColumn<QString>("kind"); // of the item copied
    // Its mode would reach the file a link put in its place leads to.
    QTest::newRow("a FIFO") << "fifo";
    // Its owner and times would reach a file of ours put in its place.
    QTest::newRow("another user's link") << "link";
}

// Another user exchanges the staging item of a copy into a folder all may write, the moment it
// appears, with a link to a file of ours or with a file of ours in that folder: the owner, mode
// and times the copy gives reach only the item it made. A link or a special file is made in one
// call and finished by name; the copy must finish the item it made, or fail.
void tst_CopyEngine::aCopyFinishesOnlyTheItemItMade()
{
    QFETCH(QString, kind);
    const bool link = kind == QLatin1String("link");
    if (link && !TestEnvironment::canRunAsNobody())
        QSKIP("needs root to copy a link of another user with its owner");
    const QString shared = m_dir->path() + QStringLiteral("/shared");
    const QString outside = m_dir->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(outside));
    QCOMPARE(::chmod(native(shared).constData(), 0777), 0);
    const QString source = m_dir->path() + QStringLiteral("/item");
    if (link) {
        QCOMPARE(::symlink("anywhere", native(source).constData()), 0);
        QCOMPARE(::lchown(native(source).constData(), 65534, 65534), 0);
    } else {
        QCOMPARE(::mkfifo(native(source).constData(), 0600), 0);
        QCOMPARE(::chmod(native(source).constData(), 0640), 0);
    }
    // Ours: a file outside that another user's link leads to, or a file in the shared folder.
    const QString mine = (link ? shared : outside) + QStringLiteral("/mine.txt");
    const QString partner = shared + QStringLiteral("/partner");
    ino_t inode = 0;
    const auto setUp = [&] {
        for (const QString &name : entries(shared))
            clear(shared + u'/' + name);
        writeFile(mine, "mine");
        QCOMPARE(::chmod(native(mine).constData(), 0644), 0);
        const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, native(mine).constData(), longAgo, 0), 0);
        struct stat made;
        QCOMPARE(::lstat(native(mine).constData(), &made), 0);
        inode = made.st_ino;
        if (link)
            QCOMPARE(::rename(native(mine).constData(), native(partner).constData()), 0);
        else
            QCOMPARE(::symlink(native(mine).constData(), native(partner).constData()), 0);
    };
    // Our file as it is now, wherever the exchanges and the copy left it.
    const auto untouched = [&] {
        QStringList places{mine};
        if (link) {
            places.clear();
            for (const QString &name : entries(shared))
                places.append(shared + u'/' + name);
        }
        for (const QString &place : std::as_const(places)) {
            struct stat st;
            if (::lstat(native(place).constData(), &st) == 0 && st.st_ino == inode)
                return (st.st_mode & 07777) == 0644 && st.st_uid == ::geteuid()
                    && st.st_mtim.tv_sec == 1000000000;
        }
        return false;
    };
    const auto forgetRecords = qScopeGuard([] {
        for (const QString &name : entries(CopyStaging::recordFolder()))
            QFile::remove(CopyStaging::recordFolder() + u'/' + name);
    });

    int rounds = 0;
    int swaps = 0;
    bool kept = true;
    for (; rounds < 500 && kept && swaps < 20; ++rounds) {
        setUp();
        if (QTest::currentTestFailed())
            return;
        {
            const StagingSwapper swapper(shared, partner);
            ScriptedObserver observer;
            CopyEngine::copyItem(source, shared + QStringLiteral("/copy"), observer);
            swaps += swapper.swaps();
        }
        kept = untouched();
    }
    QVERIFY2(kept, qPrintable(QStringLiteral("changed by copy %1").arg(rounds)));
    QVERIFY2(swaps > 0, "the item was never exchanged before the copy was over");
}

void tst_CopyEngine::aSourceReplacedOnceExaminedIsNotCopied_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<bool>("shared"); // the file's folder: others may write it
    QTest::newRow("the item itself") << false << false << false;
    QTest::newRow("a file inside a folder") << true << false << false;
    QTest::newRow("a file inside a folder others may write") << true << false << true;
    QTest::newRow("the item itself, a FIFO in its place") << false << true << false;
    QTest::newRow("a file inside a folder, a FIFO in its place") << true << true << false;
    QTest::newRow("a file inside a folder others may write, a FIFO in its place")
        << true << true << true;
}

// Another file put under a source's name between its examination and its opening (an
// exchange, a save by rename) is not copied with the mode of the one examined: the copy fails.
// A FIFO put there, which no one writes to, holds the copy up no more than a file does.
void tst_CopyEngine::aSourceReplacedOnceExaminedIsNotCopied()
{
    QFETCH(bool, inFolder);
    QFETCH(bool, fifo);
    QFETCH(bool, shared);
    const QString file = m_source + QStringLiteral("/inner/1.txt");
    if (shared)
        QCOMPARE(::chmod(native(m_source + QStringLiteral("/inner")).constData(), 01777), 0);
    const QString secret = m_dir->path() + QStringLiteral("/secret.txt");
    writeFile(secret, "secret");
    QCOMPARE(::chmod(native(secret).constData(), 0600), 0);
    QCOMPARE(::chmod(native(file).constData(), 0644), 0);
    const QString destination = m_dir->path() + QStringLiteral("/copy");
    ScriptedObserver observer;
    observer.onStart = [&](const QString &name) {
        if (name != QStringLiteral("1.txt"))
            return;
        if (fifo) {
            ::unlink(native(file).constData());
            ::mkfifo(native(file).constData(), 0644);
        } else {
            ::rename(native(secret).constData(), native(file).constData());
        }
    };
    std::atomic<bool> done = false;
    CopyEngine::Report report;
    std::thread copying([&] {
        report = CopyEngine::copyItem(inFolder ? m_source : file, destination, observer);
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 20000);
    if (!ended) {
        // Held up by the FIFO: a writer of our own lets it go, so that the test can end.
        const int writer = ::open(native(file).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    copying.join();
    QVERIFY2(ended, "the copy waited on a FIFO put in the source's place");
    QCOMPARE(report.outcome, CopyEngine::Outcome::Failed);
    QCOMPARE(report.error, ENOENT);
    QVERIFY(!exists(destination));
    QVERIFY(stagedItems(m_dir->path()).isEmpty());
}

void tst_CopyEngine::filesOpenedOnceWhereTheNamesAreTheUsersAlone_data()
{
    QTest::addColumn<QByteArray>("group"); // of the source's folders, mode 0775
    QTest::addColumn<bool>("openedOnce");
    QTest::newRow("the user's own group") << QByteArray("tovrel-own") << true;
    QTest::newRow("a group listing another member") << QByteArray("tovrel-team") << false;
    QTest::newRow("another user's own group") << QByteArray("tovrel-other") << false;
}

// With umask 002 and a group of each user's own, every folder of the user's is open to their
// group, which lets nobody else change its names: a file there is copied with one open. Where
// another user may change them, each file is held first and opened through its link in /proc,
// which a /proc of nothing (mounted over it here) shows: the copy fails there.
void tst_CopyEngine::filesOpenedOnceWhereTheNamesAreTheUsersAlone()
{
    QFETCH(QByteArray, group);
    QFETCH(bool, openedOnce);
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to add users of the test's own and to hide /proc");
    QCOMPARE(::chmod(native(m_dir->path()).constData(), 0711), 0);
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    const QString destination = m_dir->path() + QStringLiteral("/out/copy");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/out")));
    QVERIFY(QDir().mkpath(m_dir->path() + QStringLiteral("/data")));
    writeFile(tree + QStringLiteral("/a.txt"), "a");
    writeFile(tree + QStringLiteral("/sub/b.txt"), "b");

    // What the child tells went wrong before the copy.
    enum Refused { noUsers = 100, notMade, procNotHidden, notTheUser };
    const int code = runInChild([&] {
        MountNamespace::enter();
        const UserDatabase users(m_dir->path(), {"tovrel-own", "tovrel-other"}, {"tovrel-team"},
                                 "tovrel-own,tovrel-other");
        if (!users.isValid())
            return int(noUsers);
        const quint32 user = users.id("tovrel-own");
        const quint32 folders = users.id(group);
        for (const QString &path : QStringList{tree, tree + QStringLiteral("/sub")}) {
            if (::chown(native(path).constData(), user, folders) != 0
                || ::chmod(native(path).constData(), 0775) != 0)
                return int(notMade);
        }
        for (const QString &path :
             QStringList{tree + QStringLiteral("/a.txt"), tree + QStringLiteral("/sub/b.txt"),
                         m_dir->path() + QStringLiteral("/out"),
                         m_dir->path() + QStringLiteral("/data")}) {
            if (::chown(native(path).constData(), user, user) != 0)
                return int(notMade);
        }
        if (::mount("tovrel-test", "/proc", "tmpfs", 0, "size=1m") != 0)
            return int(procNotHidden);
        if (!becomeUser(user, user, native(m_dir->path() + QStringLiteral("/data"))))
            return int(notTheUser);
        ScriptedObserver observer;
        return int(CopyEngine::copyItem(tree, destination, observer).outcome);
    });
    QCOMPARE(code, int(openedOnce ? CopyEngine::Outcome::Done : CopyEngine::Outcome::Failed));
    QCOMPARE(readFile(destination + QStringLiteral("/sub/b.txt")),
             openedOnce ? QByteArray("b") : QByteArray());
}

TOVREL_TEST_MAIN(tst_CopyEngine)
#include "tst_CopyEngine.moc"
