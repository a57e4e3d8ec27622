#pragma once

// A file a tool writes (an archive), made under a hidden name of this process's own in the folder
// where it will stand (".tovrel-compress-<UUID>.<owner>", see CopyStaging), which takes its final
// name only once it is whole and never replaces anything there: a run cut short in any way, the
// end of the process included, never stands under the name of a finished one, and two runs never
// write under one name.
//
// The folder is held from the start and every step is taken beneath that descriptor. The file is
// made exclusively and held open; the tool writes through the descriptor
// (ToolRunner::Options::outputFile), never by a name. While it is written it is locked and
// recorded as a copy's staging item is, so that one left by a process that ended is removed at
// the next start, and only then (CopyEngine::removeAbandonedCopies). Its discarding takes away
// this file only: its hidden name is unlinked only while it leads to the file held, and a final
// name is never removed.
//
// Blocking: use it on a pool, from one thread at a time.

#include "CopyStaging.h"
#include "FileIdentity.h"
#include "UniqueDescriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class StagedFile
{
public:
    // Makes the file, empty, in `folder` (links in its path followed as given). Null when it
    // cannot be made; `error` then tells why.
    static std::unique_ptr<StagedFile> make(const QString &folder, CopyStaging::Purpose purpose,
                                            int *error);
    ~StagedFile(); // lets go of the file; one that did not take its name is left to a clean-up
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // The descriptor it is written through (read and write). Valid while this object lives.
    int descriptor() const { return m_file.get(); }
    // What the file is, for whoever must know it again later (an undo).
    std::optional<FileIdentity> identity() const;

    // Gives the file the name `name` in its folder, never replacing anything there, while its
    // hidden name still leads to it. Returns 0 or the errno: EEXIST when the name is taken (try
    // another), ENOENT when the hidden name leads to nothing or to another item now.
    int land(const QString &name);
    // Removes the file, by its hidden name and only while that name leads to it; nothing once it
    // has landed. Returns 0 or the errno.
    int discard();

private:
    StagedFile(int folder, const QByteArray &path, std::unique_ptr<CopyStaging::Claim> claim);
    // Whether the hidden name leads to the file held.
    bool stillStaged() const;

    const UniqueDescriptor m_folder; // O_PATH descriptor of the folder it is made in
    const std::unique_ptr<CopyStaging::Claim> m_claim;
    UniqueDescriptor m_file;
    bool m_over = false; // landed or discarded
};
