/*
 * Deletes a temporary folder through one nftw walk: the destructor calls remove(), which passes
 * the path's bytes to removeTree().
 */
#include "TemporaryFolder.h"

#include <QFile>

#include <cerrno>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

TemporaryFolder::TemporaryFolder()
{
    m_folder.setAutoRemove(false);
}

TemporaryFolder::TemporaryFolder(const QString &templatePath)
    : m_folder(templatePath)
{
    m_folder.setAutoRemove(false);
}

TemporaryFolder::~TemporaryFolder()
{
    remove();
}

bool TemporaryFolder::remove()
{
    // After a failed removal m_removed stays false, so a later call or the destructor tries again.
    if (!m_folder.isValid() || m_removed)
        return true;
    m_removed = removeTree(QFile::encodeName(m_folder.path()));
    return m_removed;
}

bool TemporaryFolder::removeTree(const QByteArray &path)
{
    // Depth first, each item by the name nftw read from its folder; a link is removed, never
    // followed.
    ::nftw(
        path.constData(),
        [](const char *item, const struct stat *, int type, struct FTW *) {
            const int removed = type == FTW_DP ? ::rmdir(item) : ::unlink(item);
            // An item already gone counts as removed; another error returns -1, which ends the
            // walk.
            return removed == 0 || errno == ENOENT ? 0 : -1;
        },
        16, FTW_DEPTH | FTW_PHYS);
    // lstat, not the walk's result, decides: a path that never existed gives true, a dangling link
    // left behind false.
    struct stat status;
    return ::lstat(path.constData(), &status) != 0 && errno == ENOENT;
}
