// bench_sidebar: a sidebar of 2,000 favourites, 200 tags and 50 nested sections (ten top-level
// sections, each holding a chain of four subsections with files and tags), plus five tags shown as
// sections of their own. The outline is rebuilt whole on every store or tag change, so one rebuild
// must not show.
// Prints: favorites=N tags=N sections=N rows=N first_build_ms=X build_ms=Y (Y: the median of 21
// rebuilds after the first, which made the nodes)

#include "platform/DefaultsStore.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarTree.h"
#include "tags/TagStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

int countRows(const QList<SidebarNode *> &nodes)
{
    int rows = 0;
    for (const SidebarNode *node : nodes)
        rows += 1 + countRows(node->children());
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    // Every stored location in a temporary folder: the user's settings are never touched.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
    QCoreApplication app(argc, argv);

    DefaultsStore *defaults = DefaultsStore::suite(QStringLiteral("bench-sidebar"));
    TagStore tags(folder.filePath("tags.json"));

    // Roots with nine children each, besides the favourites tag, up to 200 tags in all.
    QList<QUuid> tagIDs;
    for (int root = 0; tags.tags().size() < 200; ++root) {
        const QString rootName = QStringLiteral("プロジェクト%1").arg(root);
        tagIDs.append(tags.createTag(rootName)->id);
        for (int child = 0; child < 9 && tags.tags().size() < 200; ++child)
            tagIDs.append(tags.createTag(rootName + QStringLiteral("/段階%1").arg(child))->id);
    }

    // Stored favourites: the new favourites tag is given to all of them as the store starts.
    QStringList favorites;
    for (int i = 0; i < 2000; ++i)
        favorites.append(QStringLiteral("/home/user/プロジェクト/フォルダ%1").arg(i));
    defaults->setValue(QStringLiteral("sidebarFavorites"), favorites);
    SidebarStore store(defaults, &tags, false);

    // 50 custom sections: ten chains of five levels.
    int sections = 0;
    for (int top = 0; top < 10; ++top) {
        QUuid parent
            = store.createSection(QStringLiteral("セクション%1").arg(top), std::nullopt)->uuid();
        ++sections;
        for (int level = 0; level < 5; ++level) {
            const SidebarSection in = SidebarSection::custom(parent);
            for (int file = 0; file < 5; ++file) {
                store.placeURL(
                    QUrl::fromLocalFile(
                        QStringLiteral("/home/user/資料/%1-%2-%3").arg(top).arg(level).arg(file)),
                    in);
            }
            store.placeTag(tagIDs.at((top * 5 + level) % tagIDs.size()), in);
            if (level < 4) {
                parent = *store.createSubsection(QStringLiteral("段%1").arg(level), parent);
                ++sections;
            }
        }
    }
    for (int i = 0; i < 5; ++i) {
        const QUuid id = tagIDs.at(i * 10);
        store.addTagSection(id, std::nullopt);
        QList<QUrl> tagged;
        for (int file = 0; file < 40; ++file)
            tagged.append(
                QUrl::fromLocalFile(QStringLiteral("/home/user/tagged/%1-%2").arg(i).arg(file)));
        tags.assign(id, tagged);
    }

    SidebarTree tree(&store, &tags);
    QElapsedTimer timer;
    timer.start();
    const QList<SidebarNode *> roots = tree.buildTree();
    const double first = timer.nsecsElapsed() / 1e6;

    std::vector<double> rebuilds;
    for (int i = 0; i < 21; ++i) {
        timer.restart();
        tree.buildTree();
        rebuilds.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(rebuilds.begin(), rebuilds.end());

    std::printf("favorites=%lld tags=%lld sections=%d rows=%d first_build_ms=%.2f build_ms=%.2f\n",
                static_cast<long long>(store.favorites().size()),
                static_cast<long long>(tags.tags().size()), sections, countRows(roots), first,
                rebuilds.at(rebuilds.size() / 2));
    return 0;
}
