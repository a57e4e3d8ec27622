/*
 * Paints a row from the outside in: background, icon at the left, detail at the right, then title
 * and subtitle in the width that remains between them. The item comes from the list's model under
 * itemRole, and the icon cache, filled through icon() while painting, is the only thing kept
 * between rows. The painter's state is saved first and restored last, so one row's fonts and pens
 * do not reach the next.
 */
#include "PaletteRow.h"

#include "model/FileEntry.h"
#include "model/FileNode.h"
#include "model/Theme.h"
#include "platform/KeyEquivalent.h"
#include "platform/SystemFont.h"
#include "platform/SystemSymbol.h"
#include "platform/Text.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace
{
constexpr int padding = 10;
constexpr int iconSize = 20;
constexpr int spacing = 10;

// A monochrome symbol in the given colour.
QPixmap tinted(const QIcon &icon, const QSize &size, qreal ratio, const QColor &color)
{
    QPixmap pixmap = icon.pixmap(size, ratio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's transparency and replaces its colour, so the symbol's shape
    // survives the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}
} // namespace

PaletteRow::PaletteRow(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString PaletteRow::shownDetail(const PaletteItem &item)
{
    return KeyEquivalent::displayText(item.detail);
}

bool PaletteRow::detailIsMonospaced(const QString &detail)
{
    return !detail.isEmpty() && !detail.at(0).isLetter();
}

QIcon PaletteRow::icon(const PaletteItem &item) const
{
    // The kind is part of the key because the same text can stand for a file, a folder or a
    // symbol, each with its own icon.
    const QString key = QString::number(int(item.iconKind)) + u':' + item.icon;
    const auto found = m_icons.constFind(key);
    if (found != m_icons.cend())
        return *found;
    QIcon made;
    if (item.iconKind == PaletteItem::IconKind::symbol) {
        made = SystemSymbol(item.icon, QString()).icon();
    } else {
        FileEntry entry;
        entry.url = QUrl::fromLocalFile(item.icon);
        // Without a slash lastIndexOf gives -1, so the whole text becomes the name.
        entry.name = item.icon.mid(item.icon.lastIndexOf(u'/') + 1);
        entry.isFolder = item.iconKind == PaletteItem::IconKind::folder;
        made = FileNode::make(entry)->icon();
    }
    // The cache is mutable so that the const paint can fill it; entries stay for the life of the
    // delegate.
    m_icons.insert(key, made);
    return made;
}

QSize PaletteRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), height);
}

void PaletteRow::paint(QPainter *painter, const QStyleOptionViewItem &option,
                       const QModelIndex &index) const
{
    const PaletteItem item = index.data(itemRole).value<PaletteItem>();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor accent = Theme::shared()->accentColor();
    const QColor primary = selected ? QColor(Qt::white) : option.palette.color(QPalette::Text);
    QColor secondary = option.palette.color(QPalette::Text);
    secondary.setAlphaF(0.55f);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (selected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect), 6, 6);
        painter->fillPath(background, accent);
    }

    int x = rect.left() + padding;
    const int right = rect.right() - padding;
    // Icon.
    const QRect iconRect(x, rect.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    const QIcon icon = this->icon(item);
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (item.iconKind == PaletteItem::IconKind::symbol)
        painter->drawPixmap(iconRect, tinted(icon, iconRect.size(), ratio,
                                             selected ? QColor(Qt::white) : secondary));
    else
        icon.paint(painter, iconRect);
    x += iconSize + spacing;

    // Detail, at the end.
    const QFont base = option.font;
    // The limit for title and subtitle; it moves left only when a detail is drawn.
    int textRight = right;
    if (!item.detail.isEmpty()) {
        // The font is chosen from the raw detail, not from the shown text, which may begin with a
        // letter where the raw one begins with a symbol.
        const QFont font = detailIsMonospaced(item.detail) ? SystemFont::monospacedOfSize(11)
                                                           : SystemFont::ofSize(base, 11);
        const QString shown = shownDetail(item);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(shown);
        QColor color = selected ? QColor(Qt::white) : secondary;
        if (selected)
            color.setAlphaF(0.85f);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(QRect(right - width, rect.top(), width, rect.height()),
                          Qt::AlignVCenter | Qt::AlignRight, shown);
        // Leaves a gap of 8 before the detail: with right at 390 and a width of 40, the text ends
        // at 342.
        textRight = right - width - 8;
    }

    // Title and subtitle.
    const int textWidth = std::max(0, textRight - x);
    const QFont subtitleFont = SystemFont::ofSize(base, 11);
    const QFontMetrics subtitleMetrics(subtitleFont);
    QFont bold = base;
    bold.setBold(true);
    // Measured in bold, so the title still fits however many of its characters are highlighted.
    const QString elided = QFontMetrics(bold).elidedText(item.title, Qt::ElideMiddle, textWidth);
    const QString subtitle = subtitleMetrics.elidedText(item.subtitle, Qt::ElideLeft, textWidth);
    // Lines as tall as their text: Japanese is drawn with a taller fallback font.
    const int titleHeight = SystemFont::lineHeight(elided, base);
    const int subtitleHeight = SystemFont::lineHeight(subtitle, subtitleFont);
    const int blockHeight = titleHeight + (item.subtitle.isEmpty() ? 0 : 1 + subtitleHeight);
    // Centres the lines as one block: heights of 17 and 14 make 17 + 1 + 14 = 32, which leaves 3
    // above in a row of 38. Without a subtitle the title is centred alone.
    int y = rect.top() + (rect.height() - blockHeight) / 2;

    QTextLayout layout(elided, base);
    // Highlights are positions in the full title and would fall on the wrong characters of a
    // shortened one, so an elided title is drawn plain.
    if (elided == item.title && !item.highlights.isEmpty()) {
        // Positions count user-perceived characters.
        const QStringList characters = Text::graphemes(item.title);
        QList<QTextLayout::FormatRange> formats;
        // Counts UTF-16 units, as QTextLayout's ranges do, while i counts characters: one made of
        // two units moves offset by 2 and i by 1.
        qsizetype offset = 0;
        for (qsizetype i = 0; i < characters.size(); ++i) {
            if (item.highlights.contains(i)) {
                QTextLayout::FormatRange range;
                range.start = int(offset);
                range.length = int(characters.at(i).size());
                range.format.setFontWeight(QFont::Bold);
                if (!selected)
                    range.format.setForeground(accent);
                formats.append(range);
            }
            offset += characters.at(i).size();
        }
        layout.setFormats(formats);
    }
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textWidth);
    layout.endLayout();
    painter->setPen(primary);
    layout.draw(painter, QPointF(x, y));
    y += titleHeight + 1;

    if (!item.subtitle.isEmpty()) {
        QColor color = selected ? QColor(Qt::white) : secondary;
        if (selected)
            color.setAlphaF(0.8f);
        painter->setFont(subtitleFont);
        painter->setPen(color);
        painter->drawText(QRect(x, y, textWidth, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          subtitle);
    }
    painter->restore();
}
