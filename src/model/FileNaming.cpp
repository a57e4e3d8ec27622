#include "FileNaming.h"

#include "platform/FileSystem.h"

#include <QRegularExpression>

namespace
{

QString folderOf(const QUrl &url)
{
    QString path = url.toLocalFile();
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QUrl candidate(const QString &folder, const QString &stem, const QString &ext)
{
    const QString name = ext.isEmpty() ? stem : stem + u'.' + ext;
    return QUrl::fromLocalFile(folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name));
}

} // namespace

namespace FileNaming
{

Split split(const QString &name, bool isDirectory)
{
    if (isDirectory)
        return {name, QString()};
    const qsizetype dot = name.lastIndexOf(u'.');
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
    if (FileSystem::encodePath(name).size() >= 256)
        return QStringLiteral("名前が長すぎます。");
    return std::nullopt;
}

QString stripCopySuffix(const QString &base)
{
    static const QRegularExpression suffix(QStringLiteral(" のコピー( \\d+)?$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QString composed = base.normalized(QString::NormalizationForm_C);
    const QRegularExpressionMatch match = suffix.match(composed);
    if (!match.hasMatch())
        return composed;
    const QString before = composed.left(match.capturedStart());
    return before.isEmpty() ? composed : before;
}

QUrl uniqueURL(const QUrl &wanted, bool isDirectory, Style style,
               const std::function<bool(const QUrl &)> &exists)
{
    const QString folder = folderOf(wanted);
    const Split parts = split(nameOf(wanted), isDirectory);

    if (style == Style::numbered) {
        if (!exists(wanted))
            return wanted;
        for (qint64 n = 2;; ++n) {
            const QUrl url = candidate(folder, parts.base + u' ' + QString::number(n), parts.ext);
            if (!exists(url))
                return url;
        }
    }

    const QString stem = stripCopySuffix(parts.base) + QStringLiteral(" のコピー");
    const QUrl first = candidate(folder, stem, parts.ext);
    if (!exists(first))
        return first;
    for (qint64 n = 2;; ++n) {
        const QUrl url = candidate(folder, stem + u' ' + QString::number(n), parts.ext);
        if (!exists(url))
            return url;
    }
}

} // namespace FileNaming
