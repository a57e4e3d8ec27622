/*
 * Drives FileOperationManager::transfer() on real files in a temporary folder and checks what a
 * transfer leaves behind: the returned URLs, the names and bytes on disk, the alerts shown, the
 * rows in the operations panel and the undo step. init() gives each test row a new folder and a
 * scripted alert responder; a test builds its files, queues its answers, notes the undo count,
 * calls run(), which blocks until the coroutine ends, and then often calls undoAndWait(). The undo
 * manager, panel store, Trash and tag store are shared by the tests, so counts are compared with a
 * value taken beforehand, and cleanup() insists that the panel is empty. Tests that need a change
 * at an exact moment hold a transfer half-way, and those that lack mounts, a second volume or the
 * right to set file flags skip themselves.
 */
#include "FirstCopyGate.h"
#include "GroupFolder.h"
#include "MountNamespace.h"
#include "PoolTurns.h"
#include "TestEnvironment.h"

#include "OperationTestFiles.h"

#include "operations/FileOperation.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;
using Mode = FileOperationManager::TransferMode;

// QTest keeps column values in QVariant, so both enums must be known to the meta-type system
// before a data function adds a column of them. The declarations have to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(FileOperationManager::TransferMode)
Q_DECLARE_METATYPE(GroupFolder::Change)

namespace
{

// toLocalFile() keeps a trailing slash, so a comparison with these strings also fails when a
// result is "/dst/b/" instead of "/dst/b".
QStringList paths(const QList<QUrl> &urls)
{
    QStringList list;
    for (const QUrl &item : urls)
        list.append(item.toLocalFile());
    return list;
}

// The variable is read at each call, so the path follows whatever data folder the test environment
// has set. init() does not empty this folder: items trashed by one test are still there in the
// next.
QString trashFiles()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
}

// Names and contents exactly as bytes, whatever they decode to.
QList<QByteArray> rawNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    // A folder that cannot be opened yields the same empty list as an empty one, so a caller
    // expecting no names learns nothing about whether the folder exists.
    if (DIR *dir = ::opendir(folder.constData())) {
        // entry->d_name belongs to the directory stream and may be overwritten by the next
        // readdir(); append() builds a QByteArray with its own copy.
        while (const dirent *entry = ::readdir(dir)) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(entry->d_name);
        }
        ::closedir(dir);
    }
    // readdir() gives no promised order. Sorting by bytes makes two lists comparable, provided the
    // caller sorts its expected list the same way.
    std::sort(names.begin(), names.end());
    return names;
}

// The QVERIFY2 and QCOMPARE here return from this helper only: the test row is marked as failed
// but its caller runs on.
void writeRaw(const QByteArray &path, const QByteArray &contents)
{
    // O_EXCL makes an existing name an error. Should two names that differ only in raw bytes land
    // on one file, the second write fails here and does not quietly overwrite the first.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
}

// One read of at most 4096 bytes, enough for the short contents written by writeRaw(); a longer
// file would come back cut. A file that cannot be opened or read becomes "<missing>", which tells
// it from an empty file in a failed comparison.
QByteArray readRaw(const QByteArray &path)
{
    QByteArray contents(4096, Qt::Uninitialized);
    const int fd = ::open(path.constData(), O_RDONLY);
    const ssize_t length = fd >= 0 ? ::read(fd, contents.data(), size_t(contents.size())) : -1;
    if (fd >= 0)
        ::close(fd);
    return length < 0 ? QByteArray("<missing>") : contents.left(length);
}

// Sets or clears the immutable flag, which stops a file from being written, renamed or removed,
// even by root. It returns false when the file system lacks such flags or the process lacks the
// privilege, and callers then skip. The flag must be cleared again before the test folder can be
// removed.
bool setImmutable(const QString &path, bool immutable)
{
    // Read-only access is what makes clearing possible, since an immutable file cannot be opened
    // for writing. O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = ::open(FileSystem::encodePath(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first because the set call replaces the whole word; only the
    // immutable bit changes and the file's other attributes stay.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A second file system for the cases that cross volumes: /dev/shm (tmpfs) beside the test
// folder, when the two differ here.
std::unique_ptr<QTemporaryDir> otherVolume(const QString &beside)
{
    // The caller owns the returned folder, which is deleted with the pointer. Null means that no
    // second volume is available, either because the folder could not be made or because both
    // paths report the same st_dev; the caller then skips.
    auto shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tovrel-test-XXXXXX"));
    struct stat a, b;
    if (!shm->isValid() || ::stat(FileSystem::encodePath(shm->path()).constData(), &a) != 0
        || ::stat(FileSystem::encodePath(beside).constData(), &b) != 0 || a.st_dev == b.st_dev)
        return nullptr;
    return shm;
}

} // namespace

class tst_FileTransferOperation : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for each data row, not just for each test function, so rows cannot see
    // each other's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Questions and error reports alike, in the order shown. A test expecting one question and one
    // error therefore checks for two.
    QList<Alert> m_alerts;
    QList<Response> m_answers; // taken in order; a missing answer is 中止
    // Counts the store's change signals that find at least one operation listed. A single transfer
    // whose row appears and goes counts as 1, because the list is empty again at the second
    // signal.
    int m_operationsSeen = 0;

    QString dir() const { return m_dir->path(); }

    // Each response is a button code and the state of the "apply to all" box. As the tests use
    // them, 1000 keeps both, 1001 replaces, 1002 skips and 1003 stops. Call it before the transfer
    // starts; it replaces the whole queue.
    void answer(QList<Response> answers)
    {
        m_answers = std::move(answers);
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            // Error alerts draw from the same queue as questions. With nothing left they get 1003
            // too, which does not end the transfer there: aFailingItemDoesNotStopTheOthers()
            // relies on the next item still being copied.
            const Response response = m_answers.isEmpty() ? Response{1003, false}
                                                          : m_answers.takeFirst();
            return QtFuture::makeReadyFuture(response);
        });
    }

    // Takes absolute local paths and returns the URLs that the transfer reports as its results.
    // waitFor() spins an event loop until the coroutine is done, so timers and queued signals keep
    // being delivered; cancelMidway() depends on that.
    QList<QUrl> run(const QStringList &sources, const QString &destination, Mode mode)
    {
        QList<QUrl> urls;
        for (const QString &source : sources)
            urls.append(url(source));
        return QCoro::waitFor(manager()->transfer(urls, url(destination), mode, nullptr));
    }

    // Closed undo steps; a step registered in the last turn closes when the event loop runs.
    static int undoSteps()
    {
        // The count must be taken through here both before and after a transfer. Otherwise a step
        // still open from earlier work could close in between and pass for the new one.
        QCoreApplication::processEvents();
        return manager()->undoManager()->undoCount();
    }

    // Takes the transfer's undo step back and waits for its file work; false when the transfer
    // made no step.
    bool undoAndWait(int undoCountBefore)
    {
        // Calling undoSteps() also closes the transfer's step, so that undo() below acts on it and
        // not on an older one.
        if (undoSteps() == undoCountBefore)
            return false;
        manager()->undoManager()->undo();
        // undo() returns before the files are back, and the running-work counter falling to 0
        // marks the end. After 20 seconds without that the result is false as well, so the
        // caller's QVERIFY catches both a missing step and a stuck undo.
        return QTest::qWaitFor([] { return manager()->m_undoWorkRunning == 0; }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Connected once for the whole class; init() resets the counter, so the connection itself
        // needs no renewal between tests.
        connect(OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged,
                this, [this] {
                    if (!OperationsPanelController::shared()->store()->operations().isEmpty())
                        ++m_operationsSeen;
                });
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + QStringLiteral("/t-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        m_answers.clear();
        m_operationsSeen = 0;
        // With an empty queue an unexpected alert is answered at once with 1003 and recorded, so
        // it shows up as a wrong alert count and does not leave the test waiting for a click.
        answer({});
    }

    void cleanup()
    {
        // Names that are not UTF-8 are beyond what QTemporaryDir removes.
        CopyEngine::removeItem(dir());
        // The responder captures the fixture, and in replaceTakesOnlyTheItemAskedAbout() also
        // locals of a test that has returned by now. It has to go before anything can call it
        // again.
        AlertPresenter::setResponder({});
        // Every run leaves the panel list as it found it.
        QVERIFY(OperationsPanelController::shared()->store()->operations().isEmpty());
    }

    void intoAFolder_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("copy") << Mode::copy;
        QTest::newRow("move") << Mode::move;
    }
    void intoAFolder()
    {
        QFETCH(Mode, mode);
        writeFile(dir() + "/src/a.txt", "alpha");
        writeFile(dir() + "/src/フォルダ/b.txt", "beta");
        QDir().mkpath(dir() + "/dst");
        // Taken before the transfer, as undoAndWait() can tell that a step was made only by
        // comparing counts.
        const int undoBefore = undoSteps();

        // The source folder and the destination are given with a trailing slash, yet the results
        // must name the items without one and in the order of the sources.
        const QList<QUrl> result = run({dir() + "/src/a.txt", dir() + "/src/フォルダ/"},
                                       dir() + "/dst/", mode);
        QCOMPARE(paths(result), (QStringList{dir() + "/dst/a.txt", dir() + "/dst/フォルダ"}));
        QCOMPARE(readFile(dir() + "/dst/a.txt"), QByteArray("alpha"));
        QCOMPARE(readFile(dir() + "/dst/フォルダ/b.txt"), QByteArray("beta"));
        // A copy leaves both sources, while a move must also remove the folder and not just its
        // contents.
        QCOMPARE(names(dir() + "/src"),
                 mode == Mode::copy ? QStringList({"a.txt", "フォルダ"}) : QStringList());
        QVERIFY(m_alerts.isEmpty());
        // Two items share one row in the panel; a row for each would count further.
        QCOMPARE(m_operationsSeen, 1);

        QCOMPARE(manager()->undoManager()->undoActionName(),
                 mode == Mode::copy ? QStringLiteral("コピー") : QStringLiteral("移動"));
        // One step for the whole transfer: the copies go, or the moved items return.
        QVERIFY(undoAndWait(undoBefore));
        // From here both modes expect the same: an empty destination and complete sources, whether
        // the copies were taken away or the items moved back.
        QCOMPARE(names(dir() + "/dst"), QStringList());
        QCOMPARE(names(dir() + "/src"), (QStringList{"a.txt", "フォルダ"}));
        QCOMPARE(readFile(dir() + "/src/フォルダ/b.txt"), QByteArray("beta"));
    }

    // With no sources there is no alert, no panel row and no undo step, so the user has no empty
    // step to undo.
    void emptyListDoesNothing()
    {
        const int undoBefore = undoSteps();
        QVERIFY(run({}, dir(), Mode::copy).isEmpty());
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(m_operationsSeen, 0);
        QCOMPARE(undoSteps(), undoBefore);
    }

    void refusal_data()
    {
        QTest::addColumn<QStringList>("sources"); // relative to the test folder
        QTest::addColumn<QString>("destination");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("message"); // empty: not refused
        QTest::addColumn<QStringList>("bind"); // a folder shown at a second place: {from, onto}
        QTest::newRow("into itself")
            << QStringList{"a/b"} << "a/b" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList();
        QTest::newRow("into a folder inside")
            << QStringList{"a/b"} << "a/b/c" << Mode::move
            << "「b」をその中に移動することはできません。" << QStringList();
        // x.txt alone could be copied into a/b/c, and it comes first. It must still not arrive
        // there, because one bad source refuses the whole list before any work starts.
        QTest::newRow("decided before anything runs")
            << QStringList{"a/x.txt", "a/b"} << "a/b/c" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList();
        // "a/bc" begins with the text "a/b" without lying inside it. A plain prefix comparison of
        // the paths would refuse this row; the separator after "b" has to count.
        QTest::newRow("a sibling that shares the prefix")
            << QStringList{"a/b"} << "a/bc" << Mode::copy << "" << QStringList();
        // The paths differ; the disk shows that the destination is the source or lies in it.
        QTest::newRow("into itself through a link")
            << QStringList{"a/b"} << "l" << Mode::move
            << "「b」をその中に移動することはできません。" << QStringList();
        // "l" is a symbolic link to a/b, so l/c is the folder a/b/c although its path shares
        // nothing with the source's.
        QTest::newRow("into a folder inside, through a link")
            << QStringList{"a/b"} << "l/c" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList();
        QTest::newRow("through a link, decided before anything runs")
            << QStringList{"a/x.txt", "a/b"} << "l/c" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList();
        // A bind mount shows a folder a second time, where ".." leads elsewhere than its parent.
        QTest::newRow("into a folder inside, shown by a bind mount")
            << QStringList{"a/b"} << "m" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList{"a/b/c", "m"};
        QTest::newRow("moved into a folder inside, shown by a bind mount")
            << QStringList{"a/b"} << "m" << Mode::move
            << "「b」をその中に移動することはできません。" << QStringList{"a/b/c", "m"};
        // The mount runs the other way here: d appears as a/b/m. Copying a/b into d would
        // therefore write into the very tree being read, although d's own path and parents lie
        // outside a/b.
        QTest::newRow("into a folder a bind mount inside it shows")
            << QStringList{"a/b"} << "d" << Mode::copy
            << "「b」をその中にコピーすることはできません。" << QStringList{"d", "a/b/m"};
        // The counterpart that must be allowed: m shows a/bc, which is not inside a/b, so being a
        // bind mount is no ground for refusal in itself.
        QTest::newRow("into a bind mount of a sibling that shares the prefix")
            << QStringList{"a/b"} << "m" << Mode::copy << "" << QStringList{"a/bc", "m"};
    }
    void refusal()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(Mode, mode);
        QFETCH(QString, message);
        QFETCH(QStringList, bind);
        // Content is left to writeFile()'s default, as only names matter. The tree is the same for
        // all rows: a/x.txt, a/b/c/inner.txt, the empty folders a/bc and d, and the link l.
        writeFile(dir() + "/a/x.txt");
        writeFile(dir() + "/a/b/c/inner.txt");
        QDir().mkpath(dir() + "/a/bc");
        QDir().mkpath(dir() + "/d");
        QVERIFY(QFile::link(dir() + "/a/b", dir() + "/l"));
        const QString mountPoint = bind.isEmpty() ? QString() : dir() + '/' + bind.last();
        // Set up before the mount so that it runs on each way out, including the returns hidden in
        // QVERIFY, QCOMPARE and QSKIP. A folder that is still a mount point cannot be removed, so
        // cleanup() would leave the test folder behind.
        const auto unmount = qScopeGuard([&mountPoint] {
            if (!mountPoint.isEmpty())
                MountNamespace::unmount(mountPoint);
        });
        if (!bind.isEmpty()) {
            // For the row that mounts onto a/b/m this also adds an empty folder to the source,
            // which is why the checks below look at a/b/c and a, but not at a/b.
            QVERIFY(QDir().mkpath(mountPoint));
            if (!MountNamespace::bind(dir() + '/' + bind.first(), mountPoint))
                QSKIP("needs mounts of its own (root)");
        }
        QStringList absolute;
        for (const QString &source : sources)
            absolute.append(dir() + '/' + source);
        const int undoBefore = undoSteps();
        const QList<QUrl> result = run(absolute, dir() + '/' + destination, mode);
        // The rows without a message have one source each, so one result and no alert is the whole
        // expectation.
        if (message.isEmpty()) {
            QCOMPARE(result.size(), 1);
            QVERIFY(m_alerts.isEmpty());
            return;
        }
        QVERIFY(result.isEmpty());
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, message);
        QCOMPARE(m_alerts.first().buttons.size(), 1);
        QCOMPARE(m_alerts.first().buttons.first().text, QStringLiteral("OK"));
        // A refusal comes before the panel row is made, so the user sees one alert and no row
        // flashing by.
        QCOMPARE(m_operationsSeen, 0);
        QCOMPARE(undoSteps(), undoBefore);
        // inner.txt alone shows that x.txt was not copied ahead of the refusal, and the next line
        // that nothing was moved out of a.
        QCOMPARE(names(dir() + "/a/b/c"), QStringList{"inner.txt"});
        QCOMPARE(names(dir() + "/a"), (QStringList{"b", "bc", "x.txt"}));
        QCOMPARE(names(dir() + "/d"), QStringList());
    }

    void duplicateInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("copy");
        // The suffix goes between the base name and the extension: "report" + " のコピー" + ".txt".
        QTest::newRow("file") << "report.txt" << false << QStringList() << "report のコピー.txt";
        QTest::newRow("second copy") << "report.txt" << false
                                     << QStringList{"report のコピー.txt"}
                                     << "report のコピー 2.txt";
        // An existing copy suffix with its number is taken off before the new name is formed, so
        // "report のコピー 3" goes back to "report" and yields "report のコピー.txt", which is free here.
        QTest::newRow("copy of a copy") << "report のコピー 3.txt" << false << QStringList()
                                        << "report のコピー.txt";
        // Stripped the same way, the first candidate is the source's own name, so the series moves
        // on to 2.
        QTest::newRow("copy of a copy, name taken")
            << "report のコピー.txt" << false << QStringList() << "report のコピー 2.txt";
        // A folder's dot starts no extension, so the suffix goes to the very end: "a.b のコピー", not
        // "a のコピー.b". The leading dot of ".profile" starts none either.
        QTest::newRow("folder with a dot") << "a.b" << true << QStringList() << "a.b のコピー";
        QTest::newRow("dot file") << ".profile" << false << QStringList() << ".profile のコピー";
        QTest::newRow("no extension") << "README" << false << QStringList() << "README のコピー";
        // A leading "@" tells the test to make a dangling link under the rest of the name. A check
        // that follows links would take that name for free.
        QTest::newRow("a dangling link takes the name")
            << "n.txt" << false << QStringList{"@n のコピー.txt"} << "n のコピー 2.txt";
        // As long as a name may be: the base gives way to " のコピー".
        QTest::newRow("a name of 255 bytes") << QString(251, u'a') + ".txt" << false
                                             << QStringList() << QString(238, u'a') + " のコピー.txt";
        // The suffix " のコピー" is 1 + 4 × 3 = 13 bytes in UTF-8. In the row above, 251 - 13 = 238
        // letters stay, and 238 + 13 + 4 is 255 again. Here 85 characters of 3 bytes make 255; 242
        // bytes remain for the base, which hold 80 whole characters (240 bytes), giving 253. The
        // cut must not split a character.
        QTest::newRow("a folder named in 255 bytes of kanji")
            << QString(85, QChar(0x5199)) << true << QStringList()
            << QString(80, QChar(0x5199)) + " のコピー";
    }
    void duplicateInPlace()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QStringList, existing);
        QFETCH(QString, copy);
        const QString here = dir() + "/here";
        if (folder)
            writeFile(here + '/' + name + "/inside.txt", "in");
        else
            writeFile(here + '/' + name, "original");
        for (const QString &other : existing) {
            if (other.startsWith('@'))
                QVERIFY(QFile::link(dir() + "/nowhere", here + '/' + other.mid(1)));
            else
                writeFile(here + '/' + other);
        }
        // The destination is the item's own folder, which turns a copy into a duplicate. The same
        // call with Mode::move does nothing, as moveIntoItsOwnFolderDoesNothing() shows.
        const QList<QUrl> result = run({here + '/' + name}, here, Mode::copy);
        QVERIFY(m_alerts.isEmpty()); // never asks
        QCOMPARE(paths(result), QStringList{here + '/' + copy});
        if (folder)
            QCOMPARE(readFile(here + '/' + copy + "/inside.txt"), QByteArray("in"));
        else
            QCOMPARE(readFile(here + '/' + copy), QByteArray("original"));
    }

    void aSecondCopyOfOneItemIsKept_data()
    {
        QTest::addColumn<QString>("item");      // in src
        QTest::addColumn<QString>("into");      // "src" itself (a duplicate) or "dst"
        QTest::addColumn<bool>("keepBoth");     // dst holds the name already; both keep both
        QTest::addColumn<QString>("landsFirst"); // the second copy, which is not held
        QTest::addColumn<QString>("landsLast");  // the copy that began first
        QTest::newRow("duplicate of a file")
            << "a.txt" << "src" << false << "a のコピー.txt" << "a のコピー 2.txt";
        QTest::newRow("duplicate of a folder") << "box" << "src" << false << "box のコピー"
                                               << "box のコピー 2";
        QTest::newRow("paste into another folder")
            << "a.txt" << "dst" << false << "a.txt" << "a 2.txt";
        // dst/a.txt exists, so both transfers ask and both settle on "a 2.txt". The one that lands
        // second finds it taken and goes on to "a 3.txt" without asking again.
        QTest::newRow("paste into another folder, both keeping both")
            << "a.txt" << "dst" << true << "a 2.txt" << "a 3.txt";
    }
    // Two copies of one item into one folder, the second begun while the first runs: both take
    // the same name at their start, and the one that lands second moves on to the next name of
    // its series instead of throwing its work away. Its result, its record and its undo follow it
    // there: the undo takes back that copy and leaves the other.
    void aSecondCopyOfOneItemIsKept()
    {
        QFETCH(QString, item);
        QFETCH(QString, into);
        QFETCH(bool, keepBoth);
        QFETCH(QString, landsFirst);
        QFETCH(QString, landsLast);
        writeFile(dir() + "/src/a.txt", "alpha");
        writeFile(dir() + "/src/box/inner.txt", "inner");
        QDir().mkpath(dir() + "/dst");
        if (keepBoth)
            writeFile(dir() + "/dst/a.txt", "old");
        // One "keep both" for each transfer. In the rows without a conflict nothing is asked and
        // both answers stay unused.
        answer({{1000, false}, {1000, false}});
        const QString folder = dir() + '/' + into;
        // For "src" this list holds a.txt and box, for "dst" it is empty or holds the old a.txt;
        // the final check adds exactly two names to it.
        const QStringList before = names(folder);
        const auto copied = [&](const QString &name) {
            return item == QLatin1String("box") ? readFile(folder + '/' + name + "/inner.txt")
                                                : readFile(folder + '/' + name);
        };
        const QByteArray contents = item == QLatin1String("box") ? "inner" : "alpha";
        const int undoBefore = undoSteps();

        // Has to exist before the first transfer starts, since it is that transfer's copy which
        // must be caught.
        FirstCopyGate gate;
        // Not run(), which would block. The task starts at the call and is left suspended while
        // the second transfer goes through from start to end.
        QCoro::Task<QList<QUrl>> first =
            manager()->transfer({url(dir() + "/src/" + item)}, url(folder), Mode::copy, nullptr);
        // Waits in the event loop until the first copy is held. Starting the second any earlier
        // would leave it open which of the two comes first.
        QTRY_VERIFY(gate.entered());
        const QList<QUrl> second = run({dir() + "/src/" + item}, folder, Mode::copy);
        QCOMPARE(paths(second), QStringList{folder + '/' + landsFirst});
        // Must come before the wait below, as the held copy cannot finish until it is released.
        gate.release();
        const QList<QUrl> result = QCoro::waitFor(std::move(first));
        QCOMPARE(paths(result), QStringList{folder + '/' + landsLast});

        QCOMPARE(m_alerts.size(), keepBoth ? 2 : 0); // the questions, and nothing else
        QStringList all = before + QStringList{landsFirst, landsLast};
        // The two new names were appended at the end, while names() gives a sorted list.
        all.sort();
        QCOMPARE(names(folder), all);
        QCOMPARE(copied(landsFirst), contents);
        QCOMPARE(copied(landsLast), contents);

        // The step of the copy that landed last is the one on top.
        QVERIFY(undoAndWait(undoBefore));
        // Only the copy that landed last disappears. Were its undo step to keep the name chosen at
        // the start, it would take away the other copy, which now has that name.
        all.removeOne(landsLast);
        QCOMPARE(names(folder), all);
        QCOMPARE(copied(landsFirst), contents);
        QCOMPARE(m_alerts.size(), keepBoth ? 2 : 0);
    }

    void namesTravelByteForByte_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("acrossVolumes");
        // Several of these are not valid UTF-8. A lossy decoding turns both \xff and \xfe into
        // U+FFFD, so those two names and the one with a real U+FFFD would collapse into one. Each
        // hex escape ends at the following "." or backslash, neither being a hex digit.
        const QList<QPair<const char *, QByteArray>> names = {
            {"valid UTF-8", QByteArray("日本語の名前.txt")},
            {"byte \\xff", QByteArray("name-\xff.txt")},
            {"byte \\xfe", QByteArray("name-\xfe.txt")},
            {"a real U+FFFD, twin of \\xff", QByteArray("name-\xef\xbf\xbd.txt")},
            {"Shift_JIS", QByteArray("\x83\x65\x83\x58\x83\x67.txt")},
        };
        for (const auto &[label, name] : names) {
            QTest::addRow("copy, %s", label) << name << Mode::copy << false;
            QTest::addRow("move, %s", label) << name << Mode::move << false;
            QTest::addRow("move onto another volume, %s", label) << name << Mode::move << true;
        }
    }
    // Each item arrives under its own bytes, and its twins beside it are never touched.
    void namesTravelByteForByte()
    {
        QFETCH(QByteArray, name);
        QFETCH(Mode, mode);
        QFETCH(bool, acrossVolumes);
        std::unique_ptr<QTemporaryDir> shm;
        QString target = dir() + "/dst";
        if (acrossVolumes) {
            shm = otherVolume(dir());
            if (!shm)
                QSKIP("no second file system here");
            target = shm->path() + "/dst";
        }
        // Names that are not UTF-8 are beyond what QTemporaryDir removes.
        const auto sweep = qScopeGuard([&] {
            // shm is null in the rows that stay on one volume, where cleanup() removes both
            // folders. Otherwise this runs before shm is destroyed, because the guard was declared
            // after it.
            if (shm)
                CopyEngine::removeItem(shm->path());
        });
        const QByteArray src = FileSystem::encodePath(dir() + "/src");
        const QByteArray dst = FileSystem::encodePath(target);
        QVERIFY(QDir().mkpath(dir() + "/src") && QDir().mkpath(target));
        // All five files are written for each row although only one is transferred, so a mix-up of
        // names has a wrong file to hit.
        const QList<QByteArray> all = {"日本語の名前.txt", "name-\xff.txt", "name-\xfe.txt",
                                       "name-\xef\xbf\xbd.txt", "\x83\x65\x83\x58\x83\x67.txt"};
        // The content spells the file's own name in hex, so a file that arrived under another's
        // name is found out by its bytes.
        for (const QByteArray &each : all)
            writeRaw(src + '/' + each, "contents of " + each.toHex());

        // The raw name has to survive decodePath(), the URL made by run() and the way back to
        // bytes inside the transfer; the checks below compare bytes only.
        const QList<QUrl> result = run({FileSystem::decodePath(src + '/' + name)},
                                       FileSystem::decodePath(dst), mode);
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(result.size(), 1);
        QCOMPARE(FileSystem::encodePath(result.first().toLocalFile()), dst + '/' + name);
        QCOMPARE(rawNames(dst), QList<QByteArray>{name});
        QCOMPARE(readRaw(dst + '/' + name), "contents of " + name.toHex());
        // After a copy all five stay. After a move exactly the moved one is gone, and each of the
        // others still holds its own content.
        QList<QByteArray> staying = all;
        if (mode == Mode::move)
            staying.removeOne(name);
        std::sort(staying.begin(), staying.end());
        QCOMPARE(rawNames(src), staying);
        for (const QByteArray &each : std::as_const(staying))
            QCOMPARE(readRaw(src + '/' + each), "contents of " + each.toHex());
    }

    // A move onto another volume copied everything, then its source could not be removed: the
    // copy is in the result and in the undo step, which removes it and leaves the source whole.
    void moveThatOnlyCopiedCanBeUndone()
    {
        const std::unique_ptr<QTemporaryDir> shm = otherVolume(dir());
        if (!shm)
            QSKIP("no second file system here");
        const QString source = shm->path() + "/keep";
        writeFile(source + "/a.txt", "alpha");
        writeFile(source + "/locked.txt", "locked");
        if (!setImmutable(source + "/locked.txt", true))
            QSKIP("cannot make a file immutable here (needs root)");
        // Declared after shm, so it is destroyed first: the flag is cleared while the folder still
        // exists, and QTemporaryDir can then remove it.
        const auto unlock = qScopeGuard([&] { setImmutable(source + "/locked.txt", false); });
        QDir().mkpath(dir() + "/dst");
        const int undoBefore = undoSteps();

        // Between volumes a move is a copy followed by the removal of the source. The copy
        // succeeds because the flag allows reading, and the removal fails at locked.txt.
        const QList<QUrl> result = run({source}, dir() + "/dst", Mode::move);
        QCOMPARE(paths(result), QStringList{dir() + "/dst/keep"});
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().title.contains(QStringLiteral("locked.txt")));
        QCOMPARE(m_alerts.first().message,
                 QStringLiteral("移動先にコピーを作成しました。移動元の項目はそのまま残っています。"));
        // a.txt could have been removed by itself, but it must still be there: a source that
        // cannot go completely has to stay complete.
        QCOMPARE(names(source), (QStringList{"a.txt", "locked.txt"}));
        QCOMPARE(readFile(dir() + "/dst/keep/a.txt"), QByteArray("alpha"));
        QCOMPARE(readFile(dir() + "/dst/keep/locked.txt"), QByteArray("locked"));

        QCOMPARE(manager()->undoManager()->undoActionName(), QStringLiteral("移動"));
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(names(dir() + "/dst"), QStringList());
        // Undo puts the copy in the Trash. Moving it back would collide with the source that never
        // left.
        QCOMPARE(readFile(trashFiles() + "/keep/a.txt"), QByteArray("alpha"));
        QCOMPARE(names(source), (QStringList{"a.txt", "locked.txt"}));
        QCOMPARE(readFile(source + "/a.txt"), QByteArray("alpha"));
        // Still the one alert from the move; the undo reports nothing.
        QCOMPARE(m_alerts.size(), 1);
    }

    void moveIntoItsOwnFolderDoesNothing()
    {
        writeFile(dir() + "/f/a.txt");
        const int undoBefore = undoSteps();
        // The result is empty even though the item is where it was asked to go, and no "keep both"
        // question comes up about the item itself.
        QVERIFY(run({dir() + "/f/a.txt"}, dir() + "/f", Mode::move).isEmpty());
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(names(dir() + "/f"), QStringList{"a.txt"});
        QCOMPARE(undoSteps(), undoBefore);
    }

    void keepBothForAll()
    {
        for (const char *name : {"a.txt", "b", "c.tar.gz"}) {
            writeFile(dir() + "/src/" + name, "new");
            writeFile(dir() + "/dst/" + name, "old");
        }
        // Takes the first free number away from a.txt, so its copy has to become "a 3.txt". Being
        // dangling, the link is visible only to a check that does not follow links.
        QVERIFY(QFile::link(dir() + "/nowhere", dir() + "/dst/a 2.txt"));
        // A single answer with the box ticked must cover all three items; a second question would
        // find the queue empty and stop the transfer.
        answer({{1000, true}});
        const QList<QUrl> result = run({dir() + "/src/a.txt", dir() + "/src/b",
                                        dir() + "/src/c.tar.gz"},
                                       dir() + "/dst", Mode::copy);
        QCOMPARE(m_alerts.size(), 1); // asked once
        QCOMPARE(m_alerts.first().title,
                 QStringLiteral("「a.txt」という名前の項目がすでにこの場所にあります。"));
        QVERIFY(m_alerts.first().showsSuppressionButton);
        // The number goes before the last extension only, hence "c.tar 2.gz", and each item counts
        // for itself: b starts at 2 although a.txt needed 3.
        QCOMPARE(paths(result), (QStringList{dir() + "/dst/a 3.txt", dir() + "/dst/b 2",
                                             dir() + "/dst/c.tar 2.gz"}));
        QCOMPARE(readFile(dir() + "/dst/a.txt"), QByteArray("old"));
        QCOMPARE(readFile(dir() + "/dst/a 3.txt"), QByteArray("new"));
    }

    void answersWithoutApplyToAllAskAgain()
    {
        for (const char *name : {"a", "b"}) {
            writeFile(dir() + "/src/" + name, "new");
            writeFile(dir() + "/dst/" + name, "old");
        }
        answer({{1002, false}, {1000, true}}); // skip a; keep both for b
        const QList<QUrl> result = run({dir() + "/src/a", dir() + "/src/b"}, dir() + "/dst",
                                       Mode::move);
        QCOMPARE(m_alerts.size(), 2);
        QVERIFY(m_alerts.at(0).showsSuppressionButton);  // two remaining
        QVERIFY(!m_alerts.at(1).showsSuppressionButton); // the last item
        // The skipped item is missing from the result, and a move leaves it in its source folder.
        QCOMPARE(paths(result), QStringList{dir() + "/dst/b 2"});
        QCOMPARE(names(dir() + "/src"), QStringList{"a"});
        QCOMPARE(readFile(dir() + "/dst/a"), QByteArray("old"));
    }

    void stopLeavesTheRestAlone()
    {
        writeFile(dir() + "/src/free.txt");
        writeFile(dir() + "/src/taken.txt", "new");
        writeFile(dir() + "/src/later.txt");
        writeFile(dir() + "/dst/taken.txt", "old");
        const int undoBefore = undoSteps();
        answer({{1003, false}});
        // The three items cover the cases around a stop: free.txt is moved before the question,
        // taken.txt raises it, and later.txt must not be tried although its name is free.
        const QList<QUrl> result = run({dir() + "/src/free.txt", dir() + "/src/taken.txt",
                                        dir() + "/src/later.txt"},
                                       dir() + "/dst", Mode::move);
        QCOMPARE(paths(result), QStringList{dir() + "/dst/free.txt"});
        QCOMPARE(names(dir() + "/dst"), (QStringList{"free.txt", "taken.txt"}));
        QCOMPARE(readFile(dir() + "/dst/taken.txt"), QByteArray("old"));
        QCOMPARE(names(dir() + "/src"), (QStringList{"later.txt", "taken.txt"}));
        // Stopping does not roll back what was done. The step covers free.txt alone, and undo
        // brings the source folder back to all three.
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(names(dir() + "/dst"), QStringList{"taken.txt"});
        QCOMPARE(names(dir() + "/src"), (QStringList{"free.txt", "later.txt", "taken.txt"}));
    }

    void replaceTrashesTheOldItem_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::newRow("copy") << Mode::copy;
        QTest::newRow("move") << Mode::move;
    }
    void replaceTrashesTheOldItem()
    {
        QFETCH(Mode, mode);
        // Each mode gets a file name of its own, because the Trash is shared by the rows. A
        // leftover of the same name would make the check on the trashed file below ambiguous.
        const QString name = QStringLiteral("置換-") + QString::number(int(mode)) + ".txt";
        writeFile(dir() + "/src/" + name, "new");
        writeFile(dir() + "/dst/" + name, "old");
        const int undoBefore = undoSteps();
        answer({{1001, false}});
        const QList<QUrl> result = run({dir() + "/src/" + name}, dir() + "/dst", mode);
        QCOMPARE(paths(result), QStringList{dir() + "/dst/" + name});
        QCOMPARE(readFile(dir() + "/dst/" + name), QByteArray("new"));
        QCOMPARE(readFile(trashFiles() + '/' + name), QByteArray("old"));
        QCOMPARE(m_alerts.size(), 1);
        // One undo does both halves: the new item leaves the destination, and the old one comes
        // out of the Trash to its former place.
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(readFile(dir() + "/dst/" + name), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(trashFiles() + '/' + name));
    }

    // Replacing a folder that holds the source would destroy the source: refused per item, even
    // when chosen for all, and the loop goes on.
    void replaceOfAFolderHoldingTheSource()
    {
        // Moving dst/box/box into dst meets the folder dst/box, which is the parent of the source.
        // Trashing that folder would take the source along with it.
        writeFile(dir() + "/dst/box/box", "inner");
        writeFile(dir() + "/src/other", "new");
        writeFile(dir() + "/dst/other", "old");
        answer({{1001, true}});
        const QList<QUrl> result = run({dir() + "/dst/box/box", dir() + "/src/other"},
                                       dir() + "/dst", Mode::move);
        // The question about box and then the refusal. "other" takes the ticked "replace" without
        // a question of its own, so a third alert would mean that the choice was lost.
        QCOMPARE(m_alerts.size(), 2);
        QCOMPARE(m_alerts.at(1).title,
                 QStringLiteral("「box」は移動元を含んでいるため置き換えできません。"));
        QCOMPARE(readFile(dir() + "/dst/box/box"), QByteArray("inner"));
        QCOMPARE(paths(result), QStringList{dir() + "/dst/other"});
        QCOMPARE(readFile(dir() + "/dst/other"), QByteArray("new"));
    }

    void aDanglingLinkIsAConflict()
    {
        writeFile(dir() + "/src/l");
        QDir().mkpath(dir() + "/dst");
        // An existence check that follows the link reports nothing there. The item has to count as
        // taken all the same, or the copy would go ahead without asking.
        QVERIFY(QFile::link(dir() + "/nowhere", dir() + "/dst/l"));
        answer({{1002, false}});
        QVERIFY(run({dir() + "/src/l"}, dir() + "/dst", Mode::copy).isEmpty());
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(QFileInfo(dir() + "/dst/l").isSymLink());
    }

    // A failed item gets its own alert and the next one is still transferred.
    void aFailingItemDoesNotStopTheOthers()
    {
        writeFile(dir() + "/src/a");
        writeFile(dir() + "/src/c");
        QDir().mkpath(dir() + "/dst");
        const int undoBefore = undoSteps();
        // "gone" was never created and sits between two good items, so its failure is met with
        // work still to do.
        const QList<QUrl> result = run({dir() + "/src/a", dir() + "/src/gone", dir() + "/src/c"},
                                       dir() + "/dst", Mode::copy);
        QCOMPARE(paths(result), (QStringList{dir() + "/dst/a", dir() + "/dst/c"}));
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts.first().title.contains(QStringLiteral("gone")));
        QCOMPARE(names(dir() + "/dst"), (QStringList{"a", "c"}));
        // One undo step covers both successful items on either side of the failed one.
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(names(dir() + "/dst"), QStringList());
    }

    // The destination is no folder by the time the transfer begins (removed since it was given,
    // or a path below a regular file): one alert about the destination, never about the items,
    // nothing made, no undo step.
    void destinationThatIsNoFolder_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("destination"); // relative to the test folder
        QTest::addColumn<QString>("title");
        const QString missing = QStringLiteral("「dst」を処理できませんでした。項目が見つかりません。");
        const QString belowFile
            = QStringLiteral("「inside」を処理できませんでした。フォルダではありません。");
        // The test never makes dst, which stands for a folder removed after it was chosen. In the
        // last row, by contrast, the parent is a regular file, and the message says so.
        QTest::newRow("copy into a removed folder") << Mode::copy << "/dst" << missing;
        QTest::newRow("move into a removed folder") << Mode::move << "/dst" << missing;
        QTest::newRow("move below a regular file") << Mode::move << "/plain/inside" << belowFile;
    }
    void destinationThatIsNoFolder()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, destination);
        QFETCH(QString, title);
        writeFile(dir() + "/src/a");
        writeFile(dir() + "/src/tree/b");
        writeFile(dir() + "/plain");
        const int undoBefore = undoSteps();
        const QList<QUrl> result = run({dir() + "/src/a", dir() + "/src/tree"},
                                       dir() + destination, mode);
        QVERIFY(result.isEmpty());
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, title);
        QCOMPARE(names(dir() + "/src"), (QStringList{"a", "tree"}));
        // Listing the whole test folder shows that the missing destination was not created on the
        // way.
        QCOMPARE(names(dir()), (QStringList{"plain", "src"}));
        QCOMPARE(readFile(dir() + "/plain"), QByteArray("x"));
        QCOMPARE(undoSteps(), undoBefore);
    }

    // In a folder a group may write, another user renames the user's private folder away right
    // after a transfer into it has begun, before its first item is copied, and puts a folder of
    // theirs (or a link to one) in its place. Every item still goes into the user's own folder,
    // which the result names under its new path; nothing reaches theirs, nothing is said, and the
    // undo step takes the items back from where they are.
    void itemsGoIntoTheFolderHeldSinceTheStart_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("acrossVolumes");
        QTest::addColumn<GroupFolder::Change>("change");
        const QList<std::tuple<Mode, bool, const char *>> transfers{
            {Mode::copy, false, "copy"},
            {Mode::move, false, "move"},
            {Mode::move, true, "move across volumes"}};
        const QList<std::pair<GroupFolder::Change, const char *>> changes{
            {GroupFolder::Change::replacedByFolder, "replaced by another user's folder"},
            {GroupFolder::Change::replacedByLink, "replaced by a link to another user's folder"}};
        for (const auto &[mode, acrossVolumes, transfer] : transfers) {
            for (const auto &[change, replaced] : changes)
                QTest::addRow("%s, %s", transfer, replaced) << mode << acrossVolumes << change;
        }
    }
    void itemsGoIntoTheFolderHeldSinceTheStart()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, acrossVolumes);
        QFETCH(GroupFolder::Change, change);
        GroupFolder group;
        QVERIFY(group.isValid());
        const QString proj = group.privateFolder("proj");
        QVERIFY(!proj.isEmpty());
        const QString src = dir() + "/src";
        QVERIFY(QDir().mkpath(src));
        if (acrossVolumes) {
            // Mounted before the source files are written: a later mount would hide them. With a
            // file system of its own, src makes the move a copy plus removal.
            if (!MountNamespace::mountScratch(src))
                QSKIP("needs a mount namespace of its own (root)");
        }
        const auto unmount = qScopeGuard([&] {
            if (acrossVolumes)
                MountNamespace::unmount(src);
        });
        // Each file holds its own number, so one sample, "7" in tree/7, together with the count of
        // 20 vouches for the tree.
        for (int i = 0; i < 20; ++i)
            writeFile(src + "/tree/" + QString::number(i), QByteArray::number(i));
        writeFile(src + "/x.txt", "mine");
        const int undoBefore = undoSteps();

        // The transfer's work on the pool runs one piece at a time, so that the folder is
        // replaced right after the transfer has begun (its row is in the panel) and before it
        // copies anything.
        auto turns = std::make_unique<PoolTurns>(ThreadPools::userInitiated());
        const QList<QUrl> sources{url(src + "/tree"), url(src + "/x.txt")};
        // Called directly because run() would block: the test itself has to hand out the pool's
        // turns while the transfer is under way.
        auto running = manager()->transfer(sources, url(proj), mode, nullptr);
        const auto begun = [] {
            return !OperationsPanelController::shared()->store()->operations().isEmpty();
        };
        // The limit of 20 turns ends the loop if the row never appears; the QVERIFY after it then
        // fails and the test does not hang.
        while (!begun() && !running.isReady() && turns->turns() < 20)
            turns->next();
        QVERIFY(begun());
        // Confirms the premise of the test: had an item been copied already, the exchange would
        // come too late to prove anything.
        QCOMPARE(names(proj), QStringList());
        QVERIFY(GroupFolder::change(proj, change));
        while (!running.isReady() && turns->turns() < 200)
            turns->next();
        // Nobody calls next() after this point, so the pool is handed back before waitFor() blocks
        // on whatever is left.
        turns.reset();
        const QList<QUrl> result = QCoro::waitFor(std::move(running));

        // The user's own folder after the exchange. The name "proj" now leads to the other user's,
        // which must stay empty.
        const QString mine = proj + ".old";
        QCOMPARE(names(proj), QStringList());
        QCOMPARE(names(proj + ".theirs"), QStringList());
        QCOMPARE(names(mine), (QStringList{"tree", "x.txt"}));
        QCOMPARE(names(mine + "/tree").size(), 20);
        QCOMPARE(readFile(mine + "/tree/7"), QByteArray("7"));
        QCOMPARE(readFile(mine + "/x.txt"), QByteArray("mine"));
        // The result uses the new path although the transfer was given the old one; a result under
        // proj would point at files that are not there.
        QCOMPARE(paths(result), (QStringList{mine + "/tree", mine + "/x.txt"}));
        QCOMPARE(names(src), mode == Mode::copy ? QStringList({"tree", "x.txt"}) : QStringList());
        QVERIFY2(m_alerts.isEmpty(), qPrintable(m_alerts.value(0).title));

        // The step must have recorded the new place as well, since undoing by the old path would
        // find nothing to take back.
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(names(mine), QStringList());
        QCOMPARE(names(src), (QStringList{"tree", "x.txt"}));
        QCOMPARE(names(proj), QStringList());
        QVERIFY(m_alerts.isEmpty());
    }

    // The user is asked about a name taken in the destination; meanwhile another user renames
    // that private folder away and puts one of theirs in its place, holding a file of the same
    // name. "Replace" takes nothing of theirs to the Trash and puts nothing into their folder:
    // the item asked about is not where it was asked about, which is said.
    void replaceTakesOnlyTheItemAskedAbout()
    {
        GroupFolder group;
        QVERIFY(group.isValid());
        const QString proj = group.privateFolder("proj");
        QVERIFY(!proj.isEmpty());
        writeFile(proj + "/x.txt", "mine, old");
        writeFile(dir() + "/src/x.txt", "mine, new");
        // Compared as a whole list at the end, because the Trash may hold items from other tests.
        const QStringList trashedBefore = names(trashFiles());
        // answer() can only reply; here files must change while the question is open. The lambda
        // refers to locals of this test, which is fine as long as run() returns within it and
        // cleanup() removes it.
        AlertPresenter::setResponder([&](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            if (m_alerts.size() == 1) {
                // While the question is up.
                [&] {
                    // These checks sit in a lambda of their own because QVERIFY and QCOMPARE leave
                    // through a plain return, which a responder that must return a future cannot
                    // do.
                    QVERIFY(GroupFolder::change(proj, GroupFolder::Change::replacedByFolder));
                    // The file has to belong to the other user, so a shell running as that user
                    // writes it. The path is passed as $1 and is not pasted into the command, so
                    // the shell does not parse it.
                    QCOMPARE(TestEnvironment::runAsNobody(
                                 QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("echo theirs > \"$1\""),
                                  QStringLiteral("sh"), proj + "/x.txt"}),
                             0);
                }();
                return QtFuture::makeReadyFuture(Response{1001, false}); // 置き換える
            }
            return QtFuture::makeReadyFuture(Response{1000, false});
        });
        const QList<QUrl> result = run({dir() + "/src/x.txt"}, proj, Mode::copy);
        QVERIFY(result.isEmpty());
        QCOMPARE(m_alerts.size(), 2);
        QCOMPARE(m_alerts.at(1).title,
                 QStringLiteral("「x.txt」は別の項目に置き換えられているため、"
                                "ゴミ箱に入れませんでした。"));
        // echo adds the newline. The file is unchanged, and the next lines show that the user's
        // old file stayed as well and that the Trash gained neither of them.
        QCOMPARE(readFile(proj + "/x.txt"), QByteArray("theirs\n"));
        QCOMPARE(names(proj), QStringList{"x.txt"});
        QCOMPARE(readFile(proj + ".old/x.txt"), QByteArray("mine, old"));
        QCOMPARE(names(proj + ".old"), QStringList{"x.txt"});
        QCOMPARE(names(trashFiles()), trashedBefore);
    }

    // A failed move says that the item is still where it was, once nothing of it has moved: its
    // rename refused within a volume, or its copy failed on the way to another. A failed copy says
    // nothing of the kind: its item never leaves.
    void aFailedMoveSaysTheItemStayed_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("failure"); // "immutable" or "no room"
        QTest::addColumn<QString>("message");
        const QString stays = QStringLiteral("移動元の項目はそのまま残っています。");
        QTest::newRow("move, its rename refused") << Mode::move << "immutable" << stays;
        QTest::newRow("move, its copy failed") << Mode::move << "no room" << stays;
        // The failure is the same as in the row above. Only the mode differs, and with it the
        // extra sentence.
        QTest::newRow("copy") << Mode::copy << "no room" << QString();
    }
    void aFailedMoveSaysTheItemStayed()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        const QString item = dir() + "/src/a.txt";
        // Larger than the scratch drive, which holds 1 MiB.
        const QByteArray content(2 * 1024 * 1024, 'a');
        writeFile(item, content);
        const QString destination = dir() + "/dst";
        QDir().mkpath(destination);
        // Covers both kinds of failure: clearing a flag that was not set changes nothing.
        // cleanup() could not remove the file with the flag still on it.
        const auto unlock = qScopeGuard([&] { setImmutable(item, false); });
        // Source and destination share a volume in this case, so the move is a rename, which the
        // flag refuses; the file's size plays no part.
        if (failure == "immutable" && !setImmutable(item, true))
            QSKIP("cannot make a file immutable here (needs root)");
        // Mounting over dst makes it another volume with 1 MiB of room. The 2 MiB file then fails
        // part of the way through its copy, in both modes.
        if (failure == "no room" && !MountNamespace::mountScratch(destination))
            QSKIP("needs a mount namespace of its own (root)");
        const auto unmount = qScopeGuard([&] {
            if (failure == "no room")
                MountNamespace::unmount(destination);
        });

        QVERIFY(run({item}, destination, mode).isEmpty());
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY2(m_alerts.first().title.contains(QStringLiteral("a.txt")),
                 qPrintable(m_alerts.first().title));
        QCOMPARE(m_alerts.first().message, message);
        QCOMPARE(readFile(item), content);
        // Checked while the scratch drive is still mounted, so this looks at the volume where the
        // partial copy was written and has to be gone.
        QCOMPARE(names(destination), QStringList());
    }

    // The existing item went to the Trash, then the copy failed: the step still exists, so undo
    // can bring the trashed item back.
    void onlyTheTrashingSucceeded()
    {
        writeFile(dir() + "/dst/vanished.txt", "old");
        QDir().mkpath(dir() + "/src");
        const int undoBefore = undoSteps();
        // src/vanished.txt is never made. The conflict is found by the destination's name, so
        // "replace" is asked and carried out before the copy discovers that it has no source.
        answer({{1001, false}});
        const QList<QUrl> result = run({dir() + "/src/vanished.txt"}, dir() + "/dst", Mode::copy);
        QVERIFY(result.isEmpty());
        QCOMPARE(m_alerts.size(), 2); // the question, then the copy's error
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(readFile(dir() + "/dst/vanished.txt"), QByteArray("old"));
        // The undo, which only has the old item to bring back, must not complain about a copy that
        // was never made.
        QCOMPARE(m_alerts.size(), 2);
    }

    // The user cancels while the second of five items is being copied.
    void cancelMidway()
    {
        writeFile(dir() + "/src/1");
        // 256 MiB, so that the copy lasts long enough for the event loop to see the name "2" and
        // cancel in the middle.
        writeFile(dir() + "/src/2", QByteArray(256 * 1024 * 1024, 'z'));
        for (const char *name : {"3", "4", "5"})
            writeFile(dir() + "/src/" + name);
        QDir().mkpath(dir() + "/dst");
        QTimer watcher;
        // An interval of 0 fires on each pass of the event loop, here the one that run() spins
        // while it waits.
        watcher.setInterval(0);
        FileOperation *seen = nullptr;
        connect(&watcher, &QTimer::timeout, this, [&] {
            const auto operations = OperationsPanelController::shared()->store()->operations();
            if (operations.isEmpty())
                return;
            seen = operations.first();
            // Cancelling by name and not after a delay makes sure that item 1 is complete and item
            // 2 has begun, however fast the disk is.
            if (seen->progress().name() == QStringLiteral("2"))
                seen->progress().cancel();
        });
        watcher.start();
        const int undoBefore = undoSteps();
        QStringList sources;
        for (const char *name : {"1", "2", "3", "4", "5"})
            sources.append(dir() + "/src/" + name);
        const QList<QUrl> result = run(sources, dir() + "/dst", Mode::copy);
        watcher.stop();
        // Only tested against null, to show that the watcher saw the row; the operation itself may
        // be gone once run() has returned.
        QVERIFY(seen);
        QCOMPARE(paths(result), QStringList{dir() + "/dst/1"});
        QCOMPARE(names(dir() + "/dst"), QStringList{"1"}); // no partial item
        QVERIFY(m_alerts.isEmpty());
        // Cancelling keeps the finished item, and the undo step covers it.
        QVERIFY(undoAndWait(undoBefore));
        QCOMPARE(names(dir() + "/dst"), QStringList());
        QFile::remove(dir() + "/src/2");
    }

    // A copy killed half-way (the process ended, the power cut) leaves its hidden item; copying
    // into that folder again removes it, and with nothing of it under the copy's name.
    void aRepeatedCopyRemovesWhatAKilledOneLeft()
    {
        writeFile(dir() + "/src/photos/1.jpg", QByteArray(64 * 1024, '1'));
        writeFile(dir() + "/src/photos/2.jpg", QByteArray(64 * 1024, '2'));
        QDir().mkpath(dir() + "/dst");
        class KillingObserver final : public CopyEngine::Observer
        {
        public:
            int files = 0;
            void itemStarted(const QString &) override
            {
                // SIGKILL cannot be caught, so no destructor or error path gets to tidy up, as
                // with a power cut. The signal comes at the second start, with the first already
                // behind it.
                if (++files == 2)
                    ::raise(SIGKILL);
            }
            void dataCopied(qint64) override {}
            void itemFinished() override {}
            bool cancelled() override { return false; }
        } observer;
        // fork() duplicates unwritten stdio buffers; without the flush the test log so far could
        // be printed twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Runs in the child. The engine is called directly, without the manager, because only
            // the calling thread exists after fork(). If the kill did not happen, the _exit()
            // below ends the child normally and the WIFSIGNALED check fails.
            CopyEngine::copyItem(dir() + "/src/photos", dir() + "/dst/photos", observer);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = names(dir() + "/dst");
        // The killed copy worked under a hidden name, so nothing called "photos" may exist here,
        // not even an incomplete folder.
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().startsWith(QStringLiteral(".tovrel-copy-")));

        const QList<QUrl> result = run({dir() + "/src/photos"}, dir() + "/dst", Mode::copy);
        QCOMPARE(paths(result), QStringList{dir() + "/dst/photos"});
        // Polls, because the leftover may be removed only after the transfer has reported its
        // result.
        QTRY_COMPARE(names(dir() + "/dst"), QStringList{"photos"});
        QCOMPARE(names(dir() + "/dst/photos"), (QStringList{"1.jpg", "2.jpg"}));
    }

    void tagsFollowAMovedItem()
    {
        // The store is shared with the other tests and holds tags beyond this one, which is why
        // the tag is deleted at the end.
        TagStore *tags = TagStore::shared();
        const std::optional<Tag> tag = tags->createTag(QStringLiteral("転送テスト"));
        QVERIFY(tag);
        writeFile(dir() + "/src/moved/inner.txt");
        writeFile(dir() + "/src/copied.txt");
        QDir().mkpath(dir() + "/dst");
        // The file inside the folder is tagged separately: a move of the folder has to carry the
        // tags of everything below it, not only its own.
        tags->assign(tag->id, {url(dir() + "/src/moved"), url(dir() + "/src/moved/inner.txt"),
                               url(dir() + "/src/copied.txt")});
        run({dir() + "/src/moved"}, dir() + "/dst", Mode::move);
        run({dir() + "/src/copied.txt"}, dir() + "/dst", Mode::copy);
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/dst/moved")));
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/dst/moved/inner.txt")));
        QVERIFY(!tags->hasTag(tag->id, url(dir() + "/src/moved")));
        QVERIFY(tags->hasTag(tag->id, url(dir() + "/src/copied.txt")));
        // A copy begins without tags and its source keeps them, in contrast to the move above.
        QVERIFY(!tags->hasTag(tag->id, url(dir() + "/dst/copied.txt")));
        tags->deleteTag(tag->id);
    }

    // The row lives from the start to the end of the transfer, with the byte total of a copy.
    void panelRowWithTheTotal()
    {
        writeFile(dir() + "/src/a", QByteArray(1500, 'a'));
        writeFile(dir() + "/src/b", QByteArray(500, 'b'));
        QDir().mkpath(dir() + "/dst");
        qint64 total = -1;
        QString title;
        // The connection is kept so that it can be ended below: the lambda writes to locals of
        // this test, while the store lives on.
        QMetaObject::Connection connection = connect(
            OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged,
            this, [&] {
                const auto operations = OperationsPanelController::shared()->store()->operations();
                if (operations.isEmpty())
                    return;
                title = operations.first()->title();
                // The total arrives after the row appears, hence a second connection on the
                // operation. The pointer is captured by value, since the list it came from ends
                // with this lambda.
                connect(operations.first(), &FileOperation::totalBytesChanged, this,
                        [&, operation = operations.first()] { total = operation->totalBytes(); });
            });
        run({dir() + "/src/a", dir() + "/src/b"}, dir() + "/dst", Mode::copy);
        disconnect(connection);
        QCOMPARE(title, QStringLiteral("2 項目をコピー中…"));
        // 1500 + 500 bytes: the total spans both items and is not restarted for each.
        QCOMPARE(total, 2000);
    }
};

// The bind and scratch mounts made by these tests are meant for a mount namespace of their own;
// where mounting is not possible, the tests concerned skip themselves. The include after this is
// needed because the Q_OBJECT class is defined in a source file.
TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_FileTransferOperation, QApplication)
#include "tst_FileTransferOperation.moc"
