#pragma once

// A one-line label that a narrow layout may shrink: it keeps its whole text (text(), what
// assistive technology reads) and draws as much of it as fits, shortened with "…" at its end or
// in its middle, never cut through a glyph at its edge. Its minimum width is the ellipsis alone.
// Plain text only. Main thread only.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // What is drawn at the present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};
