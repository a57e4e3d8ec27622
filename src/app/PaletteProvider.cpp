/*
 * Keeps one file-local pointer, null until set.
 */
#include "PaletteProvider.h"

namespace
{
PaletteProvider *g_installed = nullptr;
} // namespace

PaletteProvider *PaletteProvider::shared()
{
    return g_installed;
}

void PaletteProvider::setShared(PaletteProvider *provider)
{
    // The replaced provider is neither closed nor deleted.
    g_installed = provider;
}
