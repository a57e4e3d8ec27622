// bench_tags N: a tag library of N items under 200 tags; loads it, changes it and lists the
// items of every tag. Every change rewrites the whole file in the background: save_ms is what one
// change costs the main thread, change_max_ms the worst of 50 quick assignments in a row, and
// flush_ms how long the file then takes to catch up.
// Prints: items=N save_ms=X change_max_ms=C flush_ms=F load_ms=Y query_all_ms=Z

#include "platform/FileBookmark.h"
#include "tags/TagStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int count = argc == 2 ? QByteArray(argv[1]).toInt(&ok) : 0;
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: bench_tags N\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath("tags.json");

    // 20 roots with 9 children each, plus the favourites tag and 19 more roots: 200 tags.
    QRandomGenerator random(42);
    TagLibrary library;
    library.manualOrder = true;
    library.tags.append(Tag{TagStore::favoritesID, TagStore::favoritesName, TagStore::favoritesColor});
    for (int root = 0; root < 20; ++root) {
        const QString rootName = QStringLiteral("プロジェクト%1").arg(root);
        library.tags.append(Tag{QUuid::createUuid(), rootName, TagStore::palette[root % 8]});
        for (int child = 0; child < 9; ++child) {
            library.tags.append(Tag{QUuid::createUuid(),
                                    rootName + QStringLiteral("/段階%1").arg(child),
                                    TagStore::palette[child % 8]});
        }
    }
    for (int extra = 0; extra < 19; ++extra)
        library.tags.append(Tag{QUuid::createUuid(), QStringLiteral("extra%1").arg(extra), "#8E8E93"});
    // Bookmarks as FileBookmark writes them, each with its item's path (the path is the tail of
    // the bytes); BENCH_TEXT_BOOKMARKS=1 gives them the older text form, as in libraries saved
    // before the compact form.
    const bool textBookmarks = qEnvironmentVariableIsSet("BENCH_TEXT_BOOKMARKS");
    QByteArray bookmarkHead;
    {
        const QString sample = folder.filePath("sample");
        QFile file(sample);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(sample));
            return 1;
        }
        const auto bookmark = FileBookmark::create(sample);
        if (!bookmark) {
            std::fprintf(stderr, "cannot bookmark %s\n", qPrintable(sample));
            return 1;
        }
        bookmarkHead = bookmark->chopped(QFile::encodeName(sample).size());
    }
    for (int i = 0; i < count; ++i) {
        TaggedItem item;
        item.path = QStringLiteral("/home/user/Documents/project-%1/folder-%2/file-%3.txt")
                        .arg(i % 97)
                        .arg(i % 13)
                        .arg(i);
        item.bookmark = textBookmarks
            ? QByteArray("tovrel-bookmark 1\n2049\n" + QByteArray::number(1000000 + i)
                         + "\n100000\n1797269993.835975064\n" + item.path.toUtf8())
            : QByteArray(bookmarkHead + item.path.toUtf8());
        const int tagsHere = 1 + int(random.bounded(3));
        for (int t = 0; t < tagsHere; ++t)
            item.tagIDs.insert(library.tags[int(random.bounded(library.tags.size()))].id);
        library.items.append(item);
    }
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(library.toJson()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    QElapsedTimer timer;
    timer.start();
    TagStore store(path);
    const double loadMs = timer.nsecsElapsed() / 1e6;

    const Tag first = store.tags().at(1);
    timer.restart();
    store.setColor(first.id, first.color); // one save, as after any change
    const double saveMs = timer.nsecsElapsed() / 1e6;

    // Clicks in a row on items of the library, each a change of the items that a running write
    // still holds.
    double changeMaxMs = 0;
    const QList<TaggedItem> items = library.items;
    for (int i = 0; i < 50 && !items.isEmpty(); ++i) {
        const QUrl url = QUrl::fromLocalFile(items[int(random.bounded(items.size()))].path);
        timer.restart();
        store.toggle(first.id, {url});
        changeMaxMs = std::max(changeMaxMs, timer.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    timer.restart();
    store.flush();
    const double flushMs = timer.nsecsElapsed() / 1e6;

    if (qEnvironmentVariableIsSet("BENCH_DETAIL")) {
        timer.restart();
        const TagLibrary lib = store.library();
        const double libMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QByteArray bytes = lib.toJson();
        const double jsonMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        const auto parsed = TagLibrary::fromJson(bytes);
        const double parseMs = timer.nsecsElapsed() / 1e6;
        std::printf("library_ms=%.1f toJson_ms=%.1f fromJson_ms=%.1f bytes=%lld\n", libMs, jsonMs,
                    parseMs, (long long)bytes.size());
    }
    timer.restart();
    qsizetype listed = 0;
    for (const Tag &tag : store.sortedTags())
        listed += store.urls(tag.id, true).size();
    const double queryMs = timer.nsecsElapsed() / 1e6;

    std::printf("items=%d save_ms=%.1f change_max_ms=%.1f flush_ms=%.1f load_ms=%.1f "
                "query_all_ms=%.1f\n",
                count, saveMs, changeMaxMs, flushMs, loadMs, queryMs);
    return listed >= 0 ? 0 : 1;
}
