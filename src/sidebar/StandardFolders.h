#pragma once

// The user's folders that have a symbol of their own in the sidebar. Looked up once per store
// operation rather than once per entry: the lookup reads the user-dirs file each time, and a
// load or a mirroring can make thousands of entries.

#include <QString>

struct StandardFolders
{
    QString home;
    QString desktop;   // empty when the system names none
    QString documents;
    QString downloads;

    static StandardFolders current();
};
