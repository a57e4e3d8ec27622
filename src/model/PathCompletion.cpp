/*
 * Turns typed text into places on disk. Completion splits the text at its last slash, expands the
 * folder part, lists that folder and extends the name part as far as the matching folders agree;
 * resolving expands the whole text and requires that it exists. Both use the same expansion, so a
 * relative text starts from the same folder in each. No state is kept between calls.
 */
#include "PathCompletion.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>

namespace
{

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

QList<FileSystem::ListedItem> listing(const QString &folder)
{
    // A folder that cannot be listed counts as empty: completion then returns the text as typed,
    // and no siblings are found.
    try {
        return FileSystem::list(folder);
    } catch (const FileError &) {
        return {};
    }
}

void sortByName(QStringList &names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return Text::localizedStandardCompare(a, b) < 0;
    });
}

bool isFolderOrLinkToOne(const std::optional<FileSystem::ItemStatus> &status)
{
    return status && (status->isDirectory || status->targetIsDirectory);
}

} // namespace

namespace PathCompletion
{

QString expand(const QString &typed, const QUrl &relativeTo, const QString &home)
{
    const QString text = FileSystem::pathFromDisplayName(typed);
    if (text == u'~')
        return home;
    // The slash is kept from the text: "~/a" with home "/h" gives "/h/a". A text such as "~x"
    // passes neither test and is taken as a relative name.
    if (text.startsWith(QLatin1String("~/")))
        return home + text.mid(1);
    if (text.startsWith(u'/'))
        return text;
    const QString base = relativeTo.toLocalFile();
    if (text.isEmpty())
        return base;
    return joined(base, text);
}

QString complete(const QString &text, const QUrl &relativeTo, const QString &home)
{
    if (text == u'~')
        return QStringLiteral("~/");
    // "src/mo" splits into "src/" and "mo". The folder part keeps its slash, so results are built
    // by appending a name; without a slash it is empty and expands to the base folder.
    const qsizetype slash = text.lastIndexOf(u'/');
    const QString folderPart = slash >= 0 ? text.left(slash + 1) : QString();
    const QString prefix = slash >= 0 ? text.mid(slash + 1) : text;
    const QString folder = expand(folderPart, relativeTo, home);

    const bool showHidden = prefix.startsWith(u'.');
    const QString lowerPrefix = prefix.toLower();
    QStringList names;
    for (const FileSystem::ListedItem &item : listing(folder)) {
        if (item.name.startsWith(u'.') && !showHidden)
            continue;
        // Completed as the field shows names.
        const QString shown = FileSystem::displayName(item.name);
        if (!shown.toLower().startsWith(lowerPrefix))
            continue;
        // Folders only, links to folders included.
        if (!isFolderOrLinkToOne(item.status))
            continue;
        names.append(shown);
    }
    sortByName(names);

    if (names.isEmpty())
        return text;
    if (names.size() == 1)
        return folderPart + names.first() + u'/';
    const QString common = longestCommonPrefix(names);
    // Replaces the typed prefix only when that adds characters: "DO" against "Documents" and
    // "Downloads" shares just "Do", so the typed "DO" stays.
    if (Text::graphemes(common).size() > Text::graphemes(prefix).size())
        return folderPart + common;
    return folderPart + prefix;
}

QString longestCommonPrefix(const QStringList &texts)
{
    if (texts.isEmpty())
        return QString();
    const QStringList first = Text::graphemes(texts.first());
    QList<QStringList> others;
    for (qsizetype i = 1; i < texts.size(); ++i)
        others.append(Text::graphemes(texts.at(i)));
    qsizetype length = 0;
    for (; length < first.size(); ++length) {
        const QString character = first.at(length).toLower();
        // Compares without case but returns the first text's spelling: "Docs" and "documents" give
        // "Doc". Whole graphemes are compared, so no character is cut in half. With a single text
        // there is nothing to disagree, and it comes back whole.
        const bool allAgree = std::all_of(others.begin(), others.end(), [&](const QStringList &o) {
            return length < o.size() && o.at(length).toLower() == character;
        });
        if (!allAgree)
            break;
    }
    return first.mid(0, length).join(QString());
}

std::optional<Target> resolve(const QString &text, const QUrl &relativeTo, const QString &home)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString path = Text::standardizedPath(expand(trimmed, relativeTo, home));
    // Links are followed: a dangling link names nothing.
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
    if (!status || (status->isSymbolicLink && !FileSystem::canonicalPath(path)))
        return std::nullopt;
    return Target{QUrl::fromLocalFile(path), isFolderOrLinkToOne(status)};
}

QList<QUrl> siblingFolders(const QUrl &of, bool includeHidden, qsizetype limit)
{
    const QString path = Text::standardizedPath(of.toLocalFile());
    if (path.isEmpty() || path == u'/')
        return {};
    const qsizetype slash = path.lastIndexOf(u'/');
    // "/usr" has its only slash at 0, where taking the left part would give an empty parent
    // instead of "/".
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);

    QStringList names;
    for (const FileSystem::ListedItem &item : listing(parent)) {
        if (!includeHidden && item.name.startsWith(u'.'))
            continue;
        // The entry itself must be a folder: links are not followed, unreadable entries left out.
        if (item.status && item.status->isDirectory && !item.status->isSymbolicLink)
            names.append(item.name);
    }
    sortByName(names);
    QList<QUrl> result;
    // The limit applies after sorting, so the first names in order are kept; the given folder can
    // be among them.
    for (qsizetype i = 0; i < names.size() && i < limit; ++i)
        result.append(QUrl::fromLocalFile(joined(parent, names.at(i))));
    return result;
}

} // namespace PathCompletion
