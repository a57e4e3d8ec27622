#include "PathCopier.h"

#include "model/GitRepository.h"
#include "platform/Text.h"

#include <QDir>
#include <QStringList>

namespace
{

bool isShellSafe(const QString &path)
{
    static const QLatin1String safePunctuation("/._-+@%~");
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return false;
        const bool alphanumeric =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!alphanumeric && !safePunctuation.contains(c))
            return false;
    }
    return true;
}

QString shellQuoted(const QString &path)
{
    return isShellSafe(path) ? path : Text::shellQuoted(path);
}

std::optional<QString> form(const QUrl &url, PathCopier::Style style)
{
    const QString path = Text::standardizedPath(url.toLocalFile());
    switch (style) {
    case PathCopier::Style::absolute:
        return path;
    case PathCopier::Style::tilde: {
        const QString home = QDir::homePath();
        if (path == home)
            return QStringLiteral("~");
        if (path.startsWith(home + u'/'))
            return u'~' + path.mid(home.size());
        return path;
    }
    case PathCopier::Style::relative: {
        const std::optional<QUrl> root = GitRepository::root(url);
        if (!root)
            return std::nullopt;
        const QString rootPath = root->toLocalFile();
        if (rootPath == path)
            return QStringLiteral(".");
        return path.mid(rootPath.endsWith(u'/') ? rootPath.size() : rootPath.size() + 1);
    }
    case PathCopier::Style::shellQuoted:
        return shellQuoted(path);
    }
    return std::nullopt;
}

} // namespace

namespace PathCopier
{

std::optional<QString> text(const QList<QUrl> &urls, Style style)
{
    if (urls.isEmpty())
        return std::nullopt;
    QStringList lines;
    for (const QUrl &url : urls) {
        const std::optional<QString> line = form(url, style);
        if (!line)
            return std::nullopt;
        lines.append(*line);
    }
    return lines.join(u'\n');
}

} // namespace PathCopier
