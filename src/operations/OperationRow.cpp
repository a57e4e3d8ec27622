/*
 * Shows one file operation as a title with a cancel button, a progress bar and a line of detail.
 * The constructor builds the widgets and connects three change signals of the operation to
 * refresh(), which reads the current state again each time, so the order of the signals does not
 * matter. refresh() moves the bar and keeps the full detail text in m_detail; showDetail() fits
 * that text to the label and runs again on every resize. The operation is held through a QPointer,
 * which turns null once the operation is destroyed.
 */
#include "OperationRow.h"

#include "FileOperation.h"
#include "platform/DisplayFormat.h"
#include "platform/ShownText.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// Bar positions per whole: fine enough that a large copy still moves visibly.
constexpr int barSteps = 10000;

void useSecondaryStyle(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}
} // namespace

OperationRow::OperationRow(FileOperation *operation, QWidget *parent)
    : QWidget(parent)
    , m_operation(operation)
    , m_title(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_detailLabel(new QLabel(this))
    , m_cancel(new QToolButton(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *top = new QHBoxLayout;
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setTextFormat(Qt::PlainText);
    m_detailLabel->setTextFormat(Qt::PlainText); // it names the item being worked on
    m_title->setText(operation->title());
    top->addWidget(m_title);
    top->addStretch(1);
    QIcon icon = QIcon::fromTheme(QStringLiteral("process-stop"));
    // An icon theme may lack this name, or there may be no theme; the style's own icon keeps the
    // button from being blank.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DialogCancelButton);
    m_cancel->setIcon(icon);
    m_cancel->setAutoRaise(true);
    m_cancel->setToolTip(QStringLiteral("中止"));
    m_cancel->setAccessibleName(QStringLiteral("中止"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    useSecondaryStyle(m_cancel);
    top->addWidget(m_cancel);
    column->addLayout(top);

    m_bar->setTextVisible(false);
    column->addWidget(m_bar);

    QFont caption = m_detailLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_detailLabel->setFont(caption);
    useSecondaryStyle(m_detailLabel);
    m_detailLabel->setMinimumWidth(1);
    // Ignored takes the text's width out of the layout, so a long name is shortened to the row
    // instead of widening it.
    m_detailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Keeps one line of height while the text is empty, so the row does not jump when the first
    // detail arrives.
    m_detailLabel->setMinimumHeight(m_detailLabel->fontMetrics().height());
    column->addWidget(m_detailLabel);

    connect(m_cancel, &QToolButton::clicked, this, [this] {
        // Only the flag: the run notices it and finishes the row itself.
        if (m_operation)
            m_operation->progress().cancel();
    });
    connect(operation, &FileOperation::totalBytesChanged, this, &OperationRow::refresh);
    connect(operation, &FileOperation::completedBytesChanged, this, &OperationRow::refresh);
    connect(operation, &FileOperation::currentNameChanged, this, &OperationRow::refresh);
    // The signals tell only of later changes; this call shows the state the operation already has.
    refresh();
}

FileOperation *OperationRow::operation() const
{
    return m_operation;
}

QString OperationRow::detail(qint64 totalBytes, qint64 completedBytes, const QString &currentName)
{
    QStringList parts;
    if (totalBytes > 0)
        parts.append(DisplayFormat::byteCount(completedBytes) + QStringLiteral(" / ")
                     + DisplayFormat::byteCount(totalBytes));
    if (!currentName.isEmpty())
        parts.append(currentName);
    return parts.join(QStringLiteral(" ・ "));
}

void OperationRow::refresh()
{
    if (!m_operation)
        return;
    if (const std::optional<double> fraction = m_operation->fraction()) {
        m_bar->setRange(0, barSteps);
        // A fraction of 0.25 gives 2500 of the 10000 steps.
        m_bar->setValue(int(std::lround(*fraction * barSteps)));
    } else {
        m_bar->setRange(0, 0); // moving bar
    }
    const QString text = detail(m_operation->totalBytes(), m_operation->completedBytes(),
                                m_operation->currentName());
    // An unchanged text skips the eliding and the tooltip update.
    if (text != m_detail) {
        m_detail = text;
        showDetail();
    }
}

void OperationRow::showDetail()
{
    // One line, shortened in the middle so both ends of a long name stay readable.
    const int width = std::max(1, m_detailLabel->width());
    m_detailLabel->setText(m_detailLabel->fontMetrics().elidedText(m_detail, Qt::ElideMiddle, width));
    ShownText::setToolTip(m_detailLabel, m_detail);
}

void OperationRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Elides from the full m_detail, not from the label's shortened text, so a wider row brings
    // hidden characters back.
    showDetail();
}
