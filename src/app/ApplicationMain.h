#pragma once

// The whole program from its arguments to the end of its event loop: what main() runs. A build
// made for tests runs the same program and may prepare the application delegate before the
// launch begins.

#include <QString>

#include <functional>

class AppDelegate;

namespace ApplicationMain
{

// `version` is the program's own; `prepare`, when given, sees the delegate before the launch.
int run(int argc, char *argv[], const QString &version,
        const std::function<void(AppDelegate &)> &prepare = {});

} // namespace ApplicationMain
