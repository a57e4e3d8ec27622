#pragma once

// Offers, once per launch, to move the running program into the user's applications folder when
// it runs from somewhere else (a read-only removable medium, the Downloads folder, ...), then
// installs it there and restarts from the new place through a short shell script (Relaunch, as
// the update does).
//
// The "bundle" here is the program file itself: on this system an application is one executable.
// Everything runs on the main thread during launch; the install touches one file, so it is done
// in place rather than on a pool. Two environment variables steer the offer: TOVREL_MOVE_DEST
// replaces the destination folder and TOVREL_MOVE_ANSWER answers without a dialog.

#include "RelaunchHost.h"

#include "platform/AlertPresenter.h"
#include "platform/Result.h"

#include <QString>

#include <functional>
#include <optional>

namespace AppMover
{

// The whole offer for the running program: true when it was installed and the restart is under
// way (the caller then skips the rest of its launch), false when nothing happened or the move
// failed and the user was told.
bool offerIfNeeded();

// The offer for the program file at `program`; offerIfNeeded() passes the running one.
bool offer(const QString &program);

// The destination folder: TOVREL_MOVE_DEST unchanged when present (even empty), else the home
// folder's "Applications".
QString destinationFolder();

// Whether `app` already lies inside one of the folders programs are kept in.
bool isInApplicationsFolder(const QString &app, const QString &destination, const QString &home);

// Whether `app` lies inside a build tree (a CMakeCache.txt in one of its folders): a developer's
// build, run where it was built, is never offered the move.
bool isDeveloperBuild(const QString &app);

// The mount point of the read-only removable medium `app` lies on, else absent.
std::optional<QString> diskImageVolume(const QString &app);
// The rule itself, for one mount: read-only and mounted where removable media go.
std::optional<QString> diskImageVolume(const QString &mountPoint, bool readOnly);

// Puts `app` into `folder` (made with its parents when missing) and returns the new path. A
// same-named item already there goes to the Trash first. `keepOriginal` copies, else it moves.
Result<QString> install(const QString &app, const QString &folder, bool keepOriginal);

// The question; `location` is the folder that holds the program, `destination` the folder it
// would be moved into.
AlertPresenter::Alert makeAlert(bool onDiskImage, const QString &location,
                                const QString &destination);
// The report of a failed install into `destination`: what went wrong, then how to move the
// program by hand.
AlertPresenter::Alert makeFailureAlert(const QString &description, const QString &destination);
// A failed file-system step as the user reads it.
QString describe(const FileError &error);

// The variables handed to the new instance: every TOVREL_ variable but TOVREL_MOVE_ANSWER, whose
// answer was for this launch only.
Relaunch::Environment passedEnvironment();

// The restart script for the program at `app` waiting on process `pid`, handing it `environment`
// and, with a volume, ejecting it afterwards.
QString relaunchScript(const QString &app, const std::optional<QString> &volume, qint64 pid,
                       const Relaunch::Environment &environment);

// Starts the restart script for the program at `app`, then asks the application to quit.
void relaunch(const QString &app, const std::optional<QString> &volume);

// Test hook: replaces quitting the application (the script's start has its own hook in
// Relaunch). An empty function restores the real behaviour.
void setQuitterForTesting(std::function<void()> quitter);

} // namespace AppMover
