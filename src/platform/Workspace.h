#pragma once

// The applications this system hands work to, addressed by the identifiers the settings store
// (application identifiers such as "com.microsoft.VSCode"), each mapped to its Linux desktop
// entry or program. An identifier outside the table is taken as a desktop id ("org.gnome.Foo"
// or "org.gnome.Foo.desktop"). Programs are started detached with an argument list and a working
// folder, never through a shell. The lookups read the desktop's files (platform/MimeApps,
// DesktopEntry) and block on a slow mount: run them on a pool. Any thread, except openAddress()
// and revealItems(), which belong to the main thread.

#include "WorkspaceError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;
class QUrl;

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
// paths as arguments), in the working folder. False when nothing could be started (also when
// the entry asks for a terminal and none can run it).
bool open(const Application &application, const QStringList &paths,
          const QString &workingDirectory);

// Starts the program with the arguments in the working folder and returns at once.
bool run(const QString &executable, const QStringList &arguments,
         const QString &workingDirectory);

// A program whose desktop entry asks for a terminal (Terminal=true: vim, htop) has no window of
// its own: open() and openWith() start it inside a terminal window, never without one. The
// terminal command gives the command line (program first) that runs `command` in a terminal
// window, in `workingDirectory` (may be empty), or nothing when no terminal can. Set once by the
// application (the terminal chosen in the settings); unset, the system terminal runs it.
// Called on any thread.
using TerminalCommand = std::function<std::optional<QStringList>(
    const QStringList &command, const QString &workingDirectory)>;
void setTerminalCommand(TerminalCommand command);
// The system terminal (x-terminal-emulator) running `command`, or nothing when there is none.
std::optional<QStringList> systemTerminalCommand(const QStringList &command);

// Whether a process of the application runs for this user (by process name).
bool isRunning(const QString &identifier);

// Applications as documents are handed to them: each is the path of its desktop entry file (the
// "application URL"), found through the freedesktop MIME associations (platform/MimeApps).

// The installed desktop entry file of a desktop id, or nothing.
std::optional<QString> applicationPath(const QString &desktopId);

// The default application of a MIME type, and of a file (by its MIME type, content included).
std::optional<QString> defaultApplicationForType(const QString &mimeType);
std::optional<QString> defaultApplicationForFile(const QString &filePath);

// Every application that can open the type or the file, the default first.
QStringList applicationsForType(const QString &mimeType);
QStringList applicationsForFile(const QString &filePath);

// Makes the application at applicationPath the MIME type's default ahead of the applications
// the user had set for the type, which withdrawApplication() hands it back to.
std::optional<WorkspaceError> preferApplication(const QString &applicationPath,
                                                const QString &mimeType);
// Takes the application at applicationPath out of the user's settings for the type: the type goes
// back to what the user had set for it, or, where the user had set nothing, to the system's
// choice. Never makes another application the default.
std::optional<WorkspaceError> withdrawApplication(const QString &applicationPath,
                                                  const QString &mimeType);

// An application of the system rather than the user's own: its entry lies in an applications
// folder of $XDG_DATA_DIRS.
bool isSystemApplication(const QString &applicationPath);

// The default web browser (the application of https links), or nothing.
std::optional<QString> webBrowser();

// Opens the files with the application at applicationPath / with each file's default
// application. False when nothing could be started.
bool openWith(const QStringList &filePaths, const QString &applicationPath);
bool openWithDefault(const QString &filePath);

// Hands an address (a server's, a web page's) to the desktop's opener, xdg-open, which gives it
// to the application set for its scheme (or, on GNOME and KDE, to the desktop's own opener, which
// mounts a server's share). `failed` receives, on the main thread's event loop, why the opener
// could not open it; nothing is called when it could, nor when `context` is gone. Main thread.
void openAddress(const QUrl &address, QObject *context,
                 std::function<void(const WorkspaceError &error)> failed);

// Shows the items selected in the desktop's file manager (org.freedesktop.FileManager1's
// ShowItems on the session bus, the URIs carrying the names' exact bytes). When no file manager
// answers, opens each folder that holds them with its default application instead. Returns at
// once; the answer is awaited on the event loop (WorkspaceReveal.cpp). Beeps when nothing could
// show them.
void revealItems(const QStringList &paths);
// Replaces the opening of the folders when no file manager answers (tests); empty restores it.
void setRevealFallbackForTesting(std::function<void(const QStringList &folders)> open);

} // namespace Workspace
