#pragma once

// A mount namespace of the test's own, so a test can mount and unmount file systems without the
// machine (or another test) seeing them. Call enter() first thing in main(): the kernel refuses
// a new mount namespace to a process that already runs several threads. It needs root, which CI
// has; elsewhere the tests that mount skip.

#include "platform/FileSystem.h"

#include <QString>

#include <sched.h>
#include <sys/mount.h>

namespace MountNamespace
{

inline bool &entered()
{
    static bool value = false;
    return value;
}

// Makes the namespace and keeps mounts made in it from reaching the parent's.
inline void enter()
{
    entered() = ::unshare(CLONE_NEWNS) == 0
        && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts an empty memory file system on `folder`; false when that was refused.
inline bool mountScratch(const QString &folder)
{
    const QByteArray target = FileSystem::encodePath(folder);
    return entered() && ::mount("tovrel-test", target.constData(), "tmpfs", 0, "size=1m") == 0;
}

// Shows the folder `from` at `onto` as well (a bind mount); false when that was refused.
inline bool bind(const QString &from, const QString &onto)
{
    const QByteArray source = FileSystem::encodePath(from);
    const QByteArray target = FileSystem::encodePath(onto);
    return entered() && ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
}

inline bool unmount(const QString &folder)
{
    return ::umount2(FileSystem::encodePath(folder).constData(), MNT_DETACH) == 0;
}

} // namespace MountNamespace

// Like TOVREL_TEST_MAIN, in a mount namespace of the test's own.
#define TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(TestObject, AppType)                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        MountNamespace::enter();                                                                   \
        TestEnvironment::setUp();                                                                  \
        AppType app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
