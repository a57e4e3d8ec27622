#include "EditorLauncher.h"

#include "model/AppDefaults.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/Workspace.h"


namespace EditorLauncher
{

std::optional<ExternalApp> selected()
{
    return ExternalApp::preferred(
        ExternalApp::editors(),
        AppDefaults::store()->stringValue(QStringLiteral("editorBundleIdentifier")));
}

void open(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        Beep::play();
        return;
    }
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
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    // The editor starts in the first item's folder (the item itself when it is a folder).
    const QString &first = paths.first();
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(first);
    const bool isFolder = status && (status->isDirectory || status->targetIsDirectory);
    const qsizetype slash = first.lastIndexOf(u'/');
    const QString workingDirectory =
        isFolder ? first : (slash <= 0 ? QStringLiteral("/") : first.left(slash));
    // Nothing started (an editor that runs in a terminal, with no terminal to run it in) is
    // told as a missing editor is.
    if (!Workspace::open(*application, paths, workingDirectory))
        Beep::play();
}

} // namespace EditorLauncher
