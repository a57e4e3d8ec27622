/*
 * Holds the installed provider in one process-wide pointer; setShared(nullptr) uninstalls it
 * again.
 */
#include "FavoritesProvider.h"

namespace
{
FavoritesProvider *g_installed = nullptr;
} // namespace

FavoritesProvider *FavoritesProvider::shared()
{
    return g_installed;
}

void FavoritesProvider::setShared(FavoritesProvider *provider)
{
    g_installed = provider;
}
