#include "PathCopier.h"

#include "model/GitRepository.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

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

// A control or separator that would end the line or show as nothing where the text is pasted: a C0
// control (a line break, a tab), DEL, a C1 control, and the line and paragraph separators.
bool breaksTheLine(char16_t unit)
{
    return unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit <= 0x9F) || unit == 0x2028
        || unit == 0x2029;
}

// A path that no quoted text can carry as one line of the name's exact bytes: bytes that are not
// UTF-8, or a character that breaks the line.
bool needsEscapes(const QString &path)
{
    return FileSystem::hasUndecodableBytes(path)
        || std::any_of(path.cbegin(), path.cend(),
                       [](QChar c) { return breaksTheLine(c.unicode()); });
}

// The letter of the escape bash writes for a control in $'...' (\n for a line break), or none.
char escapeLetter(char16_t unit)
{
    switch (unit) {
    case u'\a': return 'a';
    case u'\b': return 'b';
    case u'\t': return 't';
    case u'\n': return 'n';
    case u'\v': return 'v';
    case u'\f': return 'f';
    case u'\r': return 'r';
    default: return 0;
    }
}

void appendByte(QString &quoted, uint byte)
{
    quoted += QStringLiteral("\\x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
}

// Bytes that are not UTF-8 cannot stand in a single-quoted word, and a line break there would make
// one path two lines: ANSI-C quoting ($'...', read by bash, zsh and ksh) gives such a byte as \xff
// and a control as bash prints it (\n, \t...) or as the escapes of its UTF-8 bytes, so the shell
// gets the name's exact bytes from one line.
QString ansiCQuoted(const QString &path)
{
    QString quoted = QStringLiteral("$'");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool pairHalf =
            QChar::isLowSurrogate(unit) && i > 0 && path.at(i - 1).isHighSurrogate();
        if (unit >= 0xDC80 && unit <= 0xDCFF && !pairHalf) {
            appendByte(quoted, unit - 0xDC00);
            continue;
        }
        if (breaksTheLine(unit)) {
            if (const char letter = escapeLetter(unit)) {
                quoted += u'\\';
                quoted += QLatin1Char(letter);
            } else {
                for (const char byte : QString(QChar(unit)).toUtf8())
                    appendByte(quoted, uchar(byte));
            }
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
    if (needsEscapes(path))
        return ansiCQuoted(path);
    return isShellSafe(path) ? path : Text::shellQuoted(path);
}

// A path's text names the item where it is pasted only when it reads as the same bytes both in
// other programs (its bytes are UTF-8) and in this program's path fields, which read names as they
// are shown ("\xFF" is a byte, "\\" a backslash), and stays one line. Any other path is given as
// the shell word that names it.
QString plain(const QString &path)
{
    if (needsEscapes(path))
        return ansiCQuoted(path);
    if (FileSystem::pathFromDisplayName(path) == path)
        return path;
    return Text::shellQuoted(path);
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
