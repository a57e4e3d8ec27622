// Built into every program of the sanitizer build (the program itself, the tests, the benchmarks
// and the helper programs the tests start), so that each runs the same way however it is started,
// from any folder: the sanitizers read their defaults from these functions, and what ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS say comes on top. The leak suppressions are lsan.supp, built in.

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <unwind.h>

// The allocator's own interface, which GCC's runtime has but does not ship a header for.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
int __sanitizer_get_ownership(const volatile void *p);
size_t __sanitizer_get_allocated_size(const volatile void *p);
}

extern "C" {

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
    // The leaks let through are not listed at the end of every run.
    return "print_suppressions=0";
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
// GLib's quark table drops its array each time it grows, on purpose (readers may still hold it):
// the arrays it drops would be reported as leaks at the end of a program that made more than 2048
// quarks (GStreamer does, for a media preview). Each array GLib makes of a size its table can have
// (a multiple of 2048 pointers) is noted as it is made; at the end, a noted block that still holds
// exactly the table's first quarks, in order, is one of those arrays and is not reported. Nothing
// else GLib allocates, and nothing the program allocates through GLib, is let through.
constexpr std::size_t quarkBlock = 2048 * sizeof(char *);
constexpr int notedMost = 256;

struct Noted
{
    std::atomic<const void *> block{nullptr};
    std::atomic<std::size_t> size{0};
};
Noted noted[notedMost];
std::atomic<unsigned> notedCount{0};

// GLib's code, found once it is loaded.
std::atomic<std::uintptr_t> glibBegin{0};
std::atomic<std::uintptr_t> glibEnd{0};

bool findGLib()
{
    if (glibEnd.load(std::memory_order_acquire))
        return true;
    const CodeRange range = codeOf("/libglib-2.0.so");
    if (!range.end)
        return false;
    glibBegin.store(range.begin, std::memory_order_relaxed);
    glibEnd.store(range.end, std::memory_order_release);
    return true;
}

constexpr int framesRead = 16;

struct Frames
{
    std::uintptr_t pc[framesRead] = {};
    int count = 0;
};

// Whether GLib's own code made the allocation the hook is called for: among the first frames
// above the hook and the allocator, one is GLib's (the stack is read from the unwinding tables,
// which GLib keeps; it has no frame pointers to follow).
bool madeByGLib()
{
    if (!findGLib())
        return false;
    Frames frames;
    _Unwind_Backtrace(
        [](_Unwind_Context *context, void *found) {
            auto *into = static_cast<Frames *>(found);
            into->pc[into->count++] = _Unwind_GetIP(context);
            return into->count == framesRead ? _URC_END_OF_STACK : _URC_NO_REASON;
        },
        &frames);
    const std::uintptr_t begin = glibBegin.load(std::memory_order_relaxed);
    const std::uintptr_t end = glibEnd.load(std::memory_order_relaxed);
    for (int i = 0; i < frames.count; ++i) {
        if (frames.pc[i] >= begin && frames.pc[i] < end)
            return true;
    }
    return false;
}

void noteAllocation(const volatile void *block, std::size_t size)
{
    if (size < quarkBlock || size % quarkBlock != 0 || !madeByGLib())
        return;
    const unsigned slot = notedCount.fetch_add(1, std::memory_order_relaxed);
    if (slot >= notedMost)
        return;
    noted[slot].size.store(size, std::memory_order_relaxed);
    noted[slot].block.store(const_cast<const void *>(block), std::memory_order_release);
}

void forgetNothing(const volatile void *) {}

// Before the leak check, which the address sanitizer set up first and so runs last.
void excuseDroppedQuarkArrays()
{
    using QuarkToString = const char *(*)(unsigned);
    const auto quarkToString =
        reinterpret_cast<QuarkToString>(dlsym(RTLD_DEFAULT, "g_quark_to_string"));
    if (!quarkToString)
        return;
    const unsigned count = std::min<unsigned>(notedCount.load(), notedMost);
    for (unsigned slot = 0; slot < count; ++slot) {
        const void *block = noted[slot].block.load(std::memory_order_acquire);
        const std::size_t size = noted[slot].size.load(std::memory_order_relaxed);
        if (!block || !__sanitizer_get_ownership(block)
            || __sanitizer_get_allocated_size(block) != size)
            continue;
        const auto *entries = static_cast<const char *const *>(block);
        bool isTable = entries[0] == nullptr;
        for (std::size_t i = 1; isTable && i < size / sizeof(char *); ++i)
            isTable = entries[i] != nullptr && entries[i] == quarkToString(unsigned(i));
        if (isTable)
            __lsan_ignore_object(block);
    }
}

// Before any library's own start (GLib makes its first array then): the executable's pre-start
// functions run first.
void watchGLibAllocations(int, char **, char **)
{
    __sanitizer_install_malloc_and_free_hooks(noteAllocation, forgetNothing);
    std::atexit(excuseDroppedQuarkArrays);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const watchesGLib)(int, char **, char **) =
    watchGLibAllocations;
} // namespace
