// The locations section's volumes: read from the mount table on the utility pool each time the
// table changes, and ejected through gio.

#include "SidebarStore.h"

#include "platform/MountTable.h"
#include "platform/ThreadPools.h"

#include <QFutureWatcher>

namespace
{

SidebarItem volumeItem(const MountTable::Volume &volume)
{
    SidebarItem item;
    item.url = QUrl::fromLocalFile(volume.mountPoint);
    item.name = volume.name;
    if (volume.isRoot)
        item.symbol = QStringLiteral("internaldrive");
    else if (!volume.isLocal)
        item.symbol = QStringLiteral("server.rack");
    else
        item.symbol = QStringLiteral("externaldrive");
    item.isEjectable = volume.isEjectable;
    return item;
}

} // namespace

void SidebarStore::refreshVolumes()
{
    const quint64 generation = ++m_volumeGeneration;
    ++m_volumeReads;
    using Volumes = QList<MountTable::Volume>;
    // A child of the store: an answer that arrives after the store is gone is dropped with it.
    auto *watcher = new QFutureWatcher<Volumes>(this);
    connect(watcher, &QFutureWatcher<Volumes>::finished, this, [this, watcher, generation] {
        const Volumes volumes = watcher->result();
        watcher->deleteLater();
        --m_volumeReads;
        // A later read is under way: its answer is the newer one.
        if (generation != m_volumeGeneration)
            return;
        QList<SidebarItem> items;
        items.reserve(volumes.size());
        for (const MountTable::Volume &volume : volumes)
            items.append(volumeItem(volume));
        setVolumes(items);
    });
    watcher->setFuture(
        ThreadPools::run(ThreadPools::utility(), [] { return MountTable::currentVolumes(); }));
}

QCoro::Task<std::optional<QString>> SidebarStore::eject(SidebarItem volume)
{
    const QString mountPoint = volume.url.toLocalFile();
    // Named future: see ThreadPools.h. Nothing of this store is touched after the wait.
    auto ejecting = ThreadPools::run(ThreadPools::userInitiated(),
                                     [mountPoint] { return MountTable::eject(mountPoint); });
    const std::optional<QString> failure = co_await ejecting;
    co_return failure;
}
