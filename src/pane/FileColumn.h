#pragma once

// The outline's columns. Each raw text is at once the column's identifier, the key of its sort
// and the raw text of the FileSortKey of the same name.

#include <QList>
#include <QString>

#include <optional>

enum class FileColumn
{
    name,
    dateModified,
    size,
    kind,
    tags,
};

QString toString(FileColumn column);
std::optional<FileColumn> fileColumnFromString(const QString &text);
const QList<FileColumn> &allFileColumns();
