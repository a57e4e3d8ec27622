#pragma once

// The sidebar store behind the seams that the window's commands (FavoritesProvider) and the
// pane's menus (SidebarPlacement) use, so the favourite toggle, the toolbar star and the
// placing of items into sections all change the one shared sidebar. Main thread only.

#include "FavoritesProvider.h"
#include "pane/SidebarPlacement.h"

class SidebarStore;

class SidebarStoreAdapter : public FavoritesProvider, public SidebarPlacement
{
public:
    explicit SidebarStoreAdapter(SidebarStore *store); // not owned; outlives the adapter
    ~SidebarStoreAdapter() override;

    // Installs this adapter as both seams' shared instance; the destructor takes it out again.
    void install();

    bool containsFavorite(const QUrl &url) const override;
    void addFavorite(const QUrl &url, std::optional<int> index) override;
    void addFavorite(const QUrl &url) override;
    void removeFavorite(const QUrl &url) override;

    QList<Section> sections() const override;
    bool isPlaced(const QUrl &url, const QUuid &sectionID) const override;
    void togglePlacement(const QList<QUrl> &urls, const QUuid &sectionID) override;
    void placeInNewSection(const QList<QUrl> &urls) override;

private:
    SidebarStore *const m_store; // not owned
};
