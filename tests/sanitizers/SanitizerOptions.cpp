// Built into every program of the sanitizer build (the program itself, the tests, the benchmarks
// and the helper programs the tests start), so that each runs the same way however it is started,
// from any folder: the sanitizers read their defaults from these functions, and what ASAN_OPTIONS,
// UBSAN_OPTIONS and LSAN_OPTIONS say comes on top. The leak suppressions are lsan.supp, built in.

#include <QCoreApplication>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <link.h>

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

CodeRange webEngineCode()
{
    CodeRange range;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            if (!std::strstr(info->dlpi_name, "/libQt6WebEngineCore.so"))
                return 0;
            auto *code = static_cast<CodeRange *>(found);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                if (!code->begin || begin < code->begin)
                    code->begin = begin;
                if (begin + segment.p_memsz > code->end)
                    code->end = begin + segment.p_memsz;
            }
            return 1;
        },
        &range);
    return range;
}

using SizedDelete = void (*)(void *, std::size_t);
using PlainDelete = void (*)(void *);
} // namespace

// The sanitizer's own deletes come next in the search order, after this program.
void operator delete(void *pointer, std::size_t size) noexcept
{
    static const CodeRange webEngine = webEngineCode();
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
