#pragma once

// The plan of a bulk rename on its way, kept on disk so that a rename cut short (the process
// killed, the machine gone down) is finished or undone at the next start instead of leaving its
// items under hidden temporary names nobody can trace. FileOperationManager::bulkRename writes the
// journal before the first item moves and removes it after the last; recover() runs at launch.
//
// One journal per run, "bulk-rename-<UUID>.json" in the application's data folder. Each entry
// names the folder and the item's old, temporary and new names by their exact bytes (base64), so
// names that are not UTF-8 come back as they were, and the item's device and inode, which tell
// whether an item under its temporary or its new name is the one the run moved: a recovery moves
// nothing else. Written atomically (QSaveFile).
//
// Blocking file work: run recover() off the main thread. The others touch only the journals.

#include "platform/CopyEngine.h"

#include <QList>
#include <QString>

#include <optional>

namespace BulkRenameJournal
{

struct Entry
{
    QString folder; // standardized path of the folder the item stays in
    QString oldName;
    QString temporaryName;
    QString newName;
    // The item's device and inode before it moved; absent where the journal does not hold them
    // (a journal of an earlier version, an item that could not be examined): then nothing can
    // tell the item from another one put under its temporary name, and a recovery moves nothing.
    std::optional<CopyEngine::Identity> identity;

    QString oldPath() const;
    QString temporaryPath() const;
    QString newPath() const;
    bool operator==(const Entry &) const = default;
};

// A journal holds a few hundred bytes per item; a larger file than this (a rename of well over a
// hundred thousand items) is not one the program wrote, and is not read.
inline constexpr qint64 fileSizeLimit = 64 * 1024 * 1024;

// Where the journals are kept: the application's data folder.
QString directory();

// Writes the journal of one run; returns its path, or nothing when it could not be written.
std::optional<QString> write(const QList<Entry> &entries);
// The entries of the journal at `path`, or nothing when it cannot be read: also when it is not a
// regular file or is larger than fileSizeLimit, which is then left as it is.
std::optional<QList<Entry>> read(const QString &path);
void remove(const QString &path);
// The journals in directory() now. Taken at launch, before any bulk rename of this run can write
// its own, so that recover() never touches a rename still on its way.
QStringList journals();

// What finishing the journals left behind did.
struct Recovery
{
    // Items that now carry their new names: taken there from their temporary names, or found
    // there (the run had moved them before it stopped). Their tags are still keyed by the old
    // names.
    QList<Entry> renamed;
    // Items still under their temporary names: neither their new nor their old name was free,
    // or the move failed. Their journals are kept, holding just these.
    QList<Entry> blocked;
    // Items under their temporary names that the journal cannot vouch for (it holds no
    // identity): left as they are, to be told once; their journals are not kept for them.
    QList<Entry> unverified;
    // Journals that could not be read, each set aside (SetAside) so that it is told once, or that
    // could not be rewritten, kept as they are.
    struct Unreadable
    {
        QString journal;
        QString keptAs; // where it was set aside; empty when it stayed where it was
        bool operator==(const Unreadable &) const = default;
    };
    QList<Unreadable> unreadable;

    bool operator==(const Recovery &) const = default;
};

// Finishes the journals at `paths`. An item still under its temporary name, and found to be the
// one the journal moved (its device and inode), goes to its new name when that is free, else back
// to its old name; neither move replaces anything. Anything else under a temporary name is never
// moved. An item no longer under its temporary name already carries its old or its new name and
// stays. A journal all of whose items found a name (or cannot be vouched for) is removed; one
// that cannot be read is set aside.
Recovery recover(const QStringList &paths);

} // namespace BulkRenameJournal
