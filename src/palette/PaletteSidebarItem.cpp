/*
 * Keeps one process-wide, non-owning pointer to the installed source; while it is null,
 * currentItems returns an empty list.
 */
#include "PaletteSidebarItem.h"

namespace
{
PaletteSidebarSource *g_source = nullptr;
} // namespace

QList<PaletteSidebarItem> PaletteSidebarSource::currentItems()
{
    return g_source ? g_source->paletteSidebarItems() : QList<PaletteSidebarItem>();
}

PaletteSidebarSource *PaletteSidebarSource::shared()
{
    return g_source;
}

void PaletteSidebarSource::setShared(PaletteSidebarSource *source)
{
    g_source = source;
}
