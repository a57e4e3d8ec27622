#include "PaneMessageView.h"

#include "PaneState.h"

#include <QIcon>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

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
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setMaximumWidth(420);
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
