#pragma once

// The root view of a pane and of its preview: plain, in the control background colour.

#include <QWidget>

class PaneBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit PaneBackgroundView(QWidget *parent = nullptr);
};
