#pragma once

// One row of a bulk-rename preview: an item, the name the rule gives it and, when it may not take
// that name, why.

#include <QString>
#include <QUrl>

#include <optional>

struct BulkRenamePreview
{
    QUrl url;
    QString oldName; // the last component of url
    QString newName; // oldName when the rule leaves it alone or fails
    std::optional<QString> problem;

    // A preview's identity in lists: the path of its item.
    QString id() const { return url.path(); }

    bool operator==(const BulkRenamePreview &) const = default;
};
