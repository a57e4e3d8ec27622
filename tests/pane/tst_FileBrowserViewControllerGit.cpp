// A pane's git status, read from real repositories made by the system's git: the badges of the
// rows, the branch and change count of the status bar, and the one rerun that requests made
// during a run come down to.

#include "HostileSubmodule.h"
#include "TestEnvironment.h"

#include "model/FileNode.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileCellView.h"
#include "pane/FileOutlineModel.h"
#include "pane/PaneState.h"
#include "platform/DirectoryWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace
{

bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"),
                  QStringList{"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c",
                              "init.defaultBranch=main", "-c", "commit.gpgsign=false"}
                      + arguments);
    if (!process.waitForFinished(60000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A repository on branch "main" with one item in each state git reports, and a conflicted file
// left by a merge.
bool makeRepository(const QString &path)
{
    QDir().mkpath(path);
    if (!git(path, {"init", "-q"}))
        return false;
    // Contents differ: git pairs a deleted file with any added one of the same content into a
    // rename, which would take the deleted row's status away.
    write(path + "/modified.txt", "modified\n");
    write(path + "/deleted.txt", "deleted\n");
    write(path + "/renamed-old.txt", "renamed\n");
    write(path + "/conflicted.txt", "base\n");
    write(path + "/unchanged.txt", "unchanged\n");
    write(path + "/.gitignore", "ignored.log\n");
    if (!git(path, {"add", "."}) || !git(path, {"commit", "-q", "-m", "base"}))
        return false;
    if (!git(path, {"checkout", "-q", "-b", "other"}))
        return false;
    write(path + "/conflicted.txt", "other\n");
    if (!git(path, {"commit", "-q", "-am", "other"}) || !git(path, {"checkout", "-q", "main"}))
        return false;
    write(path + "/conflicted.txt", "main\n");
    if (!git(path, {"commit", "-q", "-am", "main"}))
        return false;
    git(path, {"merge", "-q", "other"}); // fails with the conflict it is meant to leave
    write(path + "/modified.txt", "two\n");
    write(path + "/added.txt", "new\n");
    write(path + "/untracked.txt", "new\n");
    write(path + "/ignored.log", "log\n");
    return git(path, {"add", "added.txt"}) && git(path, {"mv", "renamed-old.txt", "renamed.txt"})
        && git(path, {"rm", "-q", "--cached", "deleted.txt"});
}

FileNode *rowNamed(const FileBrowserViewController &pane, const QString &name)
{
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        FileNode *node = model->node(model->index(row, 0));
        if (node->entry.name == name)
            return node;
    }
    return nullptr;
}

QString badgeOf(FileBrowserViewController &pane, const QString &name)
{
    FileNode *node = rowNamed(pane, name);
    if (!node)
        return QStringLiteral("(no row)");
    FileCellView cell(FileColumn::name);
    pane.configureCell(cell, *node);
    return cell.badgeText;
}

// A repository at `work` with one committed file, laid out as `layout` says; `gitDirectory` gets
// the folder git keeps its state in for that work tree.
bool makeLayout(const QString &base, const QString &layout, QString &work, QString &gitDirectory)
{
    const QString origin = base + "/origin";
    work = origin;
    QDir().mkpath(origin);
    if (layout == QLatin1String("git directory elsewhere")) {
        gitDirectory = base + "/state";
        if (!git(origin, {"init", "-q", "--separate-git-dir=" + gitDirectory}))
            return false;
    } else {
        gitDirectory = origin + "/.git";
        if (!git(origin, {"init", "-q"}))
            return false;
    }
    write(origin + "/modified.txt", "one\n");
    if (!git(origin, {"add", "."}) || !git(origin, {"commit", "-q", "-m", "first"}))
        return false;
    if (layout == QLatin1String("worktree")) {
        work = base + "/worktree";
        gitDirectory = origin + "/.git/worktrees/worktree";
        if (!git(origin, {"worktree", "add", "-q", "-b", "side", work}))
            return false;
    } else if (layout == QLatin1String("branch named with a slash")) {
        if (!git(origin, {"checkout", "-q", "-b", "feature/x"}))
            return false;
    }
    return true;
}

} // namespace

class tst_FileBrowserViewControllerGit : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_repository;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_repository = m_dir.filePath("repository");
        QVERIFY(makeRepository(m_repository));
    }

    void badgesOfRealRepository_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("modified") << "modified.txt" << "M" << "変更あり";
        QTest::newRow("added") << "added.txt" << "A" << "追加（ステージ済み）";
        QTest::newRow("untracked") << "untracked.txt" << "U" << "Git で管理していないファイル";
        // Staged for deletion but kept on disk: the one way a deleted file still has a row.
        QTest::newRow("deleted") << "deleted.txt" << "D" << "削除";
        QTest::newRow("renamed") << "renamed.txt" << "R" << "名前の変更";
        QTest::newRow("conflicted") << "conflicted.txt" << "C" << "競合";
        QTest::newRow("ignored") << "ignored.log" << "" << "Git で無視";
        QTest::newRow("unchanged") << "unchanged.txt" << "" << "";
    }

    void badgesOfRealRepository()
    {
        QFETCH(QString, name);
        QFETCH(QString, badge);
        QFETCH(QString, toolTip);
        FileBrowserViewController pane(QUrl::fromLocalFile(m_repository));
        QTRY_VERIFY(pane.gitSnapshot().has_value());
        QTRY_VERIFY(rowNamed(pane, "unchanged.txt"));
        QCOMPARE(pane.state()->gitBranch(), std::optional<QString>("main"));
        QCOMPARE(pane.state()->gitChangeCount(), pane.gitSnapshot()->changeCount());
        QVERIFY(pane.state()->gitChangeCount() >= 6);

        FileNode *node = rowNamed(pane, name);
        QVERIFY(node);
        FileCellView cell(FileColumn::name);
        pane.configureCell(cell, *node);
        QCOMPARE(cell.badgeText, badge);
        QCOMPARE(cell.badgeToolTip.value_or(QString()), toolTip);

        // A screen reader hears the name with the state the badge shows.
        FileOutlineModel *model = pane.outlineModel();
        const QString spoken = toolTip.isEmpty() ? name : QString(name + u'、' + toolTip);
        QCOMPARE(model->data(model->indexOf(node), Qt::AccessibleTextRole).toString(), spoken);
    }

    // Showing a repository runs nothing that the configuration of its submodule names (filters,
    // file-system monitor, hooks), and the submodule's row still tells that it moved on.
    void submoduleRunsNothing()
    {
        const QString folder = m_dir.filePath("hostile");
        const QString marker = folder + "/marker";
        const QString super =
            HostileSubmodule::make(folder, HostileSubmodule::everything, marker);
        QVERIFY(!super.isEmpty());
        QFile::remove(marker);

        FileBrowserViewController pane(QUrl::fromLocalFile(super));
        QTRY_VERIFY(pane.gitSnapshot().has_value());
        QTRY_VERIFY(rowNamed(pane, "sub"));
        FileCellView cell(FileColumn::name);
        pane.configureCell(cell, *rowNamed(pane, "sub"));
        QCOMPARE(cell.badgeText, QStringLiteral("●")); // a folder with changes
        QTRY_VERIFY(!pane.isGitRefreshInProgress());
        QVERIFY2(!QFile::exists(marker), "git ran a program named by the submodule");
    }

    // Requests during a run are folded into one rerun, begun once the wait after the first run
    // has passed.
    void requestsDuringRunGiveOneRerun()
    {
        FileBrowserViewController pane(QUrl::fromLocalFile(m_repository));
        QSignalSpy finished(&pane, &FileBrowserViewController::gitRefreshFinished);
        // Timed from the end of the first run itself: the polling below sees it up to a step later.
        QElapsedTimer sinceFirst;
        connect(&pane, &FileBrowserViewController::gitRefreshFinished, &pane, [&sinceFirst] {
            if (!sinceFirst.isValid())
                sinceFirst.start();
        });
        QVERIFY(pane.isGitRefreshInProgress());
        QCOMPARE(pane.gitSnapshotsStarted(), 1);
        pane.refreshGitStatus();
        pane.refreshGitStatus();
        pane.refreshGitStatus();
        QCOMPARE(pane.gitSnapshotsStarted(), 1);

        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!pane.isGitRefreshInProgress());
        QTRY_COMPARE(pane.gitSnapshotsStarted(), 2);
        QVERIFY(sinceFirst.elapsed() >= FileBrowserViewController::gitRerunDelayMs);
        QTRY_COMPARE(finished.size(), 2);
        QVERIFY(!pane.isGitRefreshInProgress());
        QCOMPARE(pane.gitSnapshotsStarted(), 2);
    }

    // A run for a folder the pane has left is dropped; the rerun reads the new location.
    void resultOfLeftFolderIsDropped()
    {
        QTemporaryDir outside;
        FileBrowserViewController pane(QUrl::fromLocalFile(m_repository));
        QSignalSpy branch(pane.state(), &PaneState::gitBranchChanged);
        QVERIFY(pane.isGitRefreshInProgress());
        pane.navigate(QUrl::fromLocalFile(outside.path()), std::nullopt, true);
        QSignalSpy finished(&pane, &FileBrowserViewController::gitRefreshFinished);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(pane.gitSnapshotsStarted(), 2);
        QCOMPARE(pane.state()->gitBranch(), std::nullopt);
        QCOMPARE(pane.state()->gitChangeCount(), 0);
        QVERIFY(!pane.gitSnapshot());
        QCOMPARE(branch.size(), 0);
    }

    // git run in a terminal changes only the repository's own folder (the index, HEAD, the
    // branches), which the pane does not show: the badges follow all the same, with no other
    // prompt (no window activated, no refresh asked for), also where the ".git" entry is a file
    // naming the real git directory. The lock files git writes and removes on the way are no
    // change: their coming and going alone reads nothing again.
    void changesMadeByGitElsewhereShow_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("change");      // what the shell does
        QTest::addColumn<QString>("newBadge");    // of new.txt afterwards
        QTest::addColumn<QString>("modifiedBadge"); // of modified.txt afterwards

        QTest::newRow("commit") << "repository" << "commit" << "" << "";
        QTest::newRow("stage") << "repository" << "stage" << "A" << "M";
        QTest::newRow("commit in a worktree") << "worktree" << "commit" << "" << "";
        QTest::newRow("commit, git directory elsewhere")
            << "git directory elsewhere" << "commit" << "" << "";
        QTest::newRow("commit on a branch named with a slash")
            << "branch named with a slash" << "commit" << "" << "";
    }

    void changesMadeByGitElsewhereShow()
    {
        QFETCH(QString, layout);
        QFETCH(QString, change);
        QFETCH(QString, newBadge);
        QFETCH(QString, modifiedBadge);

        QTemporaryDir base;
        QString work;
        QString gitDirectory;
        QVERIFY(makeLayout(base.path(), layout, work, gitDirectory));
        QVERIFY(QFileInfo(gitDirectory).isDir());
        write(work + "/modified.txt", "two\n");
        write(work + "/new.txt", "new\n");

        FileBrowserViewController pane(QUrl::fromLocalFile(work));
        QTRY_VERIFY(pane.gitSnapshot().has_value());
        QTRY_VERIFY(!pane.isGitRefreshInProgress());
        QTRY_COMPARE(badgeOf(pane, "new.txt"), "U");
        QTRY_COMPARE(badgeOf(pane, "modified.txt"), "M");

        // A git that took its lock and gave up: the lock comes and goes, nothing else. Another
        // watch of the same folder hears the same events in the same turn, so once it has, the
        // pane has too.
        int heard = 0;
        DirectoryWatcher witness(QUrl::fromLocalFile(gitDirectory), 0,
                                 [&heard](const QStringList &) { ++heard; });
        const int runs = pane.gitSnapshotsStarted();
        const QByteArray lock = QFile::encodeName(gitDirectory + "/index.lock");
        const int fd = ::open(lock.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "x", 1), 1);
        ::close(fd);
        QCOMPARE(::unlink(lock.constData()), 0);
        QTRY_VERIFY(heard > 0);
        QCOMPARE(pane.gitSnapshotsStarted(), runs);

        // The shell's git, while the pane only shows the folder.
        if (change == QLatin1String("commit")) {
            QVERIFY(git(work, {"add", "-A"}));
            QVERIFY(git(work, {"commit", "-q", "-m", "second"}));
        } else {
            QVERIFY(git(work, {"add", "new.txt", "modified.txt"}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(badgeOf(pane, "new.txt"), newBadge, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(badgeOf(pane, "modified.txt"), modifiedBadge, 30000);
    }

    // An unchanged status reloads nothing; leaving the repository clears the bar and the badges
    // once, and staying outside changes nothing more.
    void rowsReloadOnlyForChanges()
    {
        const QString path = m_dir.filePath("leaving");
        QVERIFY(makeRepository(path));
        FileBrowserViewController pane(QUrl::fromLocalFile(path));
        QSignalSpy finished(&pane, &FileBrowserViewController::gitRefreshFinished);
        QTRY_COMPARE(finished.size(), 1);
        QTRY_VERIFY(pane.outlineModel()->rowCount() > 0);
        QVERIFY(pane.gitSnapshot());

        const int reloads = pane.rowReloads();
        pane.refreshGitStatus();
        QTRY_VERIFY(finished.size() >= 2);
        QCOMPARE(pane.rowReloads(), reloads);

        // (The watcher may ask for runs of its own as the folder changes.)
        QVERIFY(QDir(path + "/.git").removeRecursively());
        pane.refreshGitStatus();
        QTRY_VERIFY(!pane.gitSnapshot());
        QTRY_VERIFY(!pane.isGitRefreshInProgress());
        QCOMPARE(pane.state()->gitBranch(), std::nullopt);
        QCOMPARE(pane.state()->gitChangeCount(), 0);
        QCOMPARE(pane.rowReloads(), reloads + 1);

        const qsizetype runs = finished.size();
        pane.refreshGitStatus();
        QTRY_VERIFY(finished.size() > runs);
        QCOMPARE(pane.rowReloads(), reloads + 1);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerGit)
#include "tst_FileBrowserViewControllerGit.moc"
