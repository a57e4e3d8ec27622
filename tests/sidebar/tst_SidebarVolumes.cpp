// The store's volume list follows the mount table: a medium mounted where the user's media go
// appears, ejectable, and goes when it is unmounted. Mounts are made in a mount namespace of the
// test's own, so the machine never sees them.

#include "MountNamespace.h"
#include "SidebarFixture.h"

#include <QtTest>

using namespace SidebarFixture;

class tst_SidebarVolumes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsMountsAndUnmounts()
    {
        // A scratch /media of this namespace, so the medium's folder is made nowhere real.
        if (!QFileInfo(QStringLiteral("/media")).isDir()
            || !MountNamespace::mountScratch(QStringLiteral("/media")))
            QSKIP("mounting needs root, a mount namespace of the test's own and /media");
        const QString medium = QStringLiteral("/media/USB STICK");
        QVERIFY(QDir().mkpath(medium));

        Folder folder;
        auto store = folder.makeStore();
        QTRY_VERIFY(!store->isRefreshingVolumes());
        const QUrl url = QUrl::fromLocalFile(medium);
        const auto find = [&]() -> std::optional<SidebarItem> {
            for (const SidebarItem &volume : store->volumes()) {
                if (volume.url == url)
                    return volume;
            }
            return std::nullopt;
        };
        QVERIFY(!find());

        QVERIFY(MountNamespace::mountScratch(medium));
        QTRY_VERIFY(find().has_value());
        const SidebarItem volume = *find();
        QCOMPARE(volume.name, QStringLiteral("USB STICK"));
        QCOMPARE(volume.symbol, QStringLiteral("externaldrive"));
        QVERIFY(volume.isEjectable);
        // The scratch /media itself is memory scratch space, not a volume.
        for (const SidebarItem &other : store->volumes())
            QVERIFY(other.url != QUrl::fromLocalFile(QStringLiteral("/media")));

        QVERIFY(MountNamespace::unmount(medium));
        QTRY_VERIFY(!find().has_value());
        MountNamespace::unmount(QStringLiteral("/media"));
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_SidebarVolumes, QCoreApplication)
#include "tst_SidebarVolumes.moc"
