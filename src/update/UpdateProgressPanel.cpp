#include "UpdateProgressPanel.h"

#include "ReleaseInfo.h"

#include "platform/AlertPresenter.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The bar's steps: fine enough for a smooth bar, whole numbers as QProgressBar wants.
constexpr int barSteps = 1000;
} // namespace

UpdateProgressPanel::UpdateProgressPanel(const QString &version, QWidget *parent)
    : QWidget(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_label(new QLabel(QStringLiteral("Tovrel ") + ReleaseInfo::shownVersion(version)
                         + QStringLiteral(" をダウンロードしています…")))
    , m_bar(new QProgressBar)
    , m_cancel(new QPushButton(QStringLiteral("キャンセル")))
{
    setWindowTitle(QStringLiteral("Tovrel をアップデート"));
    m_bar->setRange(0, barSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_label->setTextFormat(Qt::PlainText); // the version comes from the release feed
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(m_label);
    layout->addSpacing(12);
    layout->addWidget(m_bar);
    layout->addSpacing(14);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    layout->addStretch();
    setFixedSize(380, 120);

    connect(m_cancel, &QPushButton::clicked, this, &UpdateProgressPanel::cancelTapped);
}

void UpdateProgressPanel::present()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
    // A question the user still has to answer stays in front of it.
    AlertPresenter::raiseOpenQuestions();
}

void UpdateProgressPanel::setFraction(double fraction)
{
    // The fraction is not clamped on its way here; the bar shows at most full.
    m_bar->setValue(int(std::clamp(fraction, 0.0, 1.0) * barSteps));
}

void UpdateProgressPanel::showBusy(const QString &text)
{
    m_label->setText(text);
    m_bar->setRange(0, 0);
}

QString UpdateProgressPanel::relaunchingText()
{
    return QStringLiteral("入れ替えて、Tovrel を開き直します…");
}

QString UpdateProgressPanel::waitingText()
{
    return QStringLiteral("ファイル操作が終わるのを待って、Tovrel を開き直します…");
}

void UpdateProgressPanel::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void UpdateProgressPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape answers as the cancel button does, as it does in every question; the button keeps
    // the focus and hands the key on.
    if (event->matches(QKeySequence::Cancel)) {
        m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateProgressPanel::cancelTapped()
{
    if (onCancel)
        onCancel();
    hide();
}
