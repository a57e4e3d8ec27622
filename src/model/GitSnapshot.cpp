#include "GitSnapshot.h"

#include "platform/Text.h"

namespace
{

GitFileStatus statusFor(QChar x, QChar y)
{
    if (x == u'?' && y == u'?')
        return GitFileStatus::untracked;
    if (x == u'!' && y == u'!')
        return GitFileStatus::ignored;
    if (x == u'U' || y == u'U')
        return GitFileStatus::conflicted;
    if ((x == u'A' && y == u'A') || (x == u'D' && y == u'D'))
        return GitFileStatus::conflicted;
    if (x == u'A')
        return GitFileStatus::added;
    if (x == u'R')
        return GitFileStatus::renamed;
    if (x == u'D' || y == u'D')
        return GitFileStatus::deleted;
    return GitFileStatus::modified;
}

QString branchFrom(QString text)
{
    static const QLatin1String noCommits("No commits yet on ");
    if (text.startsWith(noCommits))
        text = text.mid(noCommits.size());
    if (text.startsWith(QLatin1String("HEAD (no branch)")))
        return QStringLiteral("(detached)");
    const qsizetype upstream = text.indexOf(QLatin1String("..."));
    if (upstream >= 0)
        text.truncate(upstream);
    const qsizetype space = text.indexOf(u' ');
    if (space >= 0)
        text.truncate(space);
    return text;
}

bool isRenameOrCopy(QChar letter)
{
    return letter == u'R' || letter == u'C';
}

} // namespace

GitSnapshot GitSnapshot::parse(const QString &output, const QUrl &root)
{
    GitSnapshot snapshot;
    snapshot.root = root;
    const QStringList pieces = output.split(QChar(0), Qt::SkipEmptyParts);
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QString &piece = pieces.at(index);
        if (piece.startsWith(QLatin1String("## "))) {
            snapshot.branch = branchFrom(piece.mid(3));
            continue;
        }
        if (piece.size() < 4)
            continue;
        const QChar x = piece.at(0);
        const QChar y = piece.at(1);
        QString path = piece.mid(3);
        // A rename or copy in either column is followed by its old path (git prints " R" for a
        // rename of an intent-to-add file); that piece is no entry of its own.
        if (isRenameOrCopy(x) || isRenameOrCopy(y))
            ++index;

        const GitFileStatus status = statusFor(x, y);
        const bool isFolder = path.endsWith(u'/');
        if (isFolder)
            path.chop(1);
        // A file whose deletion is staged while it stays on disk is reported twice: first as
        // deleted in the index, then as untracked (or ignored) in the work tree. The staged
        // deletion is what the row must show; the later report would hide it for good, since a
        // file deleted any other way has no row at all.
        const auto earlier = snapshot.statuses.constFind(path);
        const bool keepsEarlier = earlier != snapshot.statuses.constEnd()
            && *earlier == GitFileStatus::deleted
            && (status == GitFileStatus::untracked || status == GitFileStatus::ignored);
        if (!keepsEarlier)
            snapshot.statuses.insert(path, status);
        if (isFolder && status == GitFileStatus::untracked)
            snapshot.untrackedFolders.append(path);
        if (isFolder && status == GitFileStatus::ignored)
            snapshot.ignoredFolders.append(path);
        if (status != GitFileStatus::ignored) {
            QString ancestor = path;
            for (qsizetype slash = ancestor.lastIndexOf(u'/'); slash > 0;
                 slash = ancestor.lastIndexOf(u'/')) {
                ancestor.truncate(slash);
                snapshot.changedFolders.insert(ancestor);
            }
        }
    }
    return snapshot;
}

std::optional<GitFileStatus> GitSnapshot::status(const QUrl &url) const
{
    const QString path = Text::standardizedPath(url.toLocalFile());
    const QString rootPath = root.toLocalFile();
    const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    if (path.isEmpty() || !path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    const QString relative = path.mid(prefix.size());

    const auto exact = statuses.constFind(relative);
    if (exact != statuses.constEnd())
        return *exact;
    for (const QString &folder : ignoredFolders) {
        if (relative.startsWith(folder + u'/'))
            return GitFileStatus::ignored;
    }
    for (const QString &folder : untrackedFolders) {
        if (relative.startsWith(folder + u'/'))
            return GitFileStatus::untracked;
    }
    if (changedFolders.contains(relative))
        return GitFileStatus::modified;
    return std::nullopt;
}

qsizetype GitSnapshot::changeCount() const
{
    qsizetype count = 0;
    for (const GitFileStatus status : statuses) {
        if (status != GitFileStatus::ignored)
            ++count;
    }
    return count;
}
