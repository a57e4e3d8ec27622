/*
 * Paints a folder's icon and name as a flat button, without the style's button face. The
 * constructor settles the icon, the text, the tooltip and what a click does, so a crumb stands for
 * one URL as long as it lives. sizeHint() and paintEvent() use the same offsets and font and must
 * be changed together, or names are cut off or sit unevenly.
 */
#include "BreadcrumbButton.h"

#include "PathBarView.h"
#include "TagLocation.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "platform/ShownText.h"

#include <QDir>
#include <QEnterEvent>
#include <QFileIconProvider>
#include <QPainter>
#include <QPainterPath>

namespace
{

constexpr int iconSide = 14;

QFont crumbFont(const QFont &base, bool current)
{
    QFont font = base;
    font.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Chosen from the path alone: asking the folder itself would touch the disk.
QIcon crumbIcon(const QUrl &url)
{
    QIcon icon;
    if (url.path() == QLatin1String("/"))
        icon = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
    else if (url.path() == QDir::homePath())
        icon = QIcon::fromTheme(QStringLiteral("user-home"));
    // An icon theme may lack the disk or home icon; the crumb then falls back to the plain folder.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    if (icon.isNull()) {
        // The style's own folder icon decodes its pictures each time it is made, and every
        // navigation makes a crumb per component: make it once.
        static const QIcon *const styleFolder =
            new QIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder));
        icon = *styleFolder;
    }
    return icon;
}

} // namespace

BreadcrumbButton::BreadcrumbButton(const QUrl &url, bool isCurrent,
                                   std::function<void(const QUrl &)> navigate,
                                   std::function<void()> beginEditing, QWidget *parent)
    : QAbstractButton(parent)
    , m_url(url)
    , m_isCurrent(isCurrent)
    , m_icon(crumbIcon(url))
{
    // The text of a button: an "&" in a name would bind Alt and a letter to this crumb.
    setText(ShownText::menuText(name(url)));
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    if (isCurrent) {
        // The tooltip contains the shortcut's current key, so the same lambda runs now and again
        // whenever the keys change.
        const auto showKey = [this] {
            setToolTip(MenuModel::withCommandKey(QStringLiteral("クリックでパスを入力"),
                                                 QStringLiteral("editPath:")));
        };
        showKey();
        MenuModel::whenKeysChanged(this, showKey);
    } else {
        ShownText::setToolTip(this, FileSystem::displayName(url.path())
                                        + QStringLiteral(" へ移動（右クリックで同じ階層のフォルダ）"));
    }
    // The connection holds its own copies of both callbacks, so the crumb needs no members for
    // them. An empty callback makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [this, navigate, beginEditing] {
        if (m_isCurrent) {
            if (beginEditing)
                beginEditing();
        } else if (navigate) {
            navigate(m_url);
        }
    });
}

QString BreadcrumbButton::name(const QUrl &url)
{
    // "/" has no last component to take a name from, so it is named separately.
    if (url.path() == QLatin1String("/"))
        return TagLocation::displayName(url);
    return FileSystem::displayName(FileSystem::lastComponent(url));
}

QSize BreadcrumbButton::sizeHint() const
{
    const QFontMetrics metrics(crumbFont(font(), m_isCurrent));
    // Left margin, icon, gap, text, right margin: a name 40 wide gives 5 + 14 + 4 + 40 + 5 = 68.
    // TextShowMnemonic measures a doubled "&" as the single one that is drawn.
    const int width = 5 + iconSide + 4 + metrics.size(Qt::TextShowMnemonic, text()).width() + 5;
    return QSize(width, std::max(iconSide, metrics.height()) + 4);
}

void BreadcrumbButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before anything is drawn, so the hover fill, the icon and the name fade together.
    painter.setOpacity(PathBarView::faceOpacity(this));
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isHovering) {
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, fill);
    }
    const QRect iconRect(5, (height() - iconSide) / 2, iconSide, iconSide);
    m_icon.paint(&painter, iconRect);
    painter.setFont(crumbFont(font(), m_isCurrent));
    painter.setPen(palette().color(QPalette::WindowText));
    // The text starts at 23, after the margin, icon and gap that sizeHint() counted, and stops 5
    // short of the right edge.
    painter.drawText(rect().adjusted(5 + iconSide + 4, 0, -5, 0),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, text());
}

void BreadcrumbButton::enterEvent(QEnterEvent *event)
{
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BreadcrumbButton::leaveEvent(QEvent *event)
{
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}
