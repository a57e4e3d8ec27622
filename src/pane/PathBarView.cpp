#include "PathBarView.h"

#include "BreadcrumbButton.h"
#include "PaneState.h"
#include "TagLocation.h"
#include "model/ColorText.h"
#include "model/Theme.h"
#include "platform/FileSystem.h"
#include "tags/TagStore.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace
{

constexpr int barInset = 14;
constexpr int splitTrailingInset = 40;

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
    painter.drawPath(path.subtracted(hole));
    return pixmap;
}

// Two overlapping sheets, drawn so that no icon theme or font is needed.
QIcon copySymbol(const QColor &color)
{
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2.5, 4.5, 7, 8), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(5.5, 1.5, 7, 8), 1.5, 1.5);
    return QIcon(pixmap);
}

QLabel *chevron(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("›"), parent);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor text = palette.color(QPalette::WindowText);
    text.setAlphaF(0.35f);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
    return label;
}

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
    m_close->setToolTip(QStringLiteral("この画面を閉じる"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.closePane)
            m_actions.closePane();
    });

    for (auto signal : {&PaneState::historyChanged, &PaneState::isEditingPathChanged,
                        &PaneState::isInSplitChanged, &PaneState::isActiveChanged}) {
        connect(state, signal, this, &PathBarView::rebuild);
    }
    connect(Theme::shared(), &Theme::accentHexChanged, this, qOverload<>(&QWidget::update));
    connect(TagStore::shared(), &TagStore::tagsChanged, this, [this] {
        if (m_face == Face::tagChip)
            rebuild();
    });
    rebuild();
}

QList<QUrl> PathBarView::components(const QUrl &url)
{
    QList<QUrl> list;
    QUrl current = FileSystem::standardizedUrl(url);
    if (current.path().isEmpty())
        current.setPath(QStringLiteral("/"));
    for (;;) {
        list.prepend(current);
        if (current.path() == QLatin1String("/") || !current.path().startsWith(u'/'))
            return list;
        current = FileSystem::parentUrl(current);
        if (current.path().isEmpty())
            current.setPath(QStringLiteral("/"));
    }
}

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
        m_faceWidget->deleteLater();
        m_faceWidget = nullptr;
        m_field = nullptr;
    }
    const QUrl current = m_state->history().current;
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
    const bool split = m_state->isInSplit();
    layout->setContentsMargins(barInset, 0, split ? splitTrailingInset : barInset, 0);
    layout->addWidget(m_faceWidget, 1);
    if (split && !m_state->isActive()) {
        auto *dim = new QGraphicsOpacityEffect(m_faceWidget);
        dim->setOpacity(0.55);
        m_faceWidget->setGraphicsEffect(dim);
    }
    m_close->setVisible(split && !m_state->isEditingPath());
    placeCloseButton();
    if (m_field) {
        QTimer::singleShot(0, m_field, [field = m_field] {
            if (field->window()->isVisible())
                field->setFocus();
        });
    }
    update();
}

QWidget *PathBarView::makeBreadcrumbs()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *group = new QHBoxLayout;
    group->setContentsMargins(0, 2, 0, 2);
    group->setSpacing(2);
    const QList<QUrl> folders = components(m_state->history().current);
    QPointer<PathBarView> self(this);
    const auto beginEditing = [self] {
        if (self && !self->m_state->isEditingPath() && self->m_actions.beginEditing)
            self->m_actions.beginEditing();
    };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (i > 0)
            group->addWidget(chevron(content));
        group->addWidget(new BreadcrumbButton(folders.at(i), i == folders.size() - 1,
                                              m_actions.navigate, beginEditing, content));
    }
    row->addLayout(group);
    auto *copy = new QToolButton(content);
    copy->setIcon(copySymbol(palette().color(QPalette::WindowText)));
    copy->setAutoRaise(true);
    copy->setFocusPolicy(Qt::NoFocus);
    copy->setToolTip(QStringLiteral("パスをコピー"));
    connect(copy, &QToolButton::clicked, this, [this] {
        if (m_actions.copyCurrentPath)
            m_actions.copyCurrentPath();
    });
    row->addWidget(copy);
    row->addStretch(1);
    scroll->setWidget(content);
    // Start at the trailing end so the shown folder stays visible when the crumbs overflow.
    QTimer::singleShot(0, scroll, [scroll] {
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    });
    return scroll;
}

QWidget *PathBarView::makeTagChip(const QUuid &id)
{
    auto *chip = new QWidget(this);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const auto tag = TagStore::shared()->tag(id);
    auto *symbol = new QLabel(chip);
    symbol->setPixmap(tagSymbol(colorFromHex(tag ? tag->color : QStringLiteral("#8E8E93"))));
    m_chipText = tag ? QString(tag->name).replace(u'/', QStringLiteral(" › "))
                     : QStringLiteral("（削除されたタグ）");
    auto *name = new QLabel(m_chipText, chip);
    name->setTextFormat(Qt::PlainText);
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    auto *words = new QLabel(QStringLiteral("のタグが付いた項目"), chip);
    QPalette secondary = words->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    words->setPalette(secondary);
    row->addWidget(symbol);
    row->addWidget(name);
    row->addWidget(words);
    row->addStretch(1);
    return chip;
}

QWidget *PathBarView::makePathField()
{
    m_field = new QLineEdit(this);
    const QUrl current = m_state->history().current;
    m_field->setText(current.isLocalFile() ? FileSystem::displayName(current.toLocalFile())
                                           : QString());
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { endPathEntry(true); });
    return m_field;
}

void PathBarView::endPathEntry(bool commit)
{
    if (!m_field || !m_state->isEditingPath())
        return;
    if (commit) {
        if (!m_actions.commitPath || !m_actions.commitPath(m_field->text()))
            return; // refused: the field stays open
    }
    m_state->setIsEditingPath(false);
    if (m_actions.endEditing)
        m_actions.endEditing();
}

bool PathBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && m_field) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                endPathEntry(false);
                return true;
            }
            if (key->key() == Qt::Key_Tab && m_actions.complete) {
                m_field->setText(m_actions.complete(m_field->text()));
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            auto *focus = static_cast<QFocusEvent *>(event);
            if (focus->reason() == Qt::MouseFocusReason)
                QTimer::singleShot(0, this, [this] { endPathEntry(false); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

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
    placeCloseButton();
}

void PathBarView::placeCloseButton()
{
    const QSize size = m_close->sizeHint();
    m_close->setGeometry(width() - 8 - size.width(), (height() - size.height()) / 2, size.width(),
                         size.height());
    m_close->raise();
}

void PathBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool split = m_state->isInSplit();
    const bool active = m_state->isActive();
    const QColor accent = Theme::shared()->accentColor();
    if (split && active) {
        QColor tint = accent;
        tint.setAlphaF(0.1f);
        painter.fillRect(rect(), tint);
        painter.fillRect(QRect(0, height() - 2, width(), 2), accent);
    } else {
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}
