#pragma once

// What a file operation remembers of its pane as it begins, so that the selection it asks for when
// it ends applies only to a pane the user has left alone meanwhile: the listing shown (the tree
// that every navigation makes anew, also to the same folder), the items selected in it, and how
// many choices the user had made on its list. Whatever changed the listing or the selection since,
// however it came (a click, a key, the palette, the path field, another start of the program, the
// filter, the sidebar, Back), stays; so does a choice made on the list since, also one that came
// back to the rows selected at the start (a click on the same row, Up then Down, a name typed into
// the filter that matches it first): the user has chosen them, not left them to the operation. The
// items the operation takes away itself (a rename's old name, the sources of a move) are left out
// of the comparison: their rows go as it lands, and an item the operation carries off comes back as
// its result. So a choice since that holds just the carried items that were selected at the start
// (a click on the row being renamed), those of them whose rows are still listed, is a choice of the
// result. Made and compared by the pane (FileBrowserViewController); others only carry it from an
// operation's start to its end. Main thread only.

#include <QSet>
#include <QString>

#include <memory>

class FileNode;

struct SelectionBaseline
{
    std::weak_ptr<const FileNode> listing; // the pane's root as the operation began
    QSet<QString> selected;                // the items selected then, but for `consumed`
    QSet<QString> consumed;                // the items the operation takes away
    QSet<QString> carried;                 // those of `consumed` that were selected then
    quint64 choices = 0;                   // the user's choices made on the list by then
};
