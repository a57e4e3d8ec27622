#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 3> signalNumbers{SIGTERM, SIGINT, SIGHUP};

// Shared with the handler, which may run on any thread at any moment.
volatile sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;
bool g_inUse = false;

struct PreviousAction
{
    int signalNumber = 0;
    struct sigaction action {};
};
std::array<PreviousAction, signalNumbers.size()> g_previous;
size_t g_previousCount = 0;

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls here; errno belongs to the code the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &byte, 1);
        static_cast<void>(written); // a full pipe already holds a request
    }
    errno = savedErrno;
}

void restorePrevious()
{
    for (size_t i = 0; i < g_previousCount; ++i)
        ::sigaction(g_previous[i].signalNumber, &g_previous[i].action, nullptr);
    g_previousCount = 0;
}

void closePipe()
{
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (g_readEnd >= 0)
        ::close(g_readEnd);
    g_readEnd = -1;
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_inUse)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = fds[0];
    g_writeEnd = fds[1];

    for (int signalNumber : signalNumbers) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0)
            continue;
        // A signal the starter chose to ignore (nohup, a background job) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            restorePrevious();
            closePipe();
            return;
        }
        g_previous[g_previousCount++] = {signalNumber, previous};
    }

    g_inUse = true;
    m_installed = true;
    m_notifier = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    m_notifier.reset();
    restorePrevious();
    closePipe();
    g_inUse = false;
}

QList<int> TerminationSignals::handledSignals()
{
    return QList<int>(signalNumbers.begin(), signalNumbers.end());
}

void TerminationSignals::readPipe()
{
    QList<int> received;
    unsigned char buffer[16];
    for (;;) {
        const ssize_t count = ::read(g_readEnd, buffer, sizeof buffer);
        if (count > 0) {
            for (ssize_t i = 0; i < count; ++i)
                received.append(buffer[i]);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        break; // drained (EAGAIN), or the pipe is gone
    }
    for (int signalNumber : std::as_const(received))
        Q_EMIT terminationRequested(signalNumber);
}
