#include "DefaultFileApps.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "platform/ContentTypes.h"
#include "platform/DefaultsStore.h"
#include "platform/DesktopEntry.h"
#include "platform/ThreadPools.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceError.h"

#include <QFileInfo>
#include <QMap>
#include <QVariantMap>

namespace
{

const QString handlersKey = QStringLiteral("previousFileHandlers");

bool isTovrelPath(const std::optional<QString> &path)
{
    return path && DefaultFileApps::isTovrel(QUrl::fromLocalFile(*path));
}

QStringList withoutTovrel(const QStringList &applications)
{
    QStringList others;
    for (const QString &path : applications) {
        if (!isTovrelPath(path))
            others.append(path);
    }
    return others;
}

// The application to use for the file instead of this one.
std::optional<QString> otherApp(const QString &filePath, const QMap<QString, QString> &handlers)
{
    const std::optional<QString> mimeType =
        ContentTypes::mimeTypeForExtension(QFileInfo(filePath).suffix());
    if (!mimeType)
        return std::nullopt;
    if (const std::optional<QString> identifier = ContentTypes::identifier(*mimeType)) {
        const auto saved = handlers.constFind(*identifier);
        if (saved != handlers.constEnd() && QFileInfo::exists(*saved))
            return *saved;
    }
    const QStringList candidates = withoutTovrel(Workspace::applicationsForFile(filePath));
    const std::optional<QString> browser = Workspace::webBrowser();
    for (const QString &candidate : candidates) {
        if (Workspace::isSystemApplication(candidate) || candidate == browser)
            return candidate;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.first();
}

} // namespace

namespace DefaultFileApps
{

// Runs on a pool thread: values in, one value out.
//
// This application takes a type by going first on the type's line of the user's associations,
// what the user had set there staying after it; switching off takes it out of that line again.
// The type is so handed back to what the user had set, or, where the user had set nothing, to
// the system's choice, which follows what is installed later. No application the user did not
// choose is ever written as a default (the handler recorded here only tells openOutside() where
// a file went before).
TypeSwitch switchType(bool on, const QStringList &mimeTypes)
{
    TypeSwitch step;
    const std::optional<QString> current = Workspace::defaultApplicationForType(mimeTypes.first());
    const bool currentIsTovrel = isTovrelPath(current);
    if (!on && !currentIsTovrel)
        return step; // another application took the type over meanwhile: leave it there
    const std::optional<QString> self = Workspace::applicationPath(DefaultFileApps::identity());
    if (!self) {
        step.error = WorkspaceError(DefaultFileApps::identity()
                                    + QStringLiteral(" はインストールされていません"));
        return step;
    }
    if (on && current && !currentIsTovrel)
        step.recorded = current;
    for (const QString &mimeType : mimeTypes) {
        auto error = on ? Workspace::preferApplication(*self, mimeType)
                        : Workspace::withdrawApplication(*self, mimeType);
        if (error) {
            step.error = error;
            return step;
        }
    }
    step.switched = true;
    return step;
}

} // namespace DefaultFileApps

namespace
{

// Applies this call's changes to the list as it is stored now, so that a call that overlapped
// this one keeps its own entries.
void recordHandlers(const QMap<QString, std::optional<QString>> &changes)
{
    QMap<QString, QString> handlers = Preferences::previousFileHandlers();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value())
            handlers.insert(it.key(), *it.value());
        else
            handlers.remove(it.key());
    }
    QVariantMap stored;
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
        stored.insert(it.key(), it.value());
    AppDefaults::store()->setValue(handlersKey, stored);
}

} // namespace

namespace DefaultFileApps
{

QString identity()
{
    return QStringLiteral("tovrel.desktop");
}

bool isTovrel(const std::optional<QUrl> &url)
{
    if (!url || !url->isLocalFile())
        return false;
    const QString path = url->toLocalFile();
    if (!QFileInfo(path).isFile())
        return false;
    const QString id = DesktopEntry::idForPath(path);
    return DesktopEntry::load(path, id).has_value() && id == identity();
}

bool opensFiles(PreviewFileKind kind)
{
    const QStringList &identifiers = typeIdentifiers(kind);
    if (identifiers.isEmpty())
        return false;
    const QStringList mimeTypes = ContentTypes::mimeTypes(identifiers.first());
    if (mimeTypes.isEmpty())
        return false;
    return isTovrelPath(Workspace::defaultApplicationForType(mimeTypes.first()));
}

QCoro::Task<> setOpensFiles(bool on, PreviewFileKind kind)
{
    QMap<QString, std::optional<QString>> changes;
    for (const QString &identifier : typeIdentifiers(kind)) {
        const QStringList mimeTypes = ContentTypes::mimeTypes(identifier);
        if (mimeTypes.isEmpty())
            continue; // no MIME type here stands for it
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
        QFuture<TypeSwitch> future = ThreadPools::run(ThreadPools::utility(), [on, mimeTypes] {
            return switchType(on, mimeTypes);
        });
        const TypeSwitch step = co_await future;
        if (step.error) {
            // The types switched so far keep their new application: their handlers are recorded
            // all the same, so that their files still reach the applications they had.
            recordHandlers(changes);
            throw *step.error;
        }
        if (!step.switched)
            continue;
        if (!on)
            changes.insert(identifier, std::nullopt);
        else if (step.recorded)
            changes.insert(identifier, step.recorded);
    }
    recordHandlers(changes);
}

void openOutside(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    const QMap<QString, QString> handlers = Preferences::previousFileHandlers();
    // Reads of the association files and the start of the program stay off the main thread.
    ThreadPools::run(ThreadPools::userInitiated(), [path, handlers] {
        if (isTovrelPath(Workspace::defaultApplicationForFile(path))) {
            if (const std::optional<QString> other = otherApp(path, handlers)) {
                Workspace::openWith({path}, *other);
                return;
            }
        }
        Workspace::openWithDefault(path);
    });
}

} // namespace DefaultFileApps
