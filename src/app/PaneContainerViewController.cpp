#include "PaneContainerViewController.h"

#include "PaneGroupController.h"
#include "PaneSplitView.h"
#include "PaneWidget.h"
#include "WindowModel.h"

#include "model/Preferences.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"
#include "platform/WindowPlacement.h"

#include <QCoroFuture>
#include <QDir>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Marks a change of the tree for as long as it lives; changes may nest.
class PaneContainerViewController::Rearranging
{
public:
    explicit Rearranging(PaneContainerViewController *container)
        : m_container(container)
    {
        ++m_container->m_rearranging;
    }
    ~Rearranging() { --m_container->m_rearranging; }
    Rearranging(const Rearranging &) = delete;
    Rearranging &operator=(const Rearranging &) = delete;

private:
    PaneContainerViewController *m_container;
};

namespace
{
std::vector<double> sharesFor(const PaneTreeLayout &group)
{
    if (group.fractions)
        return *group.fractions;
    const size_t n = group.children.size();
    return std::vector<double>(n, n ? 1.0 / double(n) : 0.0);
}

// A split about to be made in `group`: the active pane gets a new neighbour, in a nested group of
// `vertical` orientation in its place (`nests`), else in the group itself, which takes `vertical`.
struct PlannedSplit
{
    const PaneGroupController *group = nullptr;
    const QWidget *active = nullptr;
    bool vertical = true;
    bool nests = false;
    QSize newPane;
    // Panes left out of the measure (set aside for want of room); a group left without a pane
    // takes no room.
    const QList<PaneWidget *> *aside = nullptr;
};

bool isAside(QWidget *member, const PlannedSplit &plan)
{
    if (!plan.aside || plan.aside->isEmpty())
        return false;
    if (auto *pane = qobject_cast<PaneWidget *>(member))
        return plan.aside->contains(pane);
    const auto *group = qobject_cast<PaneGroupController *>(member);
    const QList<PaneWidget *> held = group ? group->panes() : QList<PaneWidget *>();
    return !held.isEmpty() && std::all_of(held.begin(), held.end(), [&plan](PaneWidget *pane) {
        return plan.aside->contains(pane);
    });
}

// A member's size within a group of `outer` orientation (none for the root): a pane's thickness
// replaces what its content asks for, as the split view measures it; a group's is a floor.
QSize withThickness(QSize size, std::optional<bool> outer, bool isPane)
{
    if (!outer)
        return size;
    if (*outer) {
        const int side = PaneGroupController::sideBySideMinimum;
        size.setWidth(isPane ? side : std::max(size.width(), side));
    } else {
        const int stacked = PaneGroupController::stackedMinimum;
        size.setHeight(isPane ? stacked : std::max(size.height(), stacked));
    }
    return size;
}

QSize combined(const std::vector<QSize> &members, bool vertical, int handle)
{
    int along = 0;
    int across = 0;
    for (const QSize &member : members) {
        along += vertical ? member.width() : member.height();
        across = std::max(across, vertical ? member.height() : member.width());
    }
    if (!members.empty())
        along += int(members.size() - 1) * handle;
    return vertical ? QSize(along, across) : QSize(across, along);
}

// The smallest size of `member` with every pane shown (none collapsed) but those the plan sets
// aside, after `plan`.
QSize fullMinimum(QWidget *member, std::optional<bool> outer, const PlannedSplit &plan)
{
    auto *group = qobject_cast<PaneGroupController *>(member);
    if (!group)
        return withThickness(member->minimumSizeHint().expandedTo(QSize(0, 0)), outer, true);
    const bool planned = group == plan.group;
    const bool vertical = planned && !plan.nests ? plan.vertical : group->isVertical();
    const int handle = group->splitView()->handleWidth();
    std::vector<QSize> sizes;
    for (QWidget *child : group->members()) {
        if (isAside(child, plan))
            continue;
        if (planned && plan.nests && child == plan.active) {
            const QSize pair = combined(
                {withThickness(child->minimumSizeHint().expandedTo(QSize(0, 0)), plan.vertical, true),
                 withThickness(plan.newPane, plan.vertical, true)},
                plan.vertical, handle);
            sizes.push_back(withThickness(pair, vertical, false));
        } else {
            sizes.push_back(fullMinimum(child, vertical, plan));
        }
    }
    if (planned && !plan.nests)
        sizes.push_back(withThickness(plan.newPane, vertical, true));
    return withThickness(combined(sizes, vertical, handle), outer, false);
}
} // namespace

PaneContainerViewController::PaneContainerViewController(const PaneLayout &layout, QWidget *parent)
    : QWidget(parent)
    , m_root(new PaneGroupController(true, this))
{
    // Never more panes than a window holds, whoever made the layout.
    const PaneTreeLayout tree = layout.resolvedTree().bounded(maximumPanes).value_or(
        PaneTreeLayout::pane(QDir::homePath()));
    const QStringList paths = tree.paths();
    const QString firstText = paths.isEmpty() ? QDir::homePath() : paths.first();
    PaneWidget *first = PaneWidget::create(PaneWidget::locationFromText(firstText));
    m_active = first;
    m_model = new WindowModel(first->state(), this);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_root);

    if (tree.isPane()) {
        configure(first);
        m_root->append(first);
        first = nullptr;
    } else {
        m_root->setVertical(tree.vertical);
        for (const PaneTreeLayout &child : tree.children)
            build(child, m_root, first);
        m_root->pendingFractions = sharesFor(tree);
    }
    if (first) // a tree without leaves cannot reach here; keep the pane anyway
        discard(first);

    QPointer<PaneContainerViewController> self(this);
    m_root->onDoubleClickDivider = [self] {
        if (self)
            self->m_root->equalize();
    };

    const QList<PaneWidget *> panes = m_root->panes();
    if (!panes.isEmpty()) {
        const qint64 index = std::clamp<qint64>(layout.activeIndex, 0, panes.size() - 1);
        m_active = panes.at(index);
    }
    for (PaneWidget *pane : panes)
        pane->focusesOnFirstAppear = pane == m_active;
    updatePaneStates();
}

PaneContainerViewController::~PaneContainerViewController() = default;

void PaneContainerViewController::build(const PaneTreeLayout &tree, PaneGroupController *into,
                                        PaneWidget *&first)
{
    if (tree.isPane()) {
        PaneWidget *pane = first ? first : PaneWidget::create(PaneWidget::locationFromText(tree.path));
        first = nullptr;
        configure(pane);
        into->append(pane);
        return;
    }
    auto *group = new PaneGroupController(tree.vertical);
    QPointer<PaneGroupController> weakGroup(group);
    group->onDoubleClickDivider = [weakGroup] {
        if (weakGroup)
            weakGroup->equalize();
    };
    for (const PaneTreeLayout &child : tree.children)
        build(child, group, first);
    group->pendingFractions = sharesFor(tree);
    into->append(group);
}

void PaneContainerViewController::configure(PaneWidget *pane)
{
    pane->delegate = paneDelegate;
    QPointer<PaneContainerViewController> self(this);
    QPointer<PaneWidget> weakPane(pane);
    pane->onActivate = [self, weakPane] {
        if (self && weakPane)
            self->paneDidTakeFocus(weakPane);
    };
    pane->onSwitchPane = [self] {
        if (!self)
            return;
        const QList<PaneWidget *> panes = self->m_root->panes();
        if (panes.size() < 2)
            return;
        const qsizetype at = panes.indexOf(self->m_active);
        PaneWidget *next = at < 0 ? panes.at(1) : panes.at((at + 1) % panes.size());
        self->activate(next, true);
    };
    pane->onClosePane = [self, weakPane] {
        // After the pane's own button handler has returned.
        QTimer::singleShot(0, self, [self, weakPane] {
            if (self && weakPane)
                self->close(weakPane);
        });
    };
}

void PaneContainerViewController::paneDidTakeFocus(PaneWidget *pane)
{
    // Hiding the focused pane while the tree changes moves the focus on by itself: taking that
    // for a choice would make active a pane that is about to go, or the wrong one of those that
    // stay. A pane already out of the tree (closed, waiting to be deleted) is never chosen.
    if (m_rearranging > 0 || !m_root->panes().contains(pane))
        return;
    activate(pane, false);
}

void PaneContainerViewController::activate(PaneWidget *pane, bool focus)
{
    if (!pane)
        return;
    const bool changed = pane != m_active || m_model->activePane() != pane->state();
    if (pane != m_active)
        m_previous = m_active;
    m_active = pane;
    updatePaneStates();
    // The active pane is always one that shows.
    if (m_isTemporarilyCollapsed || !m_setAside.isEmpty())
        updateNarrowLayout(true);
    if (focus)
        focusActive();
    if (changed && onActivePaneChanged)
        onActivePaneChanged();
}

void PaneContainerViewController::updatePaneStates()
{
    const QList<PaneWidget *> panes = m_root->panes();
    const bool inSplit = panes.size() >= 2;
    for (PaneWidget *pane : panes) {
        if (pane->isActivePane() != (pane == m_active))
            pane->setActivePane(pane == m_active);
        if (pane->isInSplit() != inSplit)
            pane->setInSplit(inSplit);
    }
    if (m_active)
        m_model->setActivePane(m_active->state());
}

void PaneContainerViewController::focusActive()
{
    if (m_active)
        m_active->focusList();
}

PaneWidget *PaneContainerViewController::split(PaneSplitDirection direction,
                                               const std::optional<QUrl> &location, bool focusNew)
{
    PaneGroupController *group = m_root->group(m_active);
    if (!canSplit(direction)) {
        Beep::play();
        return nullptr;
    }
    PaneWidget *pane = PaneWidget::create(location.value_or(m_active->currentLocation()));
    pane->focusesOnFirstAppear = focusNew;
    configure(pane);

    // What the window looked like before any split grew it, to give back when panes close; the
    // window is watched from before the tree changes, which may grow it at once.
    WindowPlacement::rememberGeometryBeforeGrowth(window());
    keepWindowOnScreenThroughSplit();
    Rearranging rearranging(this);
    const int i = group->index(m_active).value_or(0);
    const bool want = direction == PaneSplitDirection::right;
    const int count = int(group->members().size());
    if (count != 1 && group->isVertical() != want) {
        const std::vector<double> fractions = group->currentFractions();
        auto *nested = new PaneGroupController(want);
        QPointer<PaneGroupController> weakNested(nested);
        nested->onDoubleClickDivider = [weakNested] {
            if (weakNested)
                weakNested->equalize();
        };
        group->remove(m_active);
        nested->append(m_active);
        nested->append(pane);
        group->insert(nested, i);
        group->applyFractions(fractions);
        nested->equalize();
    } else {
        group->setVertical(want);
        group->insert(pane, std::min(i + 1, count));
        group->equalize();
    }

    widenOutOfNarrowLayout();
    m_isTemporarilyCollapsed = false;
    // A split is made only where the window's screen holds every pane (canSplit): none stays
    // set aside.
    m_room.reset();
    updateNarrowLayout(true);
    if (focusNew) {
        activate(pane, true);
    } else {
        updatePaneStates();
        focusActive();
        if (onActivePaneChanged)
            onActivePaneChanged();
    }
    return pane;
}

void PaneContainerViewController::close(PaneWidget *pane)
{
    const QList<PaneWidget *> panes = m_root->panes();
    PaneGroupController *group = pane ? m_root->group(pane) : nullptr;
    if (panes.size() < 2 || !group) {
        Beep::play();
        return;
    }
    const int formerIndex = std::max<int>(0, int(panes.indexOf(pane)));
    Rearranging rearranging(this);
    pane->tearDown();
    group->remove(pane);
    normalize(group);

    if (pane == m_active) {
        const QList<PaneWidget *> remaining = m_root->panes();
        if (m_previous && remaining.contains(m_previous.data()))
            m_active = m_previous;
        else
            m_active = remaining.at(std::min<int>(formerIndex, int(remaining.size()) - 1));
        m_previous.clear();
    }
    discard(pane);

    m_isTemporarilyCollapsed = false;
    updateNarrowLayout(true);
    if (m_root->panes().size() == 1) {
        m_room.reset();
        m_setAside.clear();
        m_root->collapse(nullptr);
    }
    updatePaneStates();
    focusActive();
    giveBackWindowRoom();
    if (onActivePaneChanged)
        onActivePaneChanged();
}

void PaneContainerViewController::normalize(PaneGroupController *group)
{
    if (group == m_root) {
        const QList<QWidget *> members = m_root->members();
        auto *nested = members.size() == 1 ? qobject_cast<PaneGroupController *>(members.first())
                                           : nullptr;
        if (!nested)
            return;
        const std::vector<double> fractions = nested->currentFractions();
        const QList<QWidget *> moved = nested->members();
        nested->removeAll();
        m_root->removeAll();
        m_root->setVertical(nested->isVertical());
        for (QWidget *member : moved)
            m_root->append(member);
        m_root->applyFractions(fractions);
        discard(nested);
        return;
    }
    PaneGroupController *parent = group->parentGroup;
    if (!parent || !parent->index(group))
        return;
    const int i = *parent->index(group);
    const QList<QWidget *> members = group->members();
    if (members.size() == 1) {
        const std::vector<double> fractions = parent->currentFractions();
        QWidget *member = members.first();
        group->remove(member);
        parent->remove(group);
        auto *memberGroup = qobject_cast<PaneGroupController *>(member);
        if (memberGroup && memberGroup->isVertical() == parent->isVertical()) {
            const QList<QWidget *> inner = memberGroup->members();
            memberGroup->removeAll();
            for (int k = 0; k < inner.size(); ++k)
                parent->insert(inner.at(k), i + k);
            parent->equalize();
            discard(memberGroup);
        } else {
            parent->insert(member, i);
            parent->applyFractions(fractions);
        }
        discard(group);
        normalize(parent);
    } else if (members.isEmpty()) {
        parent->remove(group);
        discard(group);
        normalize(parent);
    }
}

void PaneContainerViewController::closeOtherPanes()
{
    const QList<PaneWidget *> panes = m_root->panes();
    if (panes.size() < 2)
        return;
    Rearranging rearranging(this);
    for (PaneWidget *pane : panes) {
        if (pane != m_active)
            pane->tearDown();
    }
    PaneGroupController *holder = m_root->group(m_active);
    if (holder)
        holder->remove(m_active);
    const QList<QWidget *> members = m_root->members();
    m_root->removeAll();
    for (QWidget *member : members)
        discard(member);
    m_root->setVertical(true);
    m_root->append(m_active);
    m_previous.clear();
    m_isTemporarilyCollapsed = false;
    m_room.reset();
    m_setAside.clear();
    updatePaneStates();
    focusActive();
    giveBackWindowRoom();
    if (onActivePaneChanged)
        onActivePaneChanged();
}

PaneWidget *PaneContainerViewController::otherPane() const
{
    const QList<PaneWidget *> panes = m_root->panes();
    if (panes.size() < 2 || m_isTemporarilyCollapsed)
        return nullptr;
    if (m_previous && m_previous != m_active && panes.contains(m_previous.data())
        && !m_setAside.contains(m_previous.data()))
        return m_previous;
    // The pane after the active one that shows, wrapping around.
    const qsizetype at = std::max<qsizetype>(0, panes.indexOf(m_active));
    for (qsizetype step = 1; step < panes.size(); ++step) {
        PaneWidget *pane = panes.at((at + step) % panes.size());
        if (pane != m_active && !m_setAside.contains(pane))
            return pane;
    }
    return nullptr;
}

QCoro::Task<> PaneContainerViewController::transferSelectionToOtherPane(
    FileOperationManager::TransferMode mode)
{
    // Everything the transfer acts on is fixed before the first question.
    QPointer<PaneWidget> target = otherPane();
    if (!m_active)
        co_return;
    const QList<QUrl> sources = m_active->selectedURLs();
    if (sources.isEmpty())
        co_return;
    if (!target) {
        // The other pane is out of sight (the narrow layout): nothing goes where the user cannot
        // see it, and the user learns why nothing happened.
        if (m_root->panes().size() >= 2) {
            auto telling = AlertPresenter::presentAsync(otherPaneHiddenAlert(),
                                                        parentWidget() ? window() : nullptr);
            co_await telling;
        }
        co_return;
    }
    const QUrl destination = target->currentLocation();
    // What the receiving pane shows and selects while the transfer runs, by whatever means,
    // stays; a move takes its sources away, also from that pane when they were listed there.
    const SelectionBaseline since =
        target->selectionBaseline(mode == FileOperationManager::TransferMode::move ? sources
                                                                                   : QList<QUrl>());
    QPointer<QWidget> window = parentWidget() ? this->window() : nullptr;

    // The question holds the folder it names until the transfer has taken it: the items go into
    // that very folder, or nowhere, whatever the path leads to once the user has answered.
    std::optional<FileOperationManager::AskedFolder> asked;
    if (Preferences::confirmPaneTransfer()) {
        auto asking = FileOperationManager::shared()->confirmTransfer(int(sources.size()),
                                                                      destination, mode, window);
        asked = co_await asking;
        if (!asked)
            co_return;
    }
    auto transferring = FileOperationManager::shared()->transfer(
        sources, destination, mode, window, {}, {},
        asked ? std::optional(asked->folder) : std::nullopt);
    const QList<QUrl> created = co_await transferring;
    if (target)
        target->refreshAfterChange(created, since);
}

AlertPresenter::Alert PaneContainerViewController::otherPaneHiddenAlert()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::informational;
    alert.title = QStringLiteral("反対側の画面が表示されていません");
    alert.message = QStringLiteral(
        "ウインドウに入りきらないため、いまの画面だけを表示しています。ウインドウを広げて反対側の"
        "画面を表示してから、もう一度お試しください。");
    alert.buttons = {{QStringLiteral("OK"), AlertPresenter::Button::Role::normal}};
    return alert;
}

void PaneContainerViewController::swapPanes()
{
    PaneWidget *partner = otherPane();
    if (!partner || !m_active)
        return;
    const QUrl a = m_active->currentLocation();
    const QUrl b = partner->currentLocation();
    m_active->navigate(b, {}, true);
    partner->navigate(a, {}, true);
}

void PaneContainerViewController::openSelectionInPane(int index)
{
    if (!m_active)
        return;
    QUrl destination = m_active->currentLocation();
    QList<QUrl> selecting;
    const QList<PaneWidget::SelectedItem> selection = m_active->selectedItems();
    if (selection.size() == 1) {
        const PaneWidget::SelectedItem &item = selection.first();
        if (item.isFolder) {
            destination = item.url;
        } else {
            destination = FileSystem::parentUrl(item.url);
            selecting = {item.url};
        }
    }
    // A single pane gets its neighbour first. Without room for one, the first pane is still
    // there to open in; the second is not, and the split says so.
    if (m_root->panes().size() < 2 && (index > 0 || canSplit(PaneSplitDirection::right))
        && !split(PaneSplitDirection::right, std::nullopt, false))
        return;
    const QList<PaneWidget *> panes = m_root->panes();
    PaneWidget *chosen = panes.at(std::clamp<qsizetype>(index, 0, panes.size() - 1));
    chosen->navigate(destination, selecting, true);
    activate(chosen, true);
}

int PaneContainerViewController::activeIndex() const
{
    const qsizetype index = m_root->panes().indexOf(m_active);
    return index < 0 ? 0 : int(index);
}

void PaneContainerViewController::updateNarrowLayout(bool force)
{
    if (m_root->panes().size() < 2)
        return;
    // A container that is not on screen has no width of its own yet.
    const bool narrow = isVisible() && isNarrow(width());
    const QList<PaneWidget *> aside = panesOutOfRoom();
    if (aside.isEmpty())
        m_room.reset(); // every pane fits: the room no longer matters
    if (narrow != m_isTemporarilyCollapsed || aside != m_setAside || force) {
        Rearranging rearranging(this);
        m_isTemporarilyCollapsed = narrow;
        m_setAside = aside;
        if (narrow || aside.isEmpty())
            m_root->collapse(narrow ? m_active : nullptr);
        else
            m_root->collapse([&aside](const PaneWidget *pane) { return !aside.contains(pane); });
        // What the window needs follows what shows, also before the window is shown (a session
        // brought back), when no layout is asked for by itself.
        forgetMinimums();
        // The panes shown take their places now, not when the split views get to it: the keyboard
        // goes to a list that is on screen, and one still at a collapsed place is not.
        if (isVisible())
            m_root->placeMembersNow();
    }
}

QList<PaneWidget *> PaneContainerViewController::panesOutOfRoom() const
{
    // The last first and never the active one, as long as the rest need more than the room: the
    // room given while the window is not shown yet (its screen may not be the one it goes to),
    // the room on its screen once it is, by the rule a split follows.
    QList<PaneWidget *> aside;
    if (!m_room)
        return aside;
    const auto fits = [this](const QSize &needed) {
        if (isVisible())
            return windowHolds(needed, needed, false);
        return needed.width() <= m_room->width() && needed.height() <= m_room->height();
    };
    QList<PaneWidget *> shown = m_root->panes();
    PlannedSplit measure;
    measure.aside = &aside;
    for (;;) {
        const QSize needed = fullMinimum(m_root, std::nullopt, measure).expandedTo(m_minimumFloor);
        if (shown.size() < 2 || fits(needed))
            return aside;
        PaneWidget *out = shown.last() == m_active ? shown.at(shown.size() - 2) : shown.last();
        shown.removeOne(out);
        aside.append(out);
    }
}

bool PaneContainerViewController::canSplit(PaneSplitDirection direction) const
{
    return m_root->panes().size() < maximumPanes && m_root->group(m_active)
           && hasRoomForSplit(direction);
}

QSize PaneContainerViewController::neededSize() const
{
    return fullMinimum(m_root, std::nullopt, PlannedSplit{}).expandedTo(m_minimumFloor);
}

void PaneContainerViewController::fitWithin(const QSize &room)
{
    m_room = room;
    updateNarrowLayout(true);
}

bool PaneContainerViewController::hasRoomForSplit(PaneSplitDirection direction) const
{
    PaneGroupController *group = m_root->group(m_active);
    if (!group || !m_active)
        return false;
    PlannedSplit plan;
    plan.group = group;
    plan.active = m_active;
    plan.vertical = direction == PaneSplitDirection::right;
    plan.nests = group->members().size() != 1 && group->isVertical() != plan.vertical;
    // A new pane is made like the active one and needs what it needs.
    plan.newPane = m_active->minimumSizeHint().expandedTo(QSize(0, 0));
    const QSize needed = fullMinimum(m_root, std::nullopt, plan).expandedTo(m_minimumFloor);
    // The window grows to what the pane area needs (it is never made smaller), and at least out
    // of the narrow layout, or the new pane would be one nobody sees; its screen must hold that.
    // Measured on minimums where the window is not laid out yet.
    const QSize shown(std::max(needed.width(), int(narrowWidth)), needed.height());
    return windowHolds(shown, needed, true);
}

bool PaneContainerViewController::windowHolds(const QSize &area, const QSize &needed,
                                              bool settle) const
{
    const QWidget *top = window();
    const QScreen *where = top->screen();
    if (!where)
        return true;
    const QSize grown = windowSizeFor(area, needed, settle);
    if (grown.width() <= top->width() && grown.height() <= top->height())
        return true; // the window has that room already
    const QMargins frame = WindowPlacement::frameMargins(top);
    const QSize room = where->availableGeometry().size()
        - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    return grown.width() <= room.width() && grown.height() <= room.height();
}

QSize PaneContainerViewController::windowSizeFor(const QSize &area, const QSize &needed,
                                                 bool settle) const
{
    QWidget *top = window();
    // The window's minimum as its content needs it now (panes closed just before included).
    if (QLayout *layout = top->layout(); layout && settle)
        layout->activate();
    const QSize minimum = top->minimumSizeHint().expandedTo(top->minimumSize());
    // What the window takes besides the pane area: as laid out, once it is (the sidebar as wide
    // as the user left it); at least what it must.
    const QSize leastBeside = (minimum - minimumSizeHint()).expandedTo(QSize(0, 0));
    const QSize beside = isVisible() ? (top->size() - size()).expandedTo(leastBeside)
                                     : leastBeside;
    const QSize grownMinimum = minimum + (needed - minimumSizeHint()).expandedTo(QSize(0, 0));
    return (beside + area).expandedTo(grownMinimum);
}

void PaneContainerViewController::widenOutOfNarrowLayout()
{
    if (!isVisible() || !isNarrow(width()) || m_root->panes().size() < 2)
        return;
    QWidget *top = window();
    const QSize wanted = windowSizeFor(QSize(narrowWidth, height()), neededSize(), true);
    top->resize(std::max(top->width(), wanted.width()), top->height());
    // Laid out at once: what the narrow layout shows next follows the width asked for.
    if (QLayout *layout = top->layout())
        layout->activate();
}

void PaneContainerViewController::keepWindowOnScreenThroughSplit()
{
    QWidget *top = window();
    WindowPlacement::keepOnScreen(top);
    QPointer<QWidget> watched(top);
    QTimer::singleShot(0, this, [watched] {
        if (!watched)
            return;
        if (QLayout *layout = watched->layout())
            layout->activate(); // the window takes its new minimum now
        WindowPlacement::keepOnScreen(watched);
    });
}

void PaneContainerViewController::forgetMinimums()
{
    // Every group of the tree and each widget up to the window forget the minimum they had from
    // their members: split views pass a smaller minimum on only when asked.
    QList<PaneGroupController *> groups = m_root->findChildren<PaneGroupController *>();
    groups.append(m_root);
    for (PaneGroupController *group : std::as_const(groups)) {
        group->splitView()->updateGeometry();
        group->updateGeometry();
    }
    for (QWidget *widget = this; widget && !widget->isWindow(); widget = widget->parentWidget())
        widget->updateGeometry();
}

void PaneContainerViewController::giveBackWindowRoom()
{
    forgetMinimums();
    // Once the layouts have let go of the closed panes.
    QPointer<QWidget> top(window());
    QTimer::singleShot(0, this, [top] {
        if (top)
            WindowPlacement::giveBackGrowth(top);
    });
}

void PaneContainerViewController::setMinimumFloor(const QSize &floor)
{
    m_minimumFloor = floor;
    updateGeometry();
}

QSize PaneContainerViewController::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(m_minimumFloor);
}

void PaneContainerViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Panes set aside come back as the window, widened, holds them.
    updateNarrowLayout(false);
}

void PaneContainerViewController::discard(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void PaneContainerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateNarrowLayout(false);
}
