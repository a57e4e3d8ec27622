/*
 * Compares and hashes listed items so that composed and decomposed spellings of one text count as
 * equal in names, kinds and tag keys.
 */
#include "FileEntry.h"

#include <QHashFunctions>

namespace
{

bool canonicallyEqual(const QString &a, const QString &b)
{
    // Identical strings are settled here, without building two normalized copies.
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Past the check above both are present or both absent, and two absent values are equal.
    return !a || canonicallyEqual(*a, *b);
}

} // namespace

bool FileEntry::operator==(const FileEntry &other) const
{
    return url == other.url && canonicallyEqual(name, other.name) && isFolder == other.isFolder
        && isPackage == other.isPackage && isHidden == other.isHidden
        && isSymbolicLink == other.isSymbolicLink && size == other.size
        && dateModified == other.dateModified && canonicallyEqual(kind, other.kind)
        && canonicallyEqual(tagSortKey, other.tagSortKey);
}

size_t qHash(const FileEntry &entry, size_t seed)
{
    QtPrivate::QHashCombine hash;
    seed = hash(seed, entry.url);
    // Hashed in the decomposed form that operator== compares: equal entries must give equal
    // hashes.
    seed = hash(seed, entry.name.normalized(QString::NormalizationForm_D));
    seed = hash(seed, entry.isFolder);
    seed = hash(seed, entry.isPackage);
    seed = hash(seed, entry.isHidden);
    seed = hash(seed, entry.isSymbolicLink);
    // An absent size hashes as -2 and an absent date as -1; sharing a hash with a real value costs
    // no more than a comparison.
    seed = hash(seed, entry.size.value_or(-2));
    seed = hash(seed, entry.dateModified ? entry.dateModified->toMSecsSinceEpoch() : -1);
    seed = hash(seed, entry.kind.normalized(QString::NormalizationForm_D));
    seed = hash(seed, entry.tagSortKey ? entry.tagSortKey->normalized(QString::NormalizationForm_D) : QString());
    return seed;
}
