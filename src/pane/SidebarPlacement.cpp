/*
 * Keeps one process-wide pointer, null until set; setting another doesn't delete the former.
 */
#include "SidebarPlacement.h"

namespace
{
SidebarPlacement *g_installed = nullptr;
} // namespace

SidebarPlacement *SidebarPlacement::shared()
{
    return g_installed;
}

void SidebarPlacement::setShared(SidebarPlacement *placement)
{
    g_installed = placement;
}
