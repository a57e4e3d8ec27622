#pragma once

// The tag ids of one item: a sorted list without duplicates. Items carry one to three tags as a
// rule, and a QSet allocates about a kilobyte however few ids it holds; filling that memory was
// most of the cost of loading a large library. Copies share one list until one of them changes,
// so items with the same tags can share their ids.
//
// The order is that of the ids' text (hexadecimal fields, most significant first), which is not
// QUuid's own operator< (that one puts the variant first).

#include <QList>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <initializer_list>

class TagIDSet
{
public:
    using const_iterator = QList<QUuid>::const_iterator;
    using iterator = const_iterator;
    using value_type = QUuid;

    TagIDSet() = default;
    TagIDSet(std::initializer_list<QUuid> ids)
        : TagIDSet(ids.begin(), ids.end())
    {
    }
    template <typename InputIterator>
    TagIDSet(InputIterator first, InputIterator last)
        : m_ids(first, last)
    {
        if (!std::is_sorted(m_ids.cbegin(), m_ids.cend(), lessThan))
            std::sort(m_ids.begin(), m_ids.end(), lessThan);
        const auto end = std::unique(m_ids.begin(), m_ids.end());
        if (end != m_ids.end())
            m_ids.erase(end, m_ids.end());
    }
    explicit TagIDSet(const QSet<QUuid> &ids)
        : TagIDSet(ids.cbegin(), ids.cend())
    {
    }

    static bool lessThan(const QUuid &a, const QUuid &b)
    {
        if (a.data1 != b.data1)
            return a.data1 < b.data1;
        if (a.data2 != b.data2)
            return a.data2 < b.data2;
        if (a.data3 != b.data3)
            return a.data3 < b.data3;
        return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
    }

    bool contains(const QUuid &id) const
    {
        const auto at = lowerBound(id);
        return at != m_ids.cend() && *at == id;
    }
    bool intersects(const QSet<QUuid> &ids) const
    {
        return std::any_of(m_ids.cbegin(), m_ids.cend(),
                           [&ids](const QUuid &id) { return ids.contains(id); });
    }
    bool isEmpty() const { return m_ids.isEmpty(); }
    qsizetype size() const { return m_ids.size(); }

    void insert(const QUuid &id)
    {
        const auto at = lowerBound(id);
        if (at == m_ids.cend() || *at != id)
            m_ids.insert(at - m_ids.cbegin(), id);
    }
    // Whether the id was there.
    bool remove(const QUuid &id)
    {
        const auto at = lowerBound(id);
        if (at == m_ids.cend() || *at != id)
            return false;
        m_ids.removeAt(at - m_ids.cbegin());
        return true;
    }
    void subtract(const QSet<QUuid> &ids)
    {
        // Checked first so that a list shared with other items is not copied for nothing.
        if (intersects(ids))
            m_ids.removeIf([&ids](const QUuid &id) { return ids.contains(id); });
    }

    const_iterator begin() const { return m_ids.cbegin(); }
    const_iterator end() const { return m_ids.cend(); }
    const_iterator cbegin() const { return m_ids.cbegin(); }
    const_iterator cend() const { return m_ids.cend(); }

    // Both sides are sorted and free of duplicates, so equal lists are equal sets.
    friend bool operator==(const TagIDSet &a, const TagIDSet &b) { return a.m_ids == b.m_ids; }

private:
    const_iterator lowerBound(const QUuid &id) const
    {
        return std::lower_bound(m_ids.cbegin(), m_ids.cend(), id, lessThan);
    }

    QList<QUuid> m_ids;
};

inline size_t qHash(const TagIDSet &ids, size_t seed = 0)
{
    return qHashRange(ids.begin(), ids.end(), seed);
}
