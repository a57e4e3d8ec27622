#pragma once

// The comparison of the name filter: a name passes when it contains the typed text, with case,
// the width of characters and diacritics set aside, the same in every locale.
//
// Both sides are brought to one folded form and compared as plain text:
// - full-width and half-width forms become their ordinary form ("Ａ" → "A", "ｶ" → "カ");
// - the combining diacritical marks are dropped after canonical decomposition, and so are the
//   kana voicing marks, which Unicode counts among them: "é" → "e", "ガ" and "ｶﾞ" → "カ",
//   "パ" → "ハ";
// - what is left is recomposed and case-folded ("Straße" keeps its "ß").
// Marks that carry a vowel or a stop in other scripts (Thai, Devanagari) are kept.
//
// Pure and thread-safe: a long folder's names are folded once on a background pool.

#include <QString>
#include <QStringView>

namespace NameFilter
{

QString folded(const QString &text);

// Whether `name` passes the filter `text`. Folds both on each call: a caller that tests many
// names against one text folds them once and compares with QStringView::contains.
bool matches(const QString &name, const QString &text);

} // namespace NameFilter
