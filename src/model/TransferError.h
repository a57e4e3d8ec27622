#pragma once

// What a copy or move throws. The operation manager shows localizedDescription() in an alert,
// except for a cancellation, which it shows nothing for.

#include "platform/FileIdentity.h"

#include <QString>

#include <exception>

struct TransferError : std::exception
{
    enum class Kind
    {
        FileExists, // something (a dangling link included) is at the destination; nothing changed
        Posix,      // a system call failed; `code` is its errno
        Cancelled,  // the user cancelled; what the copy made is removed
        OtherItem,  // the name leads to another item than the one expected; nothing changed
    };

    Kind kind = Kind::Posix;
    int code = 0;  // errno for Posix, EEXIST, ECANCELED or ESTALE for the others
    QString path;  // the destination for FileExists, else the item the failure was about
    // A move that failed only at removing its source: its complete copy stays at the
    // destination, and `sourceWhole` tells whether the source is all there as well.
    bool copyKept = false;
    bool sourceWhole = true;
    FileIdentity copy = {}; // the copy kept, as made
    // A move that failed before it touched its source (its rename refused, its copy failed and
    // removed): the item is still where it was. Not said where the name led to another item.
    bool sourceStays = false;

    TransferError() = default;
    TransferError(Kind errorKind, int errnoCode, const QString &errorPath)
        : kind(errorKind)
        , code(errnoCode)
        , path(errorPath)
    {
    }

    bool isCancellation() const { return kind == Kind::Cancelled; }
    QString localizedDescription() const;
    const char *what() const noexcept override { return "transfer error"; }

    bool operator==(const TransferError &other) const
    {
        return kind == other.kind && code == other.code && path == other.path
            && copyKept == other.copyKept && sourceWhole == other.sourceWhole
            && copy == other.copy && sourceStays == other.sourceStays;
    }
};
