#include "PaneMessageView.h"

#include "PaneState.h"

#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace
{

constexpr int messageWidth = 420;

// The message's width: what its longest line needs, at most 420, so that it wraps only beyond
// that. A wrapping label would otherwise offer a narrow guess as its size, and a layout would
// squeeze it to that. Its height is the one its text needs at the width it gets.
class MessageLabel : public QLabel
{
public:
    explicit MessageLabel(QWidget *parent)
        : QLabel(parent)
    {
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        qreal longest = 0;
        for (const QString &line : text().split(u'\n'))
            longest = std::max(longest, metrics.horizontalAdvance(line));
        const QMargins margins = contentsMargins();
        const int frame = margins.left() + margins.right() + 2 * margin();
        const int width = std::min(int(std::ceil(longest)) + 1 + frame, maximumWidth());
        return QSize(width, heightForWidth(width));
    }

    int heightForWidth(int width) const override
    {
        // Asked for the layout's whole width, the label still gets no more than its maximum.
        return QLabel::heightForWidth(std::min(width, maximumWidth()));
    }
};

} // namespace

PaneMessageView::PaneMessageView(PaneState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addStretch(1);
    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_text = new MessageLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(messageWidth);
    QPalette secondary = m_text->palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    m_text->setPalette(secondary);
    layout->addWidget(m_text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(state, &PaneState::errorChanged, this, &PaneMessageView::refresh);
    refresh();
}

void PaneMessageView::refresh()
{
    const auto &error = m_state->error();
    m_symbol->setVisible(error.has_value());
    m_text->setText(error ? error->message : QString());
    m_lock = error && error->needsPermission;
    if (!error)
        return;
    QIcon icon = m_lock ? QIcon::fromTheme(QStringLiteral("lock")) : QIcon::fromTheme(QStringLiteral("dialog-warning"));
    if (icon.isNull())
        icon = style()->standardIcon(m_lock ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning);
    m_symbol->setPixmap(icon.pixmap(32, 32));
}

QString PaneMessageView::message() const
{
    return m_text->text();
}
