#pragma once

// Draws one palette result: its icon, its title with the matched characters in bold (and in the
// accent colour unless the row is selected), its subtitle truncated at the head so a path keeps
// its end, and its detail (a shortcut in the keys pressed here, a count, a source) at the end.
// The selected row is filled with the theme's accent colour. Main thread only.

#include "palette/PaletteItem.h"

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

class PaletteRow : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int height = 38;
    // The item of a row, as the list's model hands it out.
    static constexpr int itemRole = Qt::UserRole + 1;

    explicit PaletteRow(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The icon a row shows, decided from the item alone (the file is never asked).
    QIcon icon(const PaletteItem &item) const;
    // The detail as the row shows it: a shortcut named as the menus name it ("Ctrl+Backspace").
    static QString shownDetail(const PaletteItem &item);
    // The detail's font: monospaced unless it begins with a letter.
    static bool detailIsMonospaced(const QString &detail);

private:
    mutable QHash<QString, QIcon> m_icons;
};
