#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 3> signalNumbers{SIGTERM, SIGINT, SIGHUP};

// What the main thread tells the watchdog through its control pipe.
constexpr char requestTaken = 't';
constexpr char stopWatching = 's';

// Shared with the handler, which may run on any thread at any moment.
volatile sig_atomic_t g_writeEnd = -1;
volatile sig_atomic_t g_watchdogWriteEnd = -1;
int g_readEnd = -1;
int g_watchdogReadEnd = -1;
bool g_inUse = false;

struct PreviousAction
{
    int signalNumber = 0;
    struct sigaction action {};
};
std::array<PreviousAction, signalNumbers.size()> g_previous;
size_t g_previousCount = 0;

std::mutex g_endMutex;
std::function<void(int)> g_endForTesting;

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls here; errno belongs to the code the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request.
    for (const int fd : {int(g_writeEnd), int(g_watchdogWriteEnd)}) {
        if (fd >= 0) {
            const ssize_t written = ::write(fd, &byte, 1);
            static_cast<void>(written);
        }
    }
    errno = savedErrno;
}

void restorePrevious()
{
    for (size_t i = 0; i < g_previousCount; ++i)
        ::sigaction(g_previous[i].signalNumber, &g_previous[i].action, nullptr);
    g_previousCount = 0;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void closePipes()
{
    int writeEnd = g_writeEnd;
    int watchdogWriteEnd = g_watchdogWriteEnd;
    g_writeEnd = -1;
    g_watchdogWriteEnd = -1;
    closeFd(writeEnd);
    closeFd(watchdogWriteEnd);
    closeFd(g_readEnd);
    closeFd(g_watchdogReadEnd);
}

// Ends the process as the signal's default action does, which is what the sender asked for.
[[noreturn]] void endProcess(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

// Waits up to `milliseconds` (-1: for good) for a byte on `fd`; 0 when the time ran out, -1 when
// the pipe is gone.
int waitForByte(int fd, int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = -1;
        if (milliseconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            timeout = int(std::max<long long>(0, left.count()));
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return 0;
        unsigned char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (g_inUse)
        return;
    int fds[2] = {-1, -1};
    int watchdogFds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0
        || ::pipe2(watchdogFds, O_CLOEXEC | O_NONBLOCK) != 0
        || ::pipe2(m_control, O_CLOEXEC | O_NONBLOCK) != 0) {
        for (int *fd : {&fds[0], &fds[1], &watchdogFds[0], &watchdogFds[1]})
            closeFd(*fd);
        m_control[0] = m_control[1] = -1;
        return;
    }
    g_readEnd = fds[0];
    g_writeEnd = fds[1];
    g_watchdogReadEnd = watchdogFds[0];
    g_watchdogWriteEnd = watchdogFds[1];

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
            closePipes();
            closeFd(m_control[0]);
            closeFd(m_control[1]);
            return;
        }
        g_previous[g_previousCount++] = {signalNumber, previous};
    }

    g_inUse = true;
    m_installed = true;
    m_watchdog = std::thread([this] { watch(); });
    m_notifier = std::make_unique<QSocketNotifier>(g_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    m_notifier.reset();
    restorePrevious();
    const char stop = stopWatching;
    const ssize_t written = ::write(m_control[1], &stop, 1);
    static_cast<void>(written); // a full pipe: the watchdog has enough to read already
    m_watchdog.join();
    closePipes();
    closeFd(m_control[0]);
    closeFd(m_control[1]);
    g_inUse = false;
}

QList<int> TerminationSignals::handledSignals()
{
    return QList<int>(signalNumbers.begin(), signalNumbers.end());
}

void TerminationSignals::setEndForTesting(std::function<void(int)> end)
{
    const std::lock_guard<std::mutex> lock(g_endMutex);
    g_endForTesting = std::move(end);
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
    if (!received.isEmpty()) {
        // The event loop is alive: the quit it starts now has quitTimeout() to run its course.
        const char taken = requestTaken;
        const ssize_t written = ::write(m_control[1], &taken, 1);
        static_cast<void>(written);
    }
    for (int signalNumber : std::as_const(received))
        Q_EMIT terminationRequested(signalNumber);
}

void TerminationSignals::watch()
{
    // The handler runs on the other threads: this one only waits.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signalNumber : signalNumbers)
        sigaddset(&handled, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);

    // A signal, or the object's end. The event loop may take the request before its signal shows
    // here (the handler writes the loop's pipe first).
    int signalNumber = 0;
    bool taken = false;
    while (signalNumber == 0) {
        pollfd watched[2] = {{g_watchdogReadEnd, POLLIN, 0}, {m_control[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[1].revents != 0) {
            const int word = waitForByte(m_control[0], 0);
            if (word == stopWatching || word < 0)
                return;
            taken = taken || word == requestTaken;
        }
        if (watched[0].revents != 0) {
            const int number = waitForByte(g_watchdogReadEnd, 0);
            if (number < 0)
                return;
            signalNumber = number;
        }
    }
    // The event loop takes the request in time...
    if (!taken) {
        const int word = waitForByte(m_control[0], responseTimeout);
        if (word == stopWatching || word < 0)
            return;
        taken = word == requestTaken;
    }
    // ...and the quit it starts ends the process in its time.
    if (taken) {
        int word;
        do
            word = waitForByte(m_control[0], m_quitTimeout.load());
        while (word == requestTaken);
        if (word == stopWatching || word < 0)
            return;
    }

    std::function<void(int)> end;
    {
        const std::lock_guard<std::mutex> lock(g_endMutex);
        end = g_endForTesting;
    }
    if (end) {
        end(signalNumber);
        return;
    }
    endProcess(signalNumber);
}
