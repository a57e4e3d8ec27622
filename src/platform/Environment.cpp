/*
 * Maps each Variable to its spelling through one constant table and passes the access on to Qt's
 * environment functions. isSet(), value(), set() and unset() all go through name(), which uses the
 * enumerator's number as the row index. Nothing is cached, so a read sees what an earlier set() or
 * unset() left. entries() alone bypasses the table and walks the process's own array.
 */
#include "Environment.h"

#include <QtGlobal>

#include <array>
#include <utility>

// Declared at global scope, since inside the namespace it would name a different variable.
extern char **environ;

namespace Environment
{

namespace
{
// The row order must match the enum's: a new variable goes to the same position in both.
constexpr std::array table{
    std::pair{Variable::defaultsSuite, "TOVREL_DEFAULTS_SUITE"},
    std::pair{Variable::tagsPath, "TOVREL_TAGS_PATH"},
    std::pair{Variable::historyPath, "TOVREL_HISTORY_PATH"},
    std::pair{Variable::updateURL, "TOVREL_UPDATE_URL"},
    std::pair{Variable::moveAnswer, "TOVREL_MOVE_ANSWER"},
    std::pair{Variable::moveDestination, "TOVREL_MOVE_DEST"},
    std::pair{Variable::testing, "TOVREL_TESTING"},
    std::pair{Variable::configHome, "XDG_CONFIG_HOME"},
    std::pair{Variable::configDirs, "XDG_CONFIG_DIRS"},
    std::pair{Variable::dataHome, "XDG_DATA_HOME"},
    std::pair{Variable::dataDirs, "XDG_DATA_DIRS"},
    std::pair{Variable::runtimeDir, "XDG_RUNTIME_DIR"},
    std::pair{Variable::currentDesktop, "XDG_CURRENT_DESKTOP"},
    std::pair{Variable::shell, "SHELL"},
    std::pair{Variable::display, "DISPLAY"},
    std::pair{Variable::waylandDisplay, "WAYLAND_DISPLAY"},
    std::pair{Variable::qtPlatform, "QT_QPA_PLATFORM"},
    std::pair{Variable::httpProxy, "http_proxy"},
    std::pair{Variable::httpsProxy, "https_proxy"},
    std::pair{Variable::allProxy, "all_proxy"},
    std::pair{Variable::noProxy, "no_proxy"},
    std::pair{Variable::httpProxyUpperCase, "HTTP_PROXY"},
    std::pair{Variable::httpsProxyUpperCase, "HTTPS_PROXY"},
    std::pair{Variable::allProxyUpperCase, "ALL_PROXY"},
    std::pair{Variable::noProxyUpperCase, "NO_PROXY"},
    std::pair{Variable::autoProxy, "auto_proxy"},
    std::pair{Variable::webEngineWithoutSandbox, "QTWEBENGINE_DISABLE_SANDBOX"},
    std::pair{Variable::webEngineFlags, "QTWEBENGINE_CHROMIUM_FLAGS"},
    std::pair{Variable::accessibilityAlwaysOn, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"},
    std::pair{Variable::webEngineAccessibility, "QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"},
};

// Each row at the index of its variable: name() is a plain look-up.
constexpr bool inOrder()
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The enumerators have no explicit values, so they count from 0: tagsPath is 1 and must be
        // in row 1.
        if (std::size_t(table[i].first) != i)
            return false;
    }
    return true;
}
static_assert(inOrder(), "the rows follow the order of Environment::Variable");
} // namespace

QList<Variable> variables()
{
    QList<Variable> all;
    all.reserve(qsizetype(table.size()));
    for (const auto &row : table)
        all.append(row.first);
    return all;
}

const char *name(Variable variable)
{
    // at() throws for a value beyond the last row rather than reading past the table.
    return table.at(std::size_t(variable)).second;
}

bool isSet(Variable variable)
{
    return qEnvironmentVariableIsSet(name(variable));
}

QString value(Variable variable)
{
    return qEnvironmentVariable(name(variable));
}

std::optional<QString> valueIfSet(Variable variable)
{
    // Asked first because value() returns an empty text both for an unset variable and for an
    // empty one.
    if (!isSet(variable))
        return std::nullopt;
    return value(variable);
}

void set(Variable variable, const QByteArray &value)
{
    qputenv(name(variable), value);
}

void unset(Variable variable)
{
    qunsetenv(name(variable));
}

QList<QByteArray> entries()
{
    QList<QByteArray> all;
    // The array ends with a null pointer, and environ itself can be null once the environment was
    // cleared. QByteArray copies each entry's bytes, so the list stays valid when a variable is
    // changed later.
    for (char **entry = environ; entry && *entry; ++entry)
        all.append(QByteArray(*entry));
    return all;
}

} // namespace Environment
