/*
 * Turns a stored identifier into an application that Workspace can find here, falling back to the
 * first installed entry of a candidate list. The lists are fixed, while installation is asked of
 * Workspace at each call.
 */
#include "ExternalApp.h"

#include "platform/Workspace.h"

bool ExternalApp::isInstalled() const
{
    return Workspace::application(bundleIdentifier).has_value();
}

const QList<ExternalApp> &ExternalApp::terminals()
{
    // The order is the fallback preference: with only iTerm2 and Warp installed, preferred() gives
    // iTerm2.
    static const QList<ExternalApp> list = {
        {QStringLiteral("ターミナル"), QStringLiteral("com.apple.Terminal")},
        {QStringLiteral("iTerm2"), QStringLiteral("com.googlecode.iterm2")},
        {QStringLiteral("Ghostty"), QStringLiteral("com.mitchellh.ghostty")},
        {QStringLiteral("WezTerm"), QStringLiteral("com.github.wez.wezterm")},
        {QStringLiteral("Warp"), QStringLiteral("dev.warp.Warp-Stable")},
    };
    return list;
}

const QList<ExternalApp> &ExternalApp::editors()
{
    static const QList<ExternalApp> list = {
        {QStringLiteral("Visual Studio Code"), QStringLiteral("com.microsoft.VSCode")},
        {QStringLiteral("Cursor"), QStringLiteral("com.todesktop.230313mzl4w4u92")},
        {QStringLiteral("Zed"), QStringLiteral("dev.zed.Zed")},
        {QStringLiteral("Xcode"), QStringLiteral("com.apple.dt.Xcode")},
    };
    return list;
}

std::optional<ExternalApp> ExternalApp::preferred(const QList<ExternalApp> &from,
                                                  const std::optional<QString> &identifier)
{
    if (identifier) {
        if (const auto application = Workspace::application(*identifier)) {
            // A listed application keeps the list's name, even where the system's display name
            // differs.
            for (const ExternalApp &app : from) {
                if (app.bundleIdentifier == *identifier)
                    return app;
            }
            return ExternalApp{application->displayName, *identifier};
        }
    }
    // Reached without an identifier, or with one Workspace cannot find.
    for (const ExternalApp &app : from) {
        if (app.isInstalled())
            return app;
    }
    // Also the result for an empty list, so callers must check before use.
    return std::nullopt;
}
