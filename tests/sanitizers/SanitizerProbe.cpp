// A small program of the sanitizer build that does one thing the sanitizers must see, named by its
// argument, so that the tests can check how the build's programs report what they find.

#include <QCoreApplication>
#include <QTimer>

#include <glib.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
// A text the program makes and forgets.
[[gnu::noinline]] void forgetText()
{
    char *text = new char[16];
    std::strcpy(text, "forgotten");
    std::printf("%zu\n", std::strlen(text));
}

// A text of the program's own made by GLib, forgotten.
[[gnu::noinline]] void forgetGLibText()
{
    char *text = g_strdup("forgotten");
    std::printf("%zu\n", std::strlen(text));
}

// A block as large as one of GLib's quark tables, allocated through GLib for the program and
// forgotten.
[[gnu::noinline]] void forgetGLibBlock()
{
    auto *block = static_cast<char *>(g_malloc(16384));
    std::memset(block, 'x', 16384);
    std::printf("%d\n", block[100]);
}

// The text of a GString grown past 10,000 characters, forgotten: GLib grows it to 16 KiB.
[[gnu::noinline]] void forgetGLibString()
{
    GString *string = g_string_new(nullptr);
    for (int i = 0; i < 1001; ++i)
        g_string_append(string, "0123456789");
    char *text = g_string_free(string, false);
    std::printf("%zu\n", std::strlen(text));
}

// An item deleted through its base, which has no virtual destructor: the size given to delete is
// not the size it was made with.
struct Part
{
    int number = 0;
};
struct Whole : Part
{
    char rest[64] = {};
};

[[gnu::noinline]] void deleteWithTheWrongSize()
{
    Part *part = new Whole;
    std::printf("%d\n", part->number);
    delete part;
}

// A signed addition that overflows: undefined behaviour.
[[gnu::noinline]] int overflow(int value)
{
    return value + 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("leak"))
        forgetText();
    else if (what == QLatin1String("glib leak"))
        forgetGLibText();
    else if (what == QLatin1String("glib block"))
        forgetGLibBlock();
    else if (what == QLatin1String("glib string"))
        forgetGLibString();
    else if (what == QLatin1String("mismatch"))
        deleteWithTheWrongSize();
    else if (what == QLatin1String("overflow")) {
        volatile int largest = INT_MAX;
        std::printf("%d\n", overflow(largest));
    }
    else if (what != QLatin1String("quiet"))
        return 2;
    // Through the event loop, as the programs of the build end.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}
