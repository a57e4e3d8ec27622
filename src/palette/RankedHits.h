#pragma once

// The best hits of one candidate source, chosen before their rows are built: search() keeps only
// the first PaletteModel::maximumItems rows, so a source whose identities are unique need not
// build more. Each hit is its position in the source, its score and its highlights.

#include <QList>

#include <algorithm>

struct RankedHit
{
    double score;
    qsizetype index;
    QList<qsizetype> highlights;
};

// The best `limit` hits in the order search() gives them: by score, then by source order.
inline void keepBest(QList<RankedHit> &hits, qsizetype limit)
{
    const auto better = [](const RankedHit &a, const RankedHit &b) {
        return a.score > b.score || (a.score == b.score && a.index < b.index);
    };
    if (hits.size() > limit) {
        std::nth_element(hits.begin(), hits.begin() + limit, hits.end(), better);
        hits.resize(limit);
    }
    std::sort(hits.begin(), hits.end(), better);
}
