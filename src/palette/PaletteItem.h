#pragma once

// One row of the palette: what running it does (its kind and the kind's payload), what the row
// shows, the characters of its title to emphasise and its rank. A plain value.

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

struct PaletteItem
{
    enum class Kind
    {
        command, // payload: action
        tag,     // payload: tag
        folder,  // payload: url
        file,    // payload: url
        path,    // payload: url
    };
    enum class IconKind
    {
        symbol, // icon: a symbol name ("command", "tag.fill")
        file,   // icon: the path of a file, shown with its kind's icon (decided by its name)
        folder, // icon: the path of a folder, shown with the folder icon
    };

    // A kind prefix and a key ("folder:/home/me"); rows with one identity are shown once.
    QString id;
    Kind kind = Kind::folder;
    QString action; // the menu item's action name ("copyToOtherPane:")
    QUuid tag;
    QUrl url;
    QString title;
    QString subtitle;
    QString detail;
    IconKind iconKind = IconKind::symbol;
    QString icon;
    QList<qsizetype> highlights; // positions in title, in user-perceived characters
    double score = 0;

    bool operator==(const PaletteItem &) const = default;
};
