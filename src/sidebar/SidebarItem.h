#pragma once

// One entry of the sidebar: a file or folder, a tag (a link to its tag view), a custom section
// nested in another (a subsection item) or a mounted volume. A plain value, main thread only like
// the store that holds it.
//
// Texts compare as Unicode text: canonically equivalent spellings (precomposed and decomposed)
// are equal and hash alike, in every field and in the id.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

struct SidebarItem
{
    QUrl url;     // file URL; "tovrel-tag:///<UUID>"; "tovrel-section:<UUID>"; a volume's URL
    QString name; // the custom name when one is set, else the natural name
    QString symbol;
    bool isEjectable = false;
    std::optional<QString> customName;
    bool isMissing = false;
    std::optional<QUuid> tagID;     // only on a tag item
    std::optional<QUuid> sectionID; // only on a subsection item (tested before tagID)

    // "section:<UUID>", "tag:<UUID>", else the URL's path without a trailing "/".
    QString id() const;

    bool isSubsection() const { return sectionID.has_value(); }
    bool isTagItem() const { return !sectionID && tagID; }
    // Neither id set: a file or folder (or a volume).
    bool isFileItem() const { return !sectionID && !tagID; }

    // The entry that shows the custom section `id` inside its parent.
    static SidebarItem subsection(const QUuid &id);
    // The entry that links to the tag `id`; `name` is the tag's full name as known now.
    static SidebarItem tagItem(const QUuid &id, const QString &name, bool isMissing);

    bool operator==(const SidebarItem &other) const;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);
