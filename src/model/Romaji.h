#pragma once

// The Latin reading of Japanese text, so that typed Latin letters find kana and kanji names:
// "日本語" reads "nihongo". Words come from the MeCab morphological analyser with the IPA
// dictionary (its katakana reading of each word), turned into Latin by ICU's transliterators.
//
// Thread-safe. The dictionary is loaded once, on first use; the first call therefore takes
// a noticeable moment, later calls are cheap.

#include <QString>

namespace Romaji
{

// Lower-case Latin reading without diacritics or whitespace. Words the dictionary cannot read
// keep their own text; without a usable dictionary the whole text is treated that way.
QString transcribe(const QString &text);

} // namespace Romaji
