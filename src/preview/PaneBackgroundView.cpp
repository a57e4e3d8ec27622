#include "PaneBackgroundView.h"

PaneBackgroundView::PaneBackgroundView(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}
