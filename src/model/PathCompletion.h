#pragma once

// Typed path text: "~" and relative paths, Tab completion of folder names, turning the text
// into an existing item, and the folders beside a folder. Paths are typed, and completed, as names
// are shown (FileSystem::displayName): "\xFF" is the byte 0xFF, "\\" a backslash. Reports no
// errors: an unreadable folder just gives no candidates. complete, resolve and siblingFolders
// touch the file system.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace PathCompletion
{

struct Target
{
    QUrl url;                 // standardized file URL of an existing item
    bool isDirectory = false; // a link to a folder counts as a folder

    bool operator==(const Target &) const = default;
};

// The absolute path the typed text stands for; nothing beyond reading the shown form, "~", "~/"
// and joining to the base folder ("." and ".." stay, "~user" is a relative name).
QString expand(const QString &typed, const QUrl &relativeTo, const QString &home);

// The text with its last name completed to a folder name (with a "/" when only one folder
// fits), or the text unchanged. The folder part is kept as typed.
QString complete(const QString &text, const QUrl &relativeTo, const QString &home);

// The common prefix of the texts, compared without regard to letter case, in the first text's case.
QString longestCommonPrefix(const QStringList &texts);

std::optional<Target> resolve(const QString &text, const QUrl &relativeTo, const QString &home);

// The folders inside the folder's parent (the folder itself included), by name, at most limit.
QList<QUrl> siblingFolders(const QUrl &of, bool includeHidden, qsizetype limit);

} // namespace PathCompletion
