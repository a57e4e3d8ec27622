#pragma once

#include <QList>

// One successful fuzzy match: its score (higher is better, comparable only between results for
// the same query) and the offsets, in user-perceived characters, of the matched characters of the
// candidate, strictly ascending.
struct FuzzyMatch
{
    qsizetype score = 0;
    QList<qsizetype> positions;

    bool operator==(const FuzzyMatch &) const = default;
};
