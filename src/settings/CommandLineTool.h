#pragma once

// The `tovrel` command: a small shell script put into a folder for commands, so that
// `tovrel .` in a terminal opens the folder (or a file's folder) in Tovrel. The script hands every
// target to the running Tovrel, starting it when none runs. Main thread only.

#include <QString>
#include <QUrl>

#include <optional>

namespace CommandLineTool
{

// "/usr/local/bin" when this user may write to it, else ".local/bin" in the home folder.
QUrl installationDirectory();
// The same choice with another system folder (for tests).
QUrl installationDirectory(const QString &systemFolder, const QString &home);

// The script, handing targets to this running program.
QString script();
// The script for the program at `program` (any path: it is quoted for the shell).
QString script(const QString &program);

// Writes the script into `folder` (made when missing) as "tovrel", mode 0755, replacing an
// earlier one whole. With `showResult` an alert tells the outcome. The tool's URL, or nothing.
std::optional<QUrl> install(const QUrl &folder, bool showResult);
// The same with the script for another program (for tests).
std::optional<QUrl> install(const QUrl &folder, bool showResult, const QString &program);

// Where a user of `shell` (a path such as /bin/bash) puts ~/.local/bin into PATH: the start-up
// file of that shell and the line to add to it. Shells without a file of their own named here
// get the login profile (~/.profile).
struct PathAdvice
{
    QString file;
    QString line;
};
PathAdvice pathAdvice(const QString &shell);

// The user's shell: $SHELL, else the login shell of the user's account.
QString userShell();

// The message of the success alert for a tool at `tool`, with PATH advice for `shell` when the
// tool went into ~/.local/bin.
QString successMessage(const QString &tool, const QString &home, const QString &shell);

} // namespace CommandLineTool
