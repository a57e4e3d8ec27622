// The sidebar store behind the window's favourite commands and the pane's section menu: the
// favourites toggle and the placing of items into a section, over a real sidebar store and tag
// store with real folders.

#include "TestEnvironment.h"

#include "app/SidebarStoreAdapter.h"
#include "platform/DefaultsStore.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
struct Scene
{
    QTemporaryDir dir{TestEnvironment::root() + QStringLiteral("/adapter-XXXXXX")};
    TagStore tags{dir.filePath(QStringLiteral("tags.json"))};
    std::unique_ptr<SidebarStore> store;
    std::unique_ptr<SidebarStoreAdapter> adapter;
    QList<QUrl> urls; // a, b, c

    Scene()
    {
        DefaultsStore *defaults
            = DefaultsStore::suite(QStringLiteral("adapter-") + QUuid::createUuid().toString(QUuid::Id128));
        defaults->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        store = std::make_unique<SidebarStore>(defaults, &tags, false);
        adapter = std::make_unique<SidebarStoreAdapter>(store.get());
        for (const char *name : {"a", "b", "c"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            urls.append(QUrl::fromLocalFile(path));
        }
    }

    QStringList paths(const QList<SidebarItem> &items) const
    {
        QStringList result;
        for (const SidebarItem &item : items)
            result.append(QDir(dir.path()).relativeFilePath(item.url.toLocalFile()));
        return result;
    }
};
} // namespace

class tst_SidebarStoreAdapter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void favoritesFollowTheStoreAndTheTag()
    {
        Scene scene;
        const QUrl a = scene.urls.at(0);
        QVERIFY(!scene.adapter->containsFavorite(a));
        scene.adapter->addFavorite(a);
        QVERIFY(scene.store->containsFavorite(a));
        QVERIFY(scene.tags.hasTag(TagStore::favoritesID, a));
        // A trailing slash names the same folder.
        QVERIFY(scene.adapter->containsFavorite(QUrl::fromLocalFile(a.toLocalFile() + u'/')));
        scene.adapter->removeFavorite(a);
        QVERIFY(!scene.store->containsFavorite(a));
        QVERIFY(!scene.tags.hasTag(TagStore::favoritesID, a));
    }

    void installsAndUninstallsBothSeams()
    {
        Scene scene;
        scene.adapter->install();
        QCOMPARE(FavoritesProvider::shared(), scene.adapter.get());
        QCOMPARE(SidebarPlacement::shared(), scene.adapter.get());
        scene.adapter.reset();
        QCOMPARE(FavoritesProvider::shared(), nullptr);
        QCOMPARE(SidebarPlacement::shared(), nullptr);
    }

    void sectionPlacementToggles()
    {
        Scene scene;
        const auto work = scene.store->createSection(QStringLiteral("仕事"), std::nullopt);
        const QUuid nested = *scene.store->createSubsection(QStringLiteral("案件"), work->uuid());
        QCOMPARE(scene.adapter->sections(),
                 (QList<SidebarPlacement::Section>{{work->uuid(), QStringLiteral("仕事")},
                                                   {nested, QStringLiteral("仕事 › 案件")}}));
        const QUuid id = work->uuid();
        scene.store->placeURL(scene.urls.at(1), *work);
        // One of three placed (mixed): the others are appended in order, the first stays.
        QVERIFY(scene.adapter->isPlaced(scene.urls.at(1), id));
        QVERIFY(!scene.adapter->isPlaced(scene.urls.at(0), id));
        scene.adapter->togglePlacement(scene.urls, id);
        // (The first entry is the subsection's.)
        QCOMPARE(scene.paths(scene.store->items(*work)).mid(1), (QStringList{"b", "a", "c"}));
        // All placed (on): all three are taken out; the subsection's entry stays.
        scene.adapter->togglePlacement(scene.urls, id);
        QCOMPARE(scene.store->items(*work).size(), 1);
        QVERIFY(scene.store->items(*work).first().isSubsection());
        // Placing never touches the favourites.
        QVERIFY(!scene.tags.hasTag(TagStore::favoritesID, scene.urls.at(0)));
        // A section deleted since the menu was built: nothing happens.
        scene.store->deleteSection(nested);
        scene.adapter->togglePlacement(scene.urls, nested);
        QVERIFY(!scene.store->customSection(nested));
    }
};

TOVREL_TEST_GUI_MAIN(tst_SidebarStoreAdapter)
#include "tst_SidebarStoreAdapter.moc"
