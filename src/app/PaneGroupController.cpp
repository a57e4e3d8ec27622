/*
 * Holds a row or column of panes and nested groups in one splitter, so that groups within groups
 * form the tree of a tab. Searches, collapsing and saving walk that tree by recursion, telling a
 * pane from a nested group by cast. Proportions travel as relative fractions and become pixel
 * sizes once the splitter is visible and has a length; until then they wait in pendingFractions,
 * which the splitter's layout callback applies. Collapsing hides members but leaves them in the
 * splitter, so their order and count stay the same and the earlier proportions can be put back.
 */
#include "PaneGroupController.h"

#include "PaneSplitView.h"
#include "PaneWidget.h"

#include <QLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

PaneGroupController::PaneGroupController(bool vertical, QWidget *parent)
    : QWidget(parent)
    , m_split(new PaneSplitView(vertical ? Qt::Horizontal : Qt::Vertical, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);
    // The callbacks hold a guarded pointer, so one that fires once this group is gone does
    // nothing. onDoubleClickDivider is looked up at the time of the click, so it may be set after
    // construction.
    QPointer<PaneGroupController> self(this);
    m_split->onDoubleClickDivider = [self] {
        if (self && self->onDoubleClickDivider)
            self->onDoubleClickDivider();
    };
    m_split->onLayout = [self] {
        if (self)
            self->viewDidLayout();
    };
}

PaneGroupController::~PaneGroupController() = default;

bool PaneGroupController::isVertical() const
{
    // A side-by-side group lays its members out horizontally, with vertical dividers.
    return m_split->orientation() == Qt::Horizontal;
}

void PaneGroupController::setVertical(bool vertical)
{
    if (isVertical() == vertical)
        return;
    // The orientation changes before the loop because applyThickness() reads it through
    // isVertical().
    m_split->setOrientation(vertical ? Qt::Horizontal : Qt::Vertical);
    // Members keep the thickness of the way they now stand (a single pane turned by a split).
    for (QWidget *member : members())
        applyThickness(member);
    m_split->refresh();
}

// Members come in splitter order, hidden ones included. The list is a copy, so callers may remove
// members while going through it.
QList<QWidget *> PaneGroupController::members() const
{
    QList<QWidget *> result;
    for (int i = 0; i < m_split->count(); ++i)
        result.append(m_split->widget(i));
    return result;
}

// Depth first, so the panes of a nested group stand where that group stands among its siblings.
// Collapsed panes are included.
QList<PaneWidget *> PaneGroupController::panes() const
{
    QList<PaneWidget *> result;
    for (QWidget *member : members()) {
        if (auto *pane = qobject_cast<PaneWidget *>(member))
            result.append(pane);
        else if (auto *nested = qobject_cast<PaneGroupController *>(member))
            result += nested->panes();
    }
    return result;
}

// Finds direct members alone; a pane inside a nested group gives nullopt here, and group() is the
// way to its holder.
std::optional<int> PaneGroupController::index(const QWidget *member) const
{
    const int i = m_split->indexOf(const_cast<QWidget *>(member));
    if (i < 0)
        return std::nullopt;
    return i;
}

// Returns the group that holds the member directly, at whatever depth, or null when the tree below
// this group does not have it.
PaneGroupController *PaneGroupController::group(const QWidget *member)
{
    if (index(member))
        return this;
    for (QWidget *candidate : members()) {
        if (auto *nested = qobject_cast<PaneGroupController *>(candidate)) {
            if (PaneGroupController *found = nested->group(member))
                return found;
        }
    }
    return nullptr;
}

void PaneGroupController::insert(QWidget *member, int at)
{
    // An index out of range lands at the nearer end: 9 in a group of two becomes 2, which appends.
    at = std::clamp(at, 0, int(m_split->count()));
    applyThickness(member);
    m_split->insertWidget(at, member);
    member->show(); // a new item starts expanded
    if (auto *nested = qobject_cast<PaneGroupController *>(member))
        nested->parentGroup = this;
}

void PaneGroupController::applyThickness(QWidget *member)
{
    // The minimum thickness follows the group's orientation. A pane takes it as its minimum; a
    // nested group as a floor under what its own members need, which a fixed minimum would
    // override (three panes side by side in a stacked group need more than 240).
    const QSize thickness = isVertical() ? QSize(sideBySideMinimum, 0) : QSize(0, stackedMinimum);
    // Clears the minimum left from an earlier orientation or group, which would otherwise still
    // bind a nested group.
    member->setMinimumSize(0, 0);
    if (auto *nested = qobject_cast<PaneGroupController *>(member)) {
        nested->m_memberMinimum = thickness;
        nested->updateGeometry();
    } else {
        member->setMinimumSize(thickness);
    }
}

// Takes the larger value in each dimension: members needing 700 by 100 under a floor of 0 by 150
// give 700 by 150.
QSize PaneGroupController::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(m_memberMinimum);
}

// Taking the parent away also takes the member out of the splitter. It is not deleted: the caller
// must insert it elsewhere or dispose of it.
void PaneGroupController::remove(QWidget *member)
{
    if (!index(member))
        return;
    member->hide();
    member->setParent(nullptr);
    if (auto *nested = qobject_cast<PaneGroupController *>(member)) {
        nested->parentGroup.clear();
        // An invalid size is smaller than any real hint, so the floor no longer counts.
        nested->m_memberMinimum = QSize();
    }
}

void PaneGroupController::removeAll()
{
    for (QWidget *member : members())
        remove(member);
}

bool PaneGroupController::isCollapsed(const QWidget *member) const
{
    // isHidden() is the member's own state, so a member whose window is not shown yet does not
    // count as collapsed.
    return index(member) && member->isHidden();
}

void PaneGroupController::setCollapsed(QWidget *member, bool collapsed)
{
    if (!index(member))
        return;
    member->setVisible(!collapsed);
}

// The length along which members are laid out; 0 tells callers that fractions cannot become pixels
// yet.
double PaneGroupController::extent() const
{
    // A split view that has never been laid out on screen has no size yet.
    if (!m_split->isVisible())
        return 0;
    return isVertical() ? m_split->width() : m_split->height();
}

// Activates the layouts from this group up to the window, so that sizes read next reflect pending
// changes.
void PaneGroupController::layoutNow()
{
    for (QWidget *widget = this; widget; widget = widget->parentWidget()) {
        if (widget->layout())
            widget->layout()->activate();
    }
}

// Works from the outside in, since a nested group's size is known once the splitter around it has
// placed its members.
void PaneGroupController::placeMembersNow()
{
    layoutNow();
    m_split->refresh();
    for (QWidget *member : members()) {
        auto *nested = qobject_cast<PaneGroupController *>(member);
        if (nested && !nested->isHidden())
            nested->placeMembersNow();
    }
}

void PaneGroupController::equalize()
{
    const int count = int(m_split->count());
    if (count < 2)
        return;
    layoutNow();
    applyFractions(std::vector<double>(count, 1.0));
}

// Gives the leading edge of each divider. Fractions are weights and need not add up to 1: {1, 1,
// 2} over 410 with dividers of 5 leaves 400 for members and puts the dividers at 100 and 205.
std::vector<double> PaneGroupController::dividerPositions(const std::vector<double> &fractions,
                                                          double extent, double thickness)
{
    const size_t n = fractions.size();
    std::vector<double> positions;
    if (n < 2)
        return positions;
    const double available = extent - double(n - 1) * thickness;
    double sum = 0;
    for (double fraction : fractions)
        sum += fraction;
    // Keeps a sum of zero from dividing by zero.
    const double divisor = std::max(sum, 0.0001);
    double running = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        running += fractions[i] / divisor * available;
        positions.push_back(running + double(i) * thickness);
    }
    return positions;
}

void PaneGroupController::applyFractions(const std::vector<double> &fractions)
{
    const int count = int(m_split->count());
    // Fractions that do not match the member count, as when members changed since they were saved,
    // give way to equal shares. The inner call has a matching count, so it goes no deeper.
    if (int(fractions.size()) != count) {
        if (count >= 2) {
            layoutNow();
            applyFractions(std::vector<double>(count, 1.0));
        }
        return;
    }
    if (count < 2)
        return;
    const double length = extent();
    if (length <= 0) {
        pendingFractions = fractions;
        return;
    }
    const double thickness = m_split->handleWidth();
    const std::vector<double> positions = dividerPositions(fractions, length, thickness);
    QList<int> sizes;
    int previousEnd = 0;
    // Sizes are the gaps between rounded edges, so rounding errors do not add up. Dividers at 100
    // and 205, 5 thick, over 410 give 100, 100 and, for the last member, the remaining 200.
    for (size_t i = 0; i < positions.size(); ++i) {
        const int position = int(std::lround(positions[i]));
        sizes.append(std::max(0, position - previousEnd));
        previousEnd = position + int(thickness);
    }
    sizes.append(std::max(0, int(length) - previousEnd));
    m_split->setSizes(sizes);
}

// Shares are of the whole length, dividers included, so they add up to slightly less than 1;
// dividerPositions() evens that out. A hidden member counts as 0, and before the first layout the
// pending fractions stand in.
std::vector<double> PaneGroupController::currentFractions() const
{
    const double length = extent();
    if (length <= 0)
        return pendingFractions.value_or(std::vector<double>{});
    std::vector<double> result;
    const QList<int> sizes = m_split->sizes();
    for (int i = 0; i < m_split->count(); ++i) {
        const QWidget *member = m_split->widget(i);
        result.push_back(member->isHidden() ? 0.0 : double(sizes.value(i)) / length);
    }
    return result;
}

void PaneGroupController::viewDidLayout()
{
    if (pendingFractions && extent() > 0) {
        const std::vector<double> fractions = *pendingFractions;
        // Cleared before applying, so a layout set off by the new sizes does not apply them again.
        pendingFractions.reset();
        applyFractions(fractions);
    }
}

// A null pane shows everything again.
void PaneGroupController::collapse(PaneWidget *keeping)
{
    if (keeping)
        collapse([keeping](const PaneWidget *pane) { return pane == keeping; });
    else
        collapse([](const PaneWidget *) { return true; });
}

void PaneGroupController::collapse(const std::function<bool(const PaneWidget *)> &shown)
{
    const QList<QWidget *> items = members();
    // Read before any visibility changes, since it decides below whether proportions are saved or
    // restored.
    const bool anyCollapsed =
        std::any_of(items.begin(), items.end(), [](QWidget *m) { return m->isHidden(); });
    // A member shows while it is, or holds, a pane that shows.
    const auto shows = [&shown](QWidget *member) {
        if (auto *pane = qobject_cast<PaneWidget *>(member))
            return shown(pane);
        const auto *nested = qobject_cast<PaneGroupController *>(member);
        const QList<PaneWidget *> held = nested ? nested->panes() : QList<PaneWidget *>();
        return std::any_of(held.begin(), held.end(), shown);
    };
    std::vector<bool> expanded;
    for (QWidget *member : items)
        expanded.push_back(shows(member));
    const bool collapsing = std::find(expanded.begin(), expanded.end(), false) != expanded.end();
    // The proportions the user left are those before the first collapse.
    if (!anyCollapsed && collapsing && items.size() >= 2)
        fractionsBeforeCollapse = currentFractions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QWidget *member = items.at(i);
        member->setVisible(expanded[size_t(i)]);
        // Nested groups are updated even when hidden themselves, so their panes are in the right
        // state when they show again.
        if (auto *nested = qobject_cast<PaneGroupController *>(member))
            nested->collapse(shown);
    }
    // Proportions come back once all members show; while some stay hidden, the saved ones are
    // kept.
    if (!collapsing && anyCollapsed && fractionsBeforeCollapse) {
        const std::vector<double> saved = *fractionsBeforeCollapse;
        fractionsBeforeCollapse.reset();
        layoutNow();
        applyFractions(saved);
    }
}

PaneTreeLayout PaneGroupController::layoutTree() const
{
    std::vector<PaneTreeLayout> children;
    bool anyCollapsed = false;
    for (QWidget *member : members()) {
        anyCollapsed = anyCollapsed || member->isHidden();
        if (auto *pane = qobject_cast<PaneWidget *>(member))
            children.push_back(PaneTreeLayout::pane(PaneWidget::locationText(pane->currentLocation())));
        else if (auto *nested = qobject_cast<PaneGroupController *>(member))
            children.push_back(nested->layoutTree());
    }
    // A group with one member is saved as that member, so the layout gains no needless level.
    if (children.size() == 1)
        return children.front();
    std::optional<std::vector<double>> fractions;
    const std::vector<double> current = currentFractions();
    // Fractions are left out while a member is hidden, as its share would be saved as 0, and when
    // none are known yet.
    if (!anyCollapsed && current.size() == children.size())
        fractions = current;
    return PaneTreeLayout::group(isVertical(), std::move(children), std::move(fractions));
}
