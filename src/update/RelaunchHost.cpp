/*
 * Collects the variables to hand on, builds shell lines as text and starts a finished script
 * through ToolRunner. Values travel inside the script as quoted env arguments, while the shell
 * itself is started with those variables removed. A starter set for tests takes the place of the
 * real start.
 */
#include "RelaunchHost.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ToolRunner.h"

#include <QStringList>

namespace
{
const QString passedPrefix = QStringLiteral("TOVREL_");

std::function<bool(const QString &)> &installedStarter()
{
    static std::function<bool(const QString &)> starter;
    return starter;
}
} // namespace

namespace Relaunch
{

Environment passedEnvironment(const std::function<bool(const QString &name)> &leftOut)
{
    Environment passed;
    const QList<QByteArray> entries = ::Environment::entries();
    for (const QByteArray &text : entries) {
        const qsizetype equals = text.indexOf('=');
        // No '=' gives -1 and a leading one gives 0; neither leaves a name.
        if (equals <= 0)
            continue;
        const QString name = FileSystem::decodePath(text.left(equals));
        if (!name.startsWith(passedPrefix) || (leftOut && leftOut(name)))
            continue;
        // Only the first '=' splits: TOVREL_A=b=c passes TOVREL_A with the value b=c.
        passed.append({name, FileSystem::decodePath(text.mid(equals + 1))});
    }
    return passed;
}

QString waitLine(qint64 pid)
{
    // Signal 0 delivers nothing and only tests whether the process can be signalled, so the loop
    // ends when kill fails.
    return QStringLiteral("while /bin/kill -0 ") + QString::number(pid)
           + QStringLiteral(" 2>/dev/null; do /bin/sleep 0.2; done");
}

QString startLine(const QString &program, const Environment &environment)
{
    QStringList words;
    // Quoting the whole pair keeps it one shell word, whatever spaces or quotes the value holds.
    for (const auto &[name, value] : environment)
        words.append(Text::shellQuoted(name + QLatin1Char('=') + value));
    return QStringLiteral("/usr/bin/env ") + words.join(QLatin1Char(' '))
           + QStringLiteral(" /usr/bin/setsid ") + Text::shellQuoted(program)
           + QStringLiteral(" &");
}

bool startScript(const QString &script)
{
    if (installedStarter())
        return installedStarter()(script);
    ToolRunner::Options options;
    options.removedPrefixes = {passedPrefix.toUtf8()};
    return ToolRunner::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                                     options);
}

void setStarterForTesting(std::function<bool(const QString &script)> starter)
{
    installedStarter() = std::move(starter);
}

} // namespace Relaunch
