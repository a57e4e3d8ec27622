/*
 * Checks how git's status output becomes a GitSnapshot, how a repository's root and state folders
 * are found, and that taking a snapshot runs no program the repository's configuration names. The
 * parsing tests hand GitSnapshot::parse made-up text, so they need neither git nor a real folder.
 * Others work on disk, many in real repositories that the git command builds, changes and commits
 * before GitRepository::snapshot reads them. The tests with hostile configuration first run a
 * plain git status to prove the trap fires, remove its marker, and only then take the snapshot.
 */
#include "TestEnvironment.h"

#include "ByteNames.h"
#include "HostileSubmodule.h"

#include "model/GitRepository.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using Statuses = QHash<QString, GitFileStatus>;
using OptionalStatus = std::optional<GitFileStatus>;

namespace
{

// Gives the form of `git status -z` output, where a NUL ends each piece: nul({"## main", " M a"})
// is "## main", NUL, " M a", NUL.
QString nul(const QStringList &pieces)
{
    return pieces.join(QChar(0)) + QChar(0);
}

// No test creates this folder. Status paths are relative to it, and statusForItems asks about full
// paths beneath it.
const QUrl fakeRoot = QUrl::fromLocalFile(QStringLiteral("/work/repo"));

} // namespace

// Qt Test runs the private slots in the order declared. A slot X with an X_data beside it runs
// once per row of that table and fetches the columns by name, so column names and types must agree
// in both.
class tst_GitRepository : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run and is not emptied between slots or rows. Each repository
    // therefore needs a name of its own; slots with several rows build the name from the row's tag
    // or number.
    QTemporaryDir m_dir;

    // Runs git in the folder and waits for it, at most 60 seconds. Only a normal exit with code 0
    // gives true; a git that cannot start, crashes, times out or reports an error gives false.
    static bool git(const QString &folder, const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setWorkingDirectory(folder);
        // The -c options must stand before the subcommand, and they override the machine's own
        // configuration. A commit needs a name and an address, signing could ask for a key, and
        // the snapshot tests expect the first branch to be "main".
        process.start(QStringLiteral("git"),
                      QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.com",
                                  "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"}
                          + arguments);
        if (!process.waitForFinished(60000))
            return false;
        // Read before the exit code is judged, so a caller gets the output of a failing command
        // too, though not of one that timed out.
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Creates missing parent folders, since QFile makes only the file, and replaces any earlier
    // content. The file is closed when the helper returns, so the bytes are there for the git
    // command that follows.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // An empty string means that `git init` failed; callers check for it before they use the path.
    QString makeRepository(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        if (!git(path, {"init", "-q"}))
            return QString();
        return path;
    }

private Q_SLOTS:
    // Runs once, after the last test. The tree is removed by its byte path because
    // snapshotKeepsByteNames leaves names in it that are not UTF-8.
    void cleanupTestCase() { ByteNames::removeTree(FileSystem::encodePath(m_dir.path())); }
    void branchLines_data();
    void branchLines();
    void statusLetters_data();
    void statusLetters();
    void renamesSkipTheirOldPath_data();
    void renamesSkipTheirOldPath();
    void laterReportsOfOnePath_data();
    void laterReportsOfOnePath();
    void folderEntries();
    void statusForItems_data();
    void statusForItems();
    void changeCountAndEquality();
    void rootSearch();
    void stateFolders_data();
    void stateFolders();
    void snapshotOfRealRepository();
    void snapshotFailures();
    void snapshotKeepsByteNames_data();
    void snapshotKeepsByteNames();
    void repositoryConfigurationRunsNothing();
    void submoduleConfigurationRunsNothing_data();
    void submoduleConfigurationRunsNothing();
    void processEnvironmentNamesNoOtherRepository();
    void runThatHangsIsStopped();
};

void tst_GitRepository::branchLines_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("branch");
    QTest::newRow("plain") << nul({"## main"}) << "main";
    // The upstream and the ahead count after "..." are not part of the name.
    QTest::newRow("upstream and ahead") << nul({"## main...origin/main [ahead 1]"}) << "main";
    QTest::newRow("no commits yet") << nul({"## No commits yet on main"}) << "main";
    // Without a branch there is no name to show, so a fixed text takes its place.
    QTest::newRow("detached") << nul({"## HEAD (no branch)"}) << "(detached)";
    // A missing header leaves the branch empty; it does not make the parse fail.
    QTest::newRow("no branch line") << nul({" M a.txt"}) << "";
    QTest::newRow("later line wins") << nul({"## one", "## two"}) << "two";
}

void tst_GitRepository::branchLines()
{
    QFETCH(QString, output);
    QFETCH(QString, branch);
    QCOMPARE(GitSnapshot::parse(output, fakeRoot).branch, branch);
}

// The first letter is the index column, the second the work tree. The rows fix which one wins: a
// U, AA or DD is a conflict; then an A in the index beats the work tree's letter, so AD is added;
// then a D in either column beats the rest, so MD is deleted. What remains is modified.
void tst_GitRepository::statusLetters_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<GitFileStatus>("status");
    QTest::newRow("??") << "??" << GitFileStatus::untracked;
    QTest::newRow("!!") << "!!" << GitFileStatus::ignored;
    QTest::newRow("UU") << "UU" << GitFileStatus::conflicted;
    QTest::newRow("AU") << "AU" << GitFileStatus::conflicted;
    QTest::newRow("AA") << "AA" << GitFileStatus::conflicted;
    QTest::newRow("DD") << "DD" << GitFileStatus::conflicted;
    QTest::newRow("A ") << "A " << GitFileStatus::added;
    QTest::newRow("AM") << "AM" << GitFileStatus::added;
    QTest::newRow("AD") << "AD" << GitFileStatus::added;
    QTest::newRow("MD") << "MD" << GitFileStatus::deleted;
    QTest::newRow(" D") << " D" << GitFileStatus::deleted;
    QTest::newRow(" M") << " M" << GitFileStatus::modified;
    QTest::newRow("T ") << "T " << GitFileStatus::modified;
    // An A counts as added only in the index column; in the work-tree column it falls through to
    // modified.
    QTest::newRow(" A") << " A" << GitFileStatus::modified;
    // Letters the parser does not know still show the file as changed, so it is not lost from the
    // list.
    QTest::newRow("unknown letters") << "XY" << GitFileStatus::modified;
}

void tst_GitRepository::statusLetters()
{
    QFETCH(QString, letters);
    QFETCH(GitFileStatus, status);
    // The path begins at the fourth character, after two letters and a space: "A " makes the piece
    // "A  a/b.txt".
    const GitSnapshot snapshot = GitSnapshot::parse(nul({letters + " a/b.txt"}), fakeRoot);
    QCOMPARE(snapshot.statuses, (Statuses{{"a/b.txt", status}}));
}

// With -z, a rename or copy takes two pieces: the letters with the new path, then the bare old
// path. If the second were not skipped, "old.txt" would be taken for an entry of its own, with its
// first characters as status letters.
void tst_GitRepository::renamesSkipTheirOldPath_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<Statuses>("statuses");
    QTest::newRow("staged rename")
        << nul({"R  new.txt", "old.txt", " M other.txt"})
        << Statuses{{"new.txt", GitFileStatus::renamed}, {"other.txt", GitFileStatus::modified}};
    // The index column decides here: the R outranks the D of the work tree.
    QTest::newRow("rename with changes")
        << nul({"RD new.txt", "old.txt"}) << Statuses{{"new.txt", GitFileStatus::renamed}};
    // A copy brings its source path along as a rename does, but it counts as modified, not
    // renamed.
    QTest::newRow("copy") << nul({"C  copy.txt", "orig.txt"})
                          << Statuses{{"copy.txt", GitFileStatus::modified}};
    // git's form for a rename of an intent-to-add file: the rename is in the work-tree column.
    QTest::newRow("work-tree rename")
        << nul({" R new.txt", "old.txt", "?? loose.txt"})
        << Statuses{{"new.txt", GitFileStatus::modified}, {"loose.txt", GitFileStatus::untracked}};
    // No old path follows, so skipping it must not run past the end of the output.
    QTest::newRow("rename as last piece") << nul({"R  new.txt"})
                                          << Statuses{{"new.txt", GitFileStatus::renamed}};
    QTest::newRow("short pieces skipped") << nul({"M", "?M ", "?? b"})
                                          << Statuses{{"b", GitFileStatus::untracked}};
}

void tst_GitRepository::renamesSkipTheirOldPath()
{
    QFETCH(QString, output);
    QFETCH(Statuses, statuses);
    QCOMPARE(GitSnapshot::parse(output, fakeRoot).statuses, statuses);
}

// A path has one status however often it is reported. A staged deletion stands against a later
// untracked or ignored report; otherwise the later report wins, as when modified is followed by
// added. The count is 1 in each row because paths are counted, not lines.
void tst_GitRepository::laterReportsOfOnePath_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<Statuses>("statuses");
    // Qt Test compares a cell's type with its column's, so the rows must pass qsizetype(1); a bare
    // 1 is an int and would be refused.
    QTest::addColumn<qsizetype>("changeCount");
    // `git rm --cached`: the file stays on disk, so its row must show the staged deletion.
    QTest::newRow("staged deletion kept on disk")
        << nul({"D  kept.txt", "?? kept.txt"}) << Statuses{{"kept.txt", GitFileStatus::deleted}}
        << qsizetype(1);
    QTest::newRow("staged deletion of an ignored file")
        << nul({"D  app.log", "!! app.log"}) << Statuses{{"app.log", GitFileStatus::deleted}}
        << qsizetype(1);
    QTest::newRow("other statuses are replaced")
        << nul({" M a.txt", "A  a.txt"}) << Statuses{{"a.txt", GitFileStatus::added}}
        << qsizetype(1);
}

void tst_GitRepository::laterReportsOfOnePath()
{
    QFETCH(QString, output);
    QFETCH(Statuses, statuses);
    QFETCH(qsizetype, changeCount);
    const GitSnapshot snapshot = GitSnapshot::parse(output, fakeRoot);
    QCOMPARE(snapshot.statuses, statuses);
    QCOMPARE(snapshot.changeCount(), changeCount);
}

void tst_GitRepository::folderEntries()
{
    // A slash at the end marks an entry that stands for a whole folder. The slash is dropped, and
    // the folder goes both into the statuses and into the list of its kind. The changed file
    // main.c adds each folder above it, "src" and "src/app".
    const GitSnapshot snapshot = GitSnapshot::parse(
        nul({"## main", "?? build/", "!! node_modules/", "!! deep/cache/", " M src/app/main.c"}),
        fakeRoot);
    QCOMPARE(snapshot.untrackedFolders, QStringList{"build"});
    // The lists keep the order of the output, and QCOMPARE on them depends on it.
    QCOMPARE(snapshot.ignoredFolders, (QStringList{"node_modules", "deep/cache"}));
    QCOMPARE(snapshot.statuses.value("build"), GitFileStatus::untracked);
    QCOMPARE(snapshot.statuses.value("node_modules"), GitFileStatus::ignored);
    // Ignored entries add no changed folders; "deep" stays out.
    QCOMPARE(snapshot.changedFolders, (QSet<QString>{"src", "src/app"}));
}

void tst_GitRepository::statusForItems_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<OptionalStatus>("status");
    // The stated return type makes the sum a QString even in a build where operator+ gives a
    // string-builder expression, which would refer to operands that are gone after the return.
    const auto at = [](const char *relative) -> QString { return QStringLiteral("/work/repo/") + relative; };
    QTest::newRow("exact entry") << at("src/app/main.c") << OptionalStatus(GitFileStatus::modified);
    // git reports only the file. The folders above it answer modified because of the change inside
    // them.
    QTest::newRow("changed folder") << at("src") << OptionalStatus(GitFileStatus::modified);
    QTest::newRow("changed subfolder") << at("src/app") << OptionalStatus(GitFileStatus::modified);
    QTest::newRow("unchanged sibling") << at("src/app/other.c") << OptionalStatus();
    // The root gets no status of its own, although there are changes beneath it.
    QTest::newRow("root itself") << "/work/repo" << OptionalStatus();
    QTest::newRow("root with slash") << "/work/repo/" << OptionalStatus();
    QTest::newRow("outside") << "/work/other/file" << OptionalStatus();
    // "/work/repository" begins with the text "/work/repo", so the comparison with the root has to
    // end at a path separator.
    QTest::newRow("name extends the root") << "/work/repository/src" << OptionalStatus();
    QTest::newRow("inside untracked folder")
        << at("build/out/x.o") << OptionalStatus(GitFileStatus::untracked);
    // The path lies under "build", untracked, and under "build/cache", ignored. The ignored folder
    // has to win.
    QTest::newRow("inside ignored folder within untracked")
        << at("build/cache/y") << OptionalStatus(GitFileStatus::ignored);
    // The path is cleaned before the lookup. Taken as it stands, it would begin with "build/" and
    // pass for untracked.
    QTest::newRow("dot-dot standardized")
        << at("build/../src/app/main.c") << OptionalStatus(GitFileStatus::modified);
    // As with the root, "build" covers only what follows a slash, not each name that starts with
    // it.
    QTest::newRow("prefix is not a folder") << at("buildx/file") << OptionalStatus();
}

void tst_GitRepository::statusForItems()
{
    QFETCH(QString, path);
    QFETCH(OptionalStatus, status);
    const GitSnapshot snapshot = GitSnapshot::parse(
        nul({"?? build/", "!! build/cache/", " M src/app/main.c"}), fakeRoot);
    QCOMPARE(snapshot.status(QUrl::fromLocalFile(path)), status);
}

void tst_GitRepository::changeCountAndEquality()
{
    const GitSnapshot snapshot = GitSnapshot::parse(
        nul({"## main", " M a.txt", "?? build/", "!! x/", "!! y.log", "!! z/"}), fakeRoot);
    // a.txt and build make 2. The three ignored entries do not count, and an untracked folder
    // counts once whatever it holds.
    QCOMPARE(snapshot.changeCount(), 2);

    const GitSnapshot first = GitSnapshot::parse(nul({"?? a/", "?? b/"}), fakeRoot);
    // The same entries in another order give equal statuses but a different order of
    // untrackedFolders, and that alone makes the snapshots unequal.
    const GitSnapshot second = GitSnapshot::parse(nul({"?? b/", "?? a/"}), fakeRoot);
    QCOMPARE(first.statuses, second.statuses);
    QVERIFY(!(first == second));
    QVERIFY(first == GitSnapshot::parse(nul({"?? a/", "?? b/"}), fakeRoot));
}

void tst_GitRepository::rootSearch()
{
    const QString repo = m_dir.filePath("walk");
    // An empty ".git" folder is enough here: the search goes by the entry, not by a working
    // repository behind it.
    QDir().mkpath(repo + "/.git");
    QDir().mkpath(repo + "/a/b");
    write(repo + "/a/b/file.txt", "x");
    // A linked work tree inside the outer repository, marked by a ".git" file instead of a folder.
    // The file names a directory that does not exist, yet the work tree still counts as a root,
    // and being nearer it wins over the outer one.
    const QString worktree = m_dir.filePath("walk/a/linked");
    QDir().mkpath(worktree);
    write(worktree + "/.git", "gitdir: /nowhere\n");

    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(repo + "/a/b/file.txt")),
             std::optional<QUrl>(QUrl::fromLocalFile(repo)));
    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(repo + "/a/b")),
             std::optional<QUrl>(QUrl::fromLocalFile(repo)));
    // Neither of the last two folders exists; the search climbs past them to the first one that
    // holds a ".git".
    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(repo + "/a/b/missing/deeper")),
             std::optional<QUrl>(QUrl::fromLocalFile(repo)));
    // "sub" does not exist either, so the path has to be cleaned as text to "linked/file" before
    // the climb.
    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(worktree + "/sub/../file")),
             std::optional<QUrl>(QUrl::fromLocalFile(worktree)));
    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(repo)),
             std::optional<QUrl>(QUrl::fromLocalFile(repo)));

    const QString outside = m_dir.filePath("plain/folder");
    QDir().mkpath(outside);
    // The search climbs as far as "/", so a repository there would be found from the plain folder
    // as well and the last check could not hold.
    if (QFileInfo::exists("/.git"))
        QSKIP("this machine has a repository at /");
    QCOMPARE(GitRepository::root(QUrl::fromLocalFile(outside)), std::optional<QUrl>());
}

// Where git keeps a work tree's state, from what its ".git" entry says: a folder, or a file
// naming the git directory (relative to the work tree, or absolute), which may name a common
// directory of its own (a worktree). Only folders that exist; nothing from an entry that is not
// git's, names nothing, or is no regular file (a FIFO would hold the read for good).
void tst_GitRepository::stateFolders_data()
{
    QTest::addColumn<QString>("dotGit");    // "folder", "FIFO", or the text of a ".git" file
    QTest::addColumn<QStringList>("made");  // folders made under the layout's top
    QTest::addColumn<QStringList>("common"); // "commondir" file text of "state", when any
    QTest::addColumn<QStringList>("folders"); // expected, under the layout's top

    QTest::newRow("a folder")
        << "folder" << QStringList{"work/.git/logs", "work/.git/refs/heads"} << QStringList{}
        << QStringList{"work/.git", "work/.git/logs", "work/.git/refs/heads"};
    // Only ".git" itself is listed; "logs" and "refs/heads" are left out while they do not exist.
    QTest::newRow("a folder without reflogs or branches yet")
        << "folder" << QStringList{"work/.git"} << QStringList{} << QStringList{"work/.git"};
    QTest::newRow("a file naming a folder beside")
        << "gitdir: ../state\n" << QStringList{"state/logs", "state/refs/heads"} << QStringList{}
        << QStringList{"state", "state/logs", "state/refs/heads"};
    // The "commondir" text is relative to the git directory: "../.." from "common/worktrees/work"
    // leads to "common". The reflogs come from the worktree's own folder, the branches from the
    // common one.
    QTest::newRow("a file naming a worktree's folder, with a common one")
        << "gitdir: ../common/worktrees/work\n"
        << QStringList{"common/worktrees/work/logs", "common/refs/heads"}
        << QStringList{"../..\n"}
        << QStringList{"common/worktrees/work", "common/worktrees/work/logs", "common",
                       "common/refs/heads"};
    QTest::newRow("a file naming nothing there") << "gitdir: ../nowhere\n" << QStringList{}
                                                 << QStringList{} << QStringList{};
    // "state" exists in this row and the next, so an empty result shows that the entry was turned
    // down, not that a folder was lacking.
    QTest::newRow("a file that is not git's") << "not a git file\n" << QStringList{"state"}
                                              << QStringList{} << QStringList{};
    QTest::newRow("a FIFO") << "FIFO" << QStringList{"state"} << QStringList{} << QStringList{};
}

void tst_GitRepository::stateFolders()
{
    QFETCH(QString, dotGit);
    QFETCH(QStringList, made);
    QFETCH(QStringList, common);
    QFETCH(QStringList, folders);

    // A fresh folder for each row, because every row puts a different kind of ".git" at the same
    // place.
    QTemporaryDir top;
    QVERIFY(QDir().mkpath(top.filePath("work")));
    for (const QString &folder : made)
        QVERIFY(QDir().mkpath(top.filePath(folder)));
    // For "folder" nothing is written here, since the folders made above already include
    // "work/.git".
    const QString marker = top.filePath("work/.git");
    if (dotGit == QLatin1String("FIFO"))
        QCOMPARE(::mkfifo(QFile::encodeName(marker).constData(), 0600), 0);
    else if (dotGit != QLatin1String("folder"))
        write(marker, dotGit.toUtf8());
    if (!common.isEmpty())
        write(top.filePath("common/worktrees/work/commondir"), common.first().toUtf8());

    // The list is compared in order: the git directory, its logs, then the common directory if
    // there is one, then the branches.
    QStringList expected;
    for (const QString &folder : folders)
        expected.append(QDir::cleanPath(top.filePath(folder)));
    QCOMPARE(GitRepository::stateFolders(QUrl::fromLocalFile(top.filePath("work"))), expected);
}

void tst_GitRepository::snapshotOfRealRepository()
{
    const QString repo = makeRepository("real");
    QVERIFY(!repo.isEmpty());
    // Committed with the rest, so the file itself does not turn up among the changes.
    write(repo + "/.gitignore", "*.log\ncache/\n");
    write(repo + "/src/app/main.c", "int main;\n");
    write(repo + "/README", "readme\n");
    write(repo + "/gone.txt", "bye\n");
    write(repo + "/before.txt", "rename me\n");
    write(repo + "/kept.txt", "untrack me\n");
    QVERIFY(git(repo, {"add", "-A"}));
    QVERIFY(git(repo, {"commit", "-qm", "first"}));

    write(repo + "/src/app/main.c", "int main(void);\n");
    // Nothing in "build" is tracked, so git reports the folder in place of the file. "cache" is
    // reported the same way, as ignored.
    write(repo + "/build/out.o", "o");
    write(repo + "/debug.log", "log");
    write(repo + "/cache/blob", "c");
    write(repo + "/staged.txt", "new\n");
    QVERIFY(git(repo, {"add", "staged.txt"}));
    // Deleted on disk only, without telling git, so the D stands in the work-tree column.
    QVERIFY(QFile::remove(repo + "/gone.txt"));
    // The content stays the same, so git pairs the two paths and reports a staged rename that
    // carries the old name along.
    QVERIFY(git(repo, {"mv", "before.txt", "after.txt"}));
    // The file stays on disk, so git reports it twice, as a staged deletion and as untracked. One
    // entry, deleted, must come out.
    QVERIFY(git(repo, {"rm", "-q", "--cached", "kept.txt"}));

    const std::optional<GitSnapshot> snapshot = GitRepository::snapshot(QUrl::fromLocalFile(repo));
    QVERIFY(snapshot);
    QCOMPARE(snapshot->root, QUrl::fromLocalFile(repo));
    QCOMPARE(snapshot->branch, QStringLiteral("main"));
    QCOMPARE(snapshot->statuses,
             (Statuses{{"src/app/main.c", GitFileStatus::modified},
                       {"build", GitFileStatus::untracked},
                       {"debug.log", GitFileStatus::ignored},
                       {"cache", GitFileStatus::ignored},
                       {"staged.txt", GitFileStatus::added},
                       {"gone.txt", GitFileStatus::deleted},
                       {"after.txt", GitFileStatus::renamed},
                       {"kept.txt", GitFileStatus::deleted}}));
    // Eight entries less the two ignored ones, debug.log and cache.
    QCOMPARE(snapshot->changeCount(), 6);
    QCOMPARE(snapshot->status(QUrl::fromLocalFile(repo + "/src")), GitFileStatus::modified);
    QCOMPARE(snapshot->status(QUrl::fromLocalFile(repo + "/build/out.o")),
             GitFileStatus::untracked);
    QCOMPARE(snapshot->status(QUrl::fromLocalFile(repo + "/cache/blob")), GitFileStatus::ignored);
    QCOMPARE(snapshot->status(QUrl::fromLocalFile(repo + "/README")), OptionalStatus());
}

void tst_GitRepository::snapshotFailures()
{
    // Not a repository: git exits with an error.
    const QString plain = m_dir.filePath("not-a-repo");
    QDir().mkpath(plain);
    // git looks for a repository in the folders above as well, so this holds as long as none of
    // them is one.
    QCOMPARE(GitRepository::snapshot(QUrl::fromLocalFile(plain)), std::optional<GitSnapshot>());
}

// Names are bytes: git prints them as they are, and each is read back as the listing decodes
// it, so an item whose name is not UTF-8 has its own status and its twin (the same name with
// U+FFFD where the byte was) keeps its own.
void tst_GitRepository::snapshotKeepsByteNames_data()
{
    // Has to supply the QByteArray column "name" that the test fetches.
    ByteNames::addNameRows();
}

void tst_GitRepository::snapshotKeepsByteNames()
{
    QFETCH(QByteArray, name);
    // The row's tag keeps the repositories of the rows apart in the shared folder.
    const QString repo = makeRepository(QStringLiteral("bytes-") + QTest::currentDataTag());
    QVERIFY(!repo.isEmpty());
    const QByteArray root = FileSystem::encodePath(repo);
    // Both names are committed in every row, so a mix-up of the two would show as a status on the
    // wrong one.
    QVERIFY(ByteNames::write(root + '/' + ByteNames::ffName, "ff\n"));
    QVERIFY(ByteNames::write(root + '/' + ByteNames::twinName, "twin\n"));
    QVERIFY(git(repo, {"add", "-A"}));
    QVERIFY(git(repo, {"commit", "-qm", "twins"}));
    // A row with one of the committed names changes a tracked file and expects modified; any other
    // name is new and expects untracked.
    const bool isTwin = name == ByteNames::ffName || name == ByteNames::twinName;
    QVERIFY(ByteNames::write(root + '/' + name, "changed\n"));

    const std::optional<GitSnapshot> snapshot = GitRepository::snapshot(QUrl::fromLocalFile(repo));
    QVERIFY(snapshot);
    const QString path = ByteNames::path(repo, name);
    QCOMPARE(snapshot->status(QUrl::fromLocalFile(path)),
             isTwin ? GitFileStatus::modified : GitFileStatus::untracked);
    QCOMPARE(snapshot->changeCount(), 1);
    // The committed file that was not written to must have no status at all.
    for (const QByteArray &other : {ByteNames::ffName, ByteNames::twinName}) {
        if (other != name)
            QCOMPARE(snapshot->status(QUrl::fromLocalFile(ByteNames::path(repo, other))),
                     OptionalStatus());
    }
}

void tst_GitRepository::repositoryConfigurationRunsNothing()
{
    const QString repo = makeRepository("hostile");
    QVERIFY(!repo.isEmpty());
    // Committed before any filter is configured, so these commands run none. Each file gets a
    // driver that is hard in its own way: a plain name, one with a dot, and one that is not UTF-8.
    write(repo + "/.gitattributes",
          "*.txt filter=evil\n*.dat filter=other.name\n*.bin filter=\xff\n");
    write(repo + "/file.txt", "same content\n");
    write(repo + "/file.dat", "same content\n");
    write(repo + "/file.bin", "same content\n");
    QVERIFY(git(repo, {"add", "-A"}));
    QVERIFY(git(repo, {"commit", "-qm", "base"}));

    // What a downloaded repository could carry: programs git would run during a status.
    const QString marker = m_dir.filePath("marker");
    // The word appended to the command becomes $0 of the script, so the marker records which
    // driver ran. The closing cat hands the content through unchanged.
    const QString writeMarker = "sh -c 'echo $0 >> " + marker + "; cat'";
    QVERIFY(git(repo, {"config", "filter.evil.clean", writeMarker + " clean"}));
    // git treats a required filter that does not run as an error, so the snapshot has to succeed
    // without the program, not merely leave it out.
    QVERIFY(git(repo, {"config", "filter.evil.required", "true"}));
    // The driver is "other.name": the setting's own name starts after the last dot of the key, not
    // after the second.
    QVERIFY(git(repo, {"config", "filter.other.name.process", writeMarker + " process"}));
    QVERIFY(git(repo, {"config", "filter.other.name.clean", writeMarker + " clean2"}));
    // A driver whose name is not UTF-8 (git's command line cannot carry it from here).
    {
        QFile config(repo + "/.git/config");
        QVERIFY(config.open(QIODevice::Append));
        config.write("[filter \"\xff\"]\n\tclean = \"" + writeMarker.toUtf8() + " bytes\"\n");
    }
    write(repo + "/.git/fsmonitor-hook", "#!/bin/sh\necho fsmonitor >> " + marker.toUtf8() + "\n");
    // git can start the hook only if the file is executable.
    QFile::setPermissions(repo + "/.git/fsmonitor-hook",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(git(repo, {"config", "core.fsmonitor", repo + "/.git/fsmonitor-hook"}));

    // Same size, new time stamp: git has to read the files again, through their filters.
    time_t stamp = 1000000000;
    const auto touch = [&] {
        // Every call moves on by 1000 seconds, to 1000001000 and then 1000002000, so the times
        // never match what the index noted after an earlier run.
        stamp += 1000;
        for (const char *name : {"/file.txt", "/file.dat", "/file.bin"}) {
            struct utimbuf times = {stamp, stamp};
            utime(QFile::encodeName(repo + name).constData(), &times);
        }
    };

    // The fixture really is hostile: a plain status runs the programs.
    touch();
    QVERIFY(git(repo, {"status", "--porcelain"}));
    QVERIFY2(QFile::exists(marker), "the fixture did not trigger git's external programs");
    {
        QFile ran(marker);
        QVERIFY(ran.open(QIODevice::ReadOnly));
        QVERIFY2(ran.readAll().contains("bytes"), "the fixture's non-UTF-8 driver did not run");
    }
    QFile::remove(marker);
    // Brings the index up to date after the plain status. This may run the filters and write the
    // marker again, which is why it is removed a second time.
    git(repo, {"-c", "core.fsmonitor=false", "update-index", "--really-refresh"});
    QFile::remove(marker);

    // Makes the index out of date once more; otherwise git would have no cause to read the files,
    // and a missing marker would prove nothing.
    touch();
    const std::optional<GitSnapshot> snapshot = GitRepository::snapshot(QUrl::fromLocalFile(repo));
    QVERIFY(snapshot);
    QVERIFY2(!QFile::exists(marker), "git ran a program named by the repository's configuration");
    QCOMPARE(snapshot->branch, QStringLiteral("main"));
}

// A submodule's own configuration names programs too, and git runs them when it looks inside the
// submodule for changes. The status runs none of them and still shows a submodule whose
// checked-out commit moved on.
void tst_GitRepository::submoduleConfigurationRunsNothing_data()
{
    QTest::addColumn<int>("programs");
    QTest::addColumn<QByteArray>("ran"); // what the program writes to the marker
    QTest::newRow("clean filter") << int(HostileSubmodule::cleanFilter) << QByteArray("clean");
    QTest::newRow("process filter") << int(HostileSubmodule::processFilter)
                                    << QByteArray("process");
    QTest::newRow("file-system monitor") << int(HostileSubmodule::fileSystemMonitor)
                                         << QByteArray("fsmonitor");
    QTest::newRow("hooks") << int(HostileSubmodule::hooks)
                           << QByteArray("hook-post-index-change");
}

void tst_GitRepository::submoduleConfigurationRunsNothing()
{
    QFETCH(int, programs);
    QFETCH(QByteArray, ran);
    const QString folder = m_dir.filePath(QStringLiteral("submodule-%1").arg(programs));
    const QString marker = folder + QStringLiteral("/marker");
    const QString super = HostileSubmodule::make(folder, programs, marker);
    QVERIFY(!super.isEmpty());
    // Gives empty text when there is no marker, so it can also serve as the message of a failing
    // check.
    const auto markerText = [&marker] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // The fixture really is hostile: a plain status runs the program inside the submodule.
    git(super, {"status", "--porcelain"}); // fails outright with the broken process filter
    QVERIFY2(markerText().contains(ran), markerText().constData());
    QFile::remove(marker);
    // The plain status has already looked at the submodule, so its files need new times before git
    // has a reason to read them again.
    HostileSubmodule::touchSubmodule(super);

    const std::optional<GitSnapshot> snapshot = GitRepository::snapshot(QUrl::fromLocalFile(super));
    QVERIFY2(!QFile::exists(marker), markerText().constData());
    QVERIFY(snapshot);
    QCOMPARE(snapshot->branch, QStringLiteral("main"));
    QCOMPARE(snapshot->statuses, (Statuses{{"sub", GitFileStatus::modified}}));
}

// What started Tovrel may have left GIT_DIR and its kin in the environment (a hook, a rebase's
// exec step): the status is still the shown repository's own.
void tst_GitRepository::processEnvironmentNamesNoOtherRepository()
{
    const QString shown = makeRepository("env-shown");
    const QString other = makeRepository("env-other");
    QVERIFY(!shown.isEmpty() && !other.isEmpty());
    write(shown + "/mine.txt", "mine\n");
    write(other + "/theirs.txt", "theirs\n");
    QVERIFY(git(other, {"add", "theirs.txt"}));
    QVERIFY(git(other, {"commit", "-qm", "other"}));
    // Another branch name and another file let a mix-up show in both the branch and the statuses.
    QVERIFY(git(other, {"checkout", "-q", "-b", "elsewhere"}));

    qputenv("GIT_DIR", QFile::encodeName(other + "/.git"));
    qputenv("GIT_WORK_TREE", QFile::encodeName(other));
    const std::optional<GitSnapshot> snapshot = GitRepository::snapshot(QUrl::fromLocalFile(shown));
    // Unset before the first check, because a failing QVERIFY leaves the slot at once and every
    // later git run would then inherit the other repository.
    qunsetenv("GIT_DIR");
    qunsetenv("GIT_WORK_TREE");
    QVERIFY(snapshot);
    QCOMPARE(snapshot->branch, QStringLiteral("main"));
    QCOMPARE(snapshot->statuses, (Statuses{{"mine.txt", GitFileStatus::untracked}}));
}

// A repository can make git wait for ever: an include of its configuration that is a FIFO blocks
// git's read of it. The run is stopped when its time is up and the snapshot fails, so the pool
// thread that asked is free again.
void tst_GitRepository::runThatHangsIsStopped()
{
    const QString repo = makeRepository("hanging");
    QVERIFY(!repo.isEmpty());
    const QByteArray fifo = FileSystem::encodePath(m_dir.filePath("hanging-include"));
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does so
    // while the snapshot runs.
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    QFile config(repo + "/.git/config");
    QVERIFY(config.open(QIODevice::Append));
    config.write("[include]\n\tpath = " + fifo + "\n");
    // Closed by hand so that the buffered text is in the file before git reads it.
    config.close();

    GitRepository::setTimeLimit(std::chrono::milliseconds(300));
    // Runs on a thread of its own so that the test can stop waiting. The 30 seconds are a wide
    // margin over the limit of 300 milliseconds.
    auto snapshot = std::async(std::launch::async, [repo] {
        return GitRepository::snapshot(QUrl::fromLocalFile(repo));
    });
    const bool ended = snapshot.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The limit is set for the class, not for one call, so it is replaced before a failing check
    // can leave the slot.
    GitRepository::setTimeLimit({});
    // A git still waiting is let go, so that the test can end either way.
    while (snapshot.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Without a reader this open fails at once instead of blocking, and the loop tries again.
        // With git waiting it succeeds, and the close gives git an end of file.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    // Checked only after the loop: the future of std::async waits in its destructor, so leaving
    // earlier with git still blocked would hang the test.
    QVERIFY(ended);
    QCOMPARE(snapshot.get(), std::optional<GitSnapshot>());
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after it.
TOVREL_TEST_MAIN(tst_GitRepository)
#include "tst_GitRepository.moc"
