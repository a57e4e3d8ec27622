// Revealing items in the desktop's file manager over D-Bus, with the folders opened instead when
// no file manager answers.

#include "Workspace.h"

#include "Beep.h"
#include "FileSystem.h"
#include "ThreadPools.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace
{
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

std::function<void(const QStringList &)> &fallbackOverride()
{
    static std::function<void(const QStringList &)> open;
    return open;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

void openFolders(const QStringList &paths)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QString folder = parentOf(path);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (fallbackOverride()) {
        fallbackOverride()(folders);
        return;
    }
    // The application for folders is read from the desktop's associations, on a pool; nothing
    // to show them with (no application for folders) is said with the beep.
    QFuture<bool> opening = ThreadPools::run(ThreadPools::userInitiated(), [folders] {
        bool shown = false;
        for (const QString &folder : folders)
            shown = Workspace::openWithDefault(folder) || shown;
        return shown;
    });
    ThreadPools::whenDone(opening, QCoreApplication::instance(), [](bool shown) {
        if (!shown)
            Beep::play();
    });
}
} // namespace

namespace Workspace
{

void revealItems(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolders(paths);
        return;
    }
    // Percent-encoded bytes: a name that is not UTF-8 reaches the file manager as itself.
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QString::fromLatin1(FileSystem::encodedFileUrl(path)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service,
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [paths](QDBusPendingCallWatcher *finished) {
                         if (finished->isError())
                             openFolders(paths);
                         finished->deleteLater();
                     });
}

void setRevealFallbackForTesting(std::function<void(const QStringList &folders)> open)
{
    fallbackOverride() = std::move(open);
}

} // namespace Workspace
