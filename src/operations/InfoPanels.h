#pragma once

// The item information panels: one small tool window per item, kept by path while it is open (the
// path its item has now: a panel follows its item when it is renamed or moved, see InfoView). An
// open panel asked for again is only brought to the front; a closed one is deleted and leaves the
// table, so the item asked for again gets a fresh panel (and a session that looks at many items
// keeps only the panels still open). Main thread only.

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

class InfoView;
class QWidget;

namespace InfoPanels
{

// Items beyond this many in one request are ignored.
inline constexpr int maximumPanels = 10;
// How far each panel of one request sits right of and below the one before it.
inline constexpr int cascadeOffset = 24;

// Opens a panel for each of the first ten items (cascaded from the centre of the screen), or
// brings an item's open panel to the front without refreshing it.
void show(const QList<QUrl> &urls);

// The open panels by path text (see InfoView::pathOf).
const QHash<QString, QWidget *> &panels();
// The content of a panel of the table.
InfoView *view(QWidget *panel);

// Deletes every panel and empties the table.
void resetForTesting();

} // namespace InfoPanels
