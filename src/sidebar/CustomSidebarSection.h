#pragma once

// A section the user made: a heading with its entries (files, folders, tags and the sections
// nested in it), top-level or nested in another custom section. A plain value.

#include "sidebar/SidebarItem.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct CustomSidebarSection
{
    QUuid id;
    QString name;
    QList<SidebarItem> items;     // in display order; a nested section shows as its subsection item
    std::optional<QUuid> parentID; // absent for a top-level section

    bool operator==(const CustomSidebarSection &other) const;
};

size_t qHash(const CustomSidebarSection &section, size_t seed = 0);
