#pragma once

// Installing a newer release in place of the running program, verified before anything of it
// runs. The program file is what gets replaced (on this system an application is one executable,
// as AppMover treats it). A release is a signed archive (ReleaseArchive): it is downloaded into a
// private folder, unpacked there with tar, checked (the same application, the announced version,
// signed with the release key built into this copy), copied out with the copy engine and checked
// again. A build made without a release key has no signer to trust: canInstall() is false and the
// update checker offers the browser download instead.
//
// start() shows UpdateProgressPanel and runs install(): prepare() and then, after the user can
// still cancel, relaunch(), which leaves the swap to a shell script that runs once this process
// has ended. The quit waits for running file operations (RelaunchHost). Anything that fails
// closes the panel and offers the download in the browser.
//
// The installation's folder, "tovrel-update-" and a new UUID, lies in the per-user cache folder,
// private (0700), never in the shared temporary folder. It holds the download, the unpacked
// archive ("mount") and the verified copy with its manifest and signature, until the relaunch
// script removes it; a failed, refused or cancelled installation removes it itself, and what a
// run that ended half-way left behind goes at the next update check (removeLeftovers()).
//
// Main thread; the file work, the tools and the hashing run on the pools.

#include "ReleaseInfo.h"

#include "platform/AlertPresenter.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class RelaunchHost;

namespace UpdateInstaller
{

// The installer's own failures; errorDescription() is what the user reads.
struct Failure
{
    enum class Kind
    {
        download,    // the server refused the download: payload says how
        untrusted,   // the signature could not be confirmed: payload says why
        mismatch,    // another application or another version: payload says which
        copy,        // the verified program could not be copied out: payload says why
        noSignature, // this build has no release key
        notWritable, // the running program's folder cannot be written
        mount,       // the archive could not be unpacked safely
        noApp,       // the archive holds no program
    };
    Kind kind = Kind::download;
    QString payload;

    QString errorDescription() const;
    bool operator==(const Failure &) const = default;
};

// How a step of the installation ended.
struct Outcome
{
    enum class Kind
    {
        done,
        failed,
        cancelled,
    };
    Kind kind = Kind::failed;
    QString path;                   // done: what the step made (the download, the verified copy)
    std::optional<Failure> failure; // failed with one of the installer's own failures
    QString description;            // failed: the text the user reads

    static Outcome made(const QString &path);
    static Outcome failedWith(const Failure &failure);
    static Outcome failedWith(const QString &description);
    static Outcome cancelledByUser();
};

// Cancels one installation. The download stops at once; the other steps notice it where they look
// (right after the download, after the preparation, after the pause before the relaunch).
class Cancellation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// The fingerprint of the release key this copy trusts; absent for a build without one.
std::optional<QString> ownTeamIdentifier();
// Whether this copy can update itself: it trusts a release key, and the folder of the running
// program can be written.
bool canInstall();
// The program file this process runs from.
QString runningProgram();
// The application's identifier (its desktop entry's name); empty when it has none.
QString ownIdentifier();
// The folder that holds the installations' folders.
QString installationsFolder();
// Removes what earlier runs left there (a run that ended before it could clean up): every
// "tovrel-update-" folder or file that no installation of this process made. A link is neither
// followed nor removed. Runs on the utility pool.
QFuture<void> removeLeftovers();

// Downloads the release, unpacks it, checks it, copies it out and checks the copy; the verified
// program's path on success. `progress` gets fractions of the download on the main thread.
QCoro::Task<Outcome> prepare(ReleaseInfo info, std::function<void(double)> progress,
                             QPointer<Cancellation> cancellation);

// Fetches `source` (a file URL is copied) to the new file `destination`.
QCoro::Task<Outcome> download(QUrl source, QString destination,
                              std::function<void(double)> progress,
                              QPointer<Cancellation> cancellation);

// The identity, version and signature checks of the program at `app`, whose manifest and
// signature lie beside it, against the release key whose fingerprint is `team`. Blocking: it
// reads the whole program.
std::optional<Failure> verify(const QString &app, const QString &team, const QString &version);

// Shows the progress panel and starts the installation; returns at once.
void start(const ReleaseInfo &info);
// The installation start() runs: ends once the panel is hidden or the quit is under way.
QCoro::Task<> install(ReleaseInfo info);

// The variables handed to the new instance: every TOVREL_ variable but TOVREL_DEBUG_STEPS*.
QList<std::pair<QString, QString>> passedEnvironment();
// The swap-and-relaunch script for the program at `old`, replaced by the verified copy `copy`,
// once process `pid` has ended.
QString relaunchScript(const QString &old, const QString &copy, qint64 pid,
                       const QList<std::pair<QString, QString>> &environment);
// Starts that script for this process, not waited for; false when it could not be started.
bool startRelaunchScript(const QString &old, const QString &copy);
// Asks the application to end for the relaunch (after the running file operations) and starts
// the script right before it does. True when the quit waits for operations; `abandon` runs when
// the application ends another way first.
bool relaunch(const QString &old, const QString &copy, std::function<void()> abandon = {});

// The fallback alert after a failure, and showing it (application-modal): its first button opens
// the release's download address.
AlertPresenter::Alert browserAlert(const QString &reason);
QCoro::Task<> offerBrowser(ReleaseInfo info, QString reason);

// The application shell's side of the relaunch; not owned. Without one the application quits at
// once.
void setRelaunchHost(RelaunchHost *host);

// Test hooks. An empty value restores the real behaviour.
void setCanInstallForTesting(std::optional<bool> answer);
void setRunningProgramForTesting(std::optional<QString> program);
// The process the relaunch script waits for.
void setProcessIdForTesting(std::optional<qint64> pid);
// The pause between the preparation and the relaunch, in milliseconds.
void setPauseForTesting(std::optional<int> milliseconds);

} // namespace UpdateInstaller
