#pragma once

// What a drop on the sidebar outline does, decided apart from any view: the drag strings of
// sidebar rows, where a proposed drop is moved to, which operation it shows, and the store or
// tag-library calls that carry it out. The view proposes a position (a target row, or none for
// the top level, and a child index, -1 meaning onto the row); these functions answer.
//
// A drop of files from outside (panes, other programs) tags them or places them; a drop that
// carries a drag string rearranges the sidebar. accept() copies every value it needs from the
// rows before its first store call: that call may rebuild the outline at once. Rows themselves
// stay alive (the tree's cache keeps every node), but their content may change. Main thread.

#include "sidebar/SidebarNode.h"
#include "sidebar/SidebarSection.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class SidebarStore;
class TagStore;

namespace SidebarDrop
{

// The private drag type of sidebar rows (text: the drag string).
inline const QString mimeType = QStringLiteral("application/x-tovrel.sidebar-item");

// A dragged sidebar row that can be rearranged.
struct Drag
{
    enum class Kind
    {
        section,
        tag,
        placed,
    };
    Kind kind = Kind::section;
    std::optional<SidebarSection> section; // section: the section; placed: the entry's section
    QUuid tag;                             // tag
    QString entryID;                       // placed: the entry's id

    // "section:<id>", "tag:<UUID>", "placed:<section id>|<entry id>".
    QString string() const;
    // A drag string read back; nothing for one that does not parse. Everything after the first
    // "|" of a placed drag is the entry id, further bars included; UUIDs in either case.
    static std::optional<Drag> fromString(const QString &text);

    bool operator==(const Drag &) const = default;
};

// The drag string a row carries, or nothing (volumes, hints, tagged files, which carry only
// their file).
std::optional<Drag> dragOf(const SidebarNode *node);

enum class Operation
{
    none,
    move,
    copy,
    link,
};

struct Position
{
    SidebarNode *target = nullptr; // none: the top level
    int index = -1;                // -1: onto the target
    bool operator==(const Position &) const = default;
};

struct Decision
{
    Operation operation = Operation::none;
    Position position; // where the drop goes, once moved
    bool operator==(const Decision &) const = default;
};

// The outline as drops see it: its top-level rows, each row's parent, and which rows show a
// nested custom section.
struct Outline
{
    QList<SidebarNode *> roots;
    std::function<SidebarNode *(SidebarNode *)> parentOf;
    std::function<std::optional<QUuid>(const SidebarNode *)> subsectionID;
};

// Rows that take a drop onto their middle: nested sections' rows, tag rows, tag entries and the
// headings of tag sections.
bool acceptsDropOn(const SidebarNode *node, const Outline &outline);

// Whether the pointer sits over the middle half of a row (its distance from the row's vertical
// middle under a quarter of its height).
bool isOverMiddle(int y, int rowTop, int rowHeight);

// What a drop would do while it hovers. `drag` is the drop's drag string when it carries a
// readable one; otherwise `files` are the dropped files.
Decision validate(const std::optional<Drag> &drag, const QList<QUrl> &files,
                  const Position &proposed, bool copy, const Outline &outline,
                  const SidebarStore &store, const TagStore &tags);

// Carries out a drop at the position the last validation gave. `openTagRow` hears the id of a
// tag row a tag is dropped into, before the tag moves. False when nothing was done.
bool accept(const std::optional<Drag> &drag, const QList<QUrl> &files, const Position &position,
            bool copy, const Outline &outline, SidebarStore &store, TagStore &tags,
            const std::function<void(const QString &rowID)> &openTagRow);

} // namespace SidebarDrop
