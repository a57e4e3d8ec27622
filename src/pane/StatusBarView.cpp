/*
 * Shows a pane's state as one line of text with an optional git part and spinner. The constructor
 * builds the widgets once and ties the listed signals of the state to a single refresh, which
 * rereads everything and sets texts and visibility. The widgets themselves hold what is shown, and
 * the query methods read it back from them.
 */
#include "StatusBarView.h"

#include "PaneState.h"
#include "platform/DisplayFormat.h"
#include "platform/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace
{

// An indeterminate spinner of the smallest size; turns only while shown.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
        m_timer.setInterval(80);
        // Twelve steps of 80 ms make one turn in 960 ms. The step is kept while hidden, so the
        // spinner goes on from where it stopped.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        QColor color = palette().color(QPalette::WindowText);
        for (int i = 0; i < 12; ++i) {
            // Alpha runs from 0.15 to 1.0 around the ring. At step 3, spoke 2 gives (2 + 12 - 3) %
            // 12 = 11 and is opaque, spoke 3 gives 0 and is faintest, so the bright spoke moves
            // clockwise with each step. Adding 12 keeps the left side of % from going negative.
            color.setAlphaF(float(0.15 + 0.85 * ((i + 12 - m_step) % 12) / 11.0));
            painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3), QPointF(0, -5.5));
            painter.rotate(30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

StatusBarView::StatusBarView(PaneState *state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    // The child labels inherit this faded text colour, as they do the font. The spinner takes the
    // same colour but sets its own alpha on each spoke, so the 0.6 doesn't dim it further.
    QPalette secondary = palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    setPalette(secondary);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(6);
    m_summary = new ElidedLabel(this);
    layout->addWidget(m_summary);
    // Takes up the spare width, which keeps the git part and the spinner at the right end.
    layout->addStretch(1);

    m_git = new QWidget(this);
    auto *git = new QHBoxLayout(m_git);
    git->setContentsMargins(0, 0, 0, 0);
    git->setSpacing(3);
    auto *symbol = new QLabel(QStringLiteral("⎇"), m_git);
    m_branch = new ElidedLabel(m_git);
    m_changes = new ElidedLabel(m_git);
    git->addWidget(symbol);
    git->addWidget(m_branch);
    git->addWidget(m_changes);
    m_git->setToolTip(QStringLiteral("Git のブランチと、コミットしていない変更の数"));
    layout->addWidget(m_git);

    m_spinner = new Spinner(this);
    layout->addWidget(m_spinner);

    // The list's type is deduced, so each signal in it must have the same signature; one with
    // other arguments needs its own connect.
    for (auto signal : {&PaneState::filterTextChanged, &PaneState::visibleCountChanged,
                        &PaneState::itemCountChanged, &PaneState::selectedCountChanged,
                        &PaneState::availableCapacityChanged, &PaneState::gitBranchChanged,
                        &PaneState::gitChangeCountChanged, &PaneState::isLoadingChanged}) {
        connect(state, signal, this, &StatusBarView::refresh);
    }
    // Signals tell only of later changes, so what the state already holds is shown here. It must
    // come last, as refresh() touches every widget made above.
    refresh();
}

QString StatusBarView::summaryText(const PaneState &state)
{
    // With a filter, 3 of 12 items visible and 2 selected, the text is "3 / 12 項目（絞り込み中） / 2
    // 項目を選択中". Both arms are wrapped in QString so that they have one type even where + yields a
    // string builder.
    QString first = state.filterText().isEmpty()
        ? QString(QString::number(state.itemCount()) + QStringLiteral(" 項目"))
        : QString(QString::number(state.visibleCount()) + QStringLiteral(" / ")
                  + QString::number(state.itemCount()) + QStringLiteral(" 項目（絞り込み中）"));
    if (state.selectedCount() > 0)
        first += QStringLiteral(" / ") + QString::number(state.selectedCount())
            + QStringLiteral(" 項目を選択中");
    // Tests whether a capacity is known, not its value: a full disk with 0 bytes left still gets
    // its free space part.
    if (!state.availableCapacity())
        return first;
    const QString free = DisplayFormat::byteCount(*state.availableCapacity());
    return first + QStringLiteral(" ・ ") + QStringLiteral("空き ") + free;
}

void StatusBarView::refresh()
{
    m_summary->setText(summaryText(*m_state));
    // Hiding the container takes the symbol, branch and count away together, while the count also
    // has a visibility of its own for a branch without changes.
    m_git->setVisible(m_state->gitBranch().has_value());
    m_branch->setText(m_state->gitBranch().value_or(QString()));
    m_changes->setVisible(m_state->gitChangeCount() > 0);
    m_changes->setText(QStringLiteral("・") + QString::number(m_state->gitChangeCount())
                       + QStringLiteral(" 件の変更"));
    m_spinner->setVisible(m_state->isLoading());
}

QString StatusBarView::text() const
{
    return m_summary->text();
}

bool StatusBarView::showsBranch() const
{
    // isHidden() reads the flag refresh() set, whereas isVisible() would be false as long as the
    // window isn't shown.
    return !m_git->isHidden();
}

QString StatusBarView::branchText() const
{
    // A hidden count label still holds a text for zero changes, so it is left out here; with 3
    // changes on main the result is "main・3 件の変更".
    return m_changes->isHidden() ? m_branch->text() : QString(m_branch->text() + m_changes->text());
}

bool StatusBarView::showsSpinner() const
{
    return !m_spinner->isHidden();
}

void StatusBarView::paintEvent(QPaintEvent *)
{
    // A hairline along the top edge sets the bar off from what lies above it. Its colour role
    // isn't the one faded in the constructor.
    QPainter painter(this);
    QColor line = palette().color(QPalette::Mid);
    painter.setPen(line);
    painter.drawLine(0, 0, width(), 0);
}
