#include "DesktopProxy.h"
#include "FakeBrowser.h"
#include "TestEnvironment.h"

#include "platform/Environment.h"
#include "update/RelaunchHost.h"
#include "update/ReleaseArchive.h"
#include "update/ReleaseKey.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateProgressPanel.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using Failure = UpdateInstaller::Failure;
using Outcome = UpdateInstaller::Outcome;
using Kind = Failure::Kind;

namespace
{
// The version that release() announces by default and that a matching archive must carry; the
// mismatch row builds 1.4.1 against it.
const QString version = QStringLiteral("1.4.0");

// Missing parent folders are made on the way, so tests can name deep paths directly, and an
// existing file is replaced. The mode is set after the file is closed; a failing chmod makes the
// whole call report false.
bool writeFile(const QString &path, const QByteArray &contents, bool executable = false)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(contents);
    file.close();
    return !executable || ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// A missing file yields a marker text instead of an empty array, so a comparison with expected
// contents fails visibly and an absent file is not mistaken for an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Runs a tool of the test's own and gives its output; a failure fails the test.
QByteArray runTool(const QString &program, const QStringList &arguments,
                   const QString &directory = QString())
{
    QProcess process;
    // Error output is merged in so that the warning below shows why a tool failed. On success the
    // result holds both channels too, so callers that parse it, as for the public key, depend on
    // the tool writing nothing else.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started, so a missing tool
    // ends here like a timeout, a crash or a non-zero exit code. The caller then gets a text that
    // matches no expected output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
        return QByteArray("<failed>");
    }
    return process.readAll();
}

// The installation folders now in the cache.
QStringList installations()
{
    // A cache folder that does not exist gives an empty list, so the checks for "no installation
    // left" also hold when none was ever made.
    return QDir(UpdateInstaller::installationsFolder())
        .entryList({QStringLiteral("tovrel-update-*")}, QDir::Dirs | QDir::Hidden);
}

// A stand-in program: a shell script that, when run, writes "<tag>|$0|" and the passed variables
// into `marker` (whole, through a rename).
QByteArray standIn(const QString &tag, const QString &marker)
{
    // Inside single quotes the shell has no escape, so each apostrophe closes the quotes, adds an
    // escaped one and opens them again: it's becomes it'\''s.
    QString quoted = marker;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QStringLiteral("#!/bin/sh\n"
                          "out='%1'\n"
                          "printf '%2|%s|%s|%s|%s' \"$0\" \"${TOVREL_DEFAULTS_SUITE-unset}\" "
                          "\"${TOVREL_UPDATE_URL-unset}\" \"${TOVREL_DEBUG_STEPS_X-unset}\" "
                          "> \"$out.part\"\n"
                          "mv \"$out.part\" \"$out\"\n")
        .arg(quoted, tag)
        .toUtf8();
}

// A web server on the loopback address that serves one body: with or without its size, whole,
// cut short, or held half-way until the test ends. Asked for a whole address, it answers as a
// proxy would. It counts its connections.
class FileServer : public QObject
{
public:
    // sized announces the length and sends everything; unsized leaves the length out, so the close
    // of the connection marks the end. cutShort and stalled both announce the full length and send
    // half: the first then closes, the second keeps the connection open so that the client goes on
    // waiting.
    enum class Mode
    {
        sized,
        unsized,
        cutShort,
        stalled,
    };

    FileServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    // Port 0 lets the system choose a free port, so several servers can run side by side. url()
    // gives a usable address only after this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // The values are read when a request is answered, not when the connection is made, so this has
    // to be called before the client asks.
    void serve(int status, const QByteArray &body, Mode mode)
    {
        m_status = status;
        m_body = body;
        m_mode = mode;
    }
    // Qt sends a request again when the answer and the close arrive before it has seen its
    // request written (server and client share the event loop here): count at least one.
    int requests = 0;
    int connections = 0;
    QList<QByteArray> requestLines;

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Counted before any byte is read, so a count of zero means that no client even
            // connected, which is stronger than no request having been answered.
            ++connections;
            // The sockets live until this object goes and are not deleted earlier, so a pointer
            // used as a key in m_heads and m_answered cannot come to mean a later connection.
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // A request head may arrive in several pieces; it is collected until the blank
                // line that ends it. What comes after the answer is ignored, so each connection
                // gets one answer.
                m_heads[socket] += socket->readAll();
                if (!m_heads[socket].contains("\r\n\r\n") || m_answered.contains(socket))
                    return;
                m_answered.insert(socket);
                ++requests;
                requestLines.append(m_heads[socket].left(m_heads[socket].indexOf("\r\n")));
                QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status)
                                  + (m_status == 200 ? " OK" : " Not Found")
                                  + "\r\nContent-Type: application/gzip\r\n";
                // The announced length is that of the whole body even when only half is sent
                // below; this difference is what lets the client notice a cut download.
                if (m_mode != Mode::unsized)
                    head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
                socket->write(head + "Connection: close\r\n\r\n");
                const bool whole = m_mode == Mode::sized || m_mode == Mode::unsized;
                socket->write(whole ? m_body : m_body.left(m_body.size() / 2));
                // disconnectFromHost() first writes out what is still buffered, so the body
                // arrives before the close.
                if (m_mode != Mode::stalled)
                    socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_heads;
    QSet<QTcpSocket *> m_answered;
    int m_status = 200;
    QByteArray m_body;
    Mode m_mode = Mode::sized;
};

// The application shell as the installer sees it: file operations may run, and the quit it asks
// for waits for them.
class FakeHost : public RelaunchHost
{
public:
    bool operationsRunning = false;
    int quits = 0;
    int withdrawals = 0;
    // Holds a callback only while a quit is waiting for operations; tests read it to see that the
    // installer has reached that state.
    std::function<void()> pendingRelaunch;
    std::function<void()> onQuit;

    // Returns true when the quit has to wait and keeps the relaunch callback for
    // finishOperations(); otherwise it does everything at once and returns false. The second
    // callback is not used by this host.
    bool quitAfterOperations(std::function<void()> relaunch, std::function<void()>) override
    {
        if (operationsRunning) {
            pendingRelaunch = std::move(relaunch);
            return true;
        }
        // The relaunch comes before the quit because the script it starts waits for the old
        // process to end; in the end-to-end test the quit is what ends that process.
        relaunch();
        quit();
        return false;
    }
    void withdrawQuit() override
    {
        // Dropping the callback is what makes the withdrawal effective: a later finishOperations()
        // finds nothing pending and neither relaunches nor quits.
        ++withdrawals;
        pendingRelaunch = nullptr;
    }
    void finishOperations()
    {
        operationsRunning = false;
        if (pendingRelaunch) {
            // The member is emptied before the callback runs, so a nested call cannot start the
            // same relaunch twice.
            std::exchange(pendingRelaunch, nullptr)();
            quit();
        }
    }

private:
    void quit()
    {
        ++quits;
        if (onQuit)
            onQuit();
    }
};


// Gives null when no panel is shown. Hidden panels are passed over because a closed window can
// remain among the top-level widgets until it is deleted.
UpdateProgressPanel *visiblePanel()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *panel = qobject_cast<UpdateProgressPanel *>(window); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}
} // namespace

class tst_UpdateInstaller : public QObject
{
    Q_OBJECT

private:
    // Kept apart from m_dir, because the keys are made once for the whole run while m_dir is
    // replaced before each test.
    QTemporaryDir m_keys;
    QString m_key;        // the release key's private half
    QByteArray m_public;  // and its public half
    QString m_otherKey;   // a key of someone else
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program;    // the running program (a stand-in)
    FakeHost m_host;
    QList<AlertPresenter::Alert> m_alerts;
    // The responder reads this when an alert appears, so a test may set it at any time before
    // that. The default answer cancels.
    int m_answer = AlertPresenter::cancelResponse;
    FakeBrowser m_urls; // what the desktop was asked to open

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

    // The path is returned whatever openssl did. For the release key a failure shows in
    // initTestCase(), where the public half is read back from the file.
    QString makeKey(const QString &name)
    {
        const QString key = m_keys.filePath(name);
        runTool(QStringLiteral("openssl"),
                {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                 QStringLiteral("ed25519"), QStringLiteral("-out"), key});
        return key;
    }

    // A release archive of `program` made by the maintainers' script.
    QString makeRelease(const QString &name, const QByteArray &program,
                        const QString &releaseVersion, const QString &identifier,
                        const QString &key)
    {
        // The program and the archive lie side by side in the test's folder: the name "r" gives
        // r.program and r.tar.gz. An empty result means the program could not be written, but a
        // path alone does not prove that the script succeeded, so a test should look for the file
        // or prepare it.
        const QString built = path(name + QStringLiteral(".program"));
        if (!writeFile(built, program, true))
            return {};
        const QString archive = path(name + QStringLiteral(".tar.gz"));
        runTool(QStringLiteral(TOVREL_SOURCE_DIR "/scripts/make-release"),
                {QStringLiteral("--version"), releaseVersion, QStringLiteral("--identifier"),
                 identifier, QStringLiteral("--output"), archive, built, key});
        return archive;
    }

    // Only the version and the address are filled in; the other fields keep their defaults.
    ReleaseInfo release(const QUrl &download, const QString &releaseVersion = version)
    {
        ReleaseInfo info;
        info.version = releaseVersion;
        info.download = download;
        return info;
    }

    // Blocks until the preparation ends but runs an event loop meanwhile, which is what lets a
    // FileServer in the same thread answer. Both pointers may be null; the list and the
    // cancellation must outlive the call, which they do as it does not return earlier.
    Outcome prepare(const ReleaseInfo &info, QList<double> *fractions = nullptr,
                    UpdateInstaller::Cancellation *cancellation = nullptr)
    {
        return QCoro::waitFor(UpdateInstaller::prepare(
            info,
            [fractions](double fraction) {
                if (fractions)
                    fractions->append(fraction);
            },
            cancellation));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_keys.isValid());
        m_key = makeKey(QStringLiteral("release.pem"));
        m_otherKey = makeKey(QStringLiteral("other.pem"));
        // The public half is derived from the private file, so the built-in key of the tests and
        // the signatures made by the script belong together. The check of the first line also
        // catches a failed makeKey(), as runTool() would then give a different text.
        m_public = runTool(QStringLiteral("openssl"),
                           {QStringLiteral("pkey"), QStringLiteral("-in"), m_key,
                            QStringLiteral("-pubout")});
        QVERIFY(m_public.startsWith("-----BEGIN PUBLIC KEY-----"));
        // The same word is passed as the identifier of the archives that are meant to be accepted.
        QGuiApplication::setDesktopFileName(QStringLiteral("tovrel"));
        QVERIFY(DesktopProxy::hasGnomeSchema());
        // The installer is given a pointer to the member, so m_host has to stay at its address for
        // the whole run; init() resets it by assignment for that reason. It is unregistered in
        // cleanupTestCase(), before the fixture goes.
        UpdateInstaller::setRelaunchHost(&m_host);
    }

    void cleanupTestCase()
    {
        UpdateInstaller::setRelaunchHost(nullptr);
    }

    void init()
    {
        // Assigning a new folder destroys the previous one together with its files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // A build made with the test's release key, running from a folder named it's.
        ReleaseKey::setForTesting(m_public);
        // The apostrophe in the folder name makes each test that swaps or names the program pass
        // through the quoting of paths.
        m_program = path(QStringLiteral("it's/Tovrel"));
        QVERIFY(writeFile(m_program, standIn(QStringLiteral("old"), path(QStringLiteral("ran"))),
                          true));
        UpdateInstaller::setRunningProgramForTesting(m_program);
        // Without a pause the relaunch follows the preparation at once; the test of cancelling in
        // the pause sets a long one instead.
        UpdateInstaller::setPauseForTesting(0);
        m_host = FakeHost();
        m_alerts.clear();
        m_answer = AlertPresenter::cancelResponse;
        m_urls.clear();
        // Each alert is recorded and answered with a future that is already finished, so no dialog
        // waits for a click. The lambda keeps a pointer to this object, hence the empty responder
        // in cleanup().
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(AlertPresenter::Response{m_answer, false});
        });
    }

    void cleanup()
    {
        AlertPresenter::setResponder({});
        // An absent value is not the same as the empty key that tests use: the empty key stands
        // for a build without one, the absent value sets no test key.
        ReleaseKey::setForTesting(std::nullopt);
        UpdateInstaller::setRunningProgramForTesting(std::nullopt);
        UpdateInstaller::setProcessIdForTesting(std::nullopt);
        UpdateInstaller::setPauseForTesting(std::nullopt);
        UpdateInstaller::setCanInstallForTesting(std::nullopt);
        // The cache lies outside m_dir, so it does not go with the temporary folder. An
        // installation left here would be counted by installations() in the next test.
        QDir(UpdateInstaller::installationsFolder()).removeRecursively();
        qunsetenv(Environment::name(Environment::Variable::updateURL));
        qunsetenv("TOVREL_DEBUG_STEPS_X");
        qunsetenv("http_proxy");
        DesktopProxy::reset();
        // A folder without write permission would keep its entries from being deleted, so the
        // rights are given back before the temporary folder is removed.
        if (m_dir)
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir->path()});
    }

    // The identifier of a build is its release key's fingerprint, and only a build that has one
    // is offered the install button.
    void installButtonOnlyWithAKey_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("firstButton");
        QTest::newRow("a build without a key") << false << "ダウンロード";
        QTest::newRow("a build with a release key") << true << "今すぐ更新";
    }

    void installButtonOnlyWithAKey()
    {
        QFETCH(bool, withKey);
        QFETCH(QString, firstButton);
        ReleaseKey::setForTesting(withKey ? m_public : QByteArray());
        if (withKey) {
            // The fingerprint as openssl tells it: SHA-256 over the key's DER form.
            const QByteArray der = runTool(QStringLiteral("/bin/sh"),
                                           {QStringLiteral("-c"),
                                            QStringLiteral("openssl pkey -in \"$1\" -pubout "
                                                           "-outform DER | sha256sum"),
                                            QStringLiteral("sh"), m_key});
            // sha256sum prints the digest as 64 hexadecimal digits, followed by blanks and a file
            // name, so only the first 64 characters are compared. The installer has to give the
            // same lower-case spelling.
            QCOMPARE(UpdateInstaller::ownTeamIdentifier(),
                     std::optional(QString::fromLatin1(der.left(64))));
        } else {
            QCOMPARE(UpdateInstaller::ownTeamIdentifier(), std::nullopt);
        }
        QCOMPARE(UpdateInstaller::canInstall(), withKey);
        // The alert is only built, not shown, so its address is not contacted; names under
        // .invalid are reserved never to resolve.
        const AlertPresenter::Alert alert = UpdateChecker::makeAlert(
            UpdateChecker::Result::available(release(QUrl(QStringLiteral("http://x.invalid/t")))),
            true);
        QCOMPARE(alert.buttons.first().text, firstButton);
    }

    // Without a key nothing is downloaded and no folder is made.
    void aBuildWithoutAKeyPreparesNothing()
    {
        ReleaseKey::setForTesting(QByteArray());
        // The archive named here does not exist. An attempt to fetch it would end in another
        // failure, so noSignature shows that the key is asked for before the download.
        const Outcome outcome =
            prepare(release(QUrl::fromLocalFile(path(QStringLiteral("absent.tar.gz")))));
        QCOMPARE(outcome.kind, Outcome::Kind::failed);
        QCOMPARE(outcome.failure, std::optional(Failure{Kind::noSignature, {}}));
        QCOMPARE(outcome.description,
                 QStringLiteral("このビルドは配布用の署名がないため、自動では更新できません"));
        QVERIFY(installations().isEmpty());
    }

    // What prepare() makes of a release archive: only the right program, in the announced version,
    // signed with the built-in key, comes out; an archive that could write outside its folder is
    // not unpacked at all.
    void prepareChecksTheRelease_data()
    {
        QTest::addColumn<QString>("archive");
        // The kind is stored as an int so that -1 can stand beside the enum's values. The payload
        // is compared exactly, so a row expects not only the right refusal but also its detail.
        QTest::addColumn<int>("kind"); // -1: a verified copy
        QTest::addColumn<QString>("payload");

        QTest::newRow("signed with the release key") << "right" << -1 << "";
        QTest::newRow("set-user-ID bit on the program") << "setuid" << -1 << "";
        QTest::newRow("signed with another key")
            << "other key" << int(Kind::untrusted) << "署名が正しくありません";
        QTest::newRow("program changed after signing")
            << "program changed" << int(Kind::untrusted) << "署名が正しくありません";
        QTest::newRow("manifest changed after signing")
            << "manifest changed" << int(Kind::untrusted) << "署名が正しくありません";
        QTest::newRow("signature missing")
            << "no signature" << int(Kind::untrusted) << "署名を読めません";
        QTest::newRow("program is a link")
            << "program link" << int(Kind::untrusted) << "署名を読めません";
        QTest::newRow("another identifier")
            << "other identifier" << int(Kind::mismatch) << "アプリの ID が org.example.other";
        QTest::newRow("another version") << "other version" << int(Kind::mismatch) << "版が 1.4.1";
        // A missing manifest is expected as an unknown identifier and not as a bad signature,
        // although the signature can no longer match either.
        QTest::newRow("no manifest") << "no manifest" << int(Kind::mismatch) << "アプリの ID が 不明";
        QTest::newRow("no program") << "no program" << int(Kind::noApp) << "";
        // The rows from here on expect the archive to be refused as such, before its members are
        // looked at as a release; they share one kind and have no detail.
        QTest::newRow("member ../x") << "dot-dot" << int(Kind::mount) << "";
        QTest::newRow("absolute member name") << "absolute" << int(Kind::mount) << "";
        QTest::newRow("link pointing out") << "link out" << int(Kind::mount) << "";
        QTest::newRow("not an archive") << "garbage" << int(Kind::mount) << "";
    }

    void prepareChecksTheRelease()
    {
        QFETCH(QString, archive);
        QFETCH(int, kind);
        QFETCH(QString, payload);

        const QByteArray program = standIn(QStringLiteral("new"), path(QStringLiteral("ran")));
        const QString otherVersion = QStringLiteral("1.4.1");
        // Each row changes a single thing. Key, identifier and version are varied here, where the
        // script signs the result, so those archives are consistent in themselves; the other rows
        // start from a correct release and alter it after signing.
        QString made;
        if (archive == QLatin1String("other key"))
            made = makeRelease(QStringLiteral("r"), program, version, QStringLiteral("tovrel"),
                               m_otherKey);
        else if (archive == QLatin1String("other identifier"))
            made = makeRelease(QStringLiteral("r"), program, version,
                               QStringLiteral("org.example.other"), m_key);
        else if (archive == QLatin1String("other version"))
            made = makeRelease(QStringLiteral("r"), program, otherVersion,
                               QStringLiteral("tovrel"), m_key);
        else
            made = makeRelease(QStringLiteral("r"), program, version, QStringLiteral("tovrel"),
                               m_key);
        // The script's result is looked for here because makeRelease() returns the path even when
        // the script failed.
        QVERIFY(QFileInfo::exists(made));

        // Changes are made on the unpacked archive, which is packed again as the row says.
        const QString work = path(QStringLiteral("work/in"));
        // The folder lies one level down on purpose: the member "../x" then names work/x, which is
        // still inside the test's own folder.
        QVERIFY(QDir().mkpath(work));
        runTool(QStringLiteral("tar"), {QStringLiteral("-xzf"), made, QStringLiteral("-C"), work});
        // The names handed to tar for packing. Leaving a name out removes the file from the
        // release without touching the unpacked copy.
        QStringList members = {QStringLiteral("Tovrel"), QStringLiteral("manifest.json"),
                               QStringLiteral("Tovrel.sig")};
        QStringList extra;
        const QString escaped = path(QStringLiteral("escaped"));
        if (archive == QLatin1String("setuid")) {
            // The row still expects success: the mode check at the end wants 0755, so the special
            // bit must not survive into the copy.
            QCOMPARE(::chmod(QFile::encodeName(work + "/Tovrel").constData(), 04755), 0);
        } else if (archive == QLatin1String("program changed")) {
            QFile file(work + QStringLiteral("/Tovrel"));
            QVERIFY(file.open(QIODevice::Append));
            file.write("# one more line\n");
        } else if (archive == QLatin1String("manifest changed")) {
            QFile file(work + QStringLiteral("/manifest.json"));
            QVERIFY(file.open(QIODevice::Append));
            // A trailing blank does not change what the JSON says, so this row shows that the
            // signature covers the manifest's exact bytes and not its meaning.
            file.write(" ");
        } else if (archive == QLatin1String("no signature")) {
            members.removeAll(QStringLiteral("Tovrel.sig"));
        } else if (archive == QLatin1String("program link")) {
            // The link points to a real file packed beside it with the signed contents. It would
            // resolve after unpacking, so the refusal is about the link itself and not about a
            // missing or changed program.
            QVERIFY(QFile::rename(work + QStringLiteral("/Tovrel"), work + QStringLiteral("/real")));
            QVERIFY(QFile::link(QStringLiteral("real"), work + QStringLiteral("/Tovrel")));
            members.append(QStringLiteral("real"));
        } else if (archive == QLatin1String("no manifest")) {
            members.removeAll(QStringLiteral("manifest.json"));
        } else if (archive == QLatin1String("no program")) {
            members.removeAll(QStringLiteral("Tovrel"));
        } else if (archive == QLatin1String("dot-dot")) {
            QVERIFY(writeFile(path(QStringLiteral("work/x")), "outside"));
            members.append(QStringLiteral("../x"));
        } else if (archive == QLatin1String("absolute")) {
            QVERIFY(writeFile(work + QStringLiteral("/escaped"), "outside"));
            members.append(QStringLiteral("escaped"));
            // tar renames the member while packing, so that the archive holds the absolute path of
            // the marker. Commas delimit the expression, so the path must not contain one.
            extra = {QStringLiteral("--transform"), QStringLiteral("s,^escaped$,") + escaped + ','};
        } else if (archive == QLatin1String("link out")) {
            // The link's target does not exist, and it need not: the row is about where the link
            // points.
            QVERIFY(QFile::link(QStringLiteral("../../../../escaped"), work + QStringLiteral("/out")));
            members.append(QStringLiteral("out"));
        }
        const QString packed = path(QStringLiteral("packed.tar.gz"));
        if (archive == QLatin1String("garbage")) {
            QVERIFY(writeFile(packed, "this is no archive"));
        } else {
            // The P option keeps leading slashes and ".." in member names. Without it GNU tar
            // would strip them, and the rows about escaping names would test ordinary archives.
            runTool(QStringLiteral("tar"),
                    QStringList{QStringLiteral("-czPf"), packed} + extra + members, work);
            QVERIFY(QFileInfo::exists(packed));
        }

        const Outcome outcome = prepare(release(QUrl::fromLocalFile(packed)));
        // Checked in each row, before the results part ways: the marker beside the work folder
        // must not appear, whatever prepare() reports.
        QVERIFY(!QFileInfo::exists(escaped));
        if (kind < 0) {
            QCOMPARE(outcome.kind, Outcome::Kind::done);
            QCOMPARE(readFile(outcome.path), program);
            const QString folder = QFileInfo(outcome.path).absolutePath();
            // The copy lies directly in a folder of its own under the cache, with no level
            // between; the clean-up and the relaunch script both work on that folder.
            QCOMPARE(QFileInfo(folder).absolutePath(), UpdateInstaller::installationsFolder());
            QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("tovrel-update-")));
            // Private to the user; only the verified copy, its manifest and signature are left.
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, 0);
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                            QDir::Name),
                     (QStringList{"Tovrel", "Tovrel.sig", "manifest.json"}));
            // lstat() looks at the entry itself, so a link in the program's place would show its
            // own mode and fail. The mask 07777 includes the set-ID and sticky bits: 04755 from
            // the archive would be seen here, and only 0755 passes.
            struct stat status = {};
            QCOMPARE(::lstat(QFile::encodeName(outcome.path).constData(), &status), 0);
            QCOMPARE(status.st_mode & 07777, mode_t(0755));
            return;
        }
        QCOMPARE(outcome.kind, Outcome::Kind::failed);
        QVERIFY(outcome.failure);
        QCOMPARE(int(outcome.failure->kind), kind);
        QCOMPARE(outcome.failure->payload, payload);
        QCOMPARE(outcome.description, outcome.failure->errorDescription());
        // Nothing of a refused release stays, the download included.
        QCOMPARE(installations(), QStringList());
    }

    // What an earlier run left in the cache (it ended before it could clean up) goes at the
    // next check; only the installations' own folders and files, and no link is followed.
    void leftoversGoAtTheNextCheck()
    {
        const QString cache = UpdateInstaller::installationsFolder();
        // These entries try the limits of the clean-up. A folder with contents and a plain file
        // under the installations' prefix both go. "other" lacks the prefix and
        // "keep-tovrel-update-x" has it only in the middle, so both stay.
        QVERIFY(writeFile(cache + QStringLiteral("/tovrel-update-1A2B/Tovrel.tar.gz"),
                          QByteArray(4096, 'x')));
        QVERIFY(writeFile(cache + QStringLiteral("/tovrel-update-1A2B/mount/Tovrel"), "old"));
        QVERIFY(writeFile(cache + QStringLiteral("/tovrel-update-C3D4"), "a file"));
        QVERIFY(writeFile(cache + QStringLiteral("/other/keep"), "kept"));
        QVERIFY(writeFile(cache + QStringLiteral("/keep-tovrel-update-x"), "kept"));
        const QString outside = path(QStringLiteral("outside"));
        QVERIFY(writeFile(outside + QStringLiteral("/precious"), "kept"));
        // The link bears the prefix, yet both it and the file behind it are expected to remain.
        QVERIFY(QFile::link(outside, cache + QStringLiteral("/tovrel-update-link")));

        // A feed that announces nothing newer: the check ends quietly.
        const QString feed = path(QStringLiteral("feed/version.json"));
        QVERIFY(writeFile(feed, QByteArray("{\"version\": \"0\", \"download\": "
                                           "\"https://example.invalid/t\"}")));
        qputenv(Environment::name(Environment::Variable::updateURL),
                QUrl::fromLocalFile(feed).toEncoded());
        QCoro::waitFor(UpdateChecker::launchCheck());

        // Polled, because the removal may still be going on when the check returns. Hidden and
        // system entries are listed too, so a dangling link or an odd leftover could not go
        // unnoticed.
        QTRY_COMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                               | QDir::System,
                                           QDir::Name),
                     (QStringList{"keep-tovrel-update-x", "other", "tovrel-update-link"}));
        QCOMPARE(readFile(outside + QStringLiteral("/precious")), QByteArray("kept"));
        QCOMPARE(readFile(cache + QStringLiteral("/other/keep")), QByteArray("kept"));
        QVERIFY(m_alerts.isEmpty());
    }

    // An installation under way is not taken for a leftover: the check leaves its folder.
    void aRunningInstallationIsNoLeftover()
    {
        const QString archive =
            makeRelease(QStringLiteral("r"), standIn(QStringLiteral("new"), path("ran")), version,
                        QStringLiteral("tovrel"), m_key);
        // The folder has the same name pattern and place as the leftovers of the test above. What
        // differs is that this process made it, and the check that follows must tell the two
        // apart.
        const Outcome outcome = prepare(release(QUrl::fromLocalFile(archive)));
        QCOMPARE(outcome.kind, Outcome::Kind::done);
        const QString feed = path(QStringLiteral("feed/version.json"));
        QVERIFY(writeFile(feed, QByteArray("{\"version\": \"0\", \"download\": "
                                           "\"https://example.invalid/t\"}")));
        qputenv(Environment::name(Environment::Variable::updateURL),
                QUrl::fromLocalFile(feed).toEncoded());
        QCoro::waitFor(UpdateChecker::launchCheck());
        QVERIFY(QFileInfo::exists(outcome.path));
    }

    // The listing is read as tar writes it, quotes, escapes and links included.
    void listingIsReadAsTarWritesIt()
    {
        // The lines cover what a simple split would get wrong: an escaped quote inside a name, an
        // arrow that belongs to a quoted name and not to a link, octal and newline escapes, and a
        // device whose size column reads "1,3" instead of a number. Link targets come after "->"
        // for symbolic and after "link to" for hard links.
        const QByteArray listing =
            "-rw-r--r-- 0/0               2 2026-12-15 02:22:14 \"./it's \\\"q\\\"\"\n"
            "lrwxrwxrwx 0/0               0 2026-12-15 02:22:14 \"./l\" -> \"../x\"\n"
            "hrw-r--r-- 0/0               0 2026-12-15 02:22:14 \"./a\" link to \"./h\"\n"
            "-rw-r--r-- 0/0               3 2026-12-15 02:26:00 \"n\\377\\n-> x\"\n"
            "crw-r--r-- 0/0             1,3 2026-12-15 02:26:00 \"null\"\n";
        const std::optional<QList<ReleaseArchive::Member>> members =
            ReleaseArchive::parseListing(listing);
        QVERIFY(members);
        const QList<ReleaseArchive::Member> expected = {
            {'-', "./it's \"q\"", {}},
            {'l', "./l", "../x"},
            {'h', "./a", "./h"},
            {'-', "n\377\n-> x", {}},
            {'c', "null", {}},
        };
        QCOMPARE(*members, expected);
        // The expected answers in the order of the entries: a symbolic link to ../x is refused for
        // its target, and a character device for its type. A hard link to a member inside and a
        // name with unusual bytes are accepted.
        const QList<bool> safe = {true, false, true, true, false};
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(ReleaseArchive::isSafe(expected.at(i)), safe.at(i));
        // The quote is never closed, so the line is incomplete; the whole listing is then refused
        // instead of giving a shorter list.
        QVERIFY(!ReleaseArchive::parseListing("-rw-r--r-- 0/0 2 2026-12-15 \"cut"));
    }

    // Over HTTP: a refused or broken download fails and leaves no folder; progress is reported
    // only for an announced size.
    void downloadOverHttp_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("reportsProgress");

        QTest::newRow("announced size") << 200 << int(FileServer::Mode::sized) << true << ""
                                        << true;
        QTest::newRow("no announced size")
            << 200 << int(FileServer::Mode::unsized) << true << "" << false;
        // The error body has an announced size, so progress may be reported for it. The row's true
        // therefore only keeps the test from demanding an empty list.
        QTest::newRow("404") << 404 << int(FileServer::Mode::sized) << false
                             << "ダウンロードできませんでした（サーバーが 404 を返しました）"
                             << true;
        QTest::newRow("cut short") << 200 << int(FileServer::Mode::cutShort) << false
                                   << "サーバー 127.0.0.1 が接続を閉じました" << true;
    }

    void downloadOverHttp()
    {
        QFETCH(int, status);
        QFETCH(int, mode);
        QFETCH(bool, succeeds);
        QFETCH(QString, description);
        QFETCH(bool, reportsProgress);
        // The added line begins with '#', so it is a shell comment and the program stays a valid
        // script while growing by some 200000 bytes.
        const QByteArray program = standIn(QStringLiteral("new"), path(QStringLiteral("ran")))
                                   + QByteArray(200000, '#') + '\n';
        const QString archive = makeRelease(QStringLiteral("r"), program, version,
                                            QStringLiteral("tovrel"), m_key);
        FileServer server;
        QVERIFY(server.listen());
        server.serve(status, readFile(archive), FileServer::Mode(mode));

        QList<double> fractions;
        const Outcome outcome =
            prepare(release(server.url(QStringLiteral("/Tovrel-1.4.0.tar.gz"))), &fractions);
        QVERIFY(server.requests >= 1);
        if (succeeds) {
            QCOMPARE(outcome.kind, Outcome::Kind::done);
            QCOMPARE(readFile(outcome.path), program);
        } else {
            QCOMPARE(outcome.kind, Outcome::Kind::failed);
            QCOMPARE(outcome.description, description);
            QVERIFY(installations().isEmpty());
        }
        // Three cases follow from the two flags: a successful download with a size must end at 1.0
        // without ever going back; one without a size must report nothing; a failed one with a
        // size is not judged, since it may break off anywhere.
        if (reportsProgress && succeeds) {
            QVERIFY(!fractions.isEmpty());
            QCOMPARE(fractions.last(), 1.0);
            QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        } else if (!reportsProgress) {
            QVERIFY(fractions.isEmpty());
        }
    }

    // A download goes through the proxy the user set, or, where that one cannot be used, nowhere:
    // no connection reaches the release's server or the proxy.
    void aDownloadGoesThroughTheUsersProxyOrNowhere_data()
    {
        // Variables ("name=value") and the desktop's settings (DesktopProxy.h), in which "@proxy"
        // stands for the proxy's address.
        QTest::addColumn<QByteArrayList>("settings");
        QTest::addColumn<bool>("proxied"); // else nowhere

        QTest::newRow("GNOME's HTTP proxy")
            << QByteArrayList{"gnome.mode=manual", "gnome.http=@proxy", "gnome.ignore-hosts="}
            << true;
        // Qt's proxy support covers SOCKS5 but not SOCKS4, so this setting cannot be honoured; the
        // download must then fail and not go out directly.
        QTest::newRow("a SOCKS4 proxy") << QByteArrayList{"http_proxy=socks4://@proxy"} << false;
        QTest::newRow("GNOME's proxy script") << QByteArrayList{"gnome.mode=auto"} << false;
    }

    void aDownloadGoesThroughTheUsersProxyOrNowhere()
    {
        QFETCH(QByteArrayList, settings);
        QFETCH(bool, proxied);
        const QByteArray program = standIn(QStringLiteral("new"), path(QStringLiteral("ran")));
        const QString archive = makeRelease(QStringLiteral("r"), program, version,
                                            QStringLiteral("tovrel"), m_key);
        // Both servers offer the same valid archive, so a download that took the wrong way would
        // succeed as well. Only the connection counts and the request line tell the ways apart.
        FileServer server;
        FileServer proxy;
        QVERIFY(server.listen());
        QVERIFY(proxy.listen());
        server.serve(200, readFile(archive), FileServer::Mode::sized);
        proxy.serve(200, readFile(archive), FileServer::Mode::sized);
        const QByteArray proxyAddress = "127.0.0.1:" + QByteArray::number(proxy.url({}).port());
        QByteArrayList desktop;
        for (QByteArray setting : settings) {
            setting.replace("@proxy", proxyAddress);
            if (setting.startsWith("gnome."))
                desktop.append(setting);
            else
                qputenv(setting.left(setting.indexOf('=')).constData(),
                        setting.mid(setting.indexOf('=') + 1));
        }
        // Called even with an empty list, as in the SOCKS4 row, where only the environment names a
        // proxy.
        QVERIFY(DesktopProxy::set(desktop));

        const QUrl address = server.url(QStringLiteral("/Tovrel-1.4.0.tar.gz"));
        const Outcome outcome = prepare(release(address));
        QCOMPARE(server.connections, 0);
        if (proxied) {
            QCOMPARE(outcome.kind, Outcome::Kind::done);
            QCOMPARE(readFile(outcome.path), program);
            // A client speaking to a proxy puts the whole address into the request line, so this
            // proves that the request was made as a proxied one and for the release's own address.
            QVERIFY(proxy.requestLines.contains(QByteArray("GET " + address.toEncoded() + " HTTP/1.1")));
        } else {
            QCOMPARE(outcome.kind, Outcome::Kind::failed);
            QCOMPARE(outcome.description,
                     QStringLiteral("使えるプロキシサーバーが見つかりませんでした"));
            QCOMPARE(proxy.connections, 0);
            QVERIFY(installations().isEmpty());
        }
    }

    // A cancel right after the download (here: as the copied file reports its end) stops the
    // preparation before anything is unpacked, and the folder goes.
    void cancelRightAfterTheDownload()
    {
        const QString archive = makeRelease(
            QStringLiteral("r"), standIn(QStringLiteral("new"), path(QStringLiteral("ran"))),
            version, QStringLiteral("tovrel"), m_key);
        UpdateInstaller::Cancellation cancellation;
        QList<double> fractions;
        const Outcome outcome = QCoro::waitFor(UpdateInstaller::prepare(
            release(QUrl::fromLocalFile(archive)),
            [&](double fraction) {
                // The cancellation comes from inside the progress callback, while prepare() is
                // still running. The single value 1.0 shows that a local file reports only its
                // end, so the cancel falls between the download and the unpacking.
                fractions.append(fraction);
                cancellation.cancel();
            },
            &cancellation));
        QCOMPARE(fractions, QList<double>{1.0});
        // A cancel has an outcome of its own and is not a failure; install() must not offer the
        // browser for it.
        QCOMPARE(outcome.kind, Outcome::Kind::cancelled);
        QVERIFY(installations().isEmpty());
    }

    // キャンセル at each stage of a running update: the panel goes, the folder goes, nothing is
    // offered, nothing is relaunched.
    void cancelStopsTheUpdate_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("while downloading") << "download";
        QTest::newRow("in the pause before the relaunch") << "pause";
        QTest::newRow("while the relaunch waits for file operations") << "operations";
    }

    void cancelStopsTheUpdate()
    {
        QFETCH(QString, stage);
        const QString archive = makeRelease(
            QStringLiteral("r"),
            standIn(QStringLiteral("new"), path(QStringLiteral("ran"))) + QByteArray(400000, '#'),
            version, QStringLiteral("tovrel"), m_key);
        FileServer server;
        QVERIFY(server.listen());
        // For the download stage the server stops half-way and stays connected, so the update
        // cannot leave that stage by itself while the test looks at the panel.
        server.serve(200, readFile(archive),
                     stage == QLatin1String("download") ? FileServer::Mode::stalled
                                                        : FileServer::Mode::sized);
        // Ten minutes are far beyond the test's own waiting times, so the task can only end in
        // time if the cancel cuts the pause short.
        if (stage == QLatin1String("pause"))
            UpdateInstaller::setPauseForTesting(10 * 60 * 1000);
        m_host.operationsRunning = stage == QLatin1String("operations");

        // The task is started but not awaited, so that the test can act on the panel while the
        // update runs. It stays in a local variable, and the server above is declared earlier so
        // that it outlives it.
        QCoro::Task<> task =
            UpdateInstaller::install(release(server.url(QStringLiteral("/Tovrel.tar.gz"))));
        QTRY_VERIFY(visiblePanel());
        UpdateProgressPanel *panel = visiblePanel();
        QCOMPARE(panel->windowTitle(), QStringLiteral("Tovrel をアップデート"));
        if (stage == QLatin1String("download")) {
            QCOMPARE(panel->label()->text(), QStringLiteral("Tovrel 1.4.0 をダウンロードしています…"));
            // The server has answered and holds the rest back: the download is under way.
            QTRY_VERIFY(server.requests >= 1);
            QVERIFY(!installations().isEmpty());
        } else if (stage == QLatin1String("pause")) {
            QTRY_COMPARE(panel->label()->text(), UpdateProgressPanel::relaunchingText());
        } else {
            QTRY_COMPARE(panel->label()->text(), UpdateProgressPanel::waitingText());
            QVERIFY(m_host.pendingRelaunch);
        }
        QCOMPARE(installations().size(), 1);
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        // Expected straight after the click, without waiting: the panel goes at once, while the
        // end of the task and the removal of the folder may need further turns of the event loop
        // and are polled for.
        QVERIFY(!panel->isVisible());
        QTRY_VERIFY(task.isReady());
        QTRY_VERIFY(installations().isEmpty());
        QVERIFY(!visiblePanel());
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(m_host.quits, 0);
        if (stage == QLatin1String("operations")) {
            // The installer has to withdraw the quit it asked for exactly once. Ending the
            // operations afterwards then finds no callback, so the count of quits stays at zero.
            QCOMPARE(m_host.withdrawals, 1);
            m_host.finishOperations();
            QCOMPARE(m_host.quits, 0);
        }
        QCOMPARE(readFile(m_program), standIn(QStringLiteral("old"), path(QStringLiteral("ran"))));
    }

    // After a failure the panel goes and the browser is offered: its first button opens the
    // download address, the second does nothing.
    void aFailureOffersTheBrowser_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        // The buttons are numbered from firstButtonResponse upwards, so adding one means the
        // second button.
        QTest::newRow("ブラウザでダウンロード") << AlertPresenter::firstButtonResponse << true;
        QTest::newRow("閉じる") << AlertPresenter::firstButtonResponse + 1 << false;
    }

    void aFailureOffersTheBrowser()
    {
        QFETCH(int, answer);
        QFETCH(bool, opens);
        m_answer = answer;
        FileServer server;
        QVERIFY(server.listen());
        server.serve(404, "not here", FileServer::Mode::sized);
        const ReleaseInfo info = release(server.url(QStringLiteral("/Tovrel.tar.gz")));

        // Returns only after the alert has been answered, so the alert can be examined at once;
        // the opening of the browser is still polled for below.
        QCoro::waitFor(UpdateInstaller::install(info));
        QVERIFY(!visiblePanel());
        QCOMPARE(m_alerts.size(), 1);
        const AlertPresenter::Alert &alert = m_alerts.first();
        QCOMPARE(alert.style, AlertPresenter::Alert::Style::warning);
        QCOMPARE(alert.title, QStringLiteral("自動では更新できませんでした"));
        QCOMPARE(alert.message,
                 QStringLiteral("ダウンロードできませんでした（サーバーが 404 を返しました）\n"
                                "ブラウザからアーカイブをダウンロードして展開し、中の Tovrel を"
                                "今の Tovrel（")
                     + m_program + QStringLiteral("）と入れ替えてください。"));
        QCOMPARE(alert.buttons.size(), 2);
        QCOMPARE(alert.buttons.at(0).text, QStringLiteral("ブラウザでダウンロード"));
        QCOMPARE(alert.buttons.at(1).text, QStringLiteral("閉じる"));
        QTRY_COMPARE(m_urls.opened(), opens ? QList<QUrl>{info.download} : QList<QUrl>{});
        QCOMPARE(m_host.quits, 0);
        QVERIFY(installations().isEmpty());
    }

    void relaunchScriptText()
    {
        const QString old = QStringLiteral("/home/user/it's/Tovrel");
        const QString copy =
            QStringLiteral("/home/user/.cache/Tovrel/tovrel-update-1A2B/Tovrel");
        const QList<std::pair<QString, QString>> environment = {
            {QStringLiteral("TOVREL_DEFAULTS_SUITE"), QStringLiteral("it's mine")},
            {QStringLiteral("TOVREL_UPDATE_URL"), QStringLiteral("file:///feed/version.json")},
        };
        // The full text is compared because each step rests on the one before. The script waits
        // for the process to end, moves the old program to "previous" and the copy into its place;
        // if the second move fails, the first is undone. Whatever then lies at the old place is
        // started in the background in a session of its own, and the folder is removed last, as it
        // holds the copy and "previous" until then.
        QCOMPARE(UpdateInstaller::relaunchScript(old, copy, 4242, environment),
                 QStringLiteral(
                     "while /bin/kill -0 4242 2>/dev/null; do /bin/sleep 0.2; done\n"
                     "if /bin/mv '/home/user/it'\\''s/Tovrel' "
                     "'/home/user/.cache/Tovrel/tovrel-update-1A2B/previous'; then\n"
                     "  if /bin/mv '/home/user/.cache/Tovrel/tovrel-update-1A2B/Tovrel' "
                     "'/home/user/it'\\''s/Tovrel'; then\n"
                     "    /bin/rm -rf '/home/user/.cache/Tovrel/tovrel-update-1A2B/previous'\n"
                     "  else\n"
                     "    /bin/mv '/home/user/.cache/Tovrel/tovrel-update-1A2B/previous' "
                     "'/home/user/it'\\''s/Tovrel'\n"
                     "  fi\n"
                     "fi\n"
                     "/usr/bin/env 'TOVREL_DEFAULTS_SUITE=it'\\''s mine' "
                     "'TOVREL_UPDATE_URL=file:///feed/version.json' /usr/bin/setsid "
                     "'/home/user/it'\\''s/Tovrel' &\n"
                     "/bin/rm -rf '/home/user/.cache/Tovrel/tovrel-update-1A2B'"));
        const QStringList lines = UpdateInstaller::relaunchScript(old, copy, 7, {}).split('\n');
        QCOMPARE(lines.size(), 10);
        QCOMPARE(lines.at(8),
                 QStringLiteral("/usr/bin/env  /usr/bin/setsid '/home/user/it'\\''s/Tovrel' &"));
    }

    void passedEnvironment()
    {
        // The last three names differ by few letters to fix the limit of the exclusion:
        // TOVREL_DEBUG_STEPS and what continues it stay behind, while the shorter
        // TOVREL_DEBUG_STEP is passed on.
        const QList<QByteArray> names = {"TOVREL_DEFAULTS_SUITE", "TOVREL_UPDATE_URL",
                                         "TOVREL_DEBUG_STEPS", "TOVREL_DEBUG_STEPS_X",
                                         "TOVREL_DEBUG_STEP"};
        for (const QByteArray &name : names)
            qputenv(name, "v " + name);
        // A failed check returns from the function at once, so the variables are removed by a
        // guard and not by lines at the end, where later tests would inherit them.
        const auto unset = qScopeGuard([&] {
            for (const QByteArray &name : names)
                qunsetenv(name);
        });
        QStringList passed;
        const QList<std::pair<QString, QString>> environment = UpdateInstaller::passedEnvironment();
        for (const auto &[name, value] : environment) {
            QVERIFY2(name.startsWith(QStringLiteral("TOVREL_")), qPrintable(name));
            passed.append(name);
            QCOMPARE(value, QString::fromUtf8(qgetenv(name.toUtf8())));
        }
        QVERIFY(passed.contains(QStringLiteral("TOVREL_DEFAULTS_SUITE")));
        QVERIFY(passed.contains(QStringLiteral("TOVREL_UPDATE_URL")));
        QVERIFY(passed.contains(QStringLiteral("TOVREL_DEBUG_STEP")));
        QVERIFY(!passed.contains(QStringLiteral("TOVREL_DEBUG_STEPS")));
        QVERIFY(!passed.contains(QStringLiteral("TOVREL_DEBUG_STEPS_X")));
    }

    // The script run for real by /bin/sh: the program at the old place is swapped (or, when
    // that cannot be done, left as it was) and whichever is there then is started with the
    // passed variables; the installation's folder goes in every case.
    void relaunchScriptRunsInTheShell_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<bool>("copyMissing");
        QTest::addColumn<QString>("runs");

        QTest::newRow("swaps") << "it's" << false << false << "new";
        // env takes each leading argument with "=" in it for a variable. With setsid standing
        // before the path, env has already found its command and the path is left alone; the
        // single quotes keep the shell from expanding $HOME.
        QTest::newRow("a folder whose name holds = and $") << "a=b $HOME" << false << false
                                                           << "new";
        // Here the first move already fails, since taking a file out of a folder needs write
        // permission on that folder. The old program is not touched and is started again.
        QTest::newRow("old location not writable") << "it's" << true << false << "old";
        QTest::newRow("verified copy gone: the old one is put back")
            << "it's" << false << true << "old";
    }

    void relaunchScriptRunsInTheShell()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, unwritable);
        QFETCH(bool, copyMissing);
        QFETCH(QString, runs);
        // Permission bits do not hold root back, so when the tests run as root the read-only
        // folder would be no obstacle; the script is then run as another user.
        const bool asNobody = unwritable && TestEnvironment::canRunAsNobody();

        // Outside the private test home when the script runs as another user, who must reach it.
        QTemporaryDir base(QDir::tempPath() + QStringLiteral("/tovrel-relaunch-XXXXXX"));
        QVERIFY(base.isValid());
        // QTemporaryDir makes its folder accessible to the owner only, so it is opened for the
        // other user to pass through.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString marker = base.filePath(QStringLiteral("out/ran"));
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("out"))));
        // The program started by the script writes its marker here, possibly as the other user,
        // who needs to create and rename files in this folder.
        QCOMPARE(::chmod(QFile::encodeName(base.filePath(QStringLiteral("out"))).constData(), 0777),
                 0);
        const QString old = base.filePath(folderName + QStringLiteral("/Tovrel"));
        // The installation's folder lies in the user's own cache, which that user can change.
        const QString folder = base.filePath(QStringLiteral("cache/tovrel-update-X"));
        const QString copy = folder + QStringLiteral("/Tovrel");
        QVERIFY(writeFile(old, standIn(QStringLiteral("old"), marker), true));
        QVERIFY(writeFile(copy, standIn(QStringLiteral("new"), marker), true));
        if (copyMissing)
            QVERIFY(QFile::remove(copy));
        const QByteArray oldFolder = QFile::encodeName(QFileInfo(old).absolutePath());
        // Declared after base and therefore run before it is destroyed: the folder is writable
        // again when its contents are to be deleted, also after a failed check.
        const auto writable = qScopeGuard([&] { ::chmod(oldFolder.constData(), 0755); });
        if (unwritable) {
            QCOMPARE(::chmod(oldFolder.constData(), 0555), 0);
            if (asNobody) {
                // The parent is handed over along with the folder and the copy, because removing
                // the folder itself needs write permission on what contains it. The old program's
                // folder keeps its owner.
                for (const QString &item : {QFileInfo(folder).absolutePath(), folder, copy})
                    QCOMPARE(::chown(QFile::encodeName(item).constData(), 65534, 65534), 0);
            }
        }

        // A process that has ended and been reaped: the wait loop ends at once.
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForStarted());
        // Taken while it runs: QProcess forgets it at the end, and "kill -0 0" would never fail.
        const qint64 endedId = ended.processId();
        QVERIFY(endedId > 0);
        QVERIFY(ended.waitForFinished());
        // Apostrophe, double quotes and a dollar sign in one value: it has to reach the program
        // letter by letter, without the shell expanding or ending anything.
        const QList<std::pair<QString, QString>> environment = {
            {QStringLiteral("TOVREL_DEFAULTS_SUITE"), QStringLiteral("it's a \"suite\" $HOME")},
            {QStringLiteral("TOVREL_UPDATE_URL"), QStringLiteral("file:///feed/version.json")},
        };
        const QString script =
            UpdateInstaller::relaunchScript(old, copy, endedId, environment);
        if (asNobody) {
            QCOMPARE(TestEnvironment::runAsNobody(QStringLiteral("/bin/sh"),
                                                  {QStringLiteral("-c"), script}),
                     0);
        } else {
            QProcess shell;
            shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
            QVERIFY(shell.waitForFinished(30000));
        }

        // The script starts the program in the background, so the shell may be gone before the
        // program has written its marker.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        // The second field is the program's own path as it was started, so the new program must
        // run from the old place and not from the cache. The last field is "unset" because that
        // variable is not in the list given to the script.
        QCOMPARE(QString::fromUtf8(readFile(marker)),
                 runs + QLatin1Char('|') + old + QStringLiteral("|it's a \"suite\" $HOME"
                                                               "|file:///feed/version.json|unset"));
        QCOMPARE(readFile(old), standIn(runs, marker));
        QVERIFY(!QFileInfo::exists(folder));
        // Neither "previous" nor a partly moved file may stay beside the program.
        QCOMPARE(QDir(QFileInfo(old).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Tovrel"});
    }

    // A build with a release key updates itself from a local feed: the check finds the release,
    // the download is verified and copied out, and once the old process has ended the script
    // swaps the program and starts the new one with the passed variables.
    void updatesItselfEndToEnd()
    {
        const QString marker = path(QStringLiteral("ran"));
        const QByteArray newProgram = standIn(QStringLiteral("new"), marker);
        const QString archive =
            makeRelease(QStringLiteral("r"), newProgram, version, QStringLiteral("tovrel"), m_key);
        FileServer server;
        QVERIFY(server.listen());
        server.serve(200, readFile(archive), FileServer::Mode::sized);
        // The feed is on this machine too: a download by plain http is taken only from such a
        // feed.
        FileServer feedServer;
        QVERIFY(feedServer.listen());
        feedServer.serve(200,
                         QStringLiteral("{\"version\": \"1.4.0\", \"download\": \"%1\"}")
                             .arg(server.url(QStringLiteral("/Tovrel-1.4.0.tar.gz")).toString())
                             .toUtf8(),
                         FileServer::Mode::sized);
        const QByteArray feedUrl = feedServer.url(QStringLiteral("/version.json")).toEncoded();
        qputenv(Environment::name(Environment::Variable::updateURL), feedUrl);
        // Set here only to show that it is not handed on: the marker's last field must read
        // "unset", although the updating process has the variable.
        qputenv("TOVREL_DEBUG_STEPS_X", "1");
        qputenv("TOVREL_DEFAULTS_SUITE", "it's the suite");
        const auto unsetSuite = qScopeGuard([] { qunsetenv("TOVREL_DEFAULTS_SUITE"); });
        // Lower than the feed's 1.4.0, so that the check finds a newer release.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.3.2"));

        // The running process the script waits for: it ends when the application quits, and
        // looks at the program as it goes.
        const QString seen = path(QStringLiteral("seen at exit"));
        QProcess running;
        // The shell blocks on read until a line comes, then copies the program as it is at that
        // moment into the file "seen at exit". The paths are passed as parameters, so the
        // apostrophe in the folder name needs no quoting.
        running.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("read line; cat \"$1\" > \"$2\""),
                       QStringLiteral("sh"), m_program, seen});
        QVERIFY(running.waitForStarted());
        // The relaunch script waits for this process instead of the test's own, which goes on
        // running and would keep the script waiting.
        UpdateInstaller::setProcessIdForTesting(running.processId());
        m_host.onQuit = [&running] {
            running.write("quit\n");
            running.closeWriteChannel();
        };
        m_answer = AlertPresenter::firstButtonResponse; // 今すぐ更新

        QCoro::waitFor(UpdateChecker::manualCheck());
        // One alert and no more: the offer of the update. A failure on the way would have added
        // the one that offers the browser.
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().buttons.first().text, QStringLiteral("今すぐ更新"));
        // The quit is asked for only after the download and the checks, so this wait covers the
        // whole preparation and has a longer limit than usual.
        QTRY_COMPARE_WITH_TIMEOUT(m_host.quits, 1, 30000);
        // The wait above runs the event loop, which may already have seen the process end (then
        // waitForFinished() would answer false).
        QTRY_COMPARE_WITH_TIMEOUT(running.state(), QProcess::NotRunning, 30000);
        // Nothing was touched while the old process ran.
        QCOMPARE(readFile(seen), standIn(QStringLiteral("old"), marker));

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        QCOMPARE(QString::fromUtf8(readFile(marker)),
                 QStringLiteral("new|") + m_program + QStringLiteral("|it's the suite|")
                     + QString::fromUtf8(feedUrl) + QStringLiteral("|unset"));
        // Compared with the bytes that went into the archive, so the path through packing,
        // download, unpacking and the move has changed nothing.
        QCOMPARE(readFile(m_program), newProgram);
        QTRY_VERIFY(installations().isEmpty());
        QVERIFY(server.requests >= 1);
    }
};

// The test class with Q_OBJECT is defined in a source file, so the file that moc makes for it has
// to be included after the class; without it the program would not link.
TOVREL_TEST_GUI_MAIN(tst_UpdateInstaller)
#include "tst_UpdateInstaller.moc"
