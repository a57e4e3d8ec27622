/*
 * Reads a whole file under a size cap, or tells what kind of item stands at a path. Failures to
 * open or stat are split in two: nothing there, or something there that cannot be used.
 */
#include "StoredFile.h"

#include "FileSystem.h"
#include "RegularFile.h"

#include <sys/stat.h>

namespace StoredFile
{

Reading read(const QString &path, qint64 limit)
{
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) {
        return {FileSystem::itemExists(path) ? Reading::Outcome::unusable
                                             : Reading::Outcome::missing,
                {}};
    }
    // Refused before a byte is read; the read's own bound catches a file that grew since.
    if (file.size() > limit)
        return {Reading::Outcome::unusable, {}};
    std::optional<RegularFile::Contents> contents = file.read(limit);
    // A file cut at the limit is refused, so callers never receive part of one.
    if (!contents || contents->cut)
        return {Reading::Outcome::unusable, {}};
    return {Reading::Outcome::read, std::move(contents->bytes)};
}

Found examine(const QString &path)
{
    struct stat status;
    // stat follows links, so a dangling link fails here and is then told apart by itemExists.
    if (::stat(FileSystem::encodePath(path).constData(), &status) != 0)
        return {FileSystem::itemExists(path) ? Found::Kind::other : Found::Kind::missing, 0};
    if (S_ISREG(status.st_mode))
        return {Found::Kind::regularFile, qint64(status.st_size)};
    if (S_ISDIR(status.st_mode))
        return {Found::Kind::folder, 0};
    return {Found::Kind::other, 0};
}

} // namespace StoredFile
