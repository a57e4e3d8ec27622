#include "ToolRunner.h"

#include "Environment.h"
#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ToolRunner
{

namespace
{
// Without a pidfd (kernels before 5.3) the end of the child is noticed by looking: short first
// waits so that a quick tool is not held up, then ten looks a second. Cancel requests are looked
// at ten times a second either way.
constexpr int firstLookMs = 2;
constexpr int tickMs = 100;
constexpr int termGraceTicks = 30; // about 3 s between SIGTERM and SIGKILL
// The descriptor a handed file has in the child (Options::handedFile).
constexpr int handedNumber = 3;

// What the child of run() is to be, made before it is started: the child itself, sharing this
// process's memory until its exec (vfork), only reads it.
struct Start
{
    pid_t parent = 0;
    int report = -1;        // the errno of a failed start is written here
    int null = -1;          // the null device, open for reading and writing
    int output = -1;        // its standard output; -1: the null device
    int errors = -1;        // its standard error; -1: the null device
    int handed = -1;        // its descriptor 3; -1: none
    int workingFolder = -1; // where it starts; -1: `directory`, or this process's own when null
    const char *directory = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
};

// A start that failed, told to run() by its errno.
[[noreturn]] void failStart(const Start &start)
{
    const int error = errno;
    (void)!::write(start.report, &error, sizeof error);
    ::_exit(127);
}

// The child of run(), from its vfork to its exec. It shares this process's memory and runs on
// below the frame of the thread that started it, which waits meanwhile: async-signal-safe calls
// only, nothing written but its own frame, and it never returns.
[[noreturn]] void startProgram(const Start &start)
{
    // Every signal is blocked since before the vfork, so none has run one of Tovrel's handlers in
    // here, on its memory: each goes back to its default before any is let in. The ones a tool
    // relies on go back to it even where Tovrel ignores them.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current;
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool reliedOn = signal == SIGTERM || signal == SIGINT || signal == SIGHUP
            || signal == SIGPIPE;
        if (current.sa_handler != SIG_DFL && (current.sa_handler != SIG_IGN || reliedOn))
            ::sigaction(signal, &standard, nullptr);
    }
    // It ends with the thread that started it, which waits for it: a Tovrel killed meanwhile
    // leaves no tool writing on (an unzip filling its work folder). A parent gone before this
    // was asked leaves it with another one already.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failStart(start);
    if (::getppid() != start.parent)
        ::_exit(127);
    if (::setsid() < 0)
        failStart(start);
    // Every descriptor handed down lies above the four set here (see run()).
    if (::dup2(start.null, STDIN_FILENO) < 0
        || ::dup2(start.output >= 0 ? start.output : start.null, STDOUT_FILENO) < 0
        || ::dup2(start.errors >= 0 ? start.errors : start.null, STDERR_FILENO) < 0
        || (start.handed >= 0 && ::dup2(start.handed, handedNumber) < 0))
        failStart(start);
    if (start.workingFolder >= 0 ? ::fchdir(start.workingFolder) != 0
                                 : start.directory && ::chdir(start.directory) != 0)
        failStart(start);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.argv[0], start.argv, start.envp);
    failStart(start);
}

// `fd` itself, or a copy of it kept in `copy` when it is one of the descriptors the child's
// standard streams and handed file take, which setting up another of them would close first.
// -1 when the copy cannot be made.
int aboveStandard(int fd, UniqueDescriptor &copy)
{
    if (fd < 0 || fd > handedNumber)
        return fd;
    copy.reset(::fcntl(fd, F_DUPFD_CLOEXEC, handedNumber + 1));
    return copy.get();
}

// This process's environment without the removed names and with the options' variables set on
// top, as "NAME=value" texts.
QList<QByteArray> childEnvironment(const Options &options)
{
    const QList<std::pair<QByteArray, QByteArray>> &overrides = options.environment;
    QList<QByteArray> entries;
    const QList<QByteArray> inherited = Environment::entries();
    for (const QByteArray &text : inherited) {
        const qsizetype equals = text.indexOf('=');
        const QByteArray name = equals < 0 ? text : text.left(equals);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto &pair) { return pair.first == name; });
        const bool removed =
            std::any_of(options.removedPrefixes.begin(), options.removedPrefixes.end(),
                        [&](const QByteArray &prefix) { return name.startsWith(prefix); });
        if (!replaced && !removed)
            entries.append(text);
    }
    for (const auto &[name, value] : overrides)
        entries.append(name + '=' + value);
    return entries;
}

QList<QByteArray> argumentList(const QString &program, const QStringList &arguments)
{
    QList<QByteArray> texts;
    texts.reserve(arguments.size() + 1);
    texts.append(FileSystem::encodePath(program));
    for (const QString &argument : arguments)
        texts.append(FileSystem::encodePath(argument));
    return texts;
}

QList<char *> pointersTo(QList<QByteArray> &texts)
{
    QList<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (QByteArray &text : texts)
        pointers.append(text.data());
    pointers.append(nullptr);
    return pointers;
}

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

// Whether the child wrote on `report` that its program could not be started (the errno of a
// failed chdir or exec); a program that started closed it unwritten, by its exec.
bool startFailed(int report)
{
    int childError = 0;
    ssize_t got = 0;
    do {
        got = ::read(report, &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    return got != 0;
}

// Reads what the pipe holds now; closes it at its end.
void drain(UniqueDescriptor &pipe, QByteArray &output)
{
    char buffer[65536];
    while (pipe.isValid()) {
        const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, got);
        } else if (got == 0) {
            pipe.reset();
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            pipe.reset();
        }
    }
}
bool openPipe(UniqueDescriptor &readEnd, UniqueDescriptor &writeEnd)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

// The started program's side of a fork, up to its exec: async-signal-safe calls only. Its
// standard streams go to /dev/null (its standard error to `errors` instead when that is given, a
// descriptor above the standard three) and no signal stays blocked; a failure to start is written
// to `report` as its errno.
[[noreturn]] void execute(int report, const char *chdirTo, char *const *argv, char *const *envp,
                          int errors = -1)
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    if (errors >= 0)
        ::dup2(errors, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdirTo && ::chdir(chdirTo) != 0) {
        const int error = errno;
        (void)!::write(report, &error, sizeof error);
        ::_exit(127);
    }
    ::execve(argv[0], argv, envp);
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}
} // namespace

Result run(const QString &program, const QStringList &arguments, const Options &options)
{
    if (options.cancelled && options.cancelled()) {
        Result stopped;
        stopped.outcome = Outcome::cancelled;
        return stopped;
    }
    QList<QByteArray> argumentTexts = argumentList(program, arguments);
    QList<char *> argv = pointersTo(argumentTexts);
    QList<QByteArray> environmentTexts = childEnvironment(options);
    QList<char *> envp = pointersTo(environmentTexts);

    UniqueDescriptor outputRead;
    UniqueDescriptor outputWrite;
    UniqueDescriptor errorsRead;
    UniqueDescriptor errorsWrite;
    if (options.capturesOutput && !openPipe(outputRead, outputWrite))
        return {};
    if (options.capturesErrors && !openPipe(errorsRead, errorsWrite))
        return {};

    const QByteArray directory = FileSystem::encodePath(options.workingDirectory);
    UniqueDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    UniqueDescriptor copies[4];
    Start start;
    start.parent = ::getpid();
    start.null = aboveStandard(null.get(), copies[0]);
    start.output = aboveStandard(options.outputFile >= 0 ? options.outputFile
                                                         : outputWrite.get(),
                                 copies[1]);
    start.errors = aboveStandard(errorsWrite.get(), copies[2]);
    start.handed = aboveStandard(options.handedFile, copies[3]);
    start.workingFolder = options.workingFolder;
    start.directory = directory.isEmpty() ? nullptr : directory.constData();
    start.argv = argv.data();
    start.envp = envp.data();
    if (start.null < 0 || (options.handedFile >= 0 && start.handed < 0)
        || ((options.outputFile >= 0 || outputWrite.isValid()) && start.output < 0)
        || (errorsWrite.isValid() && start.errors < 0))
        return {};
    UniqueDescriptor reportRead;
    UniqueDescriptor reportWrite;
    if (!openPipe(reportRead, reportWrite))
        return {};
    start.report = reportWrite.get();

    // vfork, not fork: copying the page tables of this process (hundreds of megabytes in use once
    // the web engine is loaded) would cost tens of milliseconds for every tool run. The child
    // must not run a handler of ours on our memory: every signal is blocked across the vfork.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0)
        startProgram(start);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The child holds its own copies; ours would keep the pipes from ending.
    reportWrite.reset();
    outputWrite.reset();
    errorsWrite.reset();
    if (pid < 0)
        return {};
    if (startFailed(reportRead.get())) {
        int status = 0;
        reap(pid, &status, true);
        return {};
    }
    for (const UniqueDescriptor *pipe : {&outputRead, &errorsRead}) {
        if (pipe->isValid())
            ::fcntl(pipe->get(), F_SETFL, ::fcntl(pipe->get(), F_GETFL) | O_NONBLOCK);
    }

    // The child is reaped only here, after any signal sent to it, so neither its pid nor its
    // process group can have been handed to another process when we signal them. The pidfd
    // becomes readable when the child ends; it is opened with the system call because glibc
    // 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    const UniqueDescriptor exitNotice(int(::syscall(SYS_pidfd_open, pid, 0)));
    using Clock = std::chrono::steady_clock;
    constexpr auto tick = std::chrono::milliseconds(tickMs);
    auto nextTick = Clock::now() + tick;
    int lookMs = firstLookMs;
    Result result;
    int status = 0;
    bool stopping = false;
    int ticksSinceTerm = 0;
    for (;;) {
        int timeoutMs = -1; // nothing to look at until the child ends or writes
        if (options.cancelled) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
            timeoutMs = int(std::max<qint64>(0, left.count()));
        }
        if (!exitNotice.isValid()) {
            timeoutMs = timeoutMs < 0 ? lookMs : std::min(timeoutMs, lookMs);
            lookMs = std::min(lookMs * 2, tickMs);
        }
        pollfd watched[3];
        nfds_t count = 0;
        if (exitNotice.isValid())
            watched[count++] = {exitNotice.get(), POLLIN, 0};
        if (outputRead.isValid())
            watched[count++] = {outputRead.get(), POLLIN, 0};
        if (errorsRead.isValid())
            watched[count++] = {errorsRead.get(), POLLIN, 0};
        ::poll(watched, count, timeoutMs);
        drain(outputRead, result.output);
        drain(errorsRead, result.errors);
        if (reap(pid, &status, false))
            break;
        if (!options.cancelled || Clock::now() < nextTick)
            continue;
        nextTick = Clock::now() + tick;
        if (!stopping && options.cancelled()) {
            stopping = true;
            ::kill(-pid, SIGTERM);
        } else if (stopping && ++ticksSinceTerm == termGraceTicks) {
            ::kill(-pid, SIGKILL);
        }
    }
    // What the child wrote just before it ended; a descendant that still holds the pipe is not
    // waited for.
    drain(outputRead, result.output);
    drain(errorsRead, result.errors);

    if (stopping) {
        result.outcome = Outcome::cancelled;
    } else if (WIFEXITED(status)) {
        result.outcome = Outcome::exited;
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.outcome = Outcome::signalled;
    }
    return result;
}

bool startDetached(const QString &program, const QStringList &arguments, const Options &options)
{
    // Everything the children need is made before the fork: after it, the copy of this
    // (threaded) process may only make async-signal-safe calls.
    QList<QByteArray> argumentTexts = argumentList(program, arguments);
    QList<char *> argv = pointersTo(argumentTexts);
    QList<QByteArray> environmentTexts = childEnvironment(options);
    QList<char *> envp = pointersTo(environmentTexts);
    const QByteArray directory = FileSystem::encodePath(options.workingDirectory);
    const char *const chdirTo = directory.isEmpty() ? nullptr : directory.constData();

    // The grandchild writes its errno here when it cannot run the program; a successful exec
    // closes the pipe without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int error = errno;
                (void)!::write(report[1], &error, sizeof error);
            }
            ::_exit(0);
        }
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::sigaction(signal, &standard, nullptr);
        execute(report[1], chdirTo, argv.data(), envp.data());
    }
    ::close(report[1]);
    int status = 0;
    reap(middle, &status, true);
    const bool failed = startFailed(report[0]);
    ::close(report[0]);
    return !failed && status == 0;
}

namespace
{
// How a watched program ended, as its watching process writes it.
struct EndReport
{
    int outcome; // an Outcome
    int value;   // the exit status, or the signal, or the errno of a failed start
};

// The reading end of a watched program's report: closed, and its watching process reaped, once
// the report is in or when this object goes with the application.
class Watch : public QObject
{
public:
    Watch(int fd, pid_t watcher, QObject *context, std::function<void(const Result &)> ended)
        : QObject(QCoreApplication::instance())
        , m_fd(fd)
        , m_watcher(watcher)
        , m_context(context)
        , m_hasContext(context != nullptr)
        , m_ended(std::move(ended))
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Watch::finish);
    }

    ~Watch() override
    {
        m_notifier.setEnabled(false);
        if (m_fd.isValid()) {
            m_fd.reset();
            int status = 0;
            reap(m_watcher, &status, false);
        }
    }

private:
    void finish()
    {
        m_notifier.setEnabled(false);
        EndReport report{int(Outcome::signalled), -1}; // a watcher that died without a word
        ssize_t got;
        do {
            got = ::read(m_fd.get(), &report, sizeof report);
        } while (got < 0 && errno == EINTR);
        if (got != ssize_t(sizeof report))
            report = {int(Outcome::signalled), -1};
        m_fd.reset();
        int status = 0;
        reap(m_watcher, &status, true); // it ends right after writing
        Result result;
        result.outcome = Outcome(report.outcome);
        result.exitStatus = result.outcome == Outcome::exited ? report.value : -1;
        if (m_ended && (!m_hasContext || m_context))
            m_ended(result);
        deleteLater();
    }

    UniqueDescriptor m_fd;
    pid_t m_watcher;
    QPointer<QObject> m_context;
    bool m_hasContext;
    std::function<void(const Result &)> m_ended;
    QSocketNotifier m_notifier;
};
} // namespace

void startWatched(const QString &program, const QStringList &arguments, const Options &options,
                  QObject *context, std::function<void(const Result &result)> ended)
{
    const auto notStarted = [&] {
        Result result;
        result.outcome = Outcome::notStarted;
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, hasContext, ended, result] {
                if (ended && (!hasContext || guard))
                    ended(result);
            },
            Qt::QueuedConnection);
    };
    // As in startDetached(): all is made before the fork, and the forked copies of this threaded
    // process make only async-signal-safe calls.
    QList<QByteArray> argumentTexts = argumentList(program, arguments);
    QList<char *> argv = pointersTo(argumentTexts);
    QList<QByteArray> environmentTexts = childEnvironment(options);
    QList<char *> envp = pointersTo(environmentTexts);
    const QByteArray directory = FileSystem::encodePath(options.workingDirectory);
    const char *const chdirTo = directory.isEmpty() ? nullptr : directory.constData();

    // `report` carries the end from the watching process to here; `started`, closed on exec,
    // carries the errno of a program that could not be run from the program to its watcher.
    int report[2];
    int started[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        notStarted();
        return;
    }
    if (::pipe2(started, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        notStarted();
        return;
    }
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        for (const int fd : {report[0], report[1], started[0], started[1]})
            ::close(fd);
        notStarted();
        return;
    }
    if (watcher == 0) {
        ::close(report[0]);
        ::setsid();
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
            ::sigaction(signal, &standard, nullptr);
        struct sigaction ignored = {};
        ignored.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignored, nullptr); // Tovrel may be gone when the report is written
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[1]);
            ::close(started[0]);
            ::sigaction(SIGPIPE, &standard, nullptr);
            execute(started[1], chdirTo, argv.data(), envp.data());
        }
        ::close(started[1]);
        EndReport end{int(Outcome::notStarted), 0};
        if (child < 0) {
            end.value = errno;
        } else {
            int error = 0;
            ssize_t got;
            do {
                got = ::read(started[0], &error, sizeof error);
            } while (got < 0 && errno == EINTR);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            if (got == ssize_t(sizeof error))
                end = {int(Outcome::notStarted), error};
            else if (WIFEXITED(status))
                end = {int(Outcome::exited), WEXITSTATUS(status)};
            else
                end = {int(Outcome::signalled), WIFSIGNALED(status) ? WTERMSIG(status) : -1};
        }
        (void)!::write(report[1], &end, sizeof end);
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(started[0]);
    ::close(started[1]);
    new Watch(report[0], watcher, context, std::move(ended));
}

namespace
{
// What a launched program's standard error may fill here: its reason for not starting is a few
// lines; what it writes beyond this is read and dropped.
constexpr qsizetype launchErrorsLimit = 64 * 1024;
} // namespace

Launch::Launch(const QString &program, const QStringList &arguments)
{
    // As in startDetached(): all is made before the fork, and the forked copy of this threaded
    // process makes only async-signal-safe calls.
    QList<QByteArray> argumentTexts = argumentList(program, arguments);
    QList<char *> argv = pointersTo(argumentTexts);
    QList<QByteArray> environmentTexts = childEnvironment({});
    QList<char *> envp = pointersTo(environmentTexts);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    UniqueDescriptor errorsRead(ends[0]);
    UniqueDescriptor errorsWrite(ends[1]);
    UniqueDescriptor copy;
    const int errors = aboveStandard(errorsWrite.get(), copy);
    UniqueDescriptor reportRead;
    UniqueDescriptor reportWrite;
    if (errors < 0 || !openPipe(reportRead, reportWrite))
        return;

    const pid_t pid = ::fork();
    if (pid < 0)
        return;
    if (pid == 0) {
        ::setsid();
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::sigaction(signal, &standard, nullptr);
        // In the root folder: a program that runs on for the session holds no folder of the
        // caller's (a shell's on a stick would keep the stick from being unmounted).
        execute(reportWrite.get(), "/", argv.data(), envp.data(), errors);
    }
    reportWrite.reset();
    errorsWrite.reset();
    copy.reset();
    if (startFailed(reportRead.get())) {
        int status = 0;
        reap(pid, &status, true);
        m_ended = true;
        return;
    }
    m_pid = pid;
    m_errors = std::move(errorsRead);
    // Opened with the system call, as in run(); without a pidfd the end is looked for.
    m_exitNotice.reset(int(::syscall(SYS_pidfd_open, pid, 0)));
}

Launch::~Launch() = default;

void Launch::receiveErrors()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(m_errors.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // nothing more now
        const qsizetype room = launchErrorsLimit - m_result.errors.size();
        m_result.errors.append(buffer, std::min<qsizetype>(got, std::max<qsizetype>(room, 0)));
    }
}

bool Launch::waitForEnd(int timeoutMs)
{
    if (m_ended || !isStarted())
        return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int lookMs = firstLookMs;
    for (;;) {
        receiveErrors();
        int status = 0;
        if (reap(m_pid, &status, false)) {
            receiveErrors(); // what it wrote just before it ended
            m_ended = true;
            if (WIFEXITED(status)) {
                m_result.outcome = Outcome::exited;
                m_result.exitStatus = WEXITSTATUS(status);
            } else {
                m_result.outcome = Outcome::signalled;
            }
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        int waitMs = int(left.count());
        if (!m_exitNotice.isValid()) {
            waitMs = std::min(waitMs, lookMs);
            lookMs = std::min(lookMs * 2, tickMs);
        }
        pollfd watched[2] = {{m_errors.get(), POLLIN, 0}, {m_exitNotice.get(), POLLIN, 0}};
        ::poll(watched, m_exitNotice.isValid() ? 2 : 1, waitMs);
    }
}

} // namespace ToolRunner
