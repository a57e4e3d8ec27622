#pragma once

// The observable state of one pane. Its views (path bar, status bar, message) redraw from it and
// the window reads it. One change signal per field; a write of a value equal to the stored one
// notifies nobody. Main thread only; the pane is its writer, it holds no logic of its own.

#include "model/NavigationHistory.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The message shown over the list when the shown location cannot be read.
struct PaneError
{
    QString message;
    // The read failed for want of a privacy permission. Never set here: this platform has none.
    bool needsPermission = false;

    bool operator==(const PaneError &) const = default;
};

class PaneState : public QObject
{
    Q_OBJECT

public:
    explicit PaneState(const QUrl &url, QObject *parent = nullptr);

    const NavigationHistory &history() const { return m_history; }
    void setHistory(const NavigationHistory &history);
    // Runs a history operation in place; notifies once, also when it changes nothing.
    template <typename Operation>
    auto changeHistory(Operation &&operation)
    {
        auto result = operation(m_history);
        Q_EMIT historyChanged();
        return result;
    }

    qint64 itemCount() const { return m_itemCount; }
    void setItemCount(qint64 value);
    qint64 selectedCount() const { return m_selectedCount; }
    void setSelectedCount(qint64 value);
    std::optional<qint64> availableCapacity() const { return m_availableCapacity; }
    void setAvailableCapacity(std::optional<qint64> value);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool value);
    bool isEditingPath() const { return m_isEditingPath; }
    void setIsEditingPath(bool value);
    const std::optional<PaneError> &error() const { return m_error; }
    void setError(const std::optional<PaneError> &value);
    bool isActive() const { return m_isActive; }
    void setIsActive(bool value);
    bool isInSplit() const { return m_isInSplit; }
    void setIsInSplit(bool value);
    const std::optional<QString> &gitBranch() const { return m_gitBranch; }
    void setGitBranch(const std::optional<QString> &value);
    qint64 gitChangeCount() const { return m_gitChangeCount; }
    void setGitChangeCount(qint64 value);
    bool isFiltering() const { return m_isFiltering; }
    void setIsFiltering(bool value);
    const QString &filterText() const { return m_filterText; }
    void setFilterText(const QString &value);
    qint64 visibleCount() const { return m_visibleCount; }
    void setVisibleCount(qint64 value);
    // False while the system's limits keep the pane from following changes on disk: what it
    // shows is as fresh as its last read.
    bool isFollowingChanges() const { return m_isFollowingChanges; }
    void setIsFollowingChanges(bool value);

Q_SIGNALS:
    void historyChanged();
    void itemCountChanged();
    void selectedCountChanged();
    void availableCapacityChanged();
    void isLoadingChanged();
    void isEditingPathChanged();
    void errorChanged();
    void isActiveChanged();
    void isInSplitChanged();
    void gitBranchChanged();
    void gitChangeCountChanged();
    void isFilteringChanged();
    void filterTextChanged();
    void visibleCountChanged();
    void isFollowingChangesChanged();

private:
    NavigationHistory m_history;
    qint64 m_itemCount = 0;
    qint64 m_selectedCount = 0;
    std::optional<qint64> m_availableCapacity;
    bool m_isLoading = false;
    bool m_isEditingPath = false;
    std::optional<PaneError> m_error;
    bool m_isActive = true;
    bool m_isInSplit = false;
    std::optional<QString> m_gitBranch;
    qint64 m_gitChangeCount = 0;
    bool m_isFiltering = false;
    QString m_filterText;
    bool m_isFollowingChanges = true;
    qint64 m_visibleCount = 0;
};
