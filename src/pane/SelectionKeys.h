#pragma once

// Keys that tell whether two URLs name the same listed item: the real folder that holds the item
// (resolved through its links) and the item's own name. An item reached through a linked folder
// matches the listed one, while a link and its target stay two items, so a selection by path
// never picks another item than the one named. Each folder is resolved once per key set. The
// folder is resolved on the calling thread (one realpath per folder). Main thread in the pane.

#include <QHash>
#include <QString>
#include <QUrl>

class SelectionKeys
{
public:
    QString keyOf(const QUrl &url);
    // The key of a folder itself, every link on its path resolved.
    QString folderKeyOf(const QUrl &folder);

    // The folder part of a standardized path ("/" for an item in the root).
    static QString parentPath(const QString &path);

private:
    QString realFolder(const QString &folder);

    QHash<QString, QString> m_realFolders;
};
