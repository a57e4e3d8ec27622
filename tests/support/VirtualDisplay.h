#pragma once

// An X server of the test's own (Xvfb, from the project's dependencies) on a display number it
// picks itself, for what only a real window system shows: how native windows are made and kept.
// Made before the application object; DISPLAY names it while it lives, and it ends with it (or
// with the test's process, however that ends).

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int numbers[2];
        if (::pipe(numbers) != 0)
            return;
        const pid_t test = ::getpid();
        m_server = ::fork();
        if (m_server == 0) {
            // The server ends with the test, also when the test itself dies.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != test)
                ::_exit(1);
            ::close(numbers[0]);
            const std::string fd = std::to_string(numbers[1]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(numbers[1]);
        if (m_server < 0) {
            ::close(numbers[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        QByteArray number;
        char c = 0;
        while (::read(numbers[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(numbers[0]);
        if (number.isEmpty())
            return;
        m_name = number.prepend(':');
        qputenv("DISPLAY", m_name);
    }

    ~VirtualDisplay()
    {
        if (m_server > 0) {
            ::kill(m_server, SIGTERM);
            ::waitpid(m_server, nullptr, 0);
        }
    }

    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    QByteArray name() const { return m_name; }

private:
    pid_t m_server = -1;
    QByteArray m_name;
};
