/*
 * Builds item names and searches for a free one. seriesName is the core: it splits off the
 * extension, adds the style's suffix and the number, and lets fitted shorten the base to the byte
 * limit. uniqueURL walks that series and asks the caller whether each name exists, while land
 * walks it by trying to take each name. Lengths are measured on the encoded bytes, not on
 * characters.
 */
#include "FileNaming.h"

#include "platform/FileSystem.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>

namespace
{

QString folderOf(const QUrl &url)
{
    QString path = url.toLocalFile();
    const qsizetype slash = path.lastIndexOf(u'/');
    // Covers an item directly in the root: "/a" has its slash at 0, and left(0) would give an
    // empty folder.
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QUrl inFolder(const QString &folder, const QString &name)
{
    return QUrl::fromLocalFile(folder.endsWith(u'/') ? QString(folder + name)
                                                      : QString(folder + u'/' + name));
}

// `base` followed by `tail`, the base shortened by whole characters (a letter with its marks, a
// byte that is not UTF-8) until the name fits.
QString fitted(const QString &base, const QString &tail)
{
    const qsizetype room = FileNaming::maximumNameBytes - FileSystem::encodePath(tail).size();
    if (FileSystem::encodePath(base).size() <= room)
        return base + tail;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, base);
    characters.toEnd();
    qsizetype end = base.size();
    // Steps back by whole graphemes, so a letter is not parted from its marks. With the tail "
    // 2.txt" (6 bytes) the base may keep 249 bytes. If the tail leaves no room, the base ends up
    // empty.
    while (end > 0 && FileSystem::encodePath(base.left(end)).size() > room)
        end = characters.toPreviousBoundary();
    return base.left(std::max<qsizetype>(end, 0)) + tail;
}

} // namespace

namespace FileNaming
{

Split split(const QString &name, bool isDirectory)
{
    if (isDirectory)
        return {name, QString()};
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden name and a trailing one has nothing after it, so ".profile" and
    // "name." stay whole. "a.tar.gz" splits into "a.tar" and "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

std::optional<QString> validationError(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("名前を入力してください。");
    if (name.contains(u'/'))
        return QStringLiteral("名前に「/」は使えません。");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("「") + name + QStringLiteral("」は名前として使えません。");
    // Counts encoded bytes: 255 still passes, which agrees with maximumNameBytes.
    if (FileSystem::encodePath(name).size() >= 256)
        return QStringLiteral("名前が長すぎます。");
    return std::nullopt;
}

QString stripCopySuffix(const QString &base)
{
    static const QRegularExpression suffix(QStringLiteral(" のコピー( \\d+)?$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // The pattern is written in composed characters, so a decomposed "ピ" would not match without
    // this. The result is composed even when no suffix is found.
    const QString composed = base.normalized(QString::NormalizationForm_C);
    const QRegularExpressionMatch match = suffix.match(composed);
    if (!match.hasMatch())
        return composed;
    const QString before = composed.left(match.capturedStart());
    // A base that is nothing but the suffix is kept, since stripping it would leave no name.
    return before.isEmpty() ? composed : before;
}

QString seriesName(const QString &name, bool isDirectory, Style style, qint64 number)
{
    const Split parts = split(name, isDirectory);
    QString base = parts.base;
    QString added;
    switch (style) {
    case Style::numbered:
        break;
    case Style::copy:
        base = stripCopySuffix(base);
        added = QStringLiteral(" のコピー");
        break;
    case Style::link:
        added = QStringLiteral(" のリンク");
        break;
    }
    // The first name of a series carries no number. "report.txt" as a copy with number 2 gives
    // base "report", added " のコピー 2" and ext ".txt".
    if (number > 1) {
        added += u' ';
        added += QString::number(number);
    }
    const QString ext = parts.ext.isEmpty() ? QString() : QString(u'.' + parts.ext);
    return fitted(base, added + ext);
}

QUrl uniqueURL(const QUrl &wanted, bool isDirectory, Style style,
               const std::function<bool(const QUrl &)> &exists)
{
    const QString folder = folderOf(wanted);
    const QString name = nameOf(wanted);
    // The wanted item itself comes first in the numbered series, as given when it fits.
    const bool fits = FileSystem::encodePath(name).size() <= maximumNameBytes;
    if (style == Style::numbered && fits && !exists(wanted))
        return wanted;
    // Numbered names go on from 2 once the wanted name itself was found taken. A wanted name that
    // is too long was not tried above, so its shortened form comes first, as number 1. The loop
    // ends when `exists` answers false.
    for (qint64 n = style == Style::numbered && fits ? 2 : 1;; ++n) {
        const QUrl url = inFolder(folder, seriesName(name, isDirectory, style, n));
        if (!exists(url))
            return url;
    }
}

Landing land(const Series &series, const std::function<int(const QString &name)> &take)
{
    // A bound, not a limit anyone meets: a folder of that many copies is a runaway, not a choice.
    constexpr qint64 namesTried = 100000;
    Landing landing;
    // Starts at 1 even if `first` is lower. With `first` 3 the numbers tried are 3 to 100002.
    for (qint64 number = std::max<qint64>(series.first, 1); number < series.first + namesTried;
         ++number) {
        landing.name = seriesName(series.name, series.isDirectory, series.style, number);
        landing.error = take(landing.name);
        // Success (0) and errors other than a taken name both stop here, since another number
        // would not cure them.
        if (landing.error != EEXIST)
            break;
    }
    return landing;
}

} // namespace FileNaming
