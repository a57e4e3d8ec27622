#pragma once

// The pane area of one browser tab: the one owner of its tree of split groups whose leaves are
// panes (at most six). It builds the tree from a layout, keeps the active and the previously
// active pane, adds panes to the right or below, closes panes while keeping the tree free of
// empty and one-member groups, and below 700 points of width shows only the active pane.
// Main thread only.

#include "PaneLayout.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class PaneDelegate;
class PaneGroupController;
class PaneWidget;
class WindowModel;

enum class PaneSplitDirection
{
    right = 0,
    down = 1,
};

class PaneContainerViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumPanes = 6;
    static constexpr int narrowWidth = 700;

    explicit PaneContainerViewController(const PaneLayout &layout, QWidget *parent = nullptr);
    ~PaneContainerViewController() override;

    PaneGroupController *root() const { return m_root; }
    PaneWidget *active() const { return m_active; }
    PaneWidget *previous() const { return m_previous; }
    WindowModel *model() const { return m_model; }
    bool isTemporarilyCollapsed() const { return m_isTemporarilyCollapsed; }

    PaneDelegate *paneDelegate = nullptr; // not owned: the window controller
    std::function<void()> onActivePaneChanged;

    void activate(PaneWidget *pane, bool focus);
    PaneWidget *split(PaneSplitDirection direction, const std::optional<QUrl> &location,
                      bool focusNew);
    void close(PaneWidget *pane);
    void closeOtherPanes();
    int activeIndex() const;

    void updateNarrowLayout(bool force);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void configure(PaneWidget *pane);
    void updatePaneStates();
    void normalize(PaneGroupController *group);
    void build(const PaneTreeLayout &tree, PaneGroupController *into, PaneWidget *&first);
    void focusActive();
    void discard(QWidget *widget);

    PaneGroupController *m_root;
    PaneWidget *m_active = nullptr;
    QPointer<PaneWidget> m_previous;
    WindowModel *m_model = nullptr;
    bool m_isTemporarilyCollapsed = false;
};
