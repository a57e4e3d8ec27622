#pragma once

// Subsequence matching of a typed query against a name, in one linear pass with fixed integer
// bonuses (no search for the best alignment). Callers rank candidates by the score themselves.
// Pure and thread-safe: the palette and the tag editor call it for every candidate on each key.

#include "model/FuzzyMatch.h"

#include <QString>

#include <optional>

namespace FuzzyMatcher
{

// Nothing when the query's characters (lower-cased, whitespace dropped) do not all occur in the
// candidate in order. An empty or all-blank query matches everything with score 0.
std::optional<FuzzyMatch> match(const QString &query, const QString &candidate);

} // namespace FuzzyMatcher
