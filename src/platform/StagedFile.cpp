#include "StagedFile.h"

#include "CopyEngine.h"
#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

StagedFile::StagedFile(int folder, const QByteArray &path,
                       std::unique_ptr<CopyStaging::Claim> claim)
    : m_folder(folder)
    , m_claim(std::move(claim))
{
    m_claim->record(path);
}

StagedFile::~StagedFile() = default;

std::unique_ptr<StagedFile> StagedFile::make(const QString &folder, CopyStaging::Purpose purpose,
                                             int *error)
{
    QByteArray native = FileSystem::encodePath(folder);
    const int held = ::open(native.isEmpty() ? "." : native.constData(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        *error = errno;
        return nullptr;
    }
    auto claim = std::make_unique<CopyStaging::Claim>(purpose);
    const QByteArray name = claim->name();
    if (!native.endsWith('/'))
        native += '/';
    // Recorded before it is made, so that whatever ends this process, it is found again.
    std::unique_ptr<StagedFile> staged(new StagedFile(held, native + name, std::move(claim)));
    // The mode a tool gives a new file, under the umask.
    staged->m_file.reset(::openat(held, name.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!staged->m_file.isValid()) {
        *error = errno;
        staged->m_over = true;
        staged->m_claim->release(false);
        return nullptr;
    }
    if (const std::optional<FileIdentity> made = staged->identity())
        staged->m_claim->identify(*made);
    // Locked while it is written, as a copy's staging item is: a clean-up on another machine
    // sharing the folder leaves it alone. A drive without locks only loses that.
    ::flock(staged->m_file.get(), LOCK_EX | LOCK_NB);
    return staged;
}

std::optional<FileIdentity> StagedFile::identity() const
{
    return FileIdentity::ofOpen(m_file.get());
}

bool StagedFile::stillStaged() const
{
    struct stat named;
    struct stat held;
    return ::fstatat(m_folder.get(), m_claim->name().constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(m_file.get(), &held) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino;
}

int StagedFile::land(const QString &name)
{
    if (m_over || !stillStaged())
        return ENOENT;
    if (const int error = CopyEngine::renameNoReplace(m_folder.get(), m_claim->name(),
                                                      m_folder.get(), FileSystem::encodePath(name)))
        return error;
    m_over = true;
    m_claim->release(false);
    return 0;
}

int StagedFile::discard()
{
    if (m_over)
        return 0;
    m_over = true;
    // Another item under the hidden name now is not ours: it stays, and so does nothing of ours
    // that could be found again by the name.
    if (!stillStaged()) {
        m_claim->release(false);
        return 0;
    }
    // unlink takes a name alone: an item exchanged in at this very moment would go instead, which
    // whoever can exchange names here can remove on their own anyway.
    const int error =
        ::unlinkat(m_folder.get(), m_claim->name().constData(), 0) == 0 ? 0 : errno;
    m_claim->release(error != 0 && error != ENOENT);
    return error == ENOENT ? 0 : error;
}
