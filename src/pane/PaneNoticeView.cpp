/*
 * A label whose text is fixed at construction; afterwards only its visibility follows the state's
 * flag.
 */
#include "PaneNoticeView.h"

#include "PaneState.h"

PaneNoticeView::PaneNoticeView(PaneState *state, QWidget *parent)
    : QLabel(parent)
    , m_state(state)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setContentsMargins(10, 3, 10, 3);
    QPalette secondary = palette();
    QColor text = secondary.color(QPalette::WindowText);
    text.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, text);
    setPalette(secondary);
    setText(notFollowingText());
    setToolTip(notFollowingText());
    // A narrow pane shows what fits rather than growing for the whole line.
    setMinimumWidth(0);
    // A minimum width of 0 does not override the label's size hints, which ask for the whole text;
    // the Ignored policy makes the layout disregard them.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(state, &PaneState::isFollowingChangesChanged, this, &PaneNoticeView::refresh);
    // Sets the first visibility, as the signal comes only with a later change.
    refresh();
}

QString PaneNoticeView::notFollowingText()
{
    return QStringLiteral("ファイル監視の上限に達したため、このフォルダの変更は自動では反映されません。"
                          "表示するたびに読み直します。");
}

void PaneNoticeView::refresh()
{
    setVisible(!m_state->isFollowingChanges());
}
