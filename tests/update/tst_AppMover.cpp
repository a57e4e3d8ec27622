/*
 * Tests how a program offers to move itself into an applications folder, installs itself there and
 * restarts from the new place. Each row runs between init() and cleanup(), which give it a fresh
 * temporary folder and replace the script starter, the quitter and the alert presenter with
 * recorders, so nothing is really relaunched, quit or shown. offer() is steered through two
 * environment variables, a stored suppression key and a queue of scripted answers, all reset
 * around each row because they outlive it. The tests then compare the files on disk with what the
 * recorders collected. Later tests call install(), relaunch() and the script builder directly, and
 * one runs the generated script in a real shell.
 */
#include "TestEnvironment.h"

#include "platform/Text.h"

#include "model/AppDefaults.h"
#include "platform/CopyEngine.h"
#include "platform/DefaultsStore.h"
#include "update/AppMover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <unistd.h>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;

// Lets a Response be a column type in offerAsked_data() and be fetched again by QFETCH.
Q_DECLARE_METATYPE(AlertPresenter::Response)

namespace
{
// The key under which "do not ask again" is stored. An absent key and a false one both read as
// false, so the tests also check contains().
const QString suppressKey = QStringLiteral("suppressMoveToApplications");

// Creates missing parent folders first, so tests can name deep paths without preparing them.
// Existing contents are replaced. With `executable` the mode becomes 0755: read, write and execute
// for the owner, read and execute for group and others.
bool writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(contents);
    file.close();
    if (executable) {
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                   | QFile::ExeOther);
    }
    return true;
}

// A file that cannot be opened yields a marker instead of empty bytes, so a missing file fails a
// comparison visibly and is not mistaken for an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_AppMover : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that cleanup() can delete the folder with its contents and init() can
    // make another for the next row.
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_starts; // the scripts started
    // Raised by the quitter set in init(), which counts the request and lets the test process go
    // on.
    int m_quits = 0;
    // The alerts in the order they were presented, as recorded by the responder in scriptAlerts().
    QList<Alert> m_alerts;
    QList<Response> m_answers; // given in order; an alert beyond them is cancelled

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // A program file in `folder` with its own contents, executable as a real one is.
    QString makeProgram(const QString &folder, const QByteArray &contents = "new program")
    {
        const QString program = QDir(folder).filePath(QStringLiteral("Tovrel"));
        if (!writeFile(program, contents, true))
            qFatal("cannot write the test program");
        return program;
    }

    // Replaces the alert presenter with a responder that records each alert and answers at once.
    // The returned future is already finished, so no test waits for a click.
    void scriptAlerts()
    {
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            // The offer has no window: its alerts are application-modal.
            if (request.modality != AlertPresenter::Modality::applicationModal)
                m_alerts.last().title = QStringLiteral("<not application-modal>");
            // takeFirst() needs a non-empty list, hence the test before it. An unexpected extra
            // alert gets a default Response and still shows up in the size of m_alerts.
            const Response answer = m_answers.isEmpty() ? Response{} : m_answers.takeFirst();
            return QtFuture::makeReadyFuture(answer);
        });
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_starts.clear();
        m_quits = 0;
        m_alerts.clear();
        m_answers.clear();
        // Keeps the script's text instead of running it, and returns true so the caller sees a
        // successful start.
        Relaunch::setStarterForTesting([this](const QString &script) {
            m_starts.append(script);
            return true;
        });
        AppMover::setQuitterForTesting([this] { ++m_quits; });
        scriptAlerts();
        // The store and the environment belong to the whole process, not to the fixture, so a
        // value left by an earlier test would change what offer() decides.
        AppDefaults::store()->remove(suppressKey);
        qunsetenv("TOVREL_MOVE_DEST");
        qunsetenv("TOVREL_MOVE_ANSWER");
    }

    // Qt Test calls this even after a failed row. The starter, quitter and responder capture
    // `this`, so they are replaced by empty functions before the fixture goes away.
    void cleanup()
    {
        Relaunch::setStarterForTesting({});
        AppMover::setQuitterForTesting({});
        AlertPresenter::setResponder({});
        AppDefaults::store()->remove(suppressKey);
        qunsetenv("TOVREL_MOVE_DEST");
        qunsetenv("TOVREL_MOVE_ANSWER");
        m_dir.reset();
    }

    // Placeholders: $DEST the destination, $HOME the home folder, $ROOT the fixture's folder.
    void isInApplicationsFolder_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("inside");

        const QString dest = QStringLiteral("$DEST");
        QTest::newRow("in the destination") << "$DEST/Tovrel" << dest << true;
        QTest::newRow("in a subfolder of it") << "$DEST/Utilities/Tovrel" << dest << true;
        QTest::newRow("~/Applications") << "$HOME/Applications/Tovrel" << dest << true;
        QTest::newRow("~/.local/bin") << "$HOME/.local/bin/Tovrel" << dest << true;
        // The system paths are not created by the test, so these rows are judged by the path
        // alone.
        QTest::newRow("/usr/bin") << "/usr/bin/Tovrel" << dest << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin/Tovrel" << dest << true;
        QTest::newRow("/opt") << "/opt/tovrel/Tovrel" << dest << true;
        // destLink points at dest, so the two paths share no text beyond the root folder. The rows
        // here and below pass only if links are resolved on both sides of the comparison.
        QTest::newRow("reached through a link to the destination")
            << "$ROOT/destLink/Tovrel" << dest << true;
        QTest::newRow("destination given through a link") << "$DEST/Tovrel" << "$ROOT/destLink"
                                                           << true;
        // What counts is where the link leads: the link lies in Downloads, but its target is the
        // copy in ~/Applications.
        QTest::newRow("a link in Downloads to a copy in ~/Applications")
            << "$HOME/Downloads/linked" << dest << true;
        QTest::newRow("Downloads") << "$HOME/Downloads/Tovrel" << dest << false;
        // The next rows share leading text with an accepted folder without lying in it.
        // "$DEST-old/Tovrel", for example, expands to ".../dest-old/Tovrel", which starts with
        // ".../dest". The match has to end at a path separator.
        QTest::newRow("ApplicationsOld beside Applications")
            << "$HOME/ApplicationsOld/Tovrel" << dest << false;
        QTest::newRow("destination with a longer name") << "$DEST-old/Tovrel" << dest << false;
        QTest::newRow("/usr lookalike") << "/usrlocal/Tovrel" << dest << false;
        // The text starts with the destination, yet ".." leads back out to a Downloads folder
        // beside it. That folder is never created, so the path must be cleaned without relying on
        // the file being there.
        QTest::newRow("climbing out of the destination")
            << "$DEST/../Downloads/Tovrel" << dest << false;
        QTest::newRow("the destination itself") << "$DEST" << dest << false;
    }

    void isInApplicationsFolder()
    {
        QFETCH(QString, app);
        QFETCH(QString, destination);
        QFETCH(bool, inside);

        const QString home = path(QStringLiteral("home"));
        const QString dest = path(QStringLiteral("dest"));
        // Fills in the placeholders when the row runs, since the temporary folder differs from row
        // to row and is not known as fixed text in the table.
        const auto expand = [&](QString text) {
            return text.replace(QStringLiteral("$DEST"), dest)
                .replace(QStringLiteral("$HOME"), home)
                .replace(QStringLiteral("$ROOT"), m_dir->path());
        };
        // The files must exist for links to them to resolve. Writing home/Downloads/Tovrel also
        // makes the Downloads folder, which the second link below needs.
        for (const char *file : {"dest/Tovrel", "dest/Utilities/Tovrel", "dest-old/Tovrel",
                                 "home/Applications/Tovrel", "home/.local/bin/Tovrel",
                                 "home/Downloads/Tovrel", "home/ApplicationsOld/Tovrel"})
            QVERIFY(writeFile(path(QLatin1String(file)), "x"));
        QVERIFY(QFile::link(dest, path(QStringLiteral("destLink"))));
        QVERIFY(QFile::link(path(QStringLiteral("home/Applications/Tovrel")),
                            path(QStringLiteral("home/Downloads/linked"))));

        // The home folder is passed in, so the ~/Applications and ~/.local/bin rules are tested
        // inside the fixture and not in the real home.
        QCOMPARE(AppMover::isInApplicationsFolder(expand(app), expand(destination), home), inside);
    }

    // Both conditions must hold: the volume is read-only and it is mounted below /media or
    // /run/media. Each false row breaks one of them, and "/mediafiles" shows that the prefix has
    // to be a whole folder name.
    void diskImageRule_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("isDiskImage");

        QTest::newRow("read-only under /media") << "/media/user/Tovrel" << true << true;
        QTest::newRow("read-only under /run/media") << "/run/media/user/Tovrel" << true << true;
        QTest::newRow("writable stick under /media") << "/media/user/STICK" << false << false;
        QTest::newRow("read-only root") << "/" << true << false;
        QTest::newRow("read-only system mount") << "/usr" << true << false;
        QTest::newRow("/media lookalike") << "/mediafiles/Tovrel" << true << false;
    }

    void diskImageRule()
    {
        QFETCH(QString, mountPoint);
        QFETCH(bool, readOnly);
        QFETCH(bool, isDiskImage);
        // This overload takes the mount point and the read-only flag as plain values, so the rule
        // can be tested without mounting anything. On a match it returns the mount point
        // unchanged.
        const std::optional<QString> volume = AppMover::diskImageVolume(mountPoint, readOnly);
        QCOMPARE(volume.has_value(), isDiskImage);
        if (isDiskImage)
            QCOMPARE(*volume, mountPoint);
    }

    // Files on the writable disk, and paths that do not exist, are never on a disk image.
    void diskImageOfRealFiles()
    {
        const QString program = makeProgram(path(QStringLiteral("Downloads")));
        QVERIFY(!AppMover::diskImageVolume(program).has_value());
        QVERIFY(!AppMover::diskImageVolume(path(QStringLiteral("missing/Tovrel"))).has_value());
    }

    // Without the variable the folder is ~/Applications. With it, the value is used exactly as
    // given: "..", a relative path and a trailing slash all stay. A variable set to nothing is not
    // the same as an unset one and gives an empty path.
    void destinationFolder()
    {
        QCOMPARE(AppMover::destinationFolder(), QDir::homePath() + QStringLiteral("/Applications"));
        qputenv("TOVREL_MOVE_DEST", "relative/../place/");
        QCOMPARE(AppMover::destinationFolder(), QStringLiteral("relative/../place/"));
        qputenv("TOVREL_MOVE_DEST", "");
        QCOMPARE(AppMover::destinationFolder(), QString());
    }

    // The answer comes from TOVREL_MOVE_ANSWER here, so no question appears in any row.
    // Suppression and already being in place both win over the answer "move", and only that exact
    // lower-case word moves the program.
    void offerDecisions_data()
    {
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fromDestination");
        QTest::addColumn<bool>("moved");

        QTest::newRow("move") << false << "move" << false << true;
        QTest::newRow("suppressed, even with the answer move") << true << "move" << false << false;
        QTest::newRow("already in the destination") << false << "move" << true << false;
        QTest::newRow("Move (case matters)") << false << "Move" << false << false;
        // A variable that is set but empty still counts as an answer: the program stays and the
        // question is not shown.
        QTest::newRow("empty answer") << false << "" << false << false;
        QTest::newRow("no") << false << "no" << false << false;
    }

    void offerDecisions()
    {
        QFETCH(bool, suppressed);
        QFETCH(QString, answer);
        QFETCH(bool, fromDestination);
        QFETCH(bool, moved);

        const QString dest = path(QStringLiteral("Apps"));
        const QString program =
            makeProgram(fromDestination ? dest : path(QStringLiteral("Downloads")));
        const QString target = dest + QStringLiteral("/Tovrel");
        if (suppressed)
            AppDefaults::store()->setBool(suppressKey, true);
        qputenv("TOVREL_MOVE_DEST", QFile::encodeName(dest));
        qputenv("TOVREL_MOVE_ANSWER", answer.toUtf8());

        QCOMPARE(AppMover::offer(program), moved);

        QVERIFY(m_alerts.isEmpty());
        // An answer from the environment must not write the suppression key, and a key that was
        // already there must survive.
        QCOMPARE(AppDefaults::store()->contains(suppressKey), suppressed);
        if (!moved) {
            QVERIFY(m_starts.isEmpty());
            QCOMPARE(m_quits, 0);
            QCOMPARE(readFile(program), QByteArray("new program"));
            // When the program starts in the destination, `target` is the program itself, so it
            // exists although nothing was moved.
            QCOMPARE(QFileInfo::exists(target), fromDestination);
            return;
        }
        QVERIFY(!QFileInfo::exists(program));
        QCOMPARE(readFile(target), QByteArray("new program"));
        QVERIFY(QFileInfo(target).isExecutable());
        QCOMPARE(m_starts.size(), 1);
        QCOMPARE(m_quits, 1);
        const QString script = m_starts.first();
        // Rebuilding the expected script from the same inputs shows what offer() passes on: the
        // new path, no volume to eject, since the program did not come from a disk image, and the
        // process id of this test.
        QCOMPARE(script, AppMover::relaunchScript(target, std::nullopt,
                                                  QCoreApplication::applicationPid(),
                                                  AppMover::passedEnvironment()));
        // The leading quote pins the start of a quoted argument. The destination goes on to the
        // new copy, while the answer is left out so that it does not decide the next launch as
        // well.
        QVERIFY(script.contains(QStringLiteral("'TOVREL_MOVE_DEST=")));
        QVERIFY(!script.contains(QStringLiteral("TOVREL_MOVE_ANSWER")));
    }

    // The question's answer and its checkbox, as the user gives them.
    void offerAsked_data()
    {
        // In these rows 1000 is the response that moves and 1001 the one that declines. The second
        // value is the state of the checkbox.
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("moved");

        QTest::newRow("move") << Response{1000, false} << true;
        // The checkbox is independent of the button: ticking it stores the key whether or not the
        // program is moved.
        QTest::newRow("move, never ask again") << Response{1000, true} << true;
        QTest::newRow("don't move, never ask again") << Response{1001, true} << false;
        QTest::newRow("don't move") << Response{1001, false} << false;
        QTest::newRow("closed without a button") << Response{AlertPresenter::cancelResponse, false}
                                                 << false;
    }

    void offerAsked()
    {
        QFETCH(Response, response);
        QFETCH(bool, moved);

        const QString dest = path(QStringLiteral("Apps"));
        const QString program = makeProgram(path(QStringLiteral("Downloads")));
        qputenv("TOVREL_MOVE_DEST", QFile::encodeName(dest));
        // init() has removed TOVREL_MOVE_ANSWER, so offer() has to ask, and this is the reply it
        // receives.
        m_answers = {response};

        QCOMPARE(AppMover::offer(program), moved);

        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first(),
                 AppMover::makeAlert(false, path(QStringLiteral("Downloads")), dest));
        // The message names just the last part of the folder's path, "Downloads", not the whole
        // temporary path.
        QCOMPARE(m_alerts.first().message.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("今は「Downloads」から開いています。"));
        QCOMPARE(AppDefaults::store()->boolForKey(suppressKey), response.suppressionOn);
        // With the box unticked, boolForKey() would be false even if false had been written. This
        // line checks that nothing was stored at all.
        QCOMPARE(AppDefaults::store()->contains(suppressKey), response.suppressionOn);
        QCOMPARE(QFileInfo::exists(program), !moved);
        QCOMPARE(QFileInfo::exists(dest + QStringLiteral("/Tovrel")), moved);
        QCOMPARE(m_starts.size(), moved ? 1 : 0);
        QCOMPARE(m_quits, moved ? 1 : 0);
    }

    void alertTexts()
    {
        const QString usual = QDir::homePath() + QStringLiteral("/Applications");
        const Alert plain =
            AppMover::makeAlert(false, QStringLiteral("/home/user/ダウンロード"), usual);
        QCOMPARE(plain.style, Alert::Style::informational);
        QCOMPARE(plain.title, QStringLiteral("Tovrel を「~/Applications」フォルダに移動しますか？"));
        QCOMPARE(plain.message,
                 QStringLiteral("今は「ダウンロード」から開いています。\n移動すると Tovrel を開き直します。"
                                "設定・タグ・履歴はそのまま使えます。"));
        QCOMPARE(plain.buttons.size(), 2);
        QCOMPARE(plain.buttons.at(0).text, QStringLiteral("「~/Applications」へ移動"));
        QCOMPARE(plain.buttons.at(1).text, QStringLiteral("移動しない"));
        QCOMPARE(plain.returnIndex(), 0);
        QVERIFY(plain.showsSuppressionButton);
        QCOMPARE(plain.suppressionTitle, QStringLiteral("今後確認しない"));

        const Alert image = AppMover::makeAlert(true, QStringLiteral("/media/user/Tovrel"), usual);
        QCOMPARE(image.message,
                 QStringLiteral("今は取り外せるメディア（ディスクイメージなど）の中から開いています。"
                                "このままだと、メディアを取り出すと使えなくなります。\n移動すると Tovrel "
                                "を開き直します。設定・タグ・履歴はそのまま使えます。"));

        // The root has no last path component to show, so its whole path "/" stands in the
        // message.
        QVERIFY(AppMover::makeAlert(false, QStringLiteral("/"), usual)
                    .message.startsWith(QStringLiteral("今は「/」から開いています。\n")));
    }

    // The question, its button, the failure's title and its advice name the folder the program
    // is to go into, as this system's file manager shows it.
    void alertsNameTheDestination_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("shown");
        // Paths in the home folder are shown with "~" in place of the home path, others in full.
        QTest::newRow("the usual folder in the home folder")
            << QDir::homePath() + QStringLiteral("/Applications") << "~/Applications";
        QTest::newRow("another folder in the home folder")
            << QDir::homePath() + QStringLiteral("/bin") << "~/bin";
        QTest::newRow("a folder elsewhere") << "/opt/apps" << "/opt/apps";
    }

    void alertsNameTheDestination()
    {
        QFETCH(QString, destination);
        QFETCH(QString, shown);
        const Alert question = AppMover::makeAlert(false, QStringLiteral("/tmp"), destination);
        QCOMPARE(question.title, QStringLiteral("Tovrel を「") + shown
                                     + QStringLiteral("」フォルダに移動しますか？"));
        QCOMPARE(question.buttons.at(0).text, QStringLiteral("「") + shown + QStringLiteral("」へ移動"));
        // A failure alert's message is the given reason, a line break, then the advice to drag the
        // program over by hand. With the reason "x" it starts with "x\n".
        const Alert failure = AppMover::makeFailureAlert(QStringLiteral("x"), destination);
        QCOMPARE(failure.title, QStringLiteral("「") + shown + QStringLiteral("」フォルダに移動できませんでした"));
        QCOMPARE(failure.message, QStringLiteral("x\nファイルマネージャで Tovrel を「") + shown
                                      + QStringLiteral("」フォルダへドラッグしてください。"));
    }

    // The previous copy at the destination is kept in the Trash of the home folder, even when
    // the home has no data folder yet.
    void existingCopyGoesToTrash()
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // An empty value would make QDir mean the current folder, and the next line would then
        // delete that folder's contents.
        QVERIFY(!dataHome.isEmpty());
        QVERIFY(QDir(dataHome).removeRecursively());
        const QString dest = path(QStringLiteral("Apps"));
        QVERIFY(writeFile(dest + QStringLiteral("/Tovrel"), "old program", true));
        const QString program = makeProgram(path(QStringLiteral("Downloads")));

        // The last argument says whether the original is kept: false moves the program, true
        // copies it.
        const Result<QString> installed = AppMover::install(program, dest, false);

        QVERIFY(installed.isOk());
        QCOMPARE(installed.value(), dest + QStringLiteral("/Tovrel"));
        QCOMPARE(readFile(installed.value()), QByteArray("new program"));
        // The data folder was removed above, so the Trash starts out empty and the old copy keeps
        // its plain name. A trashed item is a pair: the file in files/ and its record in info/,
        // without which it could not be restored to its place.
        QCOMPARE(readFile(dataHome + QStringLiteral("/Trash/files/Tovrel")),
                 QByteArray("old program"));
        QVERIFY(QFileInfo::exists(dataHome + QStringLiteral("/Trash/info/Tovrel.trashinfo")));
        QVERIFY(!QFileInfo::exists(program));
    }

    // A translocated copy cannot be moved away, so it is copied; any other copy is moved.
    void moveOrCopy_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("keepsOriginal");

        // The rule looks for a whole folder named "AppTranslocation" in the path, so
        // "AppTranslocationX" is an ordinary folder and the program is moved out of it.
        QTest::newRow("Downloads") << "Downloads" << false;
        QTest::newRow("translocated") << "private/AppTranslocation/ABC/d" << true;
        QTest::newRow("translocation as a name part") << "private/AppTranslocationX/d" << false;
    }

    void moveOrCopy()
    {
        QFETCH(QString, folder);
        QFETCH(bool, keepsOriginal);

        // Neither Apps nor nested exists yet, so the install has to create the whole chain of
        // folders.
        const QString dest = path(QStringLiteral("Apps/nested"));
        const QString program = makeProgram(path(folder));
        qputenv("TOVREL_MOVE_DEST", QFile::encodeName(dest));
        qputenv("TOVREL_MOVE_ANSWER", "move");

        QVERIFY(AppMover::offer(program));

        const QString target = dest + QStringLiteral("/Tovrel");
        QCOMPARE(QFileInfo::exists(program), keepsOriginal);
        QCOMPARE(readFile(target), QByteArray("new program"));
        // makeProgram() sets 0755, and both bits must survive the move as well as the copy, or the
        // installed program could not be started by its owner or by others.
        QVERIFY(QFileInfo(target).permissions().testFlag(QFile::ExeOther));
        QVERIFY(QFileInfo(target).permissions().testFlag(QFile::ExeOwner));
    }

    // A copy kept beside its original keeps the original's mode.
    void copyKeepsMode()
    {
        const QString program = makeProgram(path(QStringLiteral("image")));
        // Mode 0550 differs from the 0755 that makeProgram() sets and has no write bit, so a
        // freshly created file is unlikely to match it by chance.
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup));
        const Result<QString> installed =
            AppMover::install(program, path(QStringLiteral("Apps")), true);
        QVERIFY(installed.isOk());
        QCOMPARE(QFileInfo(installed.value()).permissions(), QFileInfo(program).permissions());
        QCOMPARE(readFile(installed.value()), readFile(program));
    }

    // Across file systems a move becomes copy-then-remove.
    void moveAcrossFileSystems()
    {
        // /dev/shm is usually a memory file system, separate from the temporary folder. Where it
        // is missing, or is on the same device, a plain rename would do and the test would prove
        // nothing, so it is skipped.
        QTemporaryDir other(QStringLiteral("/dev/shm/tovrel-mover-XXXXXX"));
        if (!other.isValid())
            QSKIP("no /dev/shm here");
        if (QStorageInfo(other.path()).device() == QStorageInfo(m_dir->path()).device())
            QSKIP("/dev/shm and the temporary folder share a file system");
        const QString program = makeProgram(other.path());

        const Result<QString> installed =
            AppMover::install(program, path(QStringLiteral("Apps")), false);

        QVERIFY(installed.isOk());
        QVERIFY(!QFileInfo::exists(program));
        QCOMPARE(readFile(installed.value()), QByteArray("new program"));
        QVERIFY(QFileInfo(installed.value()).isExecutable());
    }

    // A move across file systems that fails because the copy's name leads to another item by
    // then (one of the user's own put there) leaves that item alone, and the program where it was.
    void aFailedMoveRemovesOnlyItsCopy()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/tovrel-mover-XXXXXX"));
        if (!other.isValid())
            QSKIP("no /dev/shm here");
        if (QStorageInfo(other.path()).device() == QStorageInfo(m_dir->path()).device())
            QSKIP("/dev/shm and the temporary folder share a file system");
        const QString program = makeProgram(other.path());
        // The hook runs after the copy is complete and before the source is removed. It renames
        // the copy away and puts a new file under the same name, so the path no longer leads to
        // what was copied.
        CopyEngine::setBeforeSourceRemovalHookForTesting([](const QString &copy) {
            QFile::rename(copy, copy + QStringLiteral(".moved-away"));
            writeFile(copy, "mine");
        });
        // cleanup() does not reset this hook, and a failed check returns early, so a guard clears
        // it on every way out.
        const auto unhook = qScopeGuard([] { CopyEngine::setBeforeSourceRemovalHookForTesting({}); });

        const Result<QString> installed =
            AppMover::install(program, path(QStringLiteral("Apps")), false);

        QVERIFY(!installed.isOk());
        // The copy can no longer be confirmed under its name, so removing the source could lose
        // the program. Clearing up by path would in turn delete the user's "mine".
        QCOMPARE(readFile(program), QByteArray("new program"));
        QCOMPARE(readFile(path(QStringLiteral("Apps/Tovrel"))), QByteArray("mine"));
    }

    // An empty destination is still a path: the current folder.
    void emptyDestinationIsTheCurrentFolder()
    {
        const QString previous = QDir::currentPath();
        const QString here = path(QStringLiteral("here"));
        QVERIFY(QDir().mkpath(here));
        QVERIFY(QDir::setCurrent(here));
        const QString program = makeProgram(path(QStringLiteral("Downloads")));
        qputenv("TOVREL_MOVE_DEST", "");
        qputenv("TOVREL_MOVE_ANSWER", "move");

        const bool moved = AppMover::offer(program);
        // Restored before the first check: a failed QVERIFY returns at once and would leave the
        // process in a folder that cleanup() deletes.
        QDir::setCurrent(previous);

        QVERIFY(moved);
        // The current folder is known by its resolved path, which can differ from `here` if the
        // temporary folder is reached through a link.
        const QString target = QFileInfo(here).canonicalFilePath() + QStringLiteral("/Tovrel");
        QCOMPARE(readFile(target), QByteArray("new program"));
        QCOMPARE(m_starts.size(), 1);
        // The empty destination must appear in the script as a full path, because the new copy is
        // started from another process.
        QVERIFY(m_starts.first().contains(Text::shellQuoted(target)));
    }

    // A destination below a regular file cannot be made, not even by root.
    void installFailureIsReported()
    {
        QVERIFY(writeFile(path(QStringLiteral("plain")), "not a folder"));
        // "plain" is a file, so creating "plain/sub" fails because a parent is not a folder,
        // whatever rights the user has.
        const QString dest = path(QStringLiteral("plain/sub"));
        const QString program = makeProgram(path(QStringLiteral("Downloads")));
        qputenv("TOVREL_MOVE_DEST", QFile::encodeName(dest));
        // The first reply agrees to the move, the second closes the failure alert that follows.
        m_answers = {Response{1000, false}, Response{1000, false}};

        QVERIFY(!AppMover::offer(program));

        QCOMPARE(m_alerts.size(), 2);
        const Alert failure = m_alerts.at(1);
        QCOMPARE(failure.style, Alert::Style::warning);
        QCOMPARE(failure.title, QStringLiteral("「") + dest + QStringLiteral("」フォルダに移動できませんでした"));
        // The reason ends the first line and the advice fills the second. The check is split into
        // an end and a start, so wording between the path and the colon is left open.
        QVERIFY2(failure.message.endsWith(QStringLiteral(": フォルダではありません。\n"
                                                         "ファイルマネージャで Tovrel を「")
                                          + dest + QStringLiteral("」フォルダへドラッグしてください。")),
                 qPrintable(failure.message));
        QVERIFY(failure.message.startsWith(dest));
        QCOMPARE(failure.buttons.size(), 1);
        QCOMPARE(failure.buttons.first().text, QStringLiteral("OK"));
        QVERIFY(!failure.showsSuppressionButton);
        // A failed install leaves the program where it was, and neither the relaunch nor the quit
        // takes place.
        QCOMPARE(readFile(program), QByteArray("new program"));
        QVERIFY(m_starts.isEmpty());
        QCOMPARE(m_quits, 0);
    }

    // Installing over the program's own file would trash the only copy.
    void installOntoItselfFails()
    {
        const QString dest = path(QStringLiteral("Apps"));
        const QString program = makeProgram(path(QStringLiteral("Downloads")));
        QVERIFY(QDir().mkpath(dest));
        // A hard link gives one file two names. The paths differ, so comparing them would miss the
        // case; install() has to recognise the same file behind both.
        QCOMPARE(::link(QFile::encodeName(program).constData(),
                        QFile::encodeName(dest + QStringLiteral("/Tovrel")).constData()),
                 0);

        const Result<QString> installed = AppMover::install(program, dest, false);

        QVERIFY(!installed.isOk());
        QCOMPARE(installed.error().code, EEXIST);
        QCOMPARE(readFile(program), QByteArray("new program"));
        QCOMPARE(readFile(dest + QStringLiteral("/Tovrel")), QByteArray("new program"));
    }

    void relaunchScript()
    {
        // The apostrophe tests the quoting: each one closes the quoted text, adds an escaped quote
        // and opens it again, so "it's mine" becomes 'it'\''s mine'. The second name merely begins
        // with TOVREL_MOVE_ANSWER and must pass.
        const Relaunch::Environment environment = {
            {QStringLiteral("TOVREL_DEFAULTS_SUITE"), QStringLiteral("it's mine")},
            {QStringLiteral("TOVREL_MOVE_ANSWERS"), QStringLiteral("x")},
        };
        const QString app = QStringLiteral("/home/user/O'Brien's Apps/Tovrel");

        // `kill -0` sends no signal and just tests whether the process exists, so the script polls
        // every 0.2 seconds until the old program has gone. Only then does it start the new one,
        // in a session of its own and in the background.
        QCOMPARE(AppMover::relaunchScript(app, std::nullopt, 4242, environment),
                 QStringLiteral("while /bin/kill -0 4242 2>/dev/null; do /bin/sleep 0.2; done\n"
                                "/usr/bin/env 'TOVREL_DEFAULTS_SUITE=it'\\''s mine' "
                                "'TOVREL_MOVE_ANSWERS=x' /usr/bin/setsid "
                                "'/home/user/O'\\''Brien'\\''s Apps/Tovrel' &\n"));

        // An empty environment leaves two spaces after env, which the shell ignores. The eject
        // comes last, a second after the new copy is started, and the volume's path is quoted
        // because of its space.
        QCOMPARE(AppMover::relaunchScript(app, QStringLiteral("/media/user/Tovrel 1.0"), 7, {}),
                 QStringLiteral("while /bin/kill -0 7 2>/dev/null; do /bin/sleep 0.2; done\n"
                                "/usr/bin/env  /usr/bin/setsid '/home/user/O'\\''Brien'\\''s "
                                "Apps/Tovrel' &\n"
                                "/bin/sleep 1; gio mount --eject '/media/user/Tovrel 1.0'"));
    }

    // Every TOVREL_ variable goes on to the new copy but the answer, which was for this launch.
    void passedEnvironment()
    {
        // The last two names differ by one letter, so the answer has to be excluded by its whole
        // name and not by a prefix.
        const QList<QByteArray> names = {"TOVREL_DEFAULTS_SUITE", "TOVREL_MOVE_ANSWER",
                                         "TOVREL_MOVE_ANSWERS"};
        for (const QByteArray &name : names)
            qputenv(name, "v " + name);
        // cleanup() removes only some of these variables, so the guard removes them all, also when
        // a check in the loop returns early.
        const auto unset = qScopeGuard([&] {
            for (const QByteArray &name : names)
                qunsetenv(name);
        });
        QStringList passed;
        for (const auto &[name, value] : AppMover::passedEnvironment()) {
            QVERIFY2(name.startsWith(QStringLiteral("TOVREL_")), qPrintable(name));
            QCOMPARE(value, QString::fromUtf8(qgetenv(name.toUtf8())));
            passed.append(name);
        }
        QVERIFY(passed.contains(QStringLiteral("TOVREL_DEFAULTS_SUITE")));
        QVERIFY(passed.contains(QStringLiteral("TOVREL_MOVE_ANSWERS")));
        QVERIFY(!passed.contains(QStringLiteral("TOVREL_MOVE_ANSWER")));
    }

    // relaunch() starts the script, then asks the application to quit.
    void relaunchStartsTheScriptAndQuits()
    {
        qputenv("TOVREL_DEFAULTS_SUITE", "suite");
        qputenv("TOVREL_MOVE_ANSWER", "move");
        // The program need not exist: the starter records the script and does not run it.
        const QString app = path(QStringLiteral("Apps/Tovrel"));

        AppMover::relaunch(app, QStringLiteral("/media/user/Tovrel"));
        // Done before the checks, since a failed one returns early and cleanup() does not remove
        // this variable.
        qunsetenv("TOVREL_DEFAULTS_SUITE");

        QCOMPARE(m_quits, 1);
        QCOMPARE(m_starts.size(), 1);
        const QString script = m_starts.first();
        // The spaces on both sides show that the pair is one complete argument to env.
        QVERIFY(script.contains(QStringLiteral(" 'TOVREL_DEFAULTS_SUITE=suite' ")));
        QVERIFY(!script.contains(QStringLiteral("TOVREL_MOVE_ANSWER")));
        // Variables without the TOVREL_ prefix are not written into the script.
        QVERIFY(!script.contains(QStringLiteral(" 'PATH=")));
        QVERIFY(script.startsWith(QStringLiteral("while /bin/kill -0 ")
                                  + QString::number(QCoreApplication::applicationPid())
                                  + QLatin1Char(' ')));
        QVERIFY(script.endsWith(QStringLiteral("gio mount --eject '/media/user/Tovrel'")));
    }

    // The shell hands the quoted values to the new program unchanged, wherever it lies.
    void scriptRunsInTheShell_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("quotes and a dollar") << "it's \"here\" $HOME";
        // env reads an argument holding "=" as one more variable, not as the program.
        QTest::newRow("equals sign") << "a=b";
        QTest::newRow("equals sign and spaces") << "Apps =x= y";
    }

    void scriptRunsInTheShell()
    {
        QFETCH(QString, folderName);
        const QString folder = path(folderName);
        const QString output = path(QStringLiteral("out.txt"));
        const QString program = QDir(folder).filePath(QStringLiteral("Tovrel"));
        // Stands in for the new program and reports its own path, one passed variable and the word
        // "unset" if the answer variable is missing. printf repeats its format for each argument,
        // so each value ends in "|". The report is written to a .part file and then renamed, so
        // the output is complete as soon as it exists.
        QVERIFY(writeFile(program,
                          "#!/bin/sh\n"
                          "{ printf '%s|' \"$0\" \"$TOVREL_DEFAULTS_SUITE\" "
                          "\"${TOVREL_MOVE_ANSWER-unset}\"; } > \"$TOVREL_PROBE_OUT.part\"\n"
                          "mv \"$TOVREL_PROBE_OUT.part\" \"$TOVREL_PROBE_OUT\"\n",
                          true));
        // A process that has ended and been reaped: the wait loop ends at once.
        QProcess finished;
        finished.start(QStringLiteral("/bin/true"));
        QVERIFY(finished.waitForFinished());
        const qint64 pid = finished.processId();

        const QString value = QStringLiteral("it's a \"test\" $HOME `id` \\ end\nsecond line");
        const Relaunch::Environment environment = {
            {QStringLiteral("TOVREL_DEFAULTS_SUITE"), value},
            {QStringLiteral("TOVREL_PROBE_OUT"), output},
        };
        // QProcess gives the process id 0 once the program has ended. `kill -0 0` addresses the
        // shell's own process group and succeeds, so the wait loop would never end; a high number
        // is used instead.
        const QString script = AppMover::relaunchScript(program, std::nullopt, pid > 0 ? pid : 999999,
                                                        environment);

        QProcess shell;
        // The shell gets nothing but a PATH, so the values the probe reports must have come
        // through the script and not by inheritance from the test.
        QProcessEnvironment shellEnvironment;
        shellEnvironment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        shell.setProcessEnvironment(shellEnvironment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);

        // The program runs in the background and can still be working when the shell has exited,
        // so its output is polled for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(output), 10000);
        QCOMPARE(QString::fromUtf8(readFile(output)),
                 program + QLatin1Char('|') + value + QStringLiteral("|unset|"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated .moc must be included after the
// class, or its meta-object code would be missing at link time.
TOVREL_TEST_GUI_MAIN(tst_AppMover)
#include "tst_AppMover.moc"
