/*
 * Maps columns to their raw texts and back, and fixes their order. The way back compares against
 * toString(), so a new text needs no second table.
 */
#include "FileColumn.h"

QString toString(FileColumn column)
{
    switch (column) {
    case FileColumn::name:
        return QStringLiteral("name");
    case FileColumn::dateModified:
        return QStringLiteral("dateModified");
    case FileColumn::size:
        return QStringLiteral("size");
    case FileColumn::kind:
        return QStringLiteral("kind");
    case FileColumn::tags:
        return QStringLiteral("tags");
    }
    return {};
}

std::optional<FileColumn> fileColumnFromString(const QString &text)
{
    for (FileColumn column : allFileColumns()) {
        if (toString(column) == text)
            return column;
    }
    return std::nullopt;
}

const QList<FileColumn> &allFileColumns()
{
    // Model sections index this list, while the model also compares a section with
    // int(FileColumn::name), so name has to stay first.
    static const QList<FileColumn> columns = {FileColumn::name, FileColumn::dateModified,
                                              FileColumn::size, FileColumn::kind, FileColumn::tags};
    return columns;
}
