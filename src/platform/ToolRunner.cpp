#include "ToolRunner.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace ToolRunner
{

namespace
{
// Short first waits so that a quick tool is not held up; then ten looks a second.
constexpr auto firstPoll = std::chrono::milliseconds(2);
constexpr auto longestPoll = std::chrono::milliseconds(100);
constexpr int termGraceTicks = 30; // about 3 s between SIGTERM and SIGKILL

// waitpid without giving up on EINTR; the child's status, or nothing while it still runs.
bool reap(pid_t pid, int *status, bool block)
{
    for (;;) {
        const pid_t done = ::waitpid(pid, status, block ? 0 : WNOHANG);
        if (done == pid)
            return true;
        if (done == 0)
            return false;
        if (errno != EINTR) {
            *status = -1;
            return true;
        }
    }
}
} // namespace

Outcome run(const QString &program, const QStringList &arguments,
            const QString &workingDirectory, const std::function<bool()> &cancelled)
{
    QList<QByteArray> encoded;
    encoded.reserve(arguments.size() + 1);
    encoded.append(program.toLocal8Bit());
    for (const QString &argument : arguments)
        encoded.append(argument.toLocal8Bit());
    QList<char *> argv;
    argv.reserve(encoded.size() + 1);
    for (QByteArray &argument : encoded)
        argv.append(argument.data());
    argv.append(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray directory = workingDirectory.toLocal8Bit();
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    // The child starts with default signal handling, whatever this process has set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, encoded.first().constData(), &actions, &attributes,
                                      argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return Outcome::failed;

    // The child is reaped only here, after any signal sent to it, so its pid cannot have been
    // handed to another process when we signal it.
    int status = 0;
    bool stopping = false;
    int ticksSinceTerm = 0;
    auto poll = firstPoll;
    while (!reap(pid, &status, false)) {
        if (!stopping && cancelled && cancelled()) {
            stopping = true;
            ::kill(pid, SIGTERM);
        } else if (stopping && ++ticksSinceTerm == termGraceTicks) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(poll);
        poll = std::min(poll * 2, longestPoll);
    }
    if (stopping)
        return Outcome::cancelled;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::succeeded : Outcome::failed;
}

} // namespace ToolRunner
