#pragma once

// One node of a window's tree of split panes: a split view whose members are panes or nested
// groups, all divided along one axis. Collapsed members (the narrow layout, panes set aside for
// want of room) are hidden. Dividers are placed from fractions of the group's extent; fractions
// given before the group has a size wait for its first layout. Main thread only.

#include "PaneLayout.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class PaneSplitView;
class PaneWidget;

class PaneGroupController : public QWidget
{
    Q_OBJECT

public:
    explicit PaneGroupController(bool vertical, QWidget *parent = nullptr);
    ~PaneGroupController() override;

    QPointer<PaneGroupController> parentGroup;
    std::function<void()> onDoubleClickDivider;
    std::optional<std::vector<double>> pendingFractions;
    std::optional<std::vector<double>> fractionsBeforeCollapse;

    static constexpr int sideBySideMinimum = 240;
    static constexpr int stackedMinimum = 160;

    PaneSplitView *splitView() const { return m_split; }
    bool isVertical() const;
    void setVertical(bool vertical);

    QList<QWidget *> members() const;
    QList<PaneWidget *> panes() const;
    std::optional<int> index(const QWidget *member) const;
    PaneGroupController *group(const QWidget *member);

    void insert(QWidget *member, int index);
    void append(QWidget *member) { insert(member, int(members().size())); }
    void remove(QWidget *member);
    void removeAll();

    bool isCollapsed(const QWidget *member) const;
    void setCollapsed(QWidget *member, bool collapsed);

    void equalize();
    void applyFractions(const std::vector<double> &fractions);
    std::vector<double> currentFractions() const;
    // Collapses every member but the one that is or holds `keeping`, nested groups alike; with
    // none, expands them all and gives back the proportions they had before the first collapse.
    void collapse(PaneWidget *keeping);
    // The same for any panes: a member shows while it is, or holds, a pane `shown` keeps.
    void collapse(const std::function<bool(const PaneWidget *)> &shown);
    // Places its members, and those of its nested groups, for what shows now: a split view
    // places a member it has just shown only when it gets to its layout request.
    void placeMembersNow();
    PaneTreeLayout layoutTree() const;

    // The group's size along its axis.
    double extent() const;
    QSize minimumSizeHint() const override;
    // Where the dividers go for `fractions` over `extent` with dividers `thickness` thick.
    static std::vector<double> dividerPositions(const std::vector<double> &fractions, double extent,
                                                double thickness);

private:
    void viewDidLayout();
    void layoutNow();
    void applyThickness(QWidget *member);

    PaneSplitView *m_split;
    // The thickness the group keeps as a member of another group (a floor, not a fixed minimum:
    // members beyond it need more).
    QSize m_memberMinimum;
};
