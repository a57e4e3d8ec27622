/*
 * Works out the order of file entries for a chosen column and direction, as a list of positions
 * instead of moved entries. Both forms of sortedOrder(), over live entries and over a Snapshot,
 * wrap their data in a SortSource and hand it to orderOf(), which sorts small numeric records and
 * makes collation keys only for names that must decide. areInIncreasingOrder() states the same
 * order for a single pair through separate code, so a rule changed in one has to change in the
 * other. A Snapshot has to be filled under the same column it is later sorted by.
 */
#include "FileSort.h"

#include "platform/Text.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace
{

// Gives the ascending three-way result for the column alone. Direction, name ties and the placing
// of untagged entries are left to areInIncreasingOrder().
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
        // An absent size counts as -1, below an empty file's 0, so such entries come first
        // ascending and last descending.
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

// Orders keys by unsigned bytes; when one is a prefix of the other, the shorter goes first, so
// "ab" comes before "abc".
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

// Inverts toString() by trying each listed key, so a key missing from allFileSortKeys() could
// never be read back.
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
    // Decided before the direction is applied: a tagged entry precedes an untagged one in a
    // descending sort too. Past this point both have tags or neither has.
    if (key == FileSortKey::tags && a.tagSortKey.has_value() != b.tagSortKey.has_value())
        return a.tagSortKey.has_value();
    const int raw = rawCompare(key, a, b);
    // The name tie-break ignores `ascending`. Entries equal in name as well give false both ways,
    // as a strict ordering needs.
    if (raw == 0)
        return Text::localizedStandardCompare(a.name, b.name) < 0;
    return ascending ? raw < 0 : raw > 0;
}

namespace
{

// Runs `make(i)` for every index in `indices`, on several threads when there are many: collation
// keys are the costly part of a sort.
void forEachIndex(const std::vector<qsizetype> &indices, const std::function<void(qsizetype)> &make)
{
    constexpr size_t chunk = 4096;
    if (indices.size() <= chunk) {
        for (qsizetype i : indices)
            make(i);
        return;
    }
    // Each start stands for one slice: 10000 indices give 0, 4096 and 8192, the last slice holding
    // 1808.
    std::vector<size_t> starts;
    for (size_t start = 0; start < indices.size(); start += chunk)
        starts.push_back(start);
    // Blocks until every slice is done, so the captured references stay valid. `make` runs on
    // several threads at once and must write only to what belongs to its own index.
    QtConcurrent::blockingMap(starts, [&](size_t start) {
        const size_t end = std::min(indices.size(), start + chunk);
        for (size_t i = start; i < end; ++i)
            make(indices[i]);
    });
}

// Each distinct text's place among the others, so that a sort by kind or tags compares numbers:
// a folder has few kinds, and their collation keys are made once each, not once per entry.
std::vector<qint64> textRanks(qsizetype count, const std::function<QString(qsizetype)> &textAt)
{
    QHash<QString, qsizetype> distinct;
    std::vector<qsizetype> slot(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString text = textAt(i);
        auto it = distinct.constFind(text);
        // The size is read before the insertion, so new texts are numbered 0, 1, 2 in order of
        // first appearance.
        if (it == distinct.constEnd())
            it = distinct.insert(text, distinct.size());
        slot[size_t(i)] = *it;
    }
    // Keys are stored by slot number because the hash is walked in no particular order.
    std::vector<QByteArray> keys(static_cast<size_t>(distinct.size()));
    for (auto it = distinct.cbegin(); it != distinct.cend(); ++it)
        keys[size_t(it.value())] = Text::localizedStandardSortKey(it.key());
    std::vector<qsizetype> byKey(keys.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::sort(byKey.begin(), byKey.end(), [&](qsizetype a, qsizetype b) {
        return compareKeys(keys[size_t(a)], keys[size_t(b)]) < 0;
    });
    // Texts whose keys are equal share a rank, so that their names decide as before.
    std::vector<qint64> rankOfSlot(keys.size());
    qint64 rank = 0;
    for (size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && compareKeys(keys[size_t(byKey[i - 1])], keys[size_t(byKey[i])]) != 0)
            ++rank;
        rankOfSlot[size_t(byKey[i])] = rank;
    }
    // For the kinds Text, Folder, Text the slots are 0, 1, 0; Folder sorts first and gets rank 0,
    // Text rank 1, so the result is 1, 0, 1.
    std::vector<qint64> ranks(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        ranks[size_t(i)] = rankOfSlot[size_t(slot[size_t(i)])];
    return ranks;
}

} // namespace

namespace
{

// What the sorts read of entry i, whichever way the entries are kept.
struct SortSource
{
    // Called from several threads at once when many name keys are made, so whatever stands behind
    // it must allow concurrent reads.
    std::function<const QString &(qsizetype)> name;
    std::function<qint64(qsizetype)> number;              // size and date sorts
    std::function<const QString *(qsizetype)> text;       // kind and tag sorts; null: no tags
};

qint64 sizeNumber(const FileEntry &entry)
{
    return entry.size.value_or(-1);
}

qint64 dateNumber(const FileEntry &entry)
{
    // An absent date is the distant past: before every real date.
    return entry.dateModified ? entry.dateModified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Element p of the result is the index of the entry that belongs at position p. Only the accessor
// of the sorted column is called besides `name`; a snapshot leaves the other column's vector
// empty.
std::vector<qsizetype> orderOf(const FileSort &sort, qsizetype count, const SortSource &source)
{
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Returns before any accessor is used, which is what lets an empty `entryAt` be passed with a
    // count of 0.
    if (count < 2)
        return order;

    // Name keys are made only where the name decides: for every entry in a sort by name, for
    // the entries that tie on the column otherwise.
    std::vector<QByteArray> names(static_cast<size_t>(count));
    // Each call fills its own element of a vector already at full size, so parallel calls need no
    // lock.
    auto makeNameKey = [&](qsizetype i) {
        names[size_t(i)] = Text::localizedStandardSortKey(source.name(i));
    };

    if (sort.key == FileSortKey::name) {
        forEachIndex(order, makeNameKey);
        const bool up = sort.ascending;
        // Descending swaps the comparison instead of reversing the result, so entries with equal
        // names keep their input order in both directions.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int raw = compareKeys(names[size_t(a)], names[size_t(b)]);
            return up ? raw < 0 : raw > 0;
        });
        return order;
    }

    // Small records so that comparisons stay in cache. `last`: an entry without tags goes after
    // those with tags in either direction.
    struct Record
    {
        qint64 number;
        qsizetype index;
        bool last;
    };
    std::vector<Record> records(static_cast<size_t>(count));
    switch (sort.key) {
    case FileSortKey::size:
    case FileSortKey::dateModified:
        for (qsizetype i = 0; i < count; ++i)
            records[size_t(i)] = {source.number(i), i, false};
        break;
    case FileSortKey::kind:
    case FileSortKey::tags: {
        const bool tags = sort.key == FileSortKey::tags;
        const std::vector<qint64> ranks = textRanks(count, [&](qsizetype i) {
            const QString *text = source.text(i);
            return text ? *text : QString();
        });
        // Untagged entries all carry the rank of the empty text, so they tie with one another and
        // end up sorted by name.
        for (qsizetype i = 0; i < count; ++i)
            records[size_t(i)] = {ranks[size_t(i)], i, tags && !source.text(i)};
        break;
    }
    case FileSortKey::name:
        break;
    }

    const bool up = sort.ascending;
    std::stable_sort(records.begin(), records.end(), [&](const Record &a, const Record &b) {
        // Compared ahead of the number and without regard to `up`.
        if (a.last != b.last)
            return b.last;
        return up ? a.number < b.number : a.number > b.number;
    });

    // Ties break by name ascending: find the runs of equal records, key just their names.
    auto tied = [](const Record &a, const Record &b) {
        return a.last == b.last && a.number == b.number;
    };
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<qsizetype> needNames;
    // Equal records are adjacent after the sort, so comparing with the first of a run is enough.
    // Sizes 5, 5, 7, 9, 9, 9 give the runs [0, 2) and [3, 6), and the entry of size 7 needs no
    // name key.
    for (size_t start = 0; start < records.size();) {
        size_t end = start + 1;
        while (end < records.size() && tied(records[start], records[end]))
            ++end;
        if (end - start > 1) {
            runs.emplace_back(start, end);
            for (size_t i = start; i < end; ++i)
                needNames.push_back(records[i].index);
        }
        start = end;
    }
    forEachIndex(needNames, makeNameKey);
    for (const auto &[start, end] : runs) {
        // Ascending whatever the sort's direction; stable, so equal names stay in input order.
        std::stable_sort(records.begin() + qsizetype(start), records.begin() + qsizetype(end),
                         [&](const Record &a, const Record &b) {
                             return compareKeys(names[size_t(a.index)], names[size_t(b.index)]) < 0;
                         });
    }
    for (qsizetype i = 0; i < count; ++i)
        order[size_t(i)] = records[size_t(i)].index;
    return order;
}

} // namespace

std::vector<qsizetype> FileSort::sortedOrder(
    qsizetype count, const std::function<const FileEntry &(qsizetype)> &entryAt) const
{
    const bool tags = key == FileSortKey::tags;
    return orderOf(*this, count,
                   {[&](qsizetype i) -> const QString & { return entryAt(i).name; },
                    [&](qsizetype i) {
                        return key == FileSortKey::size ? sizeNumber(entryAt(i)) : dateNumber(entryAt(i));
                    },
                    [&](qsizetype i) -> const QString * {
                        // The text is returned as a pointer into the entry, so `entryAt` must
                        // refer to an entry that outlives the call, not to a temporary.
                        const FileEntry &entry = entryAt(i);
                        if (!tags)
                            return &entry.kind;
                        return entry.tagSortKey ? &*entry.tagSortKey : nullptr;
                    }});
}

void FileSort::Snapshot::reserve(size_t count)
{
    // Names are kept for every column because they settle ties.
    names.reserve(count);
    if (key == FileSortKey::size || key == FileSortKey::dateModified)
        numbers.reserve(count);
    else if (key != FileSortKey::name)
        texts.reserve(count);
}

// Adds to the names and to the column's own vector together, so that index i means the same entry
// in both.
void FileSort::Snapshot::append(const FileEntry &entry)
{
    names.push_back(entry.name);
    switch (key) {
    case FileSortKey::name:
        break;
    case FileSortKey::size:
        numbers.push_back(sizeNumber(entry));
        break;
    case FileSortKey::dateModified:
        numbers.push_back(dateNumber(entry));
        break;
    case FileSortKey::kind:
        // Always holds a value, even for an empty kind; a tag key below may be absent, and that
        // absence is what sends the entry to the end.
        texts.emplace_back(entry.kind);
        break;
    case FileSortKey::tags:
        texts.push_back(entry.tagSortKey);
        break;
    }
}

std::vector<qsizetype> FileSort::sortedOrder(const Snapshot &values) const
{
    // The result is then empty, not values.size() long, so a caller must not assume one position
    // per entry.
    if (values.key != key)
        return sortedOrder(0, {}); // taken for another sort: nothing to go by
    return orderOf(*this, values.size(),
                   {[&](qsizetype i) -> const QString & { return values.names[size_t(i)]; },
                    [&](qsizetype i) { return values.numbers[size_t(i)]; },
                    [&](qsizetype i) -> const QString * {
                        const std::optional<QString> &text = values.texts[size_t(i)];
                        return text ? &*text : nullptr;
                    }});
}

QList<FileEntry> FileSort::sorted(const QList<FileEntry> &entries) const
{
    // The references point into `entries`, which stays unchanged while the order is worked out; an
    // order of 2, 0, 1 then copies the third entry first.
    const std::vector<qsizetype> order =
        sortedOrder(entries.size(), [&](qsizetype i) -> const FileEntry & { return entries.at(i); });
    QList<FileEntry> result;
    result.reserve(entries.size());
    for (qsizetype i : order)
        result.append(entries.at(i));
    return result;
}
