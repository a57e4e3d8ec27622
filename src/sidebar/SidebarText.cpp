/*
 * Decides when two sidebar texts or URLs count as the same, and builds the text and URL forms used
 * with them. Comparison and hashing both go through composed(), so texts equal under same() also
 * hash alike, and the URL pair applies that rule to local paths. The functions keep no state, and
 * UUID spelling is left to the tag library.
 */
#include "SidebarText.h"

#include "tags/TagLibrary.h"

#include <QHashFunctions>

namespace SidebarText
{

namespace
{

// Below U+00C0 no character has a decomposition nor combines with a neighbour, so such a text is
// its own precomposed form (most paths and every identifier).
bool isTriviallyComposed(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x00C0)
            return false;
    }
    return true;
}

} // namespace

QString composed(const QString &text)
{
    return isTriviallyComposed(text) ? text : text.normalized(QString::NormalizationForm_C);
}

bool same(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // One plain text is not enough to answer: the Kelvin sign U+212A composes to an ordinary K, so
    // the mixed case still has to be composed.
    if (isTriviallyComposed(a) && isTriviallyComposed(b))
        return false;
    return composed(a) == composed(b);
}

size_t hash(const QString &text, size_t seed)
{
    return qHash(composed(text), seed);
}

QString trimmedOfBlanks(const QString &text)
{
    const auto isBlank = [](QChar c) {
        return c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    // A text of blanks alone moves start up to end, so the result is empty.
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString uuidText(const QUuid &id)
{
    return TagLibrary::uuidText(id);
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    return TagLibrary::uuidFromText(text);
}

QUrl tagURL(const QUuid &id)
{
    return QUrl(QStringLiteral("tovrel-tag:///") + uuidText(id));
}

QUrl sectionURL(const QUuid &id)
{
    return QUrl(QStringLiteral("tovrel-section:") + uuidText(id));
}

QString itemPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool sameURL(const QUrl &a, const QUrl &b)
{
    if (a == b)
        return true;
    if (!a.isLocalFile() || !b.isLocalFile())
        return false;
    return same(a.toLocalFile(), b.toLocalFile());
}

size_t hashURL(const QUrl &url, size_t seed)
{
    // Must follow sameURL(): file URLs equal by path need one hash, however their characters are
    // composed.
    return url.isLocalFile() ? hash(url.toLocalFile(), seed) : qHash(url, seed);
}

} // namespace SidebarText
