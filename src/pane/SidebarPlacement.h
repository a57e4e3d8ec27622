#pragma once

// What the pane's menus ask of the sidebar: the favourites toggle and the placing of items into
// the user's own sidebar sections. The sidebar lives above the pane, so the pane owns this small
// interface and the application installs the sidebar store behind it. While none is installed
// the pane's sidebar items stay disabled rather than pretend to have done anything. Main thread.

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

class SidebarPlacement
{
public:
    // A custom section as the pane lists it: its id and its path title ("仕事 › 案件").
    struct Section
    {
        QUuid id;
        QString title;
        bool operator==(const Section &) const = default;
    };

    virtual ~SidebarPlacement() = default;

    // Whether the favourites hold a plain entry with the URL's standardized path.
    virtual bool containsFavorite(const QUrl &url) const = 0;
    // Appends the URL to the favourites (an entry already there keeps its place) and gives it
    // the favourites tag.
    virtual void addFavorite(const QUrl &url) = 0;
    // Removes the URL's favourites entries and takes the favourites tag off it.
    virtual void removeFavorite(const QUrl &url) = 0;

    // Every custom section in sidebar order, each followed by its nested sections.
    virtual QList<Section> sections() const = 0;
    // Whether the section holds the URL as a plain entry (standardized paths compared).
    virtual bool isPlaced(const QUrl &url, const QUuid &sectionID) const = 0;
    // Places the URLs not yet in the section at its end, or, when all are there, takes them out.
    // A section that no longer exists changes nothing.
    virtual void togglePlacement(const QList<QUrl> &urls, const QUuid &sectionID) = 0;
    // Asks for a name and makes a new section holding the URLs; cancelling changes nothing.
    virtual void placeInNewSection(const QList<QUrl> &urls) = 0;

    // The installed sidebar, or none. Not owned.
    static SidebarPlacement *shared();
    static void setShared(SidebarPlacement *placement);
};
