/*
 * Turns one file entry into the texts, icon and colours of an outline cell, and draws them.
 * configure() fills the public fields for one row, and paint() reads only those fields and the
 * column, so configure() has to run for a row before that row is painted. The static helpers make
 * the texts: plainText() serves both configure() and the model's display role, which keeps the two
 * in step. valueWidth() repeats the formatting with sample values to find a column's width.
 */
#include "FileCellView.h"

#include "model/ColorText.h"
#include "platform/Clock.h"
#include "platform/DisplayFormat.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>
#include <limits>

namespace
{

constexpr int iconSide = 16;

QColor systemGreen()
{
    return QColor(0x34, 0xC7, 0x59);
}
QColor systemOrange()
{
    return QColor(0xFF, 0x95, 0x00);
}
QColor systemRed()
{
    return QColor(0xFF, 0x3B, 0x30);
}

} // namespace

FileCellView::FileCellView(FileColumn column)
    : m_column(column)
{
}

QString FileCellView::title(FileColumn column)
{
    switch (column) {
    case FileColumn::name:
        return QStringLiteral("名前");
    case FileColumn::dateModified:
        return QStringLiteral("変更日");
    case FileColumn::size:
        return QStringLiteral("サイズ");
    case FileColumn::kind:
        return QStringLiteral("種類");
    case FileColumn::tags:
        return QStringLiteral("タグ");
    }
    // Reached only by a value outside the enumerators: the switch has no default, so a compiler
    // can warn when a new column is not handled.
    return {};
}

// The present day is read from the clock on every call, so a text made before midnight can differ
// from one made after it for the same date.
QString FileCellView::dateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("--");
    return DisplayFormat::listDateTime(*date, Clock::now().toLocalTime().date());
}

// A missing size and a size of zero are different things: only the missing one gives "--", while 0
// goes through byteCount().
QString FileCellView::sizeText(const std::optional<qint64> &size)
{
    if (!size)
        return QStringLiteral("--");
    return DisplayFormat::byteCount(*size);
}

// Formats sample values with the same functions the cells use, replaces their digits with the
// font's widest one and keeps the largest width. A change to those formats is followed here only
// as far as the samples still cover the longest texts.
int FileCellView::valueWidth(FileColumn column, const QFont &font)
{
    QStringList values;
    switch (column) {
    case FileColumn::dateModified: {
        // Every word a date can start with, and a full date; at a time of two-digit hours.
        const QDate today(2000, 12, 20);
        const QTime late(23, 59);
        // Runs from 17 to 22 December 2000. The fixed day is passed in place of the clock's, so
        // the width does not depend on when it is measured.
        for (int offset = -3; offset <= 2; ++offset)
            values.append(DisplayFormat::listDateTime(QDateTime(today.addDays(offset), late), today));
        values.append(dateText(std::nullopt));
        break;
    }
    case FileColumn::size:
        // The most digits of each unit (a value that would round up to 1000 takes the next
        // unit), and the words without a number.
        for (const qint64 bytes : {Q_INT64_C(999), Q_INT64_C(999'499), Q_INT64_C(999'949'000),
                                   Q_INT64_C(999'994'000'000), Q_INT64_C(999'994'000'000'000),
                                   Q_INT64_C(999'994'000'000'000'000),
                                   std::numeric_limits<qint64>::max(), Q_INT64_C(0)})
            values.append(DisplayFormat::byteCount(bytes));
        values.append(sizeText(std::nullopt));
        break;
    case FileColumn::name:
    case FileColumn::kind:
    case FileColumn::tags:
        return 0;
    }
    // Measured to the fraction of a pixel, as the cell shortens its text: a value whose width
    // rounds down to the room would still lose its end to "…".
    const QFontMetricsF metrics(font);
    // Digits differ in width in some fonts: each is drawn as the widest one.
    QChar widestDigit = u'0';
    // The comparison is strict, so in a font with equal digits "0" stays the choice.
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    }
    qreal widest = 0;
    // Each value is taken by copy, since its digits are overwritten. If "4" is the widest digit,
    // "23:59" is measured as "44:44".
    for (QString value : std::as_const(values)) {
        for (QChar &c : value) {
            if (c.isDigit())
                c = widestDigit;
        }
        widest = std::max(widest, metrics.horizontalAdvance(value));
    }
    // Rounded up before the 2 px for either side are added, the same margins paint() takes off: a
    // widest text of 101.3 gives 102 + 4 = 106.
    return int(std::ceil(widest)) + 2 + 2;
}

// `home` is expected without a trailing slash, since one is added for the prefix test. That slash
// keeps a neighbour such as /home/user2 from passing as a folder below /home/user. With that home,
// an item in /home/user/docs gives "~" followed by the display form of "/docs".
QString FileCellView::locationText(const QUrl &url, const QString &home)
{
    const QString folder = FileSystem::parentUrl(url).path();
    if (folder == home)
        return QStringLiteral("~");
    if (folder.startsWith(home + u'/'))
        return u'~' + FileSystem::displayName(folder.mid(home.size()));
    return FileSystem::displayName(folder);
}

// The runs keep the order of the tags, which is also the order paint() draws them in.
QList<FileCellView::TagRun> FileCellView::tagText(const QList<Tag> &tags)
{
    QList<TagRun> runs;
    for (const Tag &tag : tags)
        runs.append({colorFromHex(tag.color), tag.leafName()});
    return runs;
}

QString FileCellView::plainText(FileColumn column, const FileEntry &entry)
{
    switch (column) {
    case FileColumn::name:
        return FileSystem::displayName(entry.name);
    case FileColumn::dateModified:
        return dateText(entry.dateModified);
    case FileColumn::size:
        return sizeText(entry.size);
    case FileColumn::kind:
        return entry.kind;
    // Tags reach configure() as an argument of their own and not through the entry, so an entry
    // alone gives no text here.
    case FileColumn::tags:
        return {};
    }
    return {};
}

// On a selection the three tones fall together into the palette's highlighted text colour.
// Elsewhere the weaker tones are the normal text colour with a lower alpha, so they follow a light
// or dark palette without colours of their own.
QColor FileCellView::color(TextColor which, const QPalette &palette, bool emphasized)
{
    QColor base = palette.color(emphasized ? QPalette::HighlightedText : QPalette::Text);
    if (emphasized)
        return base;
    switch (which) {
    case TextColor::label:
        break;
    case TextColor::secondary:
        base.setAlphaF(0.6f);
        break;
    case TextColor::tertiary:
        base.setAlphaF(0.35f);
        break;
    }
    return base;
}

void FileCellView::configure(FileNode &node, std::optional<GitFileStatus> gitStatus,
                             const QList<Tag> &tags, const std::optional<QString> &folderColor,
                             bool showsLocation)
{
    if (m_isEditingName)
        endEditing();
    const FileEntry entry = node.entry;
    // The cell still holds the row configured before. Each case below sets only the fields its
    // column uses, so the optional ones are emptied first. badgeColor may stay, as it is read only
    // along with a badge text.
    location.reset();
    tagRuns.clear();
    icon = QIcon();
    badgeText.clear();
    badgeToolTip.reset();
    toolTip.reset();
    textColor = m_column == FileColumn::name ? TextColor::label : TextColor::secondary;

    switch (m_column) {
    case FileColumn::name: {
        text = FileSystem::displayName(entry.name);
        icon = entry.isFolder ? node.icon(folderColor) : node.icon();
        if (gitStatus == GitFileStatus::ignored)
            textColor = TextColor::tertiary;
        badgeColor = QColor();
        // A folder gets a dot instead of a letter: green for untracked, orange for every other
        // status but ignored. An ignored folder goes on to the switch below, like a file.
        if (entry.isFolder && gitStatus && *gitStatus != GitFileStatus::ignored) {
            badgeText = QStringLiteral("●");
            badgeColor = *gitStatus == GitFileStatus::untracked ? systemGreen() : systemOrange();
            badgeToolTip = QStringLiteral("中に変更があります");
        } else if (gitStatus) {
            switch (*gitStatus) {
            case GitFileStatus::modified:
                badgeText = QStringLiteral("M"), badgeColor = systemOrange(),
                badgeToolTip = QStringLiteral("変更あり");
                break;
            case GitFileStatus::added:
                badgeText = QStringLiteral("A"), badgeColor = systemGreen(),
                badgeToolTip = QStringLiteral("追加（ステージ済み）");
                break;
            case GitFileStatus::untracked:
                badgeText = QStringLiteral("U"), badgeColor = systemGreen(),
                badgeToolTip = QStringLiteral("Git で管理していないファイル");
                break;
            case GitFileStatus::deleted:
                badgeText = QStringLiteral("D"), badgeColor = systemRed(),
                badgeToolTip = QStringLiteral("削除");
                break;
            case GitFileStatus::renamed:
                badgeText = QStringLiteral("R"), badgeColor = systemOrange(),
                badgeToolTip = QStringLiteral("名前の変更");
                break;
            case GitFileStatus::conflicted:
                badgeText = QStringLiteral("C"), badgeColor = systemRed(),
                badgeToolTip = QStringLiteral("競合");
                break;
            // No badge text is set, so paint() draws no badge and the name keeps the full width.
            // The tertiary text colour set above shows the status instead.
            case GitFileStatus::ignored:
                badgeToolTip = QStringLiteral("Git で無視");
                break;
            }
        }
        if (showsLocation)
            location = locationText(entry.url, QDir::homePath());
        // The badge is spoken by its description and not its letter: a modified a.txt reads
        // "a.txt、変更あり".
        accessibilityLabel = badgeToolTip ? QString(text + u'、' + *badgeToolTip) : text;
        toolTip = FileSystem::displayName(entry.url.toLocalFile());
        break;
    }
    case FileColumn::dateModified:
    case FileColumn::size:
    case FileColumn::kind:
        text = plainText(m_column, entry);
        accessibilityLabel = text;
        break;
    // The text stays empty because paint() draws this column from tagRuns. Tooltip and
    // accessibility label carry the full tag names, where the runs show just the last level.
    // Without tags the tooltip stays unset and the label is empty.
    case FileColumn::tags: {
        text.clear();
        tagRuns = tagText(tags);
        QStringList names;
        for (const Tag &tag : tags)
            names.append(tag.name);
        if (!names.isEmpty())
            toolTip = names.join(u'、');
        accessibilityLabel = names.join(u'、');
        break;
    }
    }
    opacity = entry.isHidden ? 0.5 : 1.0;
}

// QRect::center() rounds down for an even height, which the added 1 makes up for. In a cell with
// top 0 and height 24 the centre is 11, so the icon starts at 11 - 8 + 1 = 4 and leaves 4 px above
// and below.
QRect FileCellView::iconRect(const QRect &cellRect)
{
    return QRect(cellRect.left() + 2, cellRect.center().y() - iconSide / 2 + 1, iconSide, iconSide);
}

void FileCellView::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                         bool emphasized) const
{
    painter->save();
    // Multiplied rather than set, so that an opacity the caller put on the painter still counts.
    // It dims the icon, badge and tag dots along with the text.
    painter->setOpacity(painter->opacity() * opacity);
    QRect area = rect.adjusted(2, 0, -2, 0);
    // The cell is drawn in the font the painter arrives with. It is kept because the badge
    // switches to another font before the name is drawn.
    const QFont baseFont = painter->font();
    const QFontMetrics metrics(baseFont);

    if (m_column == FileColumn::name) {
        const QRect iconRect = FileCellView::iconRect(rect);
        icon.paint(painter, iconRect);
        // QRect::right() is the last pixel inside, hence the 1 before the 5 px gap: in a cell
        // starting at 0 the icon covers 2 to 17 and the name starts at 23.
        area.setLeft(iconRect.right() + 1 + 5);
        // The badge comes before the name because its width decides where the name has to end. It
        // keeps its status colour on a selected row too.
        if (!badgeText.isEmpty()) {
            QFont badgeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
            badgeFont.setBold(true);
            const QFontMetrics badgeMetrics(badgeFont);
            const int width = badgeMetrics.horizontalAdvance(badgeText);
            // With a right edge of 199 and a width of 8, the badge covers 188 to 195 and leaves 4
            // px free. The name's area then ends at 183, 4 px before the badge.
            const QRect badgeRect(rect.right() - 4 - width + 1, rect.top(), width, rect.height());
            painter->setFont(badgeFont);
            painter->setPen(badgeColor);
            painter->drawText(badgeRect, Qt::AlignVCenter | Qt::AlignLeft, badgeText);
            painter->setFont(baseFont);
            area.setRight(badgeRect.left() - 4 - 1);
        }
        painter->setPen(color(textColor, palette, emphasized));
        // The location shares the name's line and gets what the name leaves over. The name is
        // shortened only against the whole area, so a long one can push the location out.
        if (location) {
            const QString name = metrics.elidedText(text, Qt::ElideRight, area.width());
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, name);
            // Measured on the shortened name in the base font, with two spaces as the gap, before
            // the smaller font is set.
            const int used = metrics.horizontalAdvance(name + QStringLiteral("  "));
            QFont small = painter->font();
            small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
            painter->setFont(small);
            painter->setPen(color(TextColor::secondary, palette, emphasized));
            const QRect rest = area.adjusted(used, 0, 0, 0);
            painter->drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                              QFontMetrics(small).elidedText(*location, Qt::ElideRight, rest.width()));
        } else {
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                              metrics.elidedText(text, Qt::ElideMiddle, area.width()));
        }
    } else if (m_column == FileColumn::tags) {
        int x = area.left();
        // Tags that would start at or beyond the right edge are not drawn at all.
        for (qsizetype i = 0; i < tagRuns.size() && x < area.right(); ++i) {
            const QString dot = QStringLiteral("● ");
            const QString leaf = tagRuns.at(i).leafName + (i + 1 < tagRuns.size() ? QStringLiteral("  ") : QString());
            if (emphasized) {
                // A dot of the accent's own colour would vanish into the opaque selection: it is
                // ringed in the selection's text colour.
                const int baseline =
                    area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
                // addText() wants a baseline where drawText() centres by itself. In an area 24
                // high, with a font height of 16 and an ascent of 12, it lies (24 - 16) / 2 + 12 =
                // 16 below the top.
                QPainterPath glyph;
                glyph.addText(x, baseline, baseFont, dot.left(1));
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                // The stroke has to come before the fill: half of the 2 px pen falls inside the
                // outline and is covered by the tag's colour, which leaves a ring of 1 px.
                painter->strokePath(glyph, QPen(color(TextColor::label, palette, true), 2));
                painter->fillPath(glyph, tagRuns.at(i).color);
                painter->restore();
            } else {
                painter->setPen(tagRuns.at(i).color);
                painter->drawText(QRect(x, area.top(), area.right() - x, area.height()),
                                  Qt::AlignVCenter | Qt::AlignLeft, dot);
            }
            // Both ways of drawing the dot advance by the same width, so the names do not shift
            // when a row is selected.
            x += metrics.horizontalAdvance(dot);
            painter->setPen(color(TextColor::label, palette, emphasized));
            // The dot may already have passed the right edge; the width is then held at 0 instead
            // of turning negative.
            const QRect leafRect(x, area.top(), std::max(0, area.right() - x), area.height());
            painter->drawText(leafRect, Qt::AlignVCenter | Qt::AlignLeft,
                              metrics.elidedText(leaf, Qt::ElideRight, leafRect.width()));
            // Advances by the full name even if a shortened one was drawn. That takes x past the
            // right edge and ends the loop.
            x += metrics.horizontalAdvance(leaf);
        }
    } else {
        painter->setPen(color(textColor, palette, emphasized));
        const Qt::Alignment align = m_column == FileColumn::size ? Qt::AlignRight : Qt::AlignLeft;
        painter->drawText(area, Qt::AlignVCenter | align,
                          metrics.elidedText(text, Qt::ElideRight, area.width()));
    }
    // Gives the caller back its font, pen and opacity, which were changed above.
    painter->restore();
}
