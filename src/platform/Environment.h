#pragma once

// The one place where the program reads its environment (and the one variable it sets for a
// library). Every variable the program looks at is a row of one table, so that what changes the
// program's behaviour from outside is known in full: the README names every row, and a test holds
// the sources to it (no other file reads the environment, however: qgetenv, qEnvironmentVariable,
// getenv, environ, QProcessEnvironment::systemEnvironment). A new variable is a new row.
//
// Qt and the libraries under it read variables of their own (its platform and style choices, the
// standard folders of QStandardPaths, HOME); those are theirs, not listed here.
//
// Reads are safe on any thread; set() is for the start, before other threads exist.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Environment
{

enum class Variable
{
    // Tovrel's own.
    defaultsSuite,   // TOVREL_DEFAULTS_SUITE
    tagsPath,        // TOVREL_TAGS_PATH
    historyPath,     // TOVREL_HISTORY_PATH
    updateURL,       // TOVREL_UPDATE_URL
    moveAnswer,      // TOVREL_MOVE_ANSWER
    moveDestination, // TOVREL_MOVE_DEST
    testing,         // TOVREL_TESTING
    // The desktop's, as the freedesktop base directories, the session and the shell define them.
    configHome,     // XDG_CONFIG_HOME
    configDirs,     // XDG_CONFIG_DIRS
    dataHome,       // XDG_DATA_HOME
    dataDirs,       // XDG_DATA_DIRS
    runtimeDir,     // XDG_RUNTIME_DIR
    currentDesktop, // XDG_CURRENT_DESKTOP
    shell,          // SHELL
    display,        // DISPLAY
    waylandDisplay, // WAYLAND_DISPLAY
    qtPlatform,     // QT_QPA_PLATFORM
    // The proxy the user set, as curl and the web engine read it (UserProxy).
    httpProxy,           // http_proxy
    httpsProxy,          // https_proxy
    allProxy,            // all_proxy
    noProxy,             // no_proxy
    httpProxyUpperCase,  // HTTP_PROXY
    httpsProxyUpperCase, // HTTPS_PROXY
    allProxyUpperCase,   // ALL_PROXY
    noProxyUpperCase,    // NO_PROXY
    autoProxy,           // auto_proxy
    // Set, never read: for the web engine of the previews.
    webEngineWithoutSandbox, // QTWEBENGINE_DISABLE_SANDBOX
    // The web engine's switches: the user's are kept, the previews' added while the engine starts,
    // and the user's put back after it, so that programs started later are handed the user's own.
    webEngineFlags, // QTWEBENGINE_CHROMIUM_FLAGS
    // Qt's switch that turns its accessibility on whatever the desktop says; read, never set.
    accessibilityAlwaysOn, // QT_LINUX_ACCESSIBILITY_ALWAYS_ON
    // Set while the web engine starts, when an assistive technology is in use; put back after.
    webEngineAccessibility, // QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY
};

// Every row of the table.
QList<Variable> variables();
// The variable's name as the environment spells it.
const char *name(Variable variable);

bool isSet(Variable variable);
// The value as Qt decodes the environment (the locale's encoding); empty when unset.
QString value(Variable variable);
// The value, or nothing when the variable is unset (set and empty is an empty text).
std::optional<QString> valueIfSet(Variable variable);

// What a function that reads variables asks for them; tests hand it values of their own.
using Lookup = std::function<QString(Variable)>;

// Sets the variable for this process and the processes it starts, or removes it.
void set(Variable variable, const QByteArray &value);
void unset(Variable variable);

// The whole environment, as "NAME=value" entries in its own order and with their bytes as they
// are: what the programs this one starts are handed on.
QList<QByteArray> entries();

} // namespace Environment
