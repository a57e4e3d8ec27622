#pragma once

// A repository's git status as one plain value: made in a background task from one run of
// git, handed to the main thread, then asked for each visible row from memory.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

enum class GitFileStatus
{
    modified,
    added,
    untracked,
    deleted,
    renamed,
    conflicted,
    ignored,
};

struct GitSnapshot
{
    QUrl root;
    // "(detached)" for a detached head; empty when git printed no branch line.
    QString branch;
    // Keyed by the path relative to root, "/"-separated; folders reported whole under their path.
    QHash<QString, GitFileStatus> statuses;
    QStringList untrackedFolders; // in git's order
    QStringList ignoredFolders;   // in git's order
    QSet<QString> changedFolders; // every folder above a reported path that is not ignored

    // Parses `git status --porcelain=v1 -z --branch --ignored`. Unusable pieces are skipped.
    static GitSnapshot parse(const QString &output, const QUrl &root);

    // Nothing for unchanged items, for the root itself and for items outside root.
    std::optional<GitFileStatus> status(const QUrl &url) const;
    // Entries that are not ignored; an untracked folder counts once.
    qsizetype changeCount() const;

    bool operator==(const GitSnapshot &) const = default;
};
