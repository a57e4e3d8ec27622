/*
 * Measures, draws and hit-tests the sidebar's rows from the roles of the model. buttonRect() is
 * the single source of the buttons' places: paint() draws there and buttonAt() tests clicks there,
 * so the two agree. In the same way sizeHint() and wrapWidth() repeat the fonts and margins of
 * paint(), and a change to one must be made in the other. paint() starts with the full content
 * width and narrows it from both ends, leaving the rest to the name.
 */
#include "SidebarRowDelegate.h"

#include "sidebar/SidebarModel.h"

#include "model/Theme.h"
#include "pane/ThemedRowView.h"
#include "platform/ShownText.h"
#include "platform/SystemSymbol.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QTreeView>

namespace
{

// Shared by drawing, hit testing and the width of wrapped text, so a change here moves all three
// together.
constexpr int iconSide = 16;
constexpr int spacing = 6;
constexpr int headerSpacing = 5;
constexpr int trailingMargin = 10;

// Fading the palette's text colour, rather than naming a grey, keeps it readable on light and dark
// palettes alike.
QColor secondaryColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.55f);
    return color;
}

QColor tertiaryColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.3f);
    return color;
}

} // namespace

SidebarRowDelegate::SidebarRowDelegate(QTreeView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool isHeader = index.data(SidebarModel::HeaderRole).toBool();
    // The additions are the room above and below the text together. With a font 13 high, a header
    // comes to 25 and a plain row to 23, and the minimums at the end raise them to 26 and 24; with
    // a font 16 high they are 28 and 26.
    int height = option.fontMetrics.height() + (isHeader ? 12 : 10);
    if (index.data(SidebarModel::WrapsRole).toBool()) {
        // As tall as the name needs at the outline's width, on as many lines as it takes.
        QFont font = option.font;
        // The same reduction as in paint(); measured in another size, the lines would break
        // elsewhere and the height would not fit the drawn text.
        if (index.data(SidebarModel::SmallFontRole).toBool())
            font.setPointSizeF(font.pointSizeF() * 0.85);
        // The huge height lets the text run to as many lines as it needs. The width is kept at 1
        // or more because wrapWidth() can fall to zero or below in a very narrow outline.
        const QRect lines = QFontMetrics(font).boundingRect(
            QRect(0, 0, std::max(1, wrapWidth(index)), 1 << 20), Qt::TextWordWrap,
            index.data(Qt::DisplayRole).toString());
        height = std::max(height, lines.height() + 10);
    }
    return {option.rect.width(), std::max(height, isHeader ? 26 : 24)};
}

bool SidebarRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The model keeps the tip as written, which assistive technology reads too. As Qt's own: no
    // tip hides the one shown, and leaves the event to the view.
    const QString tip = index.data(Qt::ToolTipRole).toString();
    QToolTip::showText(event->globalPos(), ShownText::toolTip(tip), view);
    return !tip.isEmpty();
}

// Gives the width that paint() has for the name of a wrapping row. It follows the viewport, so a
// height from sizeHint() holds only for the width it was measured at.
int SidebarRowDelegate::wrapWidth(const QModelIndex &index) const
{
    // The row's text starts past its level's indentation and the 2-point inset (a wrapping row
    // has no icon and no buttons) and ends at the trailing margin.
    int depth = 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ++depth;
    // A decorated root indents top-level rows by one step as well. With an indentation of 14, a
    // row at depth 1 starts at 28 with a decorated root and at 14 without; in a viewport 240 wide
    // that leaves 200 or 214 for the text.
    const int left = (depth - (m_view->rootIsDecorated() ? 0 : 1) + 1) * m_view->indentation();
    return m_view->viewport()->width() - trailingMargin - left - 2;
}

QRect SidebarRowDelegate::buttonRect(const QModelIndex &index, Button button) const
{
    return buttonRect(index, button, m_view->visualRect(index));
}

// Takes only the vertical place from the row's rectangle; the horizontal one is counted from the
// viewport's right edge, so buttons line up at every depth. A button the row lacks gives a null
// rectangle and takes no room.
QRect SidebarRowDelegate::buttonRect(const QModelIndex &index, Button button,
                                     const QRect &row) const
{
    const bool isHeader = index.data(SidebarModel::HeaderRole).toBool();
    const bool hasMore = index.data(SidebarModel::MoreButtonRole).toBool();
    const bool hasAdd = index.data(SidebarModel::AddButtonRole).toBool();
    const bool hasEject = index.data(SidebarModel::EjectableRole).toBool();
    int right = m_view->viewport()->width() - trailingMargin;
    // Each call uses up room from the right, so the calls below must keep their order. In a
    // viewport 240 wide, the first button starts at 214; the next starts at 193 in a header and at
    // 192 in another row, as their gaps are 5 and 6.
    const auto place = [&] {
        const QRect rect(right - iconSide, row.center().y() - iconSide / 2 + 1, iconSide,
                         iconSide);
        right = rect.left() - (isHeader ? headerSpacing : spacing);
        return rect;
    };
    // Laid out from the trailing edge, in the reverse of their reading order.
    const QRect more = hasMore ? place() : QRect();
    if (button == Button::more)
        return more;
    const QRect eject = hasEject ? place() : QRect();
    if (button == Button::eject)
        return eject;
    const QRect add = hasAdd ? place() : QRect();
    if (button == Button::add)
        return add;
    return {};
}

QString SidebarRowDelegate::toolTip(const QModelIndex &index, Button button) const
{
    switch (button) {
    case Button::none:
        return {};
    case Button::add:
        return QStringLiteral("新しいタグを作る");
    case Button::more:
        return index.data(SidebarModel::HeaderRole).toBool()
            ? QStringLiteral("このセクションに追加・編集する")
            : QStringLiteral("このサブセクションに追加・編集する");
    case Button::eject:
        return QStringLiteral("このディスクを取り出す");
    }
    return {};
}

QString SidebarRowDelegate::accessibleName(const QModelIndex &index, Button button) const
{
    // The row's name is part of the menu button's name so that the menus of different rows can be
    // told apart by ear; the other buttons use the fixed text of accessibleDescription().
    if (button == Button::more) {
        return QStringLiteral("「") + index.data(Qt::DisplayRole).toString()
            + QStringLiteral("」のメニュー");
    }
    return accessibleDescription(button);
}

QString SidebarRowDelegate::accessibleDescription(Button button)
{
    switch (button) {
    case Button::none:
        return {};
    case Button::add:
        return QStringLiteral("タグを作る");
    case Button::more:
        return QStringLiteral("メニュー");
    case Button::eject:
        return QStringLiteral("取り出す");
    }
    return {};
}

// The point is in viewport coordinates, as visualRect() is. The slack makes the target of a
// 16-point symbol 20 wide and 22 high, and still leaves a gap between neighbours, which stand 5 or
// 6 apart.
SidebarRowDelegate::Button SidebarRowDelegate::buttonAt(const QModelIndex &index,
                                                        const QPoint &point) const
{
    for (const Button button : {Button::more, Button::eject, Button::add}) {
        // A little slack around the symbol: it is small.
        if (buttonRect(index, button).adjusted(-2, -3, 2, 3).contains(point))
            return button;
    }
    return Button::none;
}

// Works from back to front: selection or hover, the ring of the menu's row, then the content.
// Headers have a branch of their own that returns early. Each branch takes the room of its icon or
// dot, buttons and count before drawing the name, so the name is shortened and never runs under
// them.
void SidebarRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    // The highlight spans the whole row, under the indentation and the disclosure arrow too.
    const QRect row(0, option.rect.y(), m_view->viewport()->width(), option.rect.height());
    const bool isSelected = option.state.testFlag(QStyle::State_Selected);
    const bool isHovered = option.state.testFlag(QStyle::State_MouseOver);
    // Selection goes before hover, so a selected row under the pointer gets no second tint.
    if (isSelected) {
        ThemedRowView(true, ThemedRowView::isEmphasized(m_view)).drawSelection(painter, row);
    } else if (isHovered && index.data(SidebarModel::HighlightsOnHoverRole).toBool()) {
        QColor hover = palette.color(QPalette::Text);
        hover.setAlphaF(0.07f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.adjusted(4, 1, -4, -1)), 5, 5);
        painter->fillPath(shape, hover);
    }
    // The check for an empty ID keeps rows without an ID from matching when no menu row is set.
    if (!m_menuRowID.isEmpty()
        && index.data(SidebarModel::NodeIDRole).toString() == m_menuRowID) {
        QPainterPath ring;
        // The pen is 2 wide and centred on the path, so the extra inset of 1 puts the ring's outer
        // edge exactly on the edge of the hover shape.
        ring.addRoundedRect(QRectF(row.adjusted(4, 1, -4, -1)).adjusted(1, 1, -1, -1), 5, 5);
        painter->strokePath(ring, QPen(Theme::shared()->accentColor(), 2));
    }
    // Light text is used only on the emphasized selection; on an unemphasized one the ordinary
    // text colour stays.
    const bool emphasized = isSelected && ThemedRowView::isEmphasized(m_view);
    const QColor text = emphasized ? palette.color(QPalette::HighlightedText)
                                   : palette.color(QPalette::Text);

    // wrapWidth() subtracts this inset of 2 and the trailing margin as well; keep them equal.
    QRect content = option.rect.adjusted(2, 0, 0, 0);
    content.setRight(row.right() - trailingMargin);
    const QString name = index.data(Qt::DisplayRole).toString();

    if (index.data(SidebarModel::HeaderRole).toBool()) {
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        const QVariant dot = index.data(SidebarModel::DotColorRole);
        if (dot.isValid()) {
            const QRect dotRect(content.left(), content.center().y() - 3, 8, 8);
            SidebarModel::dot(dot.value<QColor>(), 8).paint(painter, dotRect);
            // QRect's right() is the last column inside, hence the 1 before the gap of 5: a dot at
            // 20 covers 20 to 27 and the text starts at 33.
            content.setLeft(dotRect.right() + 1 + 5);
        }
        for (const auto &[button, symbol] :
             {std::pair{Button::more, QStringLiteral("ellipsis.circle")},
              std::pair{Button::add, QStringLiteral("plus")}}) {
            const QRect rect = buttonRect(index, button, option.rect);
            if (rect.isNull())
                continue;
            const QColor tint = button == Button::more ? tertiaryColor(palette)
                                                       : secondaryColor(palette);
            SidebarModel::tinted(SystemSymbol(symbol, QString()).icon(), tint).paint(painter, rect);
            // The name ends before the leftmost button drawn. With both buttons in a viewport 240
            // wide, the plus starts at 193 and the name's right edge becomes 188.
            content.setRight(std::min(content.right(), rect.left() - headerSpacing));
        }
        painter->setPen(secondaryColor(palette));
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(name, Qt::ElideRight, content.width()));
        // This branch returns early, so it needs its own restore() to match the save() at the top.
        painter->restore();
        return;
    }

    if (index.data(SidebarModel::ShowsIconRole).toBool()) {
        // On the opaque selection a tinted symbol takes the selected text's colour: in the accent
        // colour it would vanish into the selection.
        const QString symbol = index.data(SidebarModel::SymbolRole).toString();
        // A row without a symbol name keeps the model's icon in its own colours, even when
        // selected.
        const QIcon icon = emphasized && !symbol.isEmpty()
            ? SidebarModel::tinted(SystemSymbol(symbol, QString()).icon(), text)
            : index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(content.left(), content.center().y() - iconSide / 2 + 1, iconSide,
                             iconSide);
        icon.paint(painter, iconRect);
        // The room is kept without an icon too, so every name starts at the same place.
        content.setLeft(iconRect.right() + 1 + spacing);
    }
    for (const auto &[button, symbol] :
         {std::pair{Button::more, QStringLiteral("ellipsis.circle")},
          std::pair{Button::eject, QStringLiteral("eject.fill")}}) {
        const QRect rect = buttonRect(index, button, option.rect);
        if (rect.isNull())
            continue;
        QColor tint = button == Button::more ? tertiaryColor(palette) : secondaryColor(palette);
        // Both buttons take the selected text's colour on the emphasized selection, where the
        // faded tints would be hard to see.
        if (emphasized)
            tint = text;
        SidebarModel::tinted(SystemSymbol(symbol, QString()).icon(), tint).paint(painter, rect);
        content.setRight(std::min(content.right(), rect.left() - spacing));
    }
    QFont font = option.font;
    if (index.data(SidebarModel::SmallFontRole).toBool())
        font.setPointSizeF(font.pointSizeF() * 0.85);
    const QString count = index.data(SidebarModel::CountRole).toString();
    if (!count.isEmpty()) {
        // Starts from the option's font, not the name's, so counts have the same size in rows with
        // a small name.
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(emphasized ? text : secondaryColor(palette));
        const int width = QFontMetrics(small).horizontalAdvance(count);
        painter->drawText(QRect(content.right() - width, content.top(), width, content.height()),
                          Qt::AlignVCenter | Qt::AlignRight, count);
        // With the right edge at 229 and a count 18 wide, the count starts at 211 and the name's
        // right edge becomes 205. A row without a count gives up no room.
        content.setRight(content.right() - width - spacing);
    }
    // Set only now because drawing the count changed the painter's font. The eliding below
    // measures with this same font.
    painter->setFont(font);
    const bool secondary = index.data(SidebarModel::SecondaryRole).toBool();
    painter->setPen(secondary && !emphasized ? secondaryColor(palette) : text);
    // A wrapping row shows its whole name in the height sizeHint() asked for; other rows have one
    // line and cut the end off with an ellipsis.
    if (index.data(SidebarModel::WrapsRole).toBool())
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, name);
    else
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(name, Qt::ElideRight, content.width()));
    painter->restore();
}
