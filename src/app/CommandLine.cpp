/*
 * Sorts the program's arguments into answers, unknown options and paths, and words the messages
 * for starts that cannot go on. immediateAnswer, unknownOption and paths each walk the list from
 * index 1, past the program's name, and share qtOption, so a value that belongs to a Qt option is
 * stepped over alike in all three. The display functions read the environment through a lookup
 * passed in, and the hand-over functions read a finished HandOver. Nothing here prints or exits:
 * text and codes go back to the caller.
 */
#include "CommandLine.h"

#include "platform/FileError.h"
#include "platform/FileSystem.h"

#include <cerrno>

namespace
{
// Compared with a whole argument, so "--help" or "--style" does not end the options.
const QString endOfOptions = QStringLiteral("--");

QString usage()
{
    return QStringLiteral(
        "使い方: Tovrel [オプション] [パス…]\n"
        "フォルダを開きます。ファイルはそのフォルダで選択して表示します。\n"
        "Tovrel がすでに動いているときは、そこで開きます。\n"
        "\n"
        "オプション:\n"
        "  -h, --help    この説明を表示して終了します\n"
        "  --version     バージョンを表示して終了します\n"
        "  --            これより後の引数はすべてパスとして扱います\n");
}

// The options Qt's application object reads from the command line (with one dash or two), and
// whether the next argument is their value.
struct QtOption
{
    const char *name;
    bool takesValue;
};

// Names stand without dashes because qtOption strips them before comparing. A wrong takesValue
// shifts the scans: a true too many swallows a path, a false too many lets the value pass for a
// path.
constexpr QtOption qtOptions[] = {
    {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},     {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"session", true},          {"display", true},
    {"geometry", true},   {"style", true},              {"stylesheet", true},
    {"reverse", false},   {"widgetcount", false},
};

// Those also written with their value after "=" ("-style=fusion").
constexpr const char *qtOptionsWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};

// What an argument is to Qt: none when it is not one of its options, else whether its value
// is the next argument.
std::optional<bool> qtOption(const QString &argument)
{
    QStringView name(argument);
    // Two dashes are tested first: "--style" also starts with one dash, and stripping only that
    // would leave "-style", which matches nothing.
    if (name.startsWith(QLatin1String("--")))
        name = name.mid(2);
    else if (name.startsWith(u'-'))
        name = name.mid(1);
    else
        return std::nullopt;
    // The whole name has to match here, so "-style=fusion" falls through to the second table.
    for (const QtOption &option : qtOptions) {
        if (name == QLatin1String(option.name))
            return option.takesValue;
    }
    // For "-stylesheet=a.qss" the entry "style" fits the start, but the rest is "sheet=a.qss" and
    // not "=…", so the loop goes on to "stylesheet", where the rest is "=a.qss". The result is
    // false because the value sits in the same argument and the next one must not be skipped.
    for (const char *option : qtOptionsWithEquals) {
        if (name.startsWith(QLatin1String(option))
            && name.mid(qsizetype(qstrlen(option))).startsWith(u'='))
            return false;
    }
    return std::nullopt;
}

// Has to name the same options that immediateAnswer answers; one missing here would be reported as
// unknown.
bool isOwnOption(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h")
        || argument == QLatin1String("--version");
}

// A lone "-" is no option: it names a file, as it does for other programs.
bool looksLikeOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(u'-');
}
} // namespace

namespace CommandLine
{

// The first of these options wins: "--version --help" gives the version alone.
std::optional<QString> immediateAnswer(const QStringList &arguments, const QString &version)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == endOfOptions)
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return usage();
        if (argument == QLatin1String("--version"))
            return QStringLiteral("Tovrel ") + version + QLatin1Char('\n');
        // value_or(false) treats an argument that is not Qt's like a Qt option without a value: in
        // both cases the next argument is looked at in its turn.
        if (qtOption(argument).value_or(false))
            ++i; // a value of Qt's ("-qwindowtitle --help") is not an option
    }
    return std::nullopt;
}

std::optional<QString> unknownOption(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == endOfOptions)
            break;
        // The condition asks whether the optional holds anything, not whether the bool is true.
        // "-reverse" holds false, so it enters the branch, skips nothing and is still accepted as
        // Qt's.
        if (const std::optional<bool> takesValue = qtOption(argument)) {
            if (*takesValue)
                ++i;
            continue;
        }
        if (looksLikeOption(argument) && !isOwnOption(argument))
            return argument;
    }
    return std::nullopt;
}

QString unknownOptionMessage(const QString &option)
{
    return QStringLiteral("Tovrel: 不明なオプションです: ") + option + QStringLiteral("\n\n")
        + usage();
}

// Drops only Qt's options, their values and the first "--"; any other dashed argument comes out as
// a path, so immediateAnswer and unknownOption have to be asked first. "Tovrel -style fusion a --
// --help --" gives "a", "--help" and "--".
QStringList paths(const QStringList &arguments)
{
    QStringList result;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnded) {
            if (argument == endOfOptions) {
                optionsEnded = true;
                continue;
            }
            if (const std::optional<bool> takesValue = qtOption(argument)) {
                if (*takesValue)
                    ++i;
                continue;
            }
        }
        result.append(argument);
    }
    return result;
}

int qtArgumentCount(const QStringList &arguments)
{
    // The index of "--" is also the number of arguments before it: in "Tovrel a -- -style" it is
    // 2, which covers "Tovrel" and "a". Without a "--" the search gives -1 and the whole list
    // counts.
    const qsizetype end = arguments.indexOf(endOfOptions, 1);
    return int(end < 0 ? arguments.size() : end);
}

namespace
{
// The variables that name a display or choose a platform.
constexpr Environment::Variable displayVariables[] = {Environment::Variable::display,
                                                      Environment::Variable::waylandDisplay,
                                                      Environment::Variable::qtPlatform};
} // namespace

// Looks only for a name and tries no connection, so true does not promise that the display
// answers. A variable set to nothing counts as unset.
bool hasDisplay(const QStringList &arguments, const Environment::Lookup &variable)
{
    for (const Environment::Variable name : displayVariables) {
        if (!variable(name).isEmpty())
            return true;
    }
    // Qt's own options name a platform or an X display (with one dash or two).
    const int qtCount = qtArgumentCount(arguments);
    // The bound i + 1 asks for a further argument before the "--": a "-platform" at the very end
    // names no platform and does not count.
    for (int i = 1; i + 1 < qtCount; ++i) {
        for (const char *option : {"platform", "display"}) {
            const QString &argument = arguments.at(i);
            if (argument == QLatin1String("-") + QLatin1String(option)
                || argument == QLatin1String("--") + QLatin1String(option))
                return true;
        }
    }
    return false;
}

namespace
{
const QString displayHint = QStringLiteral(
    "デスクトップのセッションの中で起動してください。画面のない環境では "
    "xvfb-run -a Tovrel で仮想ディスプレイを使えます。\n");
} // namespace

QString noDisplayMessage()
{
    return QStringLiteral(
               "Tovrel: 画面を表示できません。ディスプレイがありません（DISPLAY も WAYLAND_DISPLAY も"
               "設定されていません）。\n")
        + displayHint;
}

// Lists the variables that are set as name=value, such as "（DISPLAY=:0）", in the order of
// displayVariables. When none is set the brackets go too.
QString unreachableDisplayMessage(const Environment::Lookup &variable)
{
    QStringList named;
    for (const Environment::Variable name : displayVariables) {
        const QString value = variable(name);
        if (!value.isEmpty())
            named.append(QLatin1String(Environment::name(name)) + u'=' + value);
    }
    const QString which = named.isEmpty()
        ? QString()
        : QStringLiteral("（") + named.join(QStringLiteral("、")) + QStringLiteral("）");
    return QStringLiteral("Tovrel: 画面を表示できません。ディスプレイ") + which
        + QStringLiteral("に接続できませんでした。\n") + displayHint;
}

QStringList unresolvablePaths(const QStringList &paths, const QString &workingDirectory)
{
    QStringList unresolvable;
    if (workingDirectory.startsWith(u'/'))
        return unresolvable;
    for (const QString &path : paths) {
        if (!path.startsWith(u'/') && !path.startsWith(QLatin1String("file://")))
            unresolvable.append(path);
    }
    return unresolvable;
}

// Joined as bytes, since the path is encoded by FileSystem::encodePath and the sentence around it
// as UTF-8. The reason given is the one for ENOENT, though no file was looked up.
QByteArray unresolvablePathMessage(const QString &path)
{
    return "Tovrel: " + FileSystem::encodePath(path) + ": "
        + FileError(ENOENT, {}).description().toUtf8() + '\n';
}

QByteArray handOverFailureMessage(const SingleInstance::HandOver &handOver)
{
    using Outcome = SingleInstance::HandOver::Outcome;
    const ToolRunner::Result &program = handOver.program;
    // The started program's own words take precedence over the sentences below; a line end is
    // added only where they lack one.
    if (handOver.outcome == Outcome::ended && !program.errors.isEmpty())
        return program.errors.endsWith('\n') ? program.errors : program.errors + '\n';
    switch (handOver.outcome) {
    case Outcome::handedOver:
        return {};
    case Outcome::notStarted:
        return QStringLiteral("Tovrel: Tovrel を起動できませんでした。\n").toUtf8();
    case Outcome::ended:
        // The exit status is quoted only for a program that exited; any other end gets the
        // sentence without a number.
        if (program.outcome == ToolRunner::Outcome::exited) {
            return (QStringLiteral("Tovrel: 起動した Tovrel が、開く前に終了しました（終了コード ")
                    + QString::number(program.exitStatus) + QStringLiteral("）。\n"))
                .toUtf8();
        }
        return QStringLiteral("Tovrel: 起動した Tovrel が、開く前に異常終了しました。\n").toUtf8();
    case Outcome::timedOut:
        return QStringLiteral("Tovrel: 起動した Tovrel から時間内に応答がありませんでした。\n")
            .toUtf8();
    case Outcome::notAnswered:
        return QStringLiteral("Tovrel: 動いている Tovrel から時間内に応答がありませんでした。\n")
            .toUtf8();
    case Outcome::tooMany:
        return QStringLiteral("Tovrel: 開く項目が多すぎて、Tovrel に渡せません。\n").toUtf8();
    }
    // A value that none of the cases names ends here, with nothing to print.
    return {};
}

// Zero is kept for a completed hand-over. A started program that exited with 3 gives 3; one that
// exited with 0 without taking the paths gives 1, so that the failure is not reported as success.
int handOverExitCode(const SingleInstance::HandOver &handOver)
{
    if (handOver.outcome == SingleInstance::HandOver::Outcome::handedOver)
        return 0;
    // The started one's own failure code where it gave one ("no display" is 1, as for a start
    // of one's own).
    const ToolRunner::Result &program = handOver.program;
    return program.outcome == ToolRunner::Outcome::exited && program.exitStatus > 0
        ? program.exitStatus
        : 1;
}

} // namespace CommandLine
