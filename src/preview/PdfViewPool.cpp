#include "PdfViewPool.h"

#include <QList>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QScrollBar>

namespace PdfViewPool
{

namespace
{
// Never deleted: the views in it stay reachable to the end of the process, like what they hold.
QList<QPointer<QPdfView>> &idle()
{
    static auto *const views = new QList<QPointer<QPdfView>>;
    return *views;
}

void setUp(QPdfView *view)
{
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setZoomFactor(1.0);
    view->setFrameShape(QFrame::NoFrame);
}
} // namespace

QPdfView *take(QWidget *parent)
{
    while (!idle().isEmpty()) {
        QPdfView *view = idle().takeLast();
        if (!view)
            continue;
        view->setParent(parent);
        return view;
    }
    auto *view = new QPdfView(parent);
    setUp(view);
    return view;
}

void giveBack(QPdfView *view)
{
    if (!view)
        return;
    view->hide();
    view->setParent(nullptr);
    view->setDocument(nullptr);
    view->pageNavigator()->clear();
    setUp(view);
    view->verticalScrollBar()->setValue(0);
    view->horizontalScrollBar()->setValue(0);
    idle().append(view);
}

} // namespace PdfViewPool
