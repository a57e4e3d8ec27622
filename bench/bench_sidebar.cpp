// bench_sidebar: a sidebar of 2,000 favourites, 200 tags and 50 nested sections (ten top-level
// sections, each holding a chain of four subsections with files and tags), plus five tags shown as
// sections of their own. The outline is rebuilt whole on every store or tag change, so one rebuild
// must not show.
// Prints: favorites=N tags=N sections=N rows=N first_build_ms=X build_ms=Y (Y: the median of 21
// rebuilds after the first, which made the nodes)
//
// Then a window's sidebar, offscreen, over a large tag library: ten tags carrying 10,000 files
// each, two of them placed in the favourites and the first shown as a tag section of its own
// (its files exist). Every navigation rebuilds the outline and repaints it, and the pointer
// repaints the rows it crosses.
// Prints: tagged_items=N shown_rows=N rebuild_repaint_ms=X (a rebuild and a repaint of the whole
// outline) row_repaint_ms=Y (a repaint of one tag row); each the median of 21 runs.

#include "platform/DefaultsStore.h"
#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarTree.h"
#include "sidebar/SidebarViewController.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The median time of 21 runs of `work`, in milliseconds.
template <typename Work>
double timed(Work work)
{
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < 21; ++i) {
        timer.restart();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return median(times);
}

// The first row, depth first, whose id starts with `prefix`.
QModelIndex findRow(const QAbstractItemModel *model, const QString &prefix,
                    const QModelIndex &parent = {})
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(SidebarModel::NodeIDRole).toString().startsWith(prefix))
            return index;
        if (const QModelIndex below = findRow(model, prefix, index); below.isValid())
            return below;
    }
    return {};
}

int benchLargeLibrary(const QTemporaryDir &folder)
{
    TagStore tags(folder.filePath("large-tags.json"));
    const QString files = folder.filePath("tagged");
    QList<QUuid> ids;
    qsizetype items = 0;
    for (int t = 0; t < 10; ++t) {
        const QUuid id = tags.createTag(QStringLiteral("大きなタグ%1").arg(t))->id;
        ids.append(id);
        QList<QUrl> urls;
        const QString under = files + QStringLiteral("/%1").arg(t);
        if (t == 0)
            QDir().mkpath(under);
        for (int i = 0; i < 10000; ++i) {
            const QString path = under + QStringLiteral("/ファイル%1.txt").arg(i);
            if (t == 0) // the tag section lists only files that exist
                QFile(path).open(QIODevice::WriteOnly);
            urls.append(QUrl::fromLocalFile(path));
        }
        tags.assign(id, urls);
        items += urls.size();
    }
    DefaultsStore *defaults = DefaultsStore::suite(QStringLiteral("bench-sidebar-large"));
    defaults->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
    SidebarStore store(defaults, &tags, false);
    store.placeTag(ids.at(1), SidebarSection::favorites());
    store.placeTag(ids.at(2), SidebarSection::favorites());
    store.addTagSection(ids.at(0), std::nullopt);

    const QUrl shown = QUrl::fromLocalFile(files);
    SidebarViewController sidebar(&store, &tags, [shown] { return shown; }, [](const QUrl &) {});
    sidebar.resize(240, 900);
    sidebar.show();
    // Settled: every file of the tag section looked at and the outline rebuilt from the answers.
    QElapsedTimer settling;
    settling.start();
    while (store.presence()->isChecking() && settling.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    // Painted into an image: a repaint on screen may be put off by the platform.
    QTreeView *outline = sidebar.outlineView();
    QImage canvas(outline->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const double rebuild = timed([&] {
        sidebar.reload();
        outline->viewport()->render(&canvas);
    });
    const QModelIndex tagRow = findRow(sidebar.model(), QStringLiteral("tag:"));
    if (!tagRow.isValid()) {
        std::fprintf(stderr, "no tag row shown\n");
        return 1;
    }
    const QRect rowRect = outline->visualRect(tagRow);
    const double row
        = timed([&] { outline->viewport()->render(&canvas, rowRect.topLeft(), rowRect); });

    int shownRows = 0;
    const std::function<void(const QModelIndex &)> count = [&](const QModelIndex &parent) {
        for (int r = 0; r < sidebar.model()->rowCount(parent); ++r) {
            ++shownRows;
            count(sidebar.model()->index(r, 0, parent));
        }
    };
    count({});
    std::printf("tagged_items=%lld shown_rows=%d rebuild_repaint_ms=%.2f row_repaint_ms=%.3f\n",
                static_cast<long long>(items), shownRows, rebuild, row);
    return 0;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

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
    std::fflush(stdout);
    return benchLargeLibrary(folder);
}
