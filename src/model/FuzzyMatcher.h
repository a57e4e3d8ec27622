#pragma once

// Subsequence matching of a typed query against a name, in one linear pass with fixed integer
// bonuses (no search for the best alignment). Callers rank candidates by the score themselves.
// Pure and thread-safe: the palette and the tag editor call it for every candidate on each key.
//
// Folding a text (splitting it into user-perceived characters, lower-casing and decomposing each
// one, finding where words start) costs far more than the match itself. A caller that matches
// the same texts on every key folds them once, as Candidate, and each typed text once, as Query.

#include "model/FuzzyMatch.h"

#include <QBitArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace FuzzyMatcher
{

class Candidate;

// A typed text as it is matched: lower-cased as a whole, whitespace dropped, each character
// decomposed.
class Query
{
public:
    Query() = default;
    explicit Query(const QString &text);

    bool isEmpty() const { return m_characters.isEmpty(); }
    // Whether this query's characters begin with all of `shorter`'s: then every candidate this
    // query matches, `shorter` matches too, so a search can look only at the hits of `shorter`.
    // Not so for every longer text: a letter typed after a "Σ" changes its lower-case form, a
    // combining mark typed after a letter makes another character of it.
    bool extends(const Query &shorter) const;

private:
    friend std::optional<FuzzyMatch> match(const Query &query, const Candidate &candidate);
    friend std::optional<FuzzyMatch> match(const QString &query, const QString &candidate);

    QList<QString> m_characters; // folded
    QList<char16_t> m_units;     // each character's one unit, or 0xFFFF when it has several
};

// A name as it is matched: its characters, each lower-cased and decomposed, and where its words
// start (read on the unfolded characters).
class Candidate
{
public:
    Candidate() = default;
    explicit Candidate(const QString &text);

    // The number of user-perceived characters.
    qsizetype size() const { return m_units.size(); }

private:
    friend std::optional<FuzzyMatch> match(const Query &query, const Candidate &candidate);

    QList<char16_t> m_units;              // each character folded to one unit, or 0xFFFF
    QHash<qsizetype, QString> m_texts;    // the folded characters of several units (or 0xFFFF)
    QBitArray m_wordStarts;               // the characters that start a word
};

// Nothing when the query's characters (lower-cased, whitespace dropped) do not all occur in the
// candidate in order. An empty or all-blank query matches everything with score 0.
std::optional<FuzzyMatch> match(const Query &query, const Candidate &candidate);
// The same for a text matched once: a plain ASCII query (what is typed, nearly always) rejects
// a candidate by its units, and folds no character of one it can meet, so that a first search
// over a long list costs little more than reading it.
std::optional<FuzzyMatch> match(const QString &query, const QString &candidate);

// How many candidates have been folded (Candidate made, here or by a caller) since the start:
// for tests of what a search costs.
qint64 candidatesFolded();

} // namespace FuzzyMatcher
