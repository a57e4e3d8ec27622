#pragma once

// What the program's arguments ask for. `--help` (or `-h`) and `--version` are answered on the
// terminal and end the program, as command-line programs do; any other argument that starts with
// a dash is an error, except the options Qt itself takes (`-platform offscreen`, `-style fusion`,
// the session manager's `-session ID`); every other argument is a folder or file to open. A `--`
// ends the options: what follows is always a path, even when it starts with a dash (a folder
// named "--help"). All of it is decided before the application object exists, which needs a
// display.

#include "platform/Environment.h"
#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace CommandLine
{
// The text to print and exit with, for `--help` or `--version` before any `--`; none otherwise.
std::optional<QString> immediateAnswer(const QStringList &arguments, const QString &version);
// The first argument before any `--` that is neither ours nor Qt's, or none.
std::optional<QString> unknownOption(const QStringList &arguments);
// What is printed on standard error for an unknown option (the usage follows it).
QString unknownOptionMessage(const QString &option);
// The paths among the arguments (the program's name left out), without the `--` that ends the
// options and without Qt's options and their values before it.
QStringList paths(const QStringList &arguments);
// How many of the arguments (the program's name included) Qt may read: those before the `--`,
// so that no path after it is taken for one of Qt's options.
int qtArgumentCount(const QStringList &arguments);

// Whether a window system can be reached: a display is named in the environment (DISPLAY,
// WAYLAND_DISPLAY) or to Qt (`-display`), or a platform is chosen (QT_QPA_PLATFORM, `-platform`).
bool hasDisplay(const QStringList &arguments,
                const Environment::Lookup &variable = Environment::value);
// What is printed on standard error when there is none.
QString noDisplayMessage();
// What is printed on standard error when the display named cannot be reached (the window
// system's plugin could not start).
QString unreachableDisplayMessage(const Environment::Lookup &variable = Environment::value);

// The paths that name nothing from a start whose working folder has no path (it was removed
// while the start stood in it; `workingDirectory` is then empty): the relative ones. No other
// folder stands in for the one they were named from.
QStringList unresolvablePaths(const QStringList &paths, const QString &workingDirectory);
// What is printed on standard error for each of them, as the `tovrel` command says it.
QByteArray unresolvablePathMessage(const QString &path);

// What `Tovrel --open` or a second start prints on standard error when its paths reached no
// Tovrel, and the exit code it ends with: the words of the Tovrel it started, which say why that
// one could not run (they are this program's own messages, such as the ones above), as they
// came; a sentence of ours only when it said nothing.
QByteArray handOverFailureMessage(const SingleInstance::HandOver &handOver);
int handOverExitCode(const SingleInstance::HandOver &handOver);
} // namespace CommandLine
