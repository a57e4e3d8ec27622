/*
 * Tests making symbolic links through FileOperationManager: the names they get, where they point,
 * the alerts for failures and the undo step. Before each test or data row, init() sets up a fresh
 * folder, an empty Trash and undo history, and a responder that records alerts and answers them at
 * once. A test writes its targets, calls link(), and compares the returned URLs with what is on
 * disk. undo() and redo() wait for the file work to end before the test looks at the files.
 */
#include "TestEnvironment.h"

#include "ByteNames.h"

#include "OperationTestFiles.h"

#include "operations/FileOperationManager.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using Response = AlertPresenter::Response;

namespace
{

} // namespace

class tst_FileOperationLinks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // One "title | message" string per alert since init(), so a test can count failures and search
    // both parts for a name.
    QStringList m_alerts;

    QString dir() const { return m_dir->path(); }

    // Runs the coroutine to its end and returns the links made. Failed targets are absent, so the
    // result can be shorter than paths.
    QList<QUrl> link(const QStringList &paths)
    {
        QList<QUrl> targets;
        for (const QString &path : paths)
            targets.append(QUrl::fromLocalFile(path));
        auto result = QCoro::waitFor(manager()->makeSymbolicLinks(targets, nullptr));
        QCoreApplication::processEvents(); // closes the turn's undo group
        return result;
    }

    // File work can still be running when the undo manager returns. qWaitFor() processes events
    // while it polls, and gives false if the count is not zero after 20 seconds.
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
    // The Trash and the undo history outlive a single test, so both are emptied here:
    // severalTargetsAndAFailure() compares the whole Trash listing, and nothingToLink() needs
    // canUndo() to start false.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/d-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        QDir(trashFolder()).removeRecursively();
        undoManager()->removeAllActions();
        // The future is already finished when it is returned, so no alert can hold up link()
        // waiting for a click.
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.title + " | " + request.alert.message);
            return QtFuture::makeReadyFuture(Response{AlertPresenter::firstButtonResponse, false});
        });
    }

    void cleanup()
    {
        // Removed by encoded path, because linkByteNames() leaves names here that need not be
        // valid UTF-8.
        ByteNames::removeTree(FileSystem::encodePath(dir()));
        QVERIFY(waitForUndoWork());
        AlertPresenter::setResponder({});
    }

    void nothingToLink()
    {
        QCOMPARE(link({}), QList<QUrl>());
        QVERIFY(!undoManager()->canUndo());
        QVERIFY(m_alerts.isEmpty());
    }

    // The link's name by the target's kind and name, numbered past names already taken (a
    // dangling link takes its name too).
    void linkNames_data()
    {
        QTest::addColumn<QString>("target"); // "/" at the end makes a folder
        // Names that exist before the link is made; a leading '@' stands for a dangling link
        // instead of a file.
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("link");

        QTest::newRow("file") << "report.pdf" << QStringList{} << "report のリンク.pdf";
        QTest::newRow("folder") << "Photos/" << QStringList{} << "Photos のリンク";
        QTest::newRow("no extension") << "README" << QStringList{} << "README のリンク";
        QTest::newRow("two extensions") << "archive.tar.gz" << QStringList{}
                                        << "archive.tar のリンク.gz";
        QTest::newRow("folder with a dot") << "v1.2/" << QStringList{} << "v1.2 のリンク";
        QTest::newRow("taken twice")
            << "report.pdf" << QStringList{"report のリンク.pdf", "report のリンク 2.pdf"}
            << "report のリンク 3.pdf";
        QTest::newRow("folder, taken") << "Photos/" << QStringList{"Photos のリンク"}
                                       << "Photos のリンク 2";
        // A check that follows links would call this name free, yet creating a link there would
        // fail.
        QTest::newRow("taken by a dangling link") << "-n 日本.txt" << QStringList{"@-n 日本 のリンク.txt"}
                                                  << "-n 日本 のリンク 2.txt";
        // As long as a name may be: the base gives way to " のリンク".
        QTest::newRow("a name of 255 bytes") << QString(251, u'r') + ".pdf" << QStringList{}
                                             << QString(238, u'r') + " のリンク.pdf";
        // The limit counts bytes. One kana takes 3, so 85 make 255; " のリンク 2" takes 15, which
        // leaves 240 bytes, or 80 kana. In the row above, 238 + 13 + 4 for ".pdf" is again 255.
        QTest::newRow("a folder named in 255 bytes of kana, taken")
            << QString(85, QChar(0x3042)) + "/" << QStringList{QString(80, QChar(0x3042)) + " のリンク"}
            << QString(80, QChar(0x3042)) + " のリンク 2";
    }
    void linkNames()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, taken);
        QFETCH(QString, link);
        const bool isFolder = target.endsWith('/');
        // The slash only marks a folder in the table. It has to go before targetPath is built,
        // since the link's target is compared with that path.
        if (isFolder)
            target.chop(1);
        const QString targetPath = dir() + "/" + target;
        if (isFolder)
            QVERIFY(QDir().mkpath(targetPath));
        else
            writeFile(targetPath, "target");
        for (const QString &name : taken) {
            if (name.startsWith('@'))
                QVERIFY(QFile::link("/nowhere", dir() + "/" + name.mid(1)));
            else
                writeFile(dir() + "/" + name, "taken");
        }

        // The fetched column named link hides the method, hence this->.
        const QList<QUrl> made = this->link({targetPath});
        QCOMPARE(made, QList<QUrl>{QUrl::fromLocalFile(dir() + "/" + link)});
        const QFileInfo info(dir() + "/" + link);
        QVERIFY(info.isSymLink());
        // An absolute link: it keeps pointing at the target wherever it is moved.
        QCOMPARE(QFile::symLinkTarget(dir() + "/" + link), targetPath);
        QCOMPARE(info.isDir(), isFolder);
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("シンボリックリンクの作成"));
    }

    // Each link lands in its own target's folder; a target whose link cannot be made (its
    // folder is a regular file) gets one alert and is left out, the others are still linked.
    void severalTargetsAndAFailure()
    {
        writeFile(dir() + "/A/one.txt");
        writeFile(dir() + "/B/two.txt");
        writeFile(dir() + "/plain");
        // The failing target stands between two good ones, so this also shows that work goes on
        // after a failure and that the results keep the input order.
        const QList<QUrl> made =
            link({dir() + "/A/one.txt", dir() + "/plain/inner", dir() + "/B/two.txt"});
        QCOMPARE(made, (QList<QUrl>{QUrl::fromLocalFile(dir() + "/A/one のリンク.txt"),
                                    QUrl::fromLocalFile(dir() + "/B/two のリンク.txt")}));
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY2(m_alerts.first().contains("inner のリンク"), qPrintable(m_alerts.first()));
        QCOMPARE(names(dir()), (QStringList{"A", "B", "plain"}));

        // Undo takes exactly the links made, never the targets; Redo puts them back.
        undo();
        QCOMPARE(names(dir() + "/A"), QStringList{"one.txt"});
        QCOMPARE(names(dir() + "/B"), QStringList{"two.txt"});
        QCOMPARE(names(trashFolder() + "/files"), (QStringList{"one のリンク.txt", "two のリンク.txt"}));
        QCOMPARE(undoManager()->redoActionName(), QStringLiteral("シンボリックリンクの作成"));
        // A single undo() emptied the history, so both links belong to one step.
        QVERIFY(!undoManager()->canUndo());
        redo();
        QCOMPARE(names(dir() + "/A"), (QStringList{"one のリンク.txt", "one.txt"}));
        QCOMPARE(QFile::symLinkTarget(dir() + "/B/two のリンク.txt"), dir() + "/B/two.txt");
        QCOMPARE(names(trashFolder() + "/files"), QStringList());
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("シンボリックリンクの作成"));
        QVERIFY(!undoManager()->canRedo());
    }

    void everyTargetFails()
    {
        writeFile(dir() + "/plain");
        QCOMPARE(link({dir() + "/plain/a", dir() + "/plain/b"}), QList<QUrl>());
        QCOMPARE(m_alerts.size(), 2);
        QVERIFY(!undoManager()->canUndo());
    }

    // Names are bytes: the link is made beside the target given (not its twin, the same name
    // with U+FFFD where the byte was), named after the target's exact bytes, and holds them.
    void linkByteNames_data() { ByteNames::addNameRows(); }
    void linkByteNames()
    {
        QFETCH(QByteArray, name);
        const QByteArray root = FileSystem::encodePath(dir());
        const QList<QByteArray> before =
            ByteNames::sortedUnique({ByteNames::ffName, ByteNames::twinName, name});
        // Each file holds its own name, so reading through the link at the end tells which of the
        // twins it reached.
        for (const QByteArray &each : before)
            QVERIFY(ByteNames::write(root + '/' + each, each));
        const QByteArray linkName = name.left(name.lastIndexOf('.')) + " のリンク.txt";

        const QList<QUrl> made = link({ByteNames::path(dir(), name)});
        QCOMPARE(made, QList<QUrl>{QUrl::fromLocalFile(ByteNames::path(dir(), linkName))});
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(ByteNames::names(root),
                 ByteNames::sortedUnique(before + QList<QByteArray>{linkName}));
        // readlink() gives the target's raw bytes without a terminating null, hence the explicit
        // length. On failure it returns -1, which max() turns into an empty array that fails the
        // comparison.
        char target[4096];
        const ssize_t length =
            ::readlink(QByteArray(root + '/' + linkName).constData(), target, sizeof target);
        QCOMPARE(QByteArray(target, int(std::max<ssize_t>(length, 0))), root + '/' + name);
        QCOMPARE(ByteNames::read(root + '/' + linkName), name); // through the link
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileOperationLinks)
#include "tst_FileOperationLinks.moc"
