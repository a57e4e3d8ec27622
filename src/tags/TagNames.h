#pragma once

// Name tests shared by the tag store's operations. Names and paths compare as Unicode text:
// canonically equivalent spellings are equal, letter case counts.

#include <QString>

#include <optional>

namespace TagNames
{

inline QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

inline bool same(const QString &a, const QString &b)
{
    return a == b || nfc(a) == nfc(b);
}

inline bool same(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return !a && !b;
    return same(*a, *b);
}

// Whether `name` begins with `above` followed by "/".
inline bool liesUnder(const QString &name, const QString &above)
{
    const QString prefix = nfc(above) + u'/';
    return name.startsWith(prefix) || nfc(name).startsWith(prefix);
}

inline bool isSelfOrBelow(const QString &name, const QString &of)
{
    return same(name, of) || liesUnder(name, of);
}

} // namespace TagNames
