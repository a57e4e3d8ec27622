/*
 * Makes comparable strings out of URLs by resolving the folder that holds an item and joining the
 * item's own name back on unresolved. Both kinds of key share one cache of resolved folders that
 * is never emptied, so a key set keeps seeing a link as it stood at first use.
 */
#include "SelectionKeys.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

QString SelectionKeys::parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString SelectionKeys::realFolder(const QString &folder)
{
    // A folder that can't be resolved is cached as its own text, so the failure isn't retried.
    auto found = m_realFolders.constFind(folder);
    if (found == m_realFolders.constEnd())
        found = m_realFolders.insert(folder, FileSystem::canonicalPath(folder).value_or(folder));
    return *found;
}

QString SelectionKeys::keyOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.toString(); // never equal to a path, which starts with "/"
    const QString path = Text::standardizedPath(url.toLocalFile());
    if (path == QLatin1String("/"))
        return path;
    const QString folder = realFolder(parentPath(path));
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return folder == QLatin1String("/") ? QString(u'/' + name) : QString(folder + u'/' + name);
}

QString SelectionKeys::folderKeyOf(const QUrl &folder)
{
    if (!folder.isLocalFile())
        return folder.toString();
    return realFolder(Text::standardizedPath(folder.toLocalFile()));
}
