#include "SidebarRowDelegate.h"

#include "sidebar/SidebarModel.h"

#include "pane/ThemedRowView.h"
#include "platform/SystemSymbol.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

namespace
{

constexpr int iconSide = 16;
constexpr int spacing = 6;
constexpr int headerSpacing = 5;
constexpr int trailingMargin = 10;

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
    const int height = option.fontMetrics.height() + (isHeader ? 12 : 10);
    return {option.rect.width(), std::max(height, isHeader ? 26 : 24)};
}

QRect SidebarRowDelegate::buttonRect(const QModelIndex &index, Button button) const
{
    const bool isHeader = index.data(SidebarModel::HeaderRole).toBool();
    const bool hasMore = index.data(SidebarModel::MoreButtonRole).toBool();
    const bool hasAdd = index.data(SidebarModel::AddButtonRole).toBool();
    const bool hasEject = index.data(SidebarModel::EjectableRole).toBool();
    const QRect row = m_view->visualRect(index);
    int right = m_view->viewport()->width() - trailingMargin;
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
    if (isSelected) {
        ThemedRowView(true, ThemedRowView::isEmphasized(m_view)).drawSelection(painter, row);
    } else if (isHovered && index.data(SidebarModel::HighlightsOnHoverRole).toBool()) {
        QColor hover = palette.color(QPalette::Text);
        hover.setAlphaF(0.07f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.adjusted(4, 1, -4, -1)), 5, 5);
        painter->fillPath(shape, hover);
    }
    const bool emphasized = isSelected && ThemedRowView::isEmphasized(m_view);
    const QColor text = emphasized ? palette.color(QPalette::HighlightedText)
                                   : palette.color(QPalette::Text);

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
            content.setLeft(dotRect.right() + 1 + 5);
        }
        for (const auto &[button, symbol] :
             {std::pair{Button::more, QStringLiteral("ellipsis.circle")},
              std::pair{Button::add, QStringLiteral("plus")}}) {
            const QRect rect = buttonRect(index, button);
            if (rect.isNull())
                continue;
            const QColor tint = button == Button::more ? tertiaryColor(palette)
                                                       : secondaryColor(palette);
            SidebarModel::tinted(SystemSymbol(symbol, QString()).icon(), tint).paint(painter, rect);
            content.setRight(std::min(content.right(), rect.left() - headerSpacing));
        }
        painter->setPen(secondaryColor(palette));
        painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(name, Qt::ElideRight, content.width()));
        painter->restore();
        return;
    }

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const QRect iconRect(content.left(), content.center().y() - iconSide / 2 + 1, iconSide,
                             iconSide);
        icon.paint(painter, iconRect);
        content.setLeft(iconRect.right() + 1 + spacing);
    }
    for (const auto &[button, symbol] :
         {std::pair{Button::more, QStringLiteral("ellipsis.circle")},
          std::pair{Button::eject, QStringLiteral("eject.fill")}}) {
        const QRect rect = buttonRect(index, button);
        if (rect.isNull())
            continue;
        QColor tint = button == Button::more ? tertiaryColor(palette) : secondaryColor(palette);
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
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(emphasized ? text : secondaryColor(palette));
        const int width = QFontMetrics(small).horizontalAdvance(count);
        painter->drawText(QRect(content.right() - width, content.top(), width, content.height()),
                          Qt::AlignVCenter | Qt::AlignRight, count);
        content.setRight(content.right() - width - spacing);
    }
    painter->setFont(font);
    const bool secondary = index.data(SidebarModel::SecondaryRole).toBool();
    painter->setPen(secondary && !emphasized ? secondaryColor(palette) : text);
    painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(font).elidedText(name, Qt::ElideRight, content.width()));
    painter->restore();
}
