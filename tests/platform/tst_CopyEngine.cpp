#include "TestEnvironment.h"

#include "platform/CopyEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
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
    QStringList started;
    bool cancel = false;

    void itemStarted(const QString &name) override
    {
        started.append(name);
        if (onStart)
            onStart(name);
    }
    void dataCopied(qint64) override {}
    void itemFinished() override {}
    bool cancelled() override { return cancel; }
};

} // namespace

class tst_CopyEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cancelRemovesOnlyWhatTheCopyMade();
    void itemAppearingAtDestinationIsNotTouched();
    void failureInsideReadOnlyFolderCleansUp();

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

void tst_CopyEngine::cancelRemovesOnlyWhatTheCopyMade()
{
    const QString destination = m_dir->path() + QStringLiteral("/dst");
    ScriptedObserver observer;
    // While the copy runs, someone else drops a file into the folder the copy made.
    observer.onStart = [&](const QString &) {
        if (observer.started.size() == 2) {
            writeFile(destination + QStringLiteral("/inner/foreign.txt"), "not yours");
            observer.cancel = true;
        }
    };
    const CopyEngine::Report report = CopyEngine::copyItem(m_source, destination, observer);
    QCOMPARE(report.outcome, CopyEngine::Outcome::Cancelled);
    QCOMPARE(observer.started.size(), 2); // stopped at the report, before the second file
    // Our files are gone; the foreign file and the folders holding it stay.
    QCOMPARE(QDir(destination + QStringLiteral("/inner"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("foreign.txt")});
    QCOMPARE(readFile(destination + QStringLiteral("/inner/foreign.txt")), QByteArray("not yours"));
    QCOMPARE(QDir(m_source + QStringLiteral("/inner")).entryList(QDir::Files).size(), 3);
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

    // Inside a tree: the collision fails the copy, our part goes, the other item stays.
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    ScriptedObserver treeObserver;
    treeObserver.onStart = [&](const QString &name) {
        writeFile(tree + QStringLiteral("/inner/") + name, "theirs");
    };
    const CopyEngine::Report treeReport = CopyEngine::copyItem(m_source, tree, treeObserver);
    QCOMPARE(treeReport.outcome, CopyEngine::Outcome::Failed);
    QCOMPARE(treeReport.error, EEXIST);
    QCOMPARE(readFile(tree + QStringLiteral("/inner/") + treeObserver.started.first()),
             QByteArray("theirs"));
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
    ::chmod(QFile::encodeName(tree + QStringLiteral("/locked")).constData(), 0555);
    const QString out = m_dir->path() + QStringLiteral("/out");
    QDir().mkpath(out);
    ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
    ::chmod(QFile::encodeName(out).constData(), 0777);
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

TOVREL_TEST_MAIN(tst_CopyEngine)
#include "tst_CopyEngine.moc"
