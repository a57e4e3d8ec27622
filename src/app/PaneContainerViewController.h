#pragma once

// The pane area of one browser tab: the one owner of its tree of split groups whose leaves are
// panes (at most six). It builds the tree from a layout, keeps the active and the previously
// active pane, adds panes to the right or below, closes panes while keeping the tree free of
// empty and one-member groups, and below 700 points of width shows only the active pane.
// Every pane keeps its minimum thickness: the container's minimum size is what its shown panes
// need, so a split widens the window; a split the window's screen has no room for is refused, and
// the window gets its size back when the panes that needed the room close. A tree brought back on
// a screen with less room than it needs (a session saved on a larger one) keeps every pane: those
// that do not fit are set aside, hidden as the narrow layout hides them, until the pane area has
// room for them or one of them is made active; the tree saved is the whole one. What is shown and
// what a command may act on agree: a split is made only where the window can be widened out of
// the narrow layout (and is), and the pane-to-pane commands act only on a pane that shows.
// Main thread only.

#include "PaneLayout.h"

#include "operations/FileOperationManager.h"
#include "platform/AlertPresenter.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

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

    // Whether a pane area `width` wide shows only its active pane (the narrow layout).
    static bool isNarrow(int width) { return width > 0 && width < narrowWidth; }

    void activate(PaneWidget *pane, bool focus);
    // Whether a split that way would be made: fewer than six panes, and room on the window's
    // screen for what the tree then needs, at least as wide as shows every pane (isNarrow). The
    // window's split commands are enabled by it.
    bool canSplit(PaneSplitDirection direction) const;
    PaneWidget *split(PaneSplitDirection direction, const std::optional<QUrl> &location,
                      bool focusNew);
    void close(PaneWidget *pane);
    void closeOtherPanes();
    // Sets aside panes, the last first and never the active one, until those that show need no
    // more than `room` (the pane area's room on the screen the window goes to) or one pane is
    // left. The panes stay in the tree; they show again once the window, grown within its screen
    // as a split grows it, holds them.
    void fitWithin(const QSize &room);
    // The least the container takes with every pane shown (none collapsed).
    QSize neededSize() const;
    int activeIndex() const;

    // The counterpart of the active pane for the pane-to-pane commands: the pane that was active
    // just before, else the pane after the active one, of those that show; none with a single
    // pane, and none while the narrow layout shows the active pane alone (a command acts on no
    // pane that is hidden).
    PaneWidget *otherPane() const;
    // The panes set aside for want of room (see fitWithin()).
    QList<PaneWidget *> panesSetAside() const { return m_setAside; }
    // Copies or moves the active pane's selection into the other pane's folder, asking first when
    // the setting says so; the receiving pane then selects the new items. While the narrow layout
    // hides every other pane, it says so (otherPaneHiddenAlert()) and transfers nothing. Returns
    // at once; the task it returns ends when the transfer has (tests await it).
    QCoro::Task<> transferSelectionToOtherPane(FileOperationManager::TransferMode mode);
    static AlertPresenter::Alert otherPaneHiddenAlert();
    // The active pane and the other pane trade folders, each recording a visit.
    void swapPanes();
    // Shows the selection (one folder; one item's folder with the item selected; else the active
    // pane's own folder) in the pane at `index` (0 = first), splitting a single pane first, and
    // makes that pane active. Without room for a second pane, the first pane still opens it; a
    // later pane cannot (the split beeps).
    void openSelectionInPane(int index);

    void updateNarrowLayout(bool force);

    // The least room the container takes whatever its panes need (the window's pane area).
    void setMinimumFloor(const QSize &floor);
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void configure(PaneWidget *pane);
    // A pane's list took the keyboard focus: the user chose that pane.
    void paneDidTakeFocus(PaneWidget *pane);
    void updatePaneStates();
    void normalize(PaneGroupController *group);
    void build(const PaneTreeLayout &tree, PaneGroupController *into, PaneWidget *&first);
    void focusActive();
    void discard(QWidget *widget);
    // The panes that do not fit the room fitWithin() gave, as they are set aside now.
    QList<PaneWidget *> panesOutOfRoom() const;
    // Whether the window can grow, within its screen, to what the tree needs after splitting the
    // active pane that way, and out of the narrow layout.
    bool hasRoomForSplit(PaneSplitDirection direction) const;
    // Whether the window holds a pane area of `area`, with panes that need `needed` at least, as
    // it is or grown within its screen. `settle`: the window's layout is brought up to date
    // first (not from within a layout of its own).
    bool windowHolds(const QSize &area, const QSize &needed, bool settle) const;
    // The window's size around a pane area of `area`, with panes that need `needed` at least.
    QSize windowSizeFor(const QSize &area, const QSize &needed, bool settle) const;
    // A split made while the pane area is narrow widens the window out of the narrow layout.
    void widenOutOfNarrowLayout();
    // A window grown by a split moves, where it must, to stay whole on its screen; one whose
    // panes close gives back the room the split took.
    void keepWindowOnScreenThroughSplit();
    void giveBackWindowRoom();
    // The groups and the widgets up to the window measure their minimum again.
    void forgetMinimums();

    PaneGroupController *m_root;
    PaneWidget *m_active = nullptr;
    QPointer<PaneWidget> m_previous;
    WindowModel *m_model = nullptr;
    bool m_isTemporarilyCollapsed = false;
    QSize m_minimumFloor;
    // While panes may be set aside: the room the pane area was given on its screen (measured
    // again on the window's screen once it is shown), and those set aside.
    std::optional<QSize> m_room;
    QList<PaneWidget *> m_setAside; // not owned: panes of the tree
    // While the tree changes, hiding or moving the pane that has the keyboard focus hands the
    // focus to another pane's list; that is no choice of the user's (see paneDidTakeFocus).
    int m_rearranging = 0;
    class Rearranging;
};
