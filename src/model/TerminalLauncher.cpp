#include "TerminalLauncher.h"

#include "model/AppDefaults.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/Workspace.h"

namespace
{

const QString wezterm = QStringLiteral("com.github.wez.wezterm");
const QString ghostty = QStringLiteral("com.mitchellh.ghostty");
const QString terminal = QStringLiteral("com.apple.Terminal");

// A new tab in a running terminal; false when the caller must open the folder the normal way.
// iTerm2's scripting does not exist here, so only WezTerm takes this road.
bool openInNewTab(const QString &path, const ExternalApp &app,
                  const Workspace::Application &application)
{
    if (!Workspace::isRunning(app.bundleIdentifier))
        return false;
    if (app.bundleIdentifier == wezterm) {
        // The running WezTerm opens the tab and comes to the front by itself; starting the
        // application again here would open a second window.
        Workspace::run(application.executable,
                       {QStringLiteral("cli"), QStringLiteral("spawn"), QStringLiteral("--cwd"),
                        path},
                       path);
        return true;
    }
    return false;
}

} // namespace

namespace TerminalLauncher
{

bool opensNewTabs(const QString &bundleIdentifier)
{
    // The terminals openInNewTab() reaches.
    return bundleIdentifier == wezterm;
}

std::optional<ExternalApp> selected()
{
    return ExternalApp::preferred(
        ExternalApp::terminals(),
        AppDefaults::store()->stringValue(QStringLiteral("terminalBundleIdentifier")));
}

void open(const QUrl &folder)
{
    const std::optional<ExternalApp> app = selected();
    if (!app) {
        Beep::play();
        return;
    }
    const std::optional<Workspace::Application> application =
        Workspace::application(app->bundleIdentifier);
    if (!application) {
        Beep::play();
        return;
    }
    const QString path = folder.toLocalFile();
    if (AppDefaults::store()->boolForKey(QStringLiteral("openTerminalInNewTab"))
        && openInNewTab(path, *app, *application))
        return;

    if (app->bundleIdentifier == wezterm) {
        Workspace::run(application->executable,
                       {QStringLiteral("start"), QStringLiteral("--cwd"), path}, path);
        return;
    }
    if (app->bundleIdentifier == ghostty) {
        // Every start is a process of its own here, so the argument always reaches it.
        Workspace::run(application->executable,
                       {QStringLiteral("--working-directory=") + path}, path);
        return;
    }
    if (app->bundleIdentifier == terminal) {
        // The system terminal takes no folder argument: it starts its shell where it starts.
        Workspace::run(application->executable, {}, path);
        return;
    }
    Workspace::open(*application, {path}, path);
}

std::optional<QStringList> commandLine(const QStringList &command, const QString &folder)
{
    if (const std::optional<ExternalApp> app = selected()) {
        if (const std::optional<Workspace::Application> application =
                Workspace::application(app->bundleIdentifier)) {
            const QString &program = application->executable;
            if (app->bundleIdentifier == wezterm) {
                QStringList line{program, QStringLiteral("start")};
                if (!folder.isEmpty())
                    line += QStringList{QStringLiteral("--cwd"), folder};
                return line + QStringList{QStringLiteral("--")} + command;
            }
            if (app->bundleIdentifier == ghostty) {
                QStringList line{program};
                if (!folder.isEmpty())
                    line.append(QStringLiteral("--working-directory=") + folder);
                return line + QStringList{QStringLiteral("-e")} + command;
            }
            if (app->bundleIdentifier == terminal)
                return QStringList{program, QStringLiteral("-e")} + command;
        }
    }
    return Workspace::systemTerminalCommand(command);
}

} // namespace TerminalLauncher
