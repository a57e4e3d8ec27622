/*
 * Shows where a pane is as one of three interchangeable faces, and lets the user go elsewhere by
 * crumb, sibling menu or typed path. Signals from the pane state lead to rebuild(), which discards
 * the current face and makes the one that fits, or to applySplitLook(), which only adjusts insets,
 * close button and opacity around the existing face. User input goes the other way, through the
 * callbacks in m_actions, and the bar changes when the state reports back. The face's own parts
 * are painted by hand and look up their opacity through the parent chain at paint time. The close
 * button and the bottom edge lie outside the layout, so they are placed and raised again after
 * each layout change.
 */
#include "PathBarView.h"

#include "BreadcrumbButton.h"
#include "CopyPathButton.h"
#include "PaneState.h"
#include "PathTextField.h"
#include "SiblingFolderMenu.h"
#include "TagLocation.h"
#include "model/ColorText.h"
#include "model/Theme.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "tags/TagStore.h"

#include <QHBoxLayout>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace
{

constexpr int barInset = 14;
// Wider than barInset so that the face ends before the close button, which placeCloseButton() puts
// 8 from the right edge: a button up to 32 wide stays clear of it.
constexpr int splitTrailingInset = 40;

// Draws on 28 x 28 device pixels at a ratio of 2, so the coordinates below, and the 14 that
// TagChip reserves for the symbol, are logical units.
QPixmap tagSymbol(const QColor &color)
{
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // A luggage tag leaning left: pointed end with a hole.
    QPainterPath path;
    path.moveTo(1, 7);
    path.lineTo(5, 2.5);
    path.lineTo(13, 2.5);
    path.lineTo(13, 11.5);
    path.lineTo(5, 11.5);
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(5, 7), 1.2, 1.2);
    // Subtracting the hole leaves it transparent, so the bar's tint shows through instead of a
    // painted dot.
    painter.drawPath(path.subtracted(hole));
    return pixmap;
}

// Scales the alpha the colour already has rather than replacing it: a colour at 0.5 with a factor
// of 0.6 ends at 0.3.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The separator between two crumbs: a small right-pointing chevron in the tertiary text colour.
class Chevron : public QWidget
{
public:
    explicit Chevron(QWidget *parent)
        : QWidget(parent)
    {
    }

    QSize sizeHint() const override { return QSize(7, 12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(PathBarView::faceOpacity(this));
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(withAlpha(palette().color(QPalette::WindowText), 0.35), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        // At the hinted size of 7 x 12 the tip is at (4.5, 6) and the arms start at (2.5, 2.5) and
        // (2.5, 9.5); the extra 1 centres the shape, which extends only to the left of its tip.
        const QPointF middle(width() / 2.0 + 1, height() / 2.0);
        const QPointF points[] = {middle + QPointF(-2, -3.5), middle, middle + QPointF(-2, 3.5)};
        painter.drawPolyline(points, 3);
    }
};

// The tag chip: the tag's symbol in its colour, its name in semibold and the words that say what
// the pane shows, on one line.
class TagChip : public QWidget
{
public:
    TagChip(const QColor &color, const QString &name, QWidget *parent)
        : QWidget(parent)
        , m_symbol(tagSymbol(color))
        , m_name(name)
    {
    }

    static QString words() { return QStringLiteral("のタグが付いた項目"); }

    // Must add up the same parts as paintEvent(), with the name measured in its semibold font;
    // measured in the plain font, the hint could be too narrow and the words would be cut short.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int name = QFontMetrics(nameFont()).horizontalAdvance(m_name);
        const int width = 14 + spacing + name + spacing + metrics.horizontalAdvance(words());
        return QSize(width, std::max(14, metrics.height()));
    }
    // A minimum width of 0 lets the layout squeeze the chip in a narrow pane; paintEvent() then
    // elides the texts to what is left.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(PathBarView::faceOpacity(this));
        painter.drawPixmap(QPoint(0, (height() - 14) / 2), m_symbol);
        int x = 14 + spacing;
        const QColor text = palette().color(QPalette::WindowText);
        const QFont bold = nameFont();
        const QFontMetrics boldMetrics(bold);
        // The name gets the room first and the words take the remainder, so in a narrow bar the
        // words are shortened before the name is.
        const QString name =
            boldMetrics.elidedText(m_name, Qt::ElideRight, std::max(0, width() - x));
        painter.setFont(bold);
        painter.setPen(text);
        painter.drawText(QRect(x, 0, std::max(0, width() - x), height()),
                         Qt::AlignVCenter | Qt::AlignLeft, name);
        // Advances by the elided name as drawn, not by the full one, so the words follow directly
        // after it.
        x += boldMetrics.horizontalAdvance(name) + spacing;
        const int rest = std::max(0, width() - x);
        painter.setFont(font());
        painter.setPen(withAlpha(text, 0.6));
        painter.drawText(QRect(x, 0, rest, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(words(), Qt::ElideRight, rest));
    }

private:
    static constexpr int spacing = 6;

    QFont nameFont() const
    {
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        return bold;
    }

    QPixmap m_symbol;
    QString m_name;
};

// The breadcrumb strip, laid out by hand: its items start at the leading edge when they fit and
// otherwise show their trailing end (the shown folder and the copy button); the wheel moves them
// sideways. A scroll area would paint a viewport of its own over the bar's tint and scroll by
// copying pixels, and a timer would be needed to show its end.
class BreadcrumbStrip : public QWidget
{
public:
    explicit BreadcrumbStrip(QWidget *parent)
        : QWidget(parent)
    {
    }

    // The strip keeps a plain pointer, so the item has to live as long as the strip;
    // makeBreadcrumbs() ensures this by creating each item as its child. The spacing of the first
    // item is ignored. Sizes are read from sizeHint() during relayout(), so a hint that changes
    // later takes effect only at the next relayout.
    void addItem(QWidget *item, int spacingBefore)
    {
        m_items.append({item, spacingBefore});
        relayout();
    }

    QSize sizeHint() const override { return QSize(contentWidth(), contentHeight()); }
    // Without the 0 width a deep path would force the pane to be at least as wide as all its
    // crumbs.
    QSize minimumSizeHint() const override { return QSize(0, contentHeight()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout();
    }

    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        // Exact pixel deltas win over wheel angles, and sideways movement over vertical. An
        // ordinary wheel notch of 120 becomes 40 pixels; an angle below 3 divides to 0 and is
        // ignored below.
        int delta = !pixels.isNull() ? (pixels.x() ? pixels.x() : pixels.y())
                                     : (angle.x() ? angle.x() : angle.y()) / 3;
        const int hidden = std::max(0, contentWidth() - width());
        if (hidden == 0 || delta == 0) {
            // Nothing to scroll: the event is left to the parent widget.
            event->ignore();
            return;
        }
        // A positive delta moves the items right, towards showing the root. The range runs from 0,
        // the trailing end, to `hidden`, the start.
        m_fromEnd = std::clamp(m_fromEnd + delta, 0, hidden);
        relayout();
        event->accept();
    }

private:
    struct Item
    {
        QWidget *widget;
        int spacingBefore;
    };

    // Has to count widths and gaps exactly as relayout() places them, or the trailing end would
    // not meet the strip's right edge.
    int contentWidth() const
    {
        int width = 0;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            width += (i > 0 ? m_items.at(i).spacingBefore : 0)
                + m_items.at(i).widget->sizeHint().width();
        }
        return width;
    }

    int contentHeight() const
    {
        int height = 0;
        for (const Item &item : m_items)
            height = std::max(height, item.widget->sizeHint().height());
        return height + 4; // 2 above and below the crumbs
    }

    void relayout()
    {
        const int hidden = std::max(0, contentWidth() - width());
        // When the strip grows or the content shrinks, less is hidden; without this cap the first
        // item would move in past the leading edge and leave a gap.
        m_fromEnd = std::min(m_fromEnd, hidden);
        // With 500 of content in a width of 300, `hidden` is 200: m_fromEnd 0 starts at -200 and
        // shows the end, 200 starts at 0 and shows the root. When everything fits, both are 0.
        int x = -(hidden - m_fromEnd);
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (i > 0)
                x += m_items.at(i).spacingBefore;
            QWidget *widget = m_items.at(i).widget;
            const QSize size = widget->sizeHint();
            widget->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
            x += size.width();
        }
    }

    QList<Item> m_items;
    int m_fromEnd = 0; // how far the items are moved back from showing their trailing end
};

// The bar's bottom edge, over the face: the accent line of the active pane of a split, else the
// plain divider.
class BottomEdge : public QWidget
{
public:
    BottomEdge(PaneState *state, QWidget *parent)
        : QWidget(parent)
        , m_state(state)
    {
        // The edge lies over the lowest pixels of the face; presses there must still reach what is
        // under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_state->isInSplit() && m_state->isActive())
            painter.fillRect(rect(), Theme::shared()->accentColor());
        else
            painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
    }

private:
    PaneState *m_state; // not owned
};

} // namespace

PathBarView::PathBarView(PaneState *state, PathBarActions actions, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    // Run once now and again whenever the key bindings change, so the tooltip keeps naming the
    // current shortcut.
    const auto showKey = [this] {
        m_close->setToolTip(MenuModel::withCommandKey(QStringLiteral("この画面を閉じる"),
                                                      QStringLiteral("closePane:")));
    };
    showKey();
    MenuModel::whenKeysChanged(this, showKey);
    m_close->setAccessibleName(QStringLiteral("この画面を閉じる"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.closePane)
            m_actions.closePane();
    });

    m_bottomEdge = new BottomEdge(state, this);

    // Either change can call for a different face or different contents, so the face is made anew.
    for (auto signal : {&PaneState::historyChanged, &PaneState::isEditingPathChanged})
        connect(state, signal, this, &PathBarView::rebuild);
    // Only the look depends on these. Rebuilding here would throw away a path being typed when the
    // pane gains or loses activity.
    for (auto signal : {&PaneState::isInSplitChanged, &PaneState::isActiveChanged})
        connect(state, signal, this, &PathBarView::applySplitLook);
    connect(Theme::shared(), &Theme::accentHexChanged, this, qOverload<>(&QWidget::update));
    connect(TagStore::shared(), &TagStore::tagsChanged, this, [this] {
        // The other faces show no tag data, and rebuilding the path field would lose the typed
        // text.
        if (m_face == Face::tagChip)
            rebuild();
    });
    // Has to come last: it reaches placeCloseButton(), which uses both m_close and m_bottomEdge.
    rebuild();
}

// Walks up from the folder and prepends each parent: "/a/b" gives "/", "/a", "/a/b". An empty path
// counts as the root.
QList<QUrl> PathBarView::components(const QUrl &url)
{
    QList<QUrl> list;
    QUrl current = FileSystem::standardizedUrl(url);
    if (current.path().isEmpty())
        current.setPath(QStringLiteral("/"));
    for (;;) {
        list.prepend(current);
        // A path without a leading slash has no root to climb to, so the walk stops there too.
        // Otherwise the loop relies on parentUrl() getting nearer to the root each time.
        if (current.path() == QLatin1String("/") || !current.path().startsWith(u'/'))
            return list;
        current = FileSystem::parentUrl(current);
        if (current.path().isEmpty())
            current.setPath(QStringLiteral("/"));
    }
}

// Searches the current face, so the list is empty while the chip or the path field is shown.
QList<BreadcrumbButton *> PathBarView::crumbs() const
{
    return m_faceWidget ? m_faceWidget->findChildren<BreadcrumbButton *>() : QList<BreadcrumbButton *>();
}

void PathBarView::rebuild()
{
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    if (m_faceWidget) {
        layout->removeWidget(m_faceWidget);
        m_faceWidget->hide();
        // Deleted later because a rebuild can be started from within the old face: ending path
        // entry comes here while the field's own callback is still running. Hiding it first takes
        // it off the screen at once and makes a path field stop watching clicks.
        m_faceWidget->deleteLater();
        m_faceWidget = nullptr;
        m_field = nullptr;
        m_pathMessage = nullptr;
    }
    const QUrl current = m_state->history().current;
    // Checked before the tag, so that a path can be typed in a tag view as well.
    if (m_state->isEditingPath()) {
        m_face = Face::pathField;
        m_faceWidget = makePathField();
    } else if (const auto id = TagLocation::tagID(current)) {
        m_face = Face::tagChip;
        m_faceWidget = makeTagChip(*id);
    } else {
        m_face = Face::breadcrumbs;
        m_faceWidget = makeBreadcrumbs();
    }
    layout->addWidget(m_faceWidget, 1);
    // Also needed for stacking: the new face is created above the close button and the bottom
    // edge, and placeCloseButton() raises them over it again.
    applySplitLook();
}

void PathBarView::applySplitLook()
{
    const bool split = m_state->isInSplit();
    layout()->setContentsMargins(barInset, 0, split ? splitTrailingInset : barInset, 0);
    layout()->activate(); // the face takes its new place before the bar is drawn again
    // The button gives way while a path is typed, but the wider trailing inset of the split stays.
    m_close->setVisible(split && !m_state->isEditingPath());
    placeCloseButton();
    // The face's parts read their opacity as they paint; the whole bar is drawn again.
    update();
}

double PathBarView::faceOpacity() const
{
    return m_state->isInSplit() && !m_state->isActive() ? 0.55 : 1.0;
}

double PathBarView::faceOpacity(const QWidget *part)
{
    // Parts sit at different depths, a chevron inside the strip and the chip directly in the bar,
    // so the walk goes up until it meets the bar. A part outside any bar is painted at full
    // opacity.
    for (const QWidget *widget = part; widget; widget = widget->parentWidget()) {
        if (auto *bar = qobject_cast<const PathBarView *>(widget))
            return bar->faceOpacity();
    }
    return 1.0;
}

QWidget *PathBarView::makeBreadcrumbs()
{
    auto *strip = new BreadcrumbStrip(this);
    const QList<QUrl> folders = components(m_state->history().current);
    QPointer<PathBarView> self(this);
    const auto beginEditing = [self] {
        if (self && !self->m_state->isEditingPath() && self->m_actions.beginEditing)
            self->m_actions.beginEditing();
    };
    // Chevrons go between crumbs only: three folders give three crumbs and two chevrons, followed
    // by the copy button.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i > 0)
            strip->addItem(new Chevron(strip), 2);
        auto *crumb = new BreadcrumbButton(folders.at(i), i == folders.size() - 1,
                                           m_actions.navigate, beginEditing, strip);
        crumb->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(crumb, &QWidget::customContextMenuRequested, this,
                [this, crumb](const QPoint &position) {
                    // Filled as it opens: the parent folder is listed anew each time.
                    auto *menu = new QMenu(crumb);
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    SiblingFolderMenu::fill(menu, crumb->url(), m_actions.navigate);
                    menu->popup(crumb->mapToGlobal(position));
                });
        strip->addItem(crumb, 2);
    }
    const QUrl current = m_state->history().current;
    const QString shownPath =
        current.isLocalFile() ? FileSystem::displayName(current.toLocalFile()) : current.path();
    strip->addItem(new CopyPathButton(shownPath, m_actions.copyCurrentPath, strip), 6);
    return strip;
}

QWidget *PathBarView::makeTagChip(const QUuid &id)
{
    const auto tag = TagStore::shared()->tag(id);
    // A nested name such as "a/b" reads "a › b". An id the store no longer knows still gets a
    // chip, with a substitute text and a grey symbol.
    m_chipText = tag ? QString(tag->name).replace(u'/', QStringLiteral(" › "))
                     : QStringLiteral("（削除されたタグ）");
    const QColor color = colorFromHex(tag ? tag->color : QStringLiteral("#8E8E93"));
    return new TagChip(color, m_chipText, this);
}

QString PathBarView::initialEditingText() const
{
    const QUrl current = m_state->history().current;
    if (!current.isLocalFile())
        return QStringLiteral("~/"); // a tag view: typed paths start from the home folder
    const QString path = current.toLocalFile();
    const QString home = QDir::homePath();
    QString text = FileSystem::displayName(path);
    if (path == home)
        text = QStringLiteral("~");
    else if (path.startsWith(home + u'/'))
        text = u'~' + FileSystem::displayName(path.mid(home.size()));
    // The root already ends in a slash and must not become "//".
    if (!text.endsWith(u'/'))
        text += u'/';
    return text;
}

// Trims only for display; commitPath receives the text exactly as typed.
QString PathBarView::notFoundText(const QString &typed)
{
    return QStringLiteral("「") + typed.trimmed() + QStringLiteral("」が見つかりません。");
}

QWidget *PathBarView::makePathField()
{
    // The field, and after it what the last Return found: nothing at the typed path. The note
    // goes as soon as the text changes.
    auto *face = new QWidget(this);
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *field = new PathTextField(initialEditingText(), face);
    row->addWidget(field, 1);
    auto *message = new QLabel(face);
    message->setTextFormat(Qt::PlainText);
    QPalette secondary = message->palette();
    secondary.setColor(QPalette::WindowText, withAlpha(secondary.color(QPalette::WindowText), 0.6));
    message->setPalette(secondary);
    message->hide();
    row->addWidget(message);
    m_field = field;
    m_pathMessage = message;
    connect(field, &QLineEdit::textChanged, message, [message] {
        message->hide();
        message->clear();
    });
    QPointer<PathBarView> self(this);
    QPointer<QLabel> note(message);
    // The result steers the field: false makes it beep and go on with entry, true ends it. A
    // missing commitPath counts as a refusal. The label is checked after commitPath has run, since
    // that call may have replaced the face.
    field->onCommit = [self, note](const QString &text) {
        if (!self || !self->m_actions.commitPath || !self->m_actions.commitPath(text)) {
            // A blank text names no place to look for: the beep says enough.
            if (note && !text.trimmed().isEmpty()) {
                note->setText(notFoundText(text));
                note->show();
            }
            return false;
        }
        self->endPathEntry();
        return true;
    };
    field->onCancel = [self] {
        if (self)
            self->endPathEntry();
    };
    field->onComplete = [self](const QString &text) {
        // Returning the text unchanged tells the field that there is nothing to complete, and it
        // beeps.
        return self && self->m_actions.complete ? self->m_actions.complete(text) : text;
    };
    return face;
}

void PathBarView::endPathEntry()
{
    // The state changes first, so that endEditing runs when the pane no longer counts as editing.
    m_state->setIsEditingPath(false);
    if (m_actions.endEditing)
        m_actions.endEditing();
}

// Plain parts such as chevrons and the tag chip do not handle presses, so Qt passes those up to
// the bar and they begin path entry too.
void PathBarView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_state->isEditingPath() && m_actions.beginEditing) {
        m_actions.beginEditing();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PathBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout does not manage the close button and the bottom edge, so they have to follow the
    // new size by hand.
    placeCloseButton();
}

void PathBarView::placeCloseButton()
{
    const QSize size = m_close->sizeHint();
    // In a bar 300 wide, a button 20 wide starts at 272 and ends 8 before the edge.
    m_close->setGeometry(width() - 8 - size.width(), (height() - size.height()) / 2, size.width(),
                         size.height());
    m_close->raise();
    m_bottomEdge->setGeometry(0, height() - 2, width(), 2);
    // Raised after the button, so the line stays unbroken where the two overlap.
    m_bottomEdge->raise();
}

void PathBarView::paintEvent(QPaintEvent *)
{
    // The tint of the active pane of a split, under the face; the bottom edge is drawn over it.
    if (!m_state->isInSplit() || !m_state->isActive())
        return;
    QPainter painter(this);
    QColor tint = Theme::shared()->accentColor();
    tint.setAlphaF(0.1f);
    painter.fillRect(rect(), tint);
}
