#pragma once

// One cell of the outline: what a column shows for one node. A pane keeps one cell per column and
// reconfigures it for every row it draws, so nothing is made per row. configure() reads only the
// node and the values handed in: it touches neither the disk nor the tag store.
//
// Painting follows the cell's layout: in the name column 2 px, the 16 px icon, 5 px, the name
// (shortened in the middle first), at least 4 px, the git badge, 4 px; other columns 2 px either
// side of their text.

#include "FileColumn.h"
#include "model/FileNode.h"
#include "model/GitSnapshot.h"
#include "tags/Tag.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

class QFont;
class QPainter;
class QPalette;
class QRect;

class FileCellView
{
public:
    // Where the name column's icon lies in a cell of that column.
    static QRect iconRect(const QRect &cellRect);

    enum class TextColor
    {
        label,
        secondary,
        tertiary,
    };

    // One tag of the tags column: a dot in the tag's colour, then its last name level.
    struct TagRun
    {
        QColor color;
        QString leafName;
        bool operator==(const TagRun &) const = default;
    };

    explicit FileCellView(FileColumn column);

    FileColumn column() const { return m_column; }
    QString identifier() const { return toString(m_column); }

    void configure(FileNode &node, std::optional<GitFileStatus> gitStatus, const QList<Tag> &tags,
                   const std::optional<QString> &folderColor, bool showsLocation);

    // In-place name editing; a reused cell never carries it into another row.
    bool isEditingName() const { return m_isEditingName; }
    void beginEditing() { m_isEditingName = true; }
    void endEditing() { m_isEditingName = false; }

    // What the last configure() made of the node.
    QString text;
    std::optional<QString> location; // the second line of a tag view's name cell
    QList<TagRun> tagRuns;
    QIcon icon;
    TextColor textColor = TextColor::label;
    QString badgeText;
    QColor badgeColor;
    std::optional<QString> badgeToolTip;
    QString accessibilityLabel;
    double opacity = 1.0;
    std::optional<QString> toolTip;

    // `emphasized`: the row's focused selection lies under the cell (ThemedRowView), on which
    // texts are drawn light and tag dots ringed.
    void paint(QPainter *painter, const QRect &rect, const QPalette &palette,
               bool emphasized) const;

    // The column's header title.
    static QString title(FileColumn column);
    // The text a column shows for an entry, without colours (type-select, accessibility, tests).
    static QString plainText(FileColumn column, const FileEntry &entry);
    static QString dateText(const std::optional<QDateTime> &date);
    static QString sizeText(const std::optional<qint64> &size);
    // Where an item of a tag view lies: "~", "~/below/home", or the containing folder's path.
    static QString locationText(const QUrl &url, const QString &home);
    static QList<TagRun> tagText(const QList<Tag> &tags);
    // How wide a cell of the column must be (its 2 px either side included) to draw, in `font`,
    // any value the column can show whole: a date with its time, a size with its unit. Kinds and
    // tags are texts of any length that end in "…" as names do: 0 for those and for names.
    static int valueWidth(FileColumn column, const QFont &font);
    static QColor color(TextColor color, const QPalette &palette, bool emphasized);

private:
    FileColumn m_column;
    bool m_isEditingName = false;
};
