#pragma once

// A hidden folder of this process's own, made beside the user's items for a tool to work in (an
// archive unpacked next to itself), where other users may be able to write: in a folder of mode
// 0777 without the sticky bit, anyone can exchange its name with one of the user's own items at
// any moment (renameat2 RENAME_EXCHANGE). So the folder is held by a descriptor from the moment
// it is made, and everything done in it goes through that descriptor: a tool starts inside it
// (ToolRunner::Options::workingFolder), items inside are reached beneath it one name at a time
// without following a link, moved out of it from it and removed beneath it. Its own removal takes
// away only the items made in it (by makeFolder and makeSymbolicLink, with what a tool put into
// those); its one step by name, the removal of the emptied folder itself, is taken only while
// that name leads to it.
//
// Paths inside are relative ("content/a.txt") and meet the file system through
// FileSystem::encodePath. Blocking: use it on a pool, from one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "UniqueDescriptor.h"

#include <memory>

class WorkFolder
{
public:
    // Makes the folder `path`, where nothing may stand yet, open to this user alone, and holds
    // it. Null when it cannot be made or held; `error` then tells why (EEXIST: the name was
    // taken, or led to something else the moment after it was made).
    static std::unique_ptr<WorkFolder> make(const QString &path, int *error);
    ~WorkFolder(); // lets go of the folder; removes nothing
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Where it was made; its name may lead elsewhere by now.
    const QString &path() const { return m_path; }
    // The descriptor that holds it, for a tool started inside it. Valid while this object lives.
    int descriptor() const { return m_folder.get(); }

    // Makes a folder (the usual mode under the umask) or a symbolic link to `target` as given,
    // right inside it, never replacing anything. Returns 0 or the errno.
    int makeFolder(const QString &name);
    int makeSymbolicLink(const QString &name, const QString &target);

    // The names in the folder `inside` (empty: this folder); none when it cannot be listed.
    QStringList names(const QString &inside) const;
    // Whether the item `inside` is a folder (not a link to one).
    bool isFolder(const QString &inside) const;
    // Removes the item `inside` and everything below it. Returns 0 or the errno.
    int removeItem(const QString &inside);
    // Moves the item `inside` to `destination`, never replacing what stands there. Returns 0 or
    // the errno (EEXIST when the name is taken).
    int moveOut(const QString &inside, const QString &destination);

    // Removes what was made in it, then the folder itself by its name, but only while that name
    // still leads to it. Returns 0, or the errno when the folder stays: EEXIST when its name
    // leads to another item now (which is left as it is), ENOENT when nothing has the name.
    int remove();

private:
    WorkFolder(const QString &path, int parent, const QByteArray &name);

    const QString m_path;
    const UniqueDescriptor m_parent; // O_PATH descriptor of the folder it was made in
    const QByteArray m_name;         // its name there
    UniqueDescriptor m_folder;
    quint64 m_device = 0; // of what m_folder holds
    quint64 m_inode = 0;
    QList<QByteArray> m_made; // names made right inside it
};
