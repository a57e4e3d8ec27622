#pragma once

// The plan of a bulk rename on its way, kept on disk so that a rename cut short (the process
// killed, the machine gone down) is finished or undone at the next start instead of leaving its
// items under hidden temporary names nobody can trace. FileOperationManager::bulkRename writes the
// journal before the first item moves and removes it after the last; recover() runs at launch.
//
// One journal per run, "bulk-rename-<UUID>.json" in the application's data folder. Each entry
// names the folder and the item's old, temporary and new names by their exact bytes (base64), so
// names that are not UTF-8 come back as they were, and the item's identity (FileIdentity: device,
// inode, and the inode's generation and birth time where the file system gives them), which tells
// whether an item under its temporary or its new name is the one the run moved: a recovery moves
// nothing else, not even a later item that was given the same inode number.
//
// A journal is written whole under a hidden name and only then takes its own, and the run that
// wrote it holds it locked (flock) until it is over; a recovery, of this process or another one
// (a second start while the first is stopped or slow), leaves a locked journal alone. The lock
// goes with the process, so a journal whose run was cut short is free at the next start.
//
// Blocking file work: run write(), recover() and Held::remove() off the main thread.

#include "platform/FileIdentity.h"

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
    // The item's identity before it moved; absent where the journal does not hold one (a journal
    // of an earlier version, an item that could not be examined): then nothing can tell the item
    // from another one put under its temporary name, and a recovery moves nothing. A journal of
    // an earlier version may hold the device and inode alone, which are trusted as they were.
    std::optional<FileIdentity> identity;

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

// A journal written by this process, held locked for as long as this value lives, so that no
// recovery takes it while its run goes on. Move-only.
class Held
{
public:
    Held() = default;
    Held(Held &&other) noexcept;
    Held &operator=(Held &&other) noexcept;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    ~Held();

    const QString &path() const { return m_path; }
    // The run is over: removes the journal, then lets go of it.
    void remove();
    // Lets go of the journal and leaves it on disk, for a recovery to finish.
    void release();

private:
    friend std::optional<Held> write(const QList<Entry> &entries);
    Held(QString path, int descriptor);
    QString m_path;
    int m_descriptor = -1;
};

// Writes the journal of one run and holds it; nothing when it could not be written (or locked:
// a journal nobody can hold would be finished by the next start while its run goes on).
std::optional<Held> write(const QList<Entry> &entries);
// The entries of the journal at `path`, or nothing when it cannot be read: also when it is not a
// regular file or is larger than fileSizeLimit, which is then left as it is.
std::optional<QList<Entry>> read(const QString &path);
// The journals in directory() now, held or not.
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

// Finishes the journals at `paths`, each one that no running process holds (a held one is left as
// it is, and not reported). An item still under its temporary name, and found to be the
// one the journal moved (its identity), goes to its new name when that is free, else back
// to its old name; neither move replaces anything. Anything else under a temporary name is never
// moved. An item no longer under its temporary name already carries its old or its new name and
// stays. A journal all of whose items found a name (or cannot be vouched for) is removed; one
// that cannot be read is set aside.
Recovery recover(const QStringList &paths);

} // namespace BulkRenameJournal
