#pragma once

// What the palette shows of the sidebar: its favourites followed by its mounted volumes. The
// sidebar store feeds the palette through the installed source, asked afresh each time the
// palette opens; without one (the sidebar not built in) the palette offers no sidebar entries.

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

struct PaletteSidebarItem
{
    QUrl url;       // the entry's location
    QString name;   // its shown name
    QString symbol; // the name of its symbol image
    // A tag placed in the sidebar: the entry opens that tag's view, not a folder.
    std::optional<QUuid> tag;

    bool operator==(const PaletteSidebarItem &) const = default;
};

class PaletteSidebarSource
{
public:
    virtual ~PaletteSidebarSource() = default;
    // The favourites, then the volumes, each in sidebar order. Main thread.
    virtual QList<PaletteSidebarItem> paletteSidebarItems() const = 0;

    // The installed source's items, or none. Not owned.
    static QList<PaletteSidebarItem> currentItems();
    static PaletteSidebarSource *shared();
    static void setShared(PaletteSidebarSource *source);
};
