#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

namespace
{

QTemporaryDir *home = nullptr;

void removeHome()
{
    delete home;
    home = nullptr;
}

} // namespace

namespace TestEnvironment
{

void setUp()
{
    if (home)
        return;
    home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tovrel-test-XXXXXX"));
    if (!home->isValid())
        qFatal("cannot create the test home folder");
    std::atexit(removeHome);

    const QString base = home->path();
    const QList<QPair<const char *, QString>> folders = {
        {"HOME", base + QStringLiteral("/home")},
        {"XDG_CONFIG_HOME", base + QStringLiteral("/home/.config")},
        {"XDG_DATA_HOME", base + QStringLiteral("/home/.local/share")},
        {"XDG_CACHE_HOME", base + QStringLiteral("/home/.cache")},
        {"XDG_STATE_HOME", base + QStringLiteral("/home/.local/state")},
        {"XDG_RUNTIME_DIR", base + QStringLiteral("/runtime")},
    };
    for (const auto &[name, path] : folders) {
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Stored locations that have their own variables stay inside the private home too.
    qunsetenv("TOVREL_DEFAULTS_SUITE");
    qputenv("TOVREL_TAGS_PATH", QFile::encodeName(base + QStringLiteral("/home/.local/share/Tovrel/tags.json")));
    qputenv("TOVREL_HISTORY_PATH",
            QFile::encodeName(base + QStringLiteral("/home/.local/share/Tovrel/history.sqlite")));
    qputenv("TOVREL_TESTING", "1");
}

QString root()
{
    return home ? home->path() : QString();
}

bool canRunAsNobody()
{
    return geteuid() == 0;
}

int runAsNobody(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), program};
    args += arguments;
    if (canRunAsNobody())
        process.start(QStringLiteral("setpriv"), args);
    else
        process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace TestEnvironment
