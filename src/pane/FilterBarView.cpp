/*
 * Shows the filter field, its count and a close button, and keeps them in step with the pane's
 * state. An edit goes out through the change closure; the state's signals come back into
 * refresh(), which reads the text and both counts again. An event filter on the field catches the
 * keys that end or leave the filter, and these and the close button go to the finish closure,
 * whose flag tells the two apart. Either closure may be empty, so each is tested before its call.
 */
#include "FilterBarView.h"

#include "PaneState.h"
#include "platform/SystemSymbol.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace
{

QColor secondaryColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// The symbol in the secondary style: the icon drawn faint.
QPixmap secondarySymbol(const QString &name, qreal ratio)
{
    const QPixmap full = SystemSymbol(name, QString()).icon().pixmap(QSize(16, 16), ratio);
    QPixmap faint(full.size());
    // size() counts device pixels: at a ratio of 2 a 16 by 16 symbol can be 32 by 32. The copy
    // must carry the same ratio before painting starts, or the symbol would be drawn at the wrong
    // scale.
    faint.setDevicePixelRatio(full.devicePixelRatio());
    // A new pixmap's contents are undefined, so it is cleared before the half-transparent drawing
    // goes over it.
    faint.fill(Qt::transparent);
    QPainter painter(&faint);
    painter.setOpacity(0.55);
    painter.drawPixmap(0, 0, full);
    return faint;
}

} // namespace

FilterBarView::FilterBarView(PaneState *state, std::function<void(const QString &)> onChange,
                             std::function<void(bool)> onFinish, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onChange(std::move(onChange))
    , m_onFinish(std::move(onFinish))
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 1); // the divider below
    layout->setSpacing(6);

    auto *symbol = new QLabel(this);
    symbol->setPixmap(secondarySymbol(QStringLiteral("line.3.horizontal.decrease"), devicePixelRatioF()));
    layout->addWidget(symbol);

    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    m_field->setPlaceholderText(QStringLiteral("名前で絞り込み（Esc でやめる）"));
    m_field->setAccessibleName(QStringLiteral("名前で絞り込み"));
    m_field->setText(state->filterText());
    m_field->installEventFilter(this);
    // Edits by the user only: a text set from the state is not an edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_onChange)
            m_onChange(text);
    });
    layout->addWidget(m_field, 1);

    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    QFont small = m_count->font();
    small.setPixelSize(11);
    m_count->setFont(small);
    QPalette secondary = m_count->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(secondary));
    m_count->setPalette(secondary);
    layout->addWidget(m_count);

    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was, usually in the field.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIcon(QIcon(secondarySymbol(QStringLiteral("xmark.circle.fill"), devicePixelRatioF())));
    m_close->setToolTip(QStringLiteral("絞り込みをやめる（Esc）"));
    m_close->setAccessibleName(QStringLiteral("絞り込みをやめる"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onFinish)
            m_onFinish(true);
    });
    layout->addWidget(m_close);

    // The three signals have the same signature, so one list can hold them. Whichever arrives,
    // refresh() reads all the values again.
    for (auto signal : {&PaneState::filterTextChanged, &PaneState::visibleCountChanged,
                        &PaneState::itemCountChanged}) {
        connect(state, signal, this, &FilterBarView::refresh);
    }
    // The signals tell only of later changes, so the first count and its visibility are set here.
    refresh();
}

QString FilterBarView::countText() const
{
    // isHidden() asks about the label's own flag, so the text is also returned while the bar
    // itself is not on screen, which isVisible() would not allow.
    return m_count->isHidden() ? QString() : m_count->text();
}

void FilterBarView::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
    // false moves the insertion point without selecting, so the next key adds to the text instead
    // of replacing it.
    m_field->end(false);
}

void FilterBarView::refresh()
{
    const QString &text = m_state->filterText();
    // The user's own typing already equals the state; only a change from elsewhere (the filter
    // ended) replaces the field's text.
    if (m_field->text() != text)
        m_field->setText(text);
    // With 3 of 12 items shown, the label reads "3 / 12 項目"; with an empty text it is hidden,
    // though its text is still kept current.
    m_count->setVisible(!text.isEmpty());
    m_count->setText(QString::number(m_state->visibleCount()) + QStringLiteral(" / ")
                     + QString::number(m_state->itemCount()) + QStringLiteral(" 項目"));
}

bool FilterBarView::eventFilter(QObject *watched, QEvent *event)
{
    // Tab arrives here before the focus chain would take it.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries the keypad flag; without masking it, that key would not
        // count as unmodified. Keys with Shift, Control or the like go on to the field.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Escape:
                if (m_onFinish)
                    m_onFinish(true);
                // Returning true consumes the key, so neither the field nor the focus chain acts
                // on it as well.
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Down:
            case Qt::Key_Tab:
                if (m_onFinish)
                    m_onFinish(false);
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilterBarView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // The last pixel row, y = 27 at a height of 28. The layout's bottom margin of 1 keeps the
    // child widgets off it.
    painter.drawLine(0, height() - 1, width(), height() - 1);
}
