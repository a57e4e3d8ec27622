#include "CommandLine.h"

namespace
{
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
} // namespace

namespace CommandLine
{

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
    }
    return std::nullopt;
}

QStringList paths(const QStringList &arguments)
{
    QStringList result = arguments.mid(1);
    const qsizetype end = result.indexOf(endOfOptions);
    if (end >= 0)
        result.removeAt(end);
    return result;
}

} // namespace CommandLine
