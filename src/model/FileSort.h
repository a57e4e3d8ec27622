#pragma once

// The one sort order of every listing: a column and a direction. Texts compare the Finder way
// (Text::localizedStandardCompare); ties break by name ascending; sorting is stable; there is no
// folders-first rule.

#include "model/FileEntry.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

enum class FileSortKey
{
    name,
    dateModified,
    size,
    kind,
    tags,
};

QString toString(FileSortKey key);
// Exactly the five raw texts, case-sensitive; anything else gives nothing.
std::optional<FileSortKey> fileSortKeyFromString(const QString &text);
const QList<FileSortKey> &allFileSortKeys();

struct FileSort
{
    FileSortKey key = FileSortKey::name;
    bool ascending = true;

    struct Descriptor
    {
        QString key;
        bool ascending = true;
        bool operator==(const Descriptor &) const = default;
    };

    // How the outline's column headers show this sort.
    Descriptor descriptor() const;

    // Whether `a` goes before `b` under this sort.
    bool areInIncreasingOrder(const FileEntry &a, const FileEntry &b) const;

    // The entries sorted stably by areInIncreasingOrder.
    QList<FileEntry> sorted(const QList<FileEntry> &entries) const;

    // The positions 0..count-1 in sorted order, where entryAt(i) gives the i-th entry. Collation
    // keys are made once per entry (in parallel for large lists), so this is the way to sort many
    // items; the order equals a stable sort by areInIncreasingOrder.
    std::vector<qsizetype> sortedOrder(qsizetype count,
                                       const std::function<const FileEntry &(qsizetype)> &entryAt) const;

    // Just what this sort reads of each entry, copied for sorting on another thread while the
    // entries themselves stay where they are (and may change).
    struct Snapshot
    {
        FileSortKey key = FileSortKey::name;
        std::vector<QString> names;
        std::vector<qint64> numbers;               // sizes or dates, for those sorts
        std::vector<std::optional<QString>> texts; // kinds or tag keys, for those sorts

        void reserve(size_t count);
        void append(const FileEntry &entry);
        qsizetype size() const { return qsizetype(names.size()); }
    };
    Snapshot snapshot() const { return Snapshot{key, {}, {}, {}}; }
    // The order sortedOrder() gives for the entries the snapshot was taken of.
    std::vector<qsizetype> sortedOrder(const Snapshot &values) const;

    bool operator==(const FileSort &) const = default;
};
