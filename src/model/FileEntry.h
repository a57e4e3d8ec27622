#pragma once

// One item of the file system as listed: a plain value, safe to pass between threads.

#include "model/EntryURL.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct FileEntry
{
    EntryURL url;                  // as handed in or listed: not standardized, links not resolved
    QString name;                  // "/" for the root, else the last path component
    bool isFolder = false;         // a folder, or a link to one (packages excluded)
    bool isPackage = false;        // always false here: this platform has no packages
    bool isHidden = false;
    bool isSymbolicLink = false;
    std::optional<qint64> size;    // absent for folders until a total is filled in
    std::optional<QDateTime> dateModified;
    QString kind;                  // the localized type description, empty when unknown
    std::optional<QString> tagSortKey; // filled in by the outline tree

    // Names compare by canonical equivalence (composed and decomposed forms are equal).
    bool operator==(const FileEntry &other) const;
};

size_t qHash(const FileEntry &entry, size_t seed = 0);
