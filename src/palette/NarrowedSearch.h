#pragma once

// The candidates of one source that the last query matched. A query that extends the last one
// (FuzzyMatcher::Query::extends) can match none of the others, so while the user types on, a
// search looks at these alone. A source whose candidates changed starts over (reset()).

#include "model/FuzzyMatcher.h"

#include <QList>

#include <optional>
#include <utility>

class NarrowedSearch
{
public:
    // Calls `matches(i)` for the indices below `count` that `query` can match, in ascending
    // order, and keeps those it answers true for. Returns how many it asked about.
    template <typename Matches>
    qsizetype run(const FuzzyMatcher::Query &query, qsizetype count, Matches matches)
    {
        QList<qsizetype> hits;
        qsizetype examined = 0;
        if (m_last && m_count == count && query.extends(*m_last)) {
            examined = m_hits.size();
            for (const qsizetype i : std::as_const(m_hits)) {
                if (matches(i))
                    hits.append(i);
            }
        } else {
            examined = count;
            for (qsizetype i = 0; i < count; ++i) {
                if (matches(i))
                    hits.append(i);
            }
        }
        m_last = query;
        m_count = count;
        m_hits = std::move(hits);
        return examined;
    }

    void reset()
    {
        m_last.reset();
        m_count = 0;
        m_hits.clear();
    }

private:
    std::optional<FuzzyMatcher::Query> m_last;
    qsizetype m_count = 0;
    QList<qsizetype> m_hits;
};
