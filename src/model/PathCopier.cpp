#include "PathCopier.h"

#include "model/GitRepository.h"
#include "platform/FileSystem.h"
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

// Bytes that are not UTF-8 cannot stand in a single-quoted word: ANSI-C quoting ($'...', read by
// bash, zsh and ksh) gives each as \xff, so the shell gets the name's exact bytes.
QString ansiCQuoted(const QString &path)
{
    QString quoted = QStringLiteral("$'");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool pairHalf =
            QChar::isLowSurrogate(unit) && i > 0 && path.at(i - 1).isHighSurrogate();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !pairHalf) {
            quoted += QStringLiteral("\\x") + QString::number(unit - 0xDC00, 16);
            continue;
        }
        if (unit == u'\\' || unit == u'\'')
            quoted += u'\\';
        quoted += QChar(unit);
    }
    return quoted + u'\'';
}

QString shellQuoted(const QString &path)
{
    if (FileSystem::hasUndecodableBytes(path))
        return ansiCQuoted(path);
    return isShellSafe(path) ? path : Text::shellQuoted(path);
}

// A path's text names the item where it is pasted only when it reads as the same bytes both in
// other programs (its bytes are UTF-8) and in this program's path fields, which read names as they
// are shown ("\xFF" is a byte, "\\" a backslash). Any other path is given as the shell word that
// names it.
QString plain(const QString &path)
{
    const bool readsAsItself = !FileSystem::hasUndecodableBytes(path)
        && FileSystem::pathFromDisplayName(path) == path;
    if (readsAsItself)
        return path;
    return FileSystem::hasUndecodableBytes(path) ? ansiCQuoted(path) : Text::shellQuoted(path);
}

std::optional<QString> form(const QUrl &url, PathCopier::Style style)
{
    const QString path = Text::standardizedPath(url.toLocalFile());
    switch (style) {
    case PathCopier::Style::absolute:
        return plain(path);
    case PathCopier::Style::tilde: {
        const QString home = QDir::homePath();
        if (path == home)
            return QStringLiteral("~");
        // "~/" stays outside the quotes, where a shell expands it.
        if (path.startsWith(home + u'/'))
            return QStringLiteral("~/") + plain(path.mid(home.size() + 1));
        return plain(path);
    }
    case PathCopier::Style::relative: {
        const std::optional<QUrl> root = GitRepository::root(url);
        if (!root)
            return std::nullopt;
        const QString rootPath = root->toLocalFile();
        if (rootPath == path)
            return QStringLiteral(".");
        return plain(path.mid(rootPath.endsWith(u'/') ? rootPath.size() : rootPath.size() + 1));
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
