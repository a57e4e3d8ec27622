#pragma once

// What the program's arguments ask for. `--help` (or `-h`) and `--version` are answered on the
// terminal and end the program, as command-line programs do; every other argument is a folder or
// file to open. A `--` ends the options: what follows is always a path, even when it starts with
// a dash (a folder named "--help").

#include <QString>
#include <QStringList>

#include <optional>

namespace CommandLine
{
// The text to print and exit with, for `--help` or `--version` before any `--`; none otherwise.
std::optional<QString> immediateAnswer(const QStringList &arguments, const QString &version);
// The paths among the arguments (the program's name left out), without the `--` that ends the
// options.
QStringList paths(const QStringList &arguments);
} // namespace CommandLine
