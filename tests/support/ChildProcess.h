#pragma once

// Runs a piece of a test in a forked child, where it may take limits, another user or mounts of
// its own without touching the test's process.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Runs `body` in a forked child and hands back its exit code, or -1 when it did not end normally.
inline int runInChild(const std::function<int()> &body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
