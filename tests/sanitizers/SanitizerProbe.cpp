// A small program of the sanitizer build that does one thing the sanitizers must see, named by its
// argument, so that the tests can check how the build's programs report what they find. The
// Trash's cases take the path of the item to send there as a second argument; "child environment"
// starts a shell that says which G_SLICE it was given.

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <gio/gio.h>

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

// A GError of the program's own, forgotten: GLib makes it in its slice allocator's pages unless
// G_SLICE says otherwise.
[[gnu::noinline]] void forgetGLibError()
{
    GError *error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "forgotten");
    std::printf("%d\n", error->code);
}

// A link of a GList of the program's own, forgotten: a slice too.
[[gnu::noinline]] void forgetGLibList()
{
    static char item[] = "kept";
    GList *list = g_list_prepend(nullptr, item);
    std::printf("%s\n", static_cast<const char *>(list->data));
}

// Sends `path` to the Trash, which must refuse it (its folder is not the program's to write):
// 0 when it does, with its error; 3 when the Trash takes it.
[[gnu::noinline]] int trashRefused(const char *path, GError **error)
{
    GFile *file = g_vfs_get_file_for_path(g_vfs_get_local(), path);
    const bool trashed = g_file_trash(file, nullptr, error);
    g_object_unref(file);
    return trashed ? 3 : 0;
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
    else if (what == QLatin1String("glib error"))
        forgetGLibError();
    else if (what == QLatin1String("glib list"))
        forgetGLibList();
    else if (what.startsWith(QLatin1String("refused trash")) && argc > 2) {
        // "refused trash": the error freed; ", leak": a text of the program's own forgotten
        // right after; ", error forgotten": the error the Trash handed back forgotten.
        GError *error = nullptr;
        if (trashRefused(argv[2], &error) != 0 || !error)
            return 3;
        std::printf("%s\n", error->message);
        if (what == QLatin1String("refused trash, leak"))
            forgetText();
        if (what != QLatin1String("refused trash, error forgotten"))
            g_error_free(error);
    }
    else if (what == QLatin1String("child environment")) {
        QProcess shell;
        shell.setProcessChannelMode(QProcess::ForwardedChannels);
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("printf 'child sees G_SLICE=%s\\n' \"${G_SLICE-(none)}\" >&2")});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
            return 3;
    }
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
