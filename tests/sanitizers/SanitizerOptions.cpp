// Built into every program of the sanitizer build (the program itself, the tests, the benchmarks
// and the helper programs the tests start), so that each runs the same way however it is started,
// from any folder: the sanitizers read their defaults from these functions, and what ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS say comes on top. The leak suppressions are lsan.supp, built in.
// GLib's slices are allocated one by one with malloc (G_SLICE=always-malloc, unless G_SLICE is
// set already), so that the leak check sees each of them; the programs this one starts do not
// inherit it. What GStreamer's streaming tasks allocate is not checked.

#include <QCoreApplication>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <glib.h>
#include <gst/gst.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <sys/auxv.h>
#include <unistd.h>

extern "C" {

// Defined only in the tests that play sounds and films (FullStacks.cpp).
[[gnu::weak]] extern const bool tovrelUnwindsInFull;

__attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    // Leaks found at the end fail the program; a global read before it is made is an error.
    return "detect_leaks=1:strict_init_order=1";
}

__attribute__((visibility("default"), used)) const char *__ubsan_default_options()
{
    // Undefined behaviour stops the program (the build does not recover from it), with a stack.
    return "print_stacktrace=1:halt_on_error=1";
}

__attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    // The leaks let through are not listed at the end of every run. In the tests that play sounds
    // and films, each allocation's stack is unwound in full: Qt Multimedia, GStreamer and its
    // plugins keep no frame pointers, so the fast unwinder loses the frames that name them, and
    // their leaks could only be told from the program's own by a broader entry. Unwinding in
    // full makes every allocation slower, and it hangs a process that shows a window on an X
    // display: Mesa's LLVM registers the unwinding tables of the code it compiles, allocating
    // inside the unwinder's lock, and recording that allocation takes the lock again. So only
    // those tests, which run offscreen, do it; the program itself does not.
    return &tovrelUnwindsInFull ? "print_suppressions=0:fast_unwind_on_malloc=0"
                                : "print_suppressions=0";
}

__attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return
#include "LeakSuppressions.inc"
        ;
}

} // extern "C"

namespace
{
// Qt WebEngine's own code deletes part of a web page's engine with a size other than the one it
// was made with, which the address sanitizer reports wherever it happens and cannot suppress by
// library. The size given to delete is still checked for every other caller: only a delete called
// from Qt WebEngine Core's own code goes to the sanitizer's delete that takes no size.
struct CodeRange
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The code of a loaded library, named by a part of its path; empty while it is not loaded.
CodeRange codeOf(const char *library)
{
    struct Search
    {
        const char *library;
        CodeRange range;
    } search{library, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            auto *into = static_cast<Search *>(found);
            if (!std::strstr(info->dlpi_name, into->library))
                return 0;
            CodeRange &code = into->range;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (!code.begin || begin < code.begin)
                    code.begin = begin;
                if (begin + segment.p_memsz > code.end)
                    code.end = begin + segment.p_memsz;
            }
            return 1;
        },
        &search);
    return search.range;
}

using SizedDelete = void (*)(void *, std::size_t);
using PlainDelete = void (*)(void *);
} // namespace

// The sanitizer's own deletes come next in the search order, after this program.
void operator delete(void *pointer, std::size_t size) noexcept
{
    static const CodeRange webEngine = codeOf("/libQt6WebEngineCore.so");
    static const auto sized = reinterpret_cast<SizedDelete>(dlsym(RTLD_NEXT, "_ZdlPvm"));
    static const auto plain = reinterpret_cast<PlainDelete>(dlsym(RTLD_NEXT, "_ZdlPv"));
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    if (caller >= webEngine.begin && caller < webEngine.end)
        plain(pointer);
    else
        sized(pointer, size);
}

void operator delete(void *pointer) noexcept
{
    static const auto plain = reinterpret_cast<PlainDelete>(dlsym(RTLD_NEXT, "_ZdlPv"));
    plain(pointer);
}

// GIO's g_file_trash (2.74) loses what it made for the item's Trash record (its path escaped, and
// the record's text: 200 bytes and more) each time the Trash refuses the item, as in a folder the
// user cannot write. No entry of lsan.supp can name it: it hands the call on by a jump that leaves
// no frame of its own, to a function of GIO's that has no exported name, and the fast unwinder
// does not get past GLib's frames anyway. So what it allocates on the calling thread is not
// checked, but for the error it hands back, which is the caller's to free: that is copied, and
// the copy checked like any other block. Every other call is checked as before.
struct _GFile;
struct _GCancellable;

extern "C" gboolean g_file_trash(_GFile *file, _GCancellable *cancellable, GError **error)
{
    using Trash = gboolean (*)(_GFile *, _GCancellable *, GError **);
    static const auto trash = reinterpret_cast<Trash>(dlsym(RTLD_NEXT, "g_file_trash"));
    __lsan_disable();
    const gboolean trashed = trash(file, cancellable, error);
    __lsan_enable();
    if (!trashed && error && *error) {
        GError *checked = g_error_copy(*error);
        g_error_free(*error);
        *error = checked;
    }
    return trashed;
}

namespace
{
// GStreamer loses some of what its streaming tasks make (a query and its structure on the way
// through a pipeline, once a pad with its lock), on the threads of its task pool. Where the
// allocation's stack is unwound in full, lsan.supp names the library; the fast unwinder stops at
// GLib's allocator, which keeps no frame pointers, and the loss looks like any of GLib's small
// items made for the program. So what a streaming task allocates is not checked: GStreamer hands
// each task to its pool's push function, which runs it, on a thread of the pool, through a
// function of ours that leaves the thread unchecked while the task runs. The program runs no code
// of its own in those tasks but the media gate's probe, which allocates nothing; what the
// program's code makes anywhere else, on the pool's threads between tasks too, is checked.
struct StreamingTask
{
    GstTaskPoolFunction function;
    gpointer data;
};

using Push = gpointer (*)(GstTaskPool *, GstTaskPoolFunction, gpointer, GError **);
Push pushTask = nullptr;

void runUnchecked(gpointer data)
{
    const StreamingTask task = *static_cast<StreamingTask *>(data);
    std::free(data);
    __lsan_disable();
    task.function(task.data);
    __lsan_enable();
}

gpointer pushUnchecked(GstTaskPool *pool, GstTaskPoolFunction function, gpointer data,
                       GError **error)
{
    auto *task = static_cast<StreamingTask *>(std::malloc(sizeof(StreamingTask)));
    if (!task)
        return pushTask(pool, function, data, error);
    *task = {function, data};
    // A pool that is being cleaned up drops what it is handed: GStreamer's loss, not the program's.
    __lsan_ignore_object(task);
    return pushTask(pool, runUnchecked, task, error);
}

// Once GStreamer has started: its task pool's class is there, and no task has been pushed yet.
// Looked up by name, since not every program of the build links GStreamer.
void leaveStreamingTasksUnchecked()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using TypeOf = GType (*)();
        using ClassOf = gpointer (*)(GType);
        const auto taskPoolType =
            reinterpret_cast<TypeOf>(dlsym(RTLD_DEFAULT, "gst_task_pool_get_type"));
        const auto classOf = reinterpret_cast<ClassOf>(dlsym(RTLD_DEFAULT, "g_type_class_ref"));
        if (!taskPoolType || !classOf)
            return;
        auto *pool = static_cast<GstTaskPoolClass *>(classOf(taskPoolType()));
        if (!pool || !pool->push)
            return;
        pushTask = pool->push;
        pool->push = pushUnchecked;
    });
}
} // namespace

// Qt Multimedia starts GStreamer through gst_init; a program may call gst_init_check.
extern "C" void gst_init(int *argc, char **argv[])
{
    using Init = void (*)(int *, char **[]);
    static const auto init = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "gst_init"));
    init(argc, argv);
    leaveStreamingTasksUnchecked();
}

extern "C" gboolean gst_init_check(int *argc, char **argv[], GError **error)
{
    using InitCheck = gboolean (*)(int *, char **[], GError **);
    static const auto initCheck = reinterpret_cast<InitCheck>(dlsym(RTLD_NEXT, "gst_init_check"));
    const gboolean started = initCheck(argc, argv, error);
    if (started)
        leaveStreamingTasksUnchecked();
    return started;
}

namespace
{
// Mesa's GL driver, loaded for a window on an X display, is unloaded when the display closes, at
// the end of the application object; what it keeps then looks leaked to the leak check at the end
// of the process, which cannot even name the driver any more. Kept loaded to the end, the driver
// still holds what it keeps.
void keepGLDriversLoaded()
{
    QList<QByteArray> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QByteArray path(info->dlpi_name);
            if (path.contains("/dri/"))
                static_cast<QList<QByteArray> *>(found)->append(path);
            return 0;
        },
        &drivers);
    for (const QByteArray &driver : std::as_const(drivers))
        dlopen(driver.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Runs as the application object goes, before it closes the display.
[[maybe_unused]] const bool keepsDrivers = [] {
    qAddPostRoutine(keepGLDriversLoaded);
    return true;
}();
} // namespace

namespace
{
// GLib 2.74 makes its small items (a GError, a GString, a GList's links, a GFile's instance) in
// pages of its slice allocator, which stay reachable: an item of the program's own forgotten
// there is never reported. With G_SLICE=always-malloc each is a block of its own. GLib reads the
// variable once, as its slice allocator first allocates: in GLib's own start, as the library
// loads (its quark table), before any constructor of the program. A pre-start function runs
// earlier, but the C library's start sets the environment back to the one the process was given
// after it, so a variable set there is gone by the time GLib reads it. So the program starts
// itself again, at once, with the variable in its environment from the first instruction on:
// same process, same arguments, same file (the one the kernel was asked to run). Its value says
// it is the build's (GLib reads the words it knows and passes over the others), and once GLib has
// read it, it goes: the programs this one starts (zip, git, gio, the opener) get the G_SLICE of
// whoever started it, or none.
constexpr char buildsSlices[] = "G_SLICE=always-malloc:sanitizer-build";
constexpr std::size_t nameLength = 8; // "G_SLICE="

void allocateGLibSlicesWithMalloc(char **arguments, char **environment)
{
    std::size_t count = 0;
    for (; environment[count]; ++count) {
        if (std::strncmp(environment[count], buildsSlices, nameLength) == 0)
            return; // set by whoever started the program: it comes on top, as the others do
    }
    const auto *program = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    // Before the C library's start: its allocator, not operator new (whose delete, below, asks
    // the dynamic linker for the next one).
    auto **withSlices = static_cast<char **>(std::malloc((count + 2) * sizeof(char *)));
    if (!withSlices)
        return;
    std::memcpy(withSlices, environment, count * sizeof(char *));
    withSlices[count] = const_cast<char *>(buildsSlices);
    withSlices[count + 1] = nullptr;
    if (program)
        ::execve(program, arguments, withSlices);
    std::free(withSlices);
    static const char warning[] = "G_SLICE could not be set: what GLib makes in its slices is not "
                                  "checked for leaks\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, warning, sizeof warning - 1);
}

// What the libraries make while the program loads them, before any code of the program runs, is
// theirs: the first array of GLib's quark table among it, which GLib drops once the program has
// made 2048 quarks (GStreamer does), and whose stack names no function of GLib's but its
// allocator (the later arrays are matched in lsan.supp). The executable's pre-start functions run
// before any library starts, and its first constructor right after the last one has.
void beforeTheLibrariesStart(int, char **arguments, char **environment)
{
    allocateGLibSlicesWithMalloc(arguments, environment);
    __lsan_disable();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const runsBeforeTheLibraries)(int, char **,
                                                                                   char **) =
    beforeTheLibrariesStart;

[[gnu::constructor(101)]] void checkWhatTheProgramMakes()
{
    __lsan_enable();
    // GLib has read it as it started.
    const char *slices = std::getenv("G_SLICE");
    if (slices && std::strcmp(slices, buildsSlices + nameLength) == 0)
        ::unsetenv("G_SLICE");
}
} // namespace
