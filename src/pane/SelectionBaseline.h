#pragma once

// What a file operation remembers of its pane as it begins, so that the selection it asks for
// when it ends applies only to a pane the user has left alone meanwhile: the listing shown (the
// tree that every navigation makes anew, also to the same folder) and the items selected in it.
// Whatever changed either since, however it came (a click, a key, the palette, the path field,
// another start of the program, the filter, the sidebar, Back), stays. The items the operation
// takes away itself (a rename's old name, the sources of a move) are left out on both sides:
// their rows go as it lands. Made and compared by the pane (FileBrowserViewController); others
// only carry it from an operation's start to its end. Main thread only.

#include <QSet>
#include <QString>

#include <memory>

class FileNode;

struct SelectionBaseline
{
    std::weak_ptr<const FileNode> listing; // the pane's root as the operation began
    QSet<QString> selected;                // the items selected then, but for `consumed`
    QSet<QString> consumed;                // the items the operation takes away
};
