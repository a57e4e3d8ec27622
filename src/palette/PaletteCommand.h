#pragma once

// One menu command as the palette offers it, read from the live menu when the palette opens.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

struct PaletteCommand
{
    QString title;    // the item's title without "…"
    QString menuPath; // the menus above it, joined by " › "; empty at the top level
    QString action;   // the item's action name ("sortBy:")
    QString shortcut; // its key equivalent in the menu's glyphs ("⇧⌘N"); empty for none
    QStringList searchAliases; // the romaji of the title, then English words when known
    // The title the item was built with, without "…": with the action, the command's identity
    // while its shown title may change (Undo names what it undoes).
    QString itemTitle;
    QPointer<QObject> menuItem; // the menu item (a QAction), sent as the command's sender
    // Where the chain started when the title was decided (a QWidget): the command runs from
    // there, on the target that gave the title.
    QPointer<QObject> chainStart;

    bool operator==(const PaletteCommand &) const = default;
};
