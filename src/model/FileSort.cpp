#include "FileSort.h"

#include "platform/Text.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace
{

int rawCompare(FileSortKey key, const FileEntry &a, const FileEntry &b)
{
    switch (key) {
    case FileSortKey::name:
        return Text::localizedStandardCompare(a.name, b.name);
    case FileSortKey::kind:
        return Text::localizedStandardCompare(a.kind, b.kind);
    case FileSortKey::dateModified: {
        // An absent date is the distant past: before every real date.
        const qint64 da = a.dateModified ? a.dateModified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 db = b.dateModified ? b.dateModified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return da < db ? -1 : (da > db ? 1 : 0);
    }
    case FileSortKey::size: {
        const qint64 sa = a.size.value_or(-1);
        const qint64 sb = b.size.value_or(-1);
        return sa < sb ? -1 : (sa > sb ? 1 : 0);
    }
    case FileSortKey::tags:
        return Text::localizedStandardCompare(a.tagSortKey.value_or(QString()),
                                              b.tagSortKey.value_or(QString()));
    }
    return 0;
}

// Per-entry keys, made once before sorting.
struct SortKeys
{
    QByteArray name;
    QByteArray text; // kind or tag sort key
    qint64 number = 0;                     // size or date
    bool hasTagSortKey = false;
};

SortKeys makeKeys(FileSortKey key, const FileEntry &entry)
{
    SortKeys keys;
    keys.name = Text::localizedStandardSortKey(entry.name);
    switch (key) {
    case FileSortKey::name:
        break;
    case FileSortKey::kind:
        keys.text = Text::localizedStandardSortKey(entry.kind);
        break;
    case FileSortKey::tags:
        keys.hasTagSortKey = entry.tagSortKey.has_value();
        keys.text = Text::localizedStandardSortKey(entry.tagSortKey.value_or(QString()));
        break;
    case FileSortKey::size:
        keys.number = entry.size.value_or(-1);
        break;
    case FileSortKey::dateModified:
        keys.number = entry.dateModified ? entry.dateModified->toMSecsSinceEpoch()
                                         : std::numeric_limits<qint64>::min();
        break;
    }
    return keys;
}

int compareKeys(const QByteArray &a, const QByteArray &b)
{
    const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

QString toString(FileSortKey key)
{
    switch (key) {
    case FileSortKey::name:
        return QStringLiteral("name");
    case FileSortKey::dateModified:
        return QStringLiteral("dateModified");
    case FileSortKey::size:
        return QStringLiteral("size");
    case FileSortKey::kind:
        return QStringLiteral("kind");
    case FileSortKey::tags:
        return QStringLiteral("tags");
    }
    return QString();
}

std::optional<FileSortKey> fileSortKeyFromString(const QString &text)
{
    for (FileSortKey key : allFileSortKeys()) {
        if (toString(key) == text)
            return key;
    }
    return std::nullopt;
}

const QList<FileSortKey> &allFileSortKeys()
{
    static const QList<FileSortKey> keys = {FileSortKey::name, FileSortKey::dateModified,
                                            FileSortKey::size, FileSortKey::kind, FileSortKey::tags};
    return keys;
}

FileSort::Descriptor FileSort::descriptor() const
{
    return {toString(key), ascending};
}

bool FileSort::areInIncreasingOrder(const FileEntry &a, const FileEntry &b) const
{
    if (key == FileSortKey::tags && a.tagSortKey.has_value() != b.tagSortKey.has_value())
        return a.tagSortKey.has_value();
    const int raw = rawCompare(key, a, b);
    if (raw == 0)
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    return ascending ? raw < 0 : raw > 0;
}

std::vector<qsizetype> FileSort::sortedOrder(
    qsizetype count, const std::function<const FileEntry &(qsizetype)> &entryAt) const
{
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    if (count < 2)
        return order;

    std::vector<SortKeys> keys(static_cast<size_t>(count));
    const FileSortKey sortKey = key;
    constexpr qsizetype chunk = 4096;
    if (count <= chunk) {
        for (qsizetype i = 0; i < count; ++i)
            keys[size_t(i)] = makeKeys(sortKey, entryAt(i));
    } else {
        // Collation keys are the costly part: make them on several threads.
        std::vector<qsizetype> starts;
        for (qsizetype start = 0; start < count; start += chunk)
            starts.push_back(start);
        QtConcurrent::blockingMap(starts, [&](qsizetype start) {
            const qsizetype end = std::min(count, start + chunk);
            for (qsizetype i = start; i < end; ++i)
                keys[size_t(i)] = makeKeys(sortKey, entryAt(i));
        });
    }

    // Sort small records that point at the keys, so that comparisons stay in cache.
    struct Record
    {
        const SortKeys *keys;
        qint64 number;
        qsizetype index;
    };
    std::vector<Record> records(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        records[size_t(i)] = {&keys[size_t(i)], keys[size_t(i)].number, i};

    const bool up = ascending;
    auto less = [&](const Record &ra, const Record &rb) {
        const SortKeys &a = *ra.keys;
        const SortKeys &b = *rb.keys;
        int raw = 0;
        switch (sortKey) {
        case FileSortKey::name:
            raw = compareKeys(a.name, b.name);
            break;
        case FileSortKey::tags:
            if (a.hasTagSortKey != b.hasTagSortKey)
                return a.hasTagSortKey;
            raw = compareKeys(a.text, b.text);
            break;
        case FileSortKey::kind:
            raw = compareKeys(a.text, b.text);
            break;
        case FileSortKey::size:
        case FileSortKey::dateModified:
            raw = ra.number < rb.number ? -1 : (ra.number > rb.number ? 1 : 0);
            break;
        }
        if (raw == 0)
            return compareKeys(a.name, b.name) < 0;
        return up ? raw < 0 : raw > 0;
    };
    std::stable_sort(records.begin(), records.end(), less);
    for (qsizetype i = 0; i < count; ++i)
        order[size_t(i)] = records[size_t(i)].index;
    return order;
}

QList<FileEntry> FileSort::sorted(const QList<FileEntry> &entries) const
{
    const std::vector<qsizetype> order =
        sortedOrder(entries.size(), [&](qsizetype i) -> const FileEntry & { return entries.at(i); });
    QList<FileEntry> result;
    result.reserve(entries.size());
    for (qsizetype i : order)
        result.append(entries.at(i));
    return result;
}
