#include "ItemCreation.h"

#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folder that is to hold `path`, and the new item's name in it: the item is made beneath
// that descriptor and examined there.
UniqueDescriptor openParent(const QString &path, QByteArray *name)
{
    const QByteArray native = FileSystem::encodePath(path);
    const qsizetype slash = native.lastIndexOf('/');
    *name = native.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".")
                              : slash == 0 ? QByteArrayLiteral("/")
                                           : native.left(slash);
    if (!FileSystem::isPlainName(*name) || native.contains('\0')) {
        errno = EINVAL;
        return UniqueDescriptor();
    }
    return UniqueDescriptor(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The item just made as `name` in `folder`; when it cannot be examined (or the name led
// elsewhere the moment after), an identity that matches nothing, so that no undo takes an item
// it cannot vouch for.
FileIdentity examined(int folder, const QByteArray &name)
{
    return FileIdentity::of(folder, name.constData()).value_or(FileIdentity{});
}

} // namespace

namespace ItemCreation
{

int makeFolder(int folder, const QString &name, FileIdentity *made)
{
    const QByteArray native = FileSystem::encodePath(name);
    if (!FileSystem::isPlainName(native))
        return EINVAL;
    if (::mkdirat(folder, native.constData(), 0777) != 0)
        return errno;
    if (made)
        *made = examined(folder, native);
    return 0;
}

int makeEmptyFile(int folder, const QString &name, FileIdentity *made)
{
    const QByteArray native = FileSystem::encodePath(name);
    if (!FileSystem::isPlainName(native))
        return EINVAL;
    UniqueDescriptor file(::openat(folder, native.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isValid())
        return errno;
    // The file exists once open() succeeded; a failing close() cannot undo that.
    if (made)
        *made = FileIdentity::ofOpen(file.get()).value_or(FileIdentity{});
    return 0;
}

int makeSymbolicLink(const QString &path, const QString &target, FileIdentity *made)
{
    QByteArray name;
    const UniqueDescriptor folder = openParent(path, &name);
    if (!folder.isValid())
        return errno;
    const QByteArray content = FileSystem::encodePath(target);
    if (::symlinkat(content.constData(), folder.get(), name.constData()) != 0)
        return errno;
    if (made)
        *made = examined(folder.get(), name);
    return 0;
}

} // namespace ItemCreation
