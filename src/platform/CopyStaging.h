#pragma once

// The hidden items copies are made in before they take their names (".tovrel-copy-..."), the
// work folders an archive is unpacked in (".tovrel-expand-...") and the files an archive is
// written to before it takes its name (".tovrel-compress-..."), and what tells an abandoned one
// from one that is still being written. All three are one kind of item to whoever cleans up.
//
// A staging name carries its owner: ".tovrel-copy-<UUID>.<boot>.<namespace>.<pid>.<start>", the
// machine's boot id, and the PID namespace, process id and start time of the process that makes
// it. The owner is proven gone when the machine has booted since, or when, in the same PID
// namespace, no process has its id or the one that has it started at another time. An owner in
// another namespace (a sandbox, a container) or one whose start cannot be read (another user's
// process under /proc's hidepid) is never proven gone: it may still be writing. While a copy
// runs, its process also holds a lock on the staging item (flock), which a copy on another
// machine sharing the folder holds as well, and its name is in this process's list of copies in
// progress. A leftover is removed only when its owner is proven gone and its lock can be taken,
// and, in a folder where another user may put items (FolderAccess::othersMayChange), only when it
// is the item recorded as made there (see below).
//
// Every staging item is recorded, before it is made, in the folder "copying" of the application's
// data folder: a symbolic link named like the item that points at it. The record goes when the
// item has gone (the copy took its name or was removed), so that an item that outlives its copy
// (the process killed, the power cut, a destination that became read-only) is found again at the
// next start, wherever it is; one whose folder cannot be found at all, its drive away, is kept
// for a while (keptWhileAway), so that the item goes once the drive is back at its place; so is
// one whose folder lies on another drive than the one recorded with it (another stick mounted at
// that place, the mount point's own folder while the drive is away). Once
// the item stands, what it is (its FileIdentity) is recorded beside: in a folder others may
// write, they can make an item of their own under a name like ours, or exchange any name there
// with one of the user's own items, and only the item made is a leftover to remove. On a drive
// without owners (exFAT, FAT, NTFS) the name alone tells: whoever may write there may remove every
// item there anyway, and the drive gives an item another number when it is mounted again.
//
// Two more steps between two states are recorded the same way, though no copy makes them: an item
// a rename parks under a hidden name of its own on its way to another letter case of its name
// (".tovrel-case-...", recorded with both its names), and the empty holder a rename on a drive that
// cannot refuse to replace makes under the new name (recorded under a name ".tovrel-hold-...",
// the record pointing at the holder). Neither is ever removed as a leftover: the parked item is
// the user's, and goes back under one of its names; a holder goes only while it is still the item
// made and empty.
//
// Safe on any thread; the functions that touch the file system block.

#include "FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <optional>
#include <vector>

namespace CopyStaging
{

// What a staging item is for, which its name tells.
enum class Purpose
{
    copy,        // ".tovrel-copy-..."
    expansion,   // ".tovrel-expand-..."
    compression, // ".tovrel-compress-..."
    caseChange,  // ".tovrel-case-...": an item on its way to another letter case of its name
    holder,      // ".tovrel-hold-...": names the record of a holder, which stands under a visible name
};

// A staging name taken by a copy of this process, listed as in progress until it is released.
class Claim
{
public:
    // A fresh name of this process's own; listed at once.
    explicit Claim(Purpose purpose = Purpose::copy);
    ~Claim();
    Claim(const Claim &) = delete;
    Claim &operator=(const Claim &) = delete;

    const QByteArray &name() const { return m_name; }
    // Records the staging item at `path` (whose last component is name(); for a holder, the
    // holder's own path) before it is made. Returns whether the record was made; errno tells why
    // not.
    bool record(const QByteArray &path);
    // For a change of letter case: the item's own name and the one it is to take, in the folder
    // of the recorded path. Recorded before the item leaves its name. Returns whether it was.
    bool recordNames(const QByteArray &from, const QByteArray &to);
    // Records what was made under the name, right after it was made.
    void identify(const FileIdentity &made);
    // The same for a folder made by name and then opened (`folder`): recorded only when it is
    // empty. Made a moment ago, nobody else may have written into it; one with something in it is
    // a folder of the user's own exchanged in meanwhile, which must never pass for a leftover.
    // Returns whether it was found empty.
    bool identifyFolder(int folder);
    // The copy is over. When its item still stands under the staging name (it could not be
    // removed), the record stays for a later clean-up; the name is no longer in progress either
    // way.
    void release(bool leftover);

private:
    QByteArray m_name;
    QByteArray m_record;   // the record's path; empty when none was made
    QByteArray m_identity; // the path of the record of what was made; empty when none
    QByteArray m_names;    // the path of the record of a change's names; empty when none
    QByteArray m_volume;   // the path of the record of the item's drive; empty when none
    bool m_released = false;
};

// Whether `name` is the name of a staging item, for any purpose (of this version or of an earlier
// one: an earlier version named its work folders ".tovrel-expand-<UUID>" without an owner).
bool isStagingName(const QByteArray &name);
// What the staging name `name` is for; absent for no staging name.
std::optional<Purpose> purposeOf(const QByteArray &name);

// Whether the copy that made the staging item `name` is proven to be over, judged from its name
// (the owner's boot, namespace and process) and, for a name of the first version that carries no
// owner, from the time it was last changed: before the machine's last start. A name of this
// process counts as abandoned only when it is not in progress. A name of another boot may be
// another machine's: the caller must still take the item's lock before removing it.
bool isAbandoned(const QByteArray &name, const struct timespec &lastChanged);

struct Record
{
    QByteArray path;   // the record itself
    QByteArray staged; // the staging item it stands for
    // What was made under that name; absent when the process ended before it knew (or before
    // identities were recorded).
    std::optional<FileIdentity> made;
    std::time_t recorded = 0; // when the record was made, on the wall clock
    Purpose purpose = Purpose::copy;
    // For a change of letter case: the item's own name and the one it was to take, in the
    // folder of `staged`; empty for other purposes, or when the end came before they were known.
    QByteArray from;
    QByteArray to;
    // The drive the item was made on (MountTable::volumeIdentity); empty for a record of an
    // earlier version. What stands at the path on another drive is not the item recorded.
    QByteArray volume;
};
// The records of staging items, of every process.
std::vector<Record> records();
// How long a record is kept while the folder of its item cannot be found at all: the drive or
// share it is on is not mounted (a stick, a share, usually without a mount point then), or the
// folder was renamed or removed. A drive back at its place within that time has its leftover
// removed; one away for longer is taken for gone (reformatted, given away), and its path may lead
// to something else by then, an automount that waits for a server at each start maybe.
constexpr std::time_t keptWhileAway = std::time_t(30) * 24 * 60 * 60;
// Removes the record at `path`, with the record of what was made.
void forget(const QByteArray &path);
// The folder the records are kept in.
QString recordFolder();

} // namespace CopyStaging
