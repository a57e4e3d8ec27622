#pragma once

// The split view of every pane group: thin dividers, and a double click on a divider calls
// onDoubleClickDivider instead of starting a drag. Reports each resize to its group.

#include <QSplitter>

#include <functional>

class PaneSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit PaneSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    std::function<void()> onDoubleClickDivider;
    std::function<void()> onLayout;

    // Simulates what a double click on divider `index` does (used by tests and accessibility).
    void doubleClickDivider();

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
