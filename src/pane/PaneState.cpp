/*
 * Stores the pane's values and announces their changes. Each setter returns early on an equal
 * value and otherwise stores before it emits, so a directly connected slot already reads the new
 * value through the getter. The fields are written one at a time: a slot that runs between two
 * writes sees the first one new and the second still old.
 */
#include "PaneState.h"

// The first location is standardized here, whereas setHistory() stores its argument as given.
PaneState::PaneState(const QUrl &url, QObject *parent)
    : QObject(parent)
    , m_history(NavigationHistory::standardized(url))
{
}

void PaneState::setHistory(const NavigationHistory & value)
{
    if (m_history == value)
        return;
    m_history = value;
    Q_EMIT historyChanged();
}

void PaneState::setItemCount(qint64 value)
{
    if (m_itemCount == value)
        return;
    m_itemCount = value;
    Q_EMIT itemCountChanged();
}

void PaneState::setSelectedCount(qint64 value)
{
    if (m_selectedCount == value)
        return;
    m_selectedCount = value;
    Q_EMIT selectedCountChanged();
}

void PaneState::setAvailableCapacity(std::optional<qint64> value)
{
    // An empty optional differs from one holding 0, so going from no value to 0 is announced.
    if (m_availableCapacity == value)
        return;
    m_availableCapacity = value;
    Q_EMIT availableCapacityChanged();
}

void PaneState::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void PaneState::setIsEditingPath(bool value)
{
    if (m_isEditingPath == value)
        return;
    m_isEditingPath = value;
    Q_EMIT isEditingPathChanged();
}

void PaneState::setError(const std::optional<PaneError> & value)
{
    // Both the message and the permission flag are compared, so the same message with another flag
    // still notifies.
    if (m_error == value)
        return;
    m_error = value;
    Q_EMIT errorChanged();
}

void PaneState::setIsActive(bool value)
{
    if (m_isActive == value)
        return;
    m_isActive = value;
    Q_EMIT isActiveChanged();
}

void PaneState::setIsInSplit(bool value)
{
    if (m_isInSplit == value)
        return;
    m_isInSplit = value;
    Q_EMIT isInSplitChanged();
}

void PaneState::setGitBranch(const std::optional<QString> & value)
{
    if (m_gitBranch == value)
        return;
    m_gitBranch = value;
    Q_EMIT gitBranchChanged();
}

void PaneState::setGitChangeCount(qint64 value)
{
    if (m_gitChangeCount == value)
        return;
    m_gitChangeCount = value;
    Q_EMIT gitChangeCountChanged();
}

void PaneState::setIsFiltering(bool value)
{
    if (m_isFiltering == value)
        return;
    m_isFiltering = value;
    Q_EMIT isFilteringChanged();
}

void PaneState::setFilterText(const QString & value)
{
    if (m_filterText == value)
        return;
    m_filterText = value;
    // The filter bar's refresh() runs from this signal and compares its field with filterText();
    // with the old text still stored, it would undo what the user just typed.
    Q_EMIT filterTextChanged();
}

void PaneState::setVisibleCount(qint64 value)
{
    if (m_visibleCount == value)
        return;
    m_visibleCount = value;
    Q_EMIT visibleCountChanged();
}

void PaneState::setIsFollowingChanges(bool value)
{
    if (m_isFollowingChanges == value)
        return;
    m_isFollowingChanges = value;
    Q_EMIT isFollowingChangesChanged();
}
