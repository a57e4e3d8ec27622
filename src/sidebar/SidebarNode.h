#pragma once

// One row of a window's sidebar outline. The outline is rebuilt whole on every change, but a row
// keeps its object for as long as its id stays the same (SidebarTree's node cache), so the rows an
// outline view holds (expanded, selected, under a menu or a drag) survive a rebuild. Main thread.

#include "sidebar/SidebarItem.h"
#include "sidebar/SidebarSection.h"
#include "tags/Tag.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <variant>

class SidebarNode
{
public:
    // A section heading, or a custom section nested in another (a subsection row).
    struct Section
    {
        SidebarSection section;
        bool operator==(const Section &) const = default;
    };
    // A file, folder or tag placed in the favourites or a custom section.
    struct Placed
    {
        SidebarItem item;
        SidebarSection in;
        bool operator==(const Placed &) const = default;
    };
    // A tag of the tags section.
    struct TagRow
    {
        Tag tag;
        bool operator==(const TagRow &) const = default;
    };
    // A mounted volume of the locations section.
    struct Volume
    {
        SidebarItem item;
        bool operator==(const Volume &) const = default;
    };
    // A file or folder carrying the tag of a tag section.
    struct TaggedFile
    {
        QUrl url;
        bool operator==(const TaggedFile &) const = default;
    };
    // An explanatory, inert row in an empty section.
    struct Hint
    {
        QString text;
        bool operator==(const Hint &) const = default;
    };
    using Kind = std::variant<Section, Placed, TagRow, Volume, TaggedFile, Hint>;

    SidebarNode(const QString &id, const Kind &kind)
        : m_id(id)
        , m_kind(kind)
    {
    }

    const QString &id() const { return m_id; }
    const Kind &kind() const { return m_kind; }
    // The rows under this one, in display order; not owned (the tree's cache owns every node).
    const QList<SidebarNode *> &children() const { return m_children; }

    template <typename T>
    const T *as() const
    {
        return std::get_if<T>(&m_kind);
    }
    bool isSection() const { return as<Section>() != nullptr; }

    void update(const Kind &kind, const QList<SidebarNode *> &children)
    {
        m_kind = kind;
        m_children = children;
    }

private:
    const QString m_id;
    Kind m_kind;
    QList<SidebarNode *> m_children;
};
