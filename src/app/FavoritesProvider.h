#pragma once

// The sidebar's favourites as the window's favourite commands use them. The sidebar installs its
// store here when it exists; while none is installed the favourite commands stay disabled rather
// than pretend to have added anything. Main thread only.

#include <QUrl>

#include <optional>

class FavoritesProvider
{
public:
    virtual ~FavoritesProvider() = default;

    // Whether the favourites hold a plain file entry with the URL's standardized path.
    virtual bool containsFavorite(const QUrl &url) const = 0;
    // Adds the URL's standardized form (appended without an index; an entry already there stays).
    virtual void addFavorite(const QUrl &url, std::optional<int> index) = 0;
    // Removes every favourites file entry with that path.
    virtual void removeFavorite(const QUrl &url) = 0;

    // The installed provider, or none. Not owned.
    static FavoritesProvider *shared();
    static void setShared(FavoritesProvider *provider);
};
