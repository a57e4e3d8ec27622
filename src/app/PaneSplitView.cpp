#include "PaneSplitView.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QSplitterHandle>

namespace
{
class PaneSplitHandle final : public QSplitterHandle
{
public:
    PaneSplitHandle(Qt::Orientation orientation, PaneSplitView *parent)
        : QSplitterHandle(orientation, parent)
        , m_view(parent)
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // The second press of a double click equalizes and goes no further (no drag starts).
        event->accept();
        m_view->doubleClickDivider();
    }

private:
    PaneSplitView *m_view; // not owned: the handle's parent
};
} // namespace

PaneSplitView::PaneSplitView(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
    setHandleWidth(1);
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

void PaneSplitView::doubleClickDivider()
{
    if (onDoubleClickDivider)
        onDoubleClickDivider();
}

QSplitterHandle *PaneSplitView::createHandle()
{
    return new PaneSplitHandle(orientation(), this);
}

void PaneSplitView::resizeEvent(QResizeEvent *event)
{
    // Members keep their shares when the split view changes size (the base class would hand the
    // whole difference out evenly).
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    qint64 oldTotal = 0;
    for (int size : before)
        oldTotal += size;
    const QList<int> after = sizes();
    qint64 newTotal = 0;
    for (int size : after)
        newTotal += size;
    if (count() >= 2 && oldTotal > 0 && newTotal > 0 && newTotal != oldTotal) {
        QList<int> scaled;
        qint64 given = 0;
        for (int i = 0; i < before.size(); ++i) {
            const int size = i + 1 == before.size()
                ? int(newTotal - given)
                : int(qRound64(double(before.at(i)) * double(newTotal) / double(oldTotal)));
            scaled.append(size);
            given += size;
        }
        setSizes(scaled);
    }
    if (onLayout)
        onLayout();
}

void PaneSplitView::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    // The first layout with a size can come before the view counts as shown.
    if (onLayout)
        onLayout();
}
