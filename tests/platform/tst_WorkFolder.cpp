#include "TestEnvironment.h"

#include "ByteNames.h"

#include "platform/FileSystem.h"
#include "platform/WorkFolder.h"

#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Another user's part in a folder all may write: exchanges two names of it (renameat2
// RENAME_EXCHANGE) over and over from a thread of its own, already at work when the constructor
// returns, until it is destroyed.
class Exchanging
{
public:
    Exchanging(const QByteArray &first, const QByteArray &second)
        : m_first(first)
        , m_second(second)
        , m_thread([this] {
            while (!m_stop.load()) {
                ::renameat2(AT_FDCWD, m_first.constData(), AT_FDCWD, m_second.constData(),
                            RENAME_EXCHANGE);
                m_tries.fetch_add(1);
            }
        })
    {
        while (m_tries.load() == 0)
            std::this_thread::yield();
    }
    ~Exchanging()
    {
        m_stop.store(true);
        m_thread.join();
    }
    Exchanging(const Exchanging &) = delete;
    Exchanging &operator=(const Exchanging &) = delete;

private:
    const QByteArray m_first;
    const QByteArray m_second;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_tries{0};
    std::thread m_thread; // last: starts once the rest is set
};

} // namespace

class tst_WorkFolder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/w-XXXXXX");
        QVERIFY(m_dir->isValid());
    }

    void cleanup() { ByteNames::removeTree(FileSystem::encodePath(m_dir->path())); }

    // Another user keeps exchanging the name a work folder is made under, in a folder all may
    // write, with a folder of their own that all may write into: the folder held is always one
    // of this user's that nobody else may write into (or none, and the making says why), never
    // one whose contents another user could change while a tool works there.
    void neverHoldsAFolderOthersMayWrite()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make a folder of another user");
        const QByteArray shared = FileSystem::encodePath(m_dir->path()) + "/shared";
        const QByteArray theirs = shared + "/theirs";
        const QByteArray work = shared + "/work";
        QVERIFY(ByteNames::makeFolder(theirs));
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        QCOMPARE(::chown(theirs.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(theirs.constData(), 0777), 0);

        int refused = 0;
        for (int round = 0; round < 1000 && refused < 3; ++round) {
            std::unique_ptr<WorkFolder> folder;
            int error = 0;
            {
                const Exchanging exchanging(work, theirs);
                folder = WorkFolder::make(FileSystem::decodePath(work), &error);
            }
            if (folder) {
                struct stat held;
                QCOMPARE(::fstat(folder->descriptor(), &held), 0);
                QCOMPARE(held.st_uid, ::geteuid());
                QCOMPARE(held.st_mode & 0777, mode_t(0700));
            } else {
                QCOMPARE(error, EEXIST);
                ++refused;
            }
            folder.reset();
            // Theirs under its name again, ours gone.
            struct stat st;
            if (::lstat(theirs.constData(), &st) == 0 && st.st_uid != 65534)
                QCOMPARE(::renameat2(AT_FDCWD, work.constData(), AT_FDCWD, theirs.constData(),
                                     RENAME_EXCHANGE),
                         0);
            QCOMPARE(::rmdir(work.constData()), 0);
        }
        QVERIFY2(refused > 0, "their folder never stood under the name when it was opened");
    }
};

TOVREL_TEST_MAIN(tst_WorkFolder)
#include "tst_WorkFolder.moc"
