#pragma once

// The applications this system hands work to, addressed by the identifiers the settings store
// (the Part's bundle identifiers, e.g. "com.microsoft.VSCode"), each mapped to its Linux desktop
// entry or program. An identifier outside the table is taken as a desktop id ("org.gnome.Foo"
// or "org.gnome.Foo.desktop"). Programs are started detached with an argument list and a working
// folder, never through a shell. Main thread.

#include <QString>
#include <QStringList>

#include <optional>

namespace Workspace
{

struct Application
{
    QString identifier;
    QString displayName;
    QString desktopEntryPath; // empty when found as a bare program
    QString executable;       // absolute path of the program that runs
};

// The installed application for an identifier, or nothing.
std::optional<Application> application(const QString &identifier);

// Opens the files with the application (its desktop entry's Exec line, or the program with the
// paths as arguments), in the working folder. False when nothing could be started.
bool open(const Application &application, const QStringList &paths,
          const QString &workingDirectory);

// Starts the program with the arguments in the working folder and returns at once.
bool run(const QString &executable, const QStringList &arguments,
         const QString &workingDirectory);

// Whether a process of the application runs for this user (by process name).
bool isRunning(const QString &identifier);

} // namespace Workspace
