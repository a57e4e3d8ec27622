/*
 * Splits a tag's name at "/" and drops empty levels, so "Work//Reports/" gives the leaf "Reports"
 * and the parent "Work".
 */
#include "Tag.h"

#include <QStringList>

QString Tag::leafName() const
{
    const QStringList levels = name.split(u'/', Qt::SkipEmptyParts);
    return levels.isEmpty() ? name : levels.last();
}

std::optional<QString> Tag::parentName() const
{
    QStringList levels = name.split(u'/', Qt::SkipEmptyParts);
    if (levels.size() < 2)
        return std::nullopt;
    levels.removeLast();
    return levels.join(u'/');
}
