#include "BulkRenameJournal.h"

#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/SetAside.h"
#include "platform/StoredFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QString filePrefix = QStringLiteral("bulk-rename-");
const QString fileSuffix = QStringLiteral(".json");
// Only items under names of this form are ever moved by a recovery.
const QString temporaryPrefix = QStringLiteral(".tovrel-rename-");
constexpr int formatVersion = 1;

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(FileSystem::encodePath(text).toBase64());
}

std::optional<QString> decoded(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    return FileSystem::decodePath(*bytes);
}

std::optional<quint64> number(const QJsonValue &value)
{
    bool ok = false;
    const quint64 result = value.toString().toULongLong(&ok);
    return ok ? std::optional(result) : std::nullopt;
}

// A name of one item inside its folder: never a path, never "." or "..".
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".")
        && name != QLatin1String("..");
}

QJsonObject toJson(const BulkRenameJournal::Entry &entry)
{
    QJsonObject object{{QStringLiteral("folder"), encoded(entry.folder)},
                       {QStringLiteral("old"), encoded(entry.oldName)},
                       {QStringLiteral("temporary"), encoded(entry.temporaryName)},
                       {QStringLiteral("new"), encoded(entry.newName)}};
    if (entry.identity) {
        object.insert(QStringLiteral("device"), QString::number(entry.identity->device));
        object.insert(QStringLiteral("inode"), QString::number(entry.identity->inode));
        if (entry.identity->generation)
            object.insert(QStringLiteral("generation"),
                          QString::number(*entry.identity->generation));
        if (entry.identity->birth)
            object.insert(QStringLiteral("birth"),
                          QString(QString::number(entry.identity->birth->seconds) + u'.'
                                  + QString::number(entry.identity->birth->nanoseconds)));
    }
    return object;
}

std::optional<BulkRenameJournal::Entry> entryFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const std::optional<QString> folder = decoded(object.value(QLatin1String("folder")));
    const std::optional<QString> oldName = decoded(object.value(QLatin1String("old")));
    const std::optional<QString> temporaryName = decoded(object.value(QLatin1String("temporary")));
    const std::optional<QString> newName = decoded(object.value(QLatin1String("new")));
    if (!folder || !oldName || !temporaryName || !newName || !folder->startsWith(u'/')
        || !isPlainName(*oldName) || !isPlainName(*newName) || !isPlainName(*temporaryName)
        || !temporaryName->startsWith(temporaryPrefix))
        return std::nullopt;
    BulkRenameJournal::Entry entry{*folder, *oldName, *temporaryName, *newName, std::nullopt};
    // Journals of an earlier version hold no identity: still read, but nothing they name is
    // moved on their word alone. One that holds a damaged identity is not read at all.
    const QJsonValue device = object.value(QLatin1String("device"));
    const QJsonValue inode = object.value(QLatin1String("inode"));
    if (device.isUndefined() && inode.isUndefined())
        return entry;
    const std::optional<quint64> deviceNumber = number(device);
    const std::optional<quint64> inodeNumber = number(inode);
    if (!deviceNumber || !inodeNumber)
        return std::nullopt;
    FileIdentity identity{*deviceNumber, *inodeNumber, std::nullopt, std::nullopt};
    // The generation and the birth time came later: a journal without them still names its
    // items by device and inode.
    const QJsonValue generation = object.value(QLatin1String("generation"));
    if (!generation.isUndefined()) {
        const std::optional<quint64> read = number(generation);
        if (!read || *read > 0xFFFFFFFFu)
            return std::nullopt;
        identity.generation = quint32(*read);
    }
    const QJsonValue birth = object.value(QLatin1String("birth"));
    if (!birth.isUndefined()) {
        const QStringList parts = birth.toString().split(u'.');
        bool secondsOk = false;
        bool nanosecondsOk = false;
        const qint64 seconds = parts.value(0).toLongLong(&secondsOk);
        const uint nanoseconds = parts.value(1).toUInt(&nanosecondsOk);
        if (!birth.isString() || parts.size() != 2 || !secondsOk || !nanosecondsOk
            || nanoseconds > 999999999)
            return std::nullopt;
        identity.birth = FileIdentity::BirthTime{seconds, nanoseconds};
    }
    // No item has inode 0: what an item that could not be examined was written down as.
    if (*inodeNumber != 0)
        entry.identity = identity;
    return entry;
}

QByteArray serialized(const QList<BulkRenameJournal::Entry> &entries)
{
    QJsonArray items;
    for (const BulkRenameJournal::Entry &entry : entries)
        items.append(toJson(entry));
    const QJsonObject journal{{QStringLiteral("version"), formatVersion},
                              {QStringLiteral("items"), items}};
    return QJsonDocument(journal).toJson(QJsonDocument::Compact);
}

std::optional<QList<BulkRenameJournal::Entry>> parsed(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject journal = document.object();
    if (journal.value(QLatin1String("version")).toInt() != formatVersion
        || !journal.value(QLatin1String("items")).isArray())
        return std::nullopt;
    QList<BulkRenameJournal::Entry> entries;
    const QJsonArray items = journal.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        std::optional<BulkRenameJournal::Entry> entry = entryFromJson(item);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

bool writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// Writes `entries` as the journal at `path`: whole under a hidden name beside it, flushed and
// locked, and only then under its own name (replacing an earlier form of the same journal, which
// the caller holds), so that a recovery never finds it partly written or free. The descriptor
// that holds the lock; -1 when it could not be written, nothing being left behind.
int writeHeld(const QString &path, const QList<BulkRenameJournal::Entry> &entries)
{
    const QByteArray target = FileSystem::encodePath(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray staged = target.left(slash + 1) + '.' + target.mid(slash + 1) + ".writing";
    // One left by a process that ended while it wrote this journal's new form.
    ::unlink(staged.constData());
    const int descriptor = ::open(staged.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !writeAll(descriptor, serialized(entries))
        || ::fsync(descriptor) != 0 || ::rename(staged.constData(), target.constData()) != 0) {
        ::unlink(staged.constData());
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

enum class Ending
{
    unchanged,  // under its old name, or gone
    renamed,    // under its new name
    blocked,    // still under its temporary name
    unverified, // something is under its temporary name that the journal cannot vouch for
};

bool isItem(const QString &path, const BulkRenameJournal::Entry &entry)
{
    if (!entry.identity)
        return false;
    const std::optional<FileIdentity> now = FileIdentity::of(path);
    return now && entry.identity->matches(*now);
}

Ending finish(const BulkRenameJournal::Entry &entry)
{
    const QString temporary = entry.temporaryPath();
    if (FileSystem::itemExists(temporary)) {
        // Only the very item the run moved: anything else put under the name stays where it is.
        if (!entry.identity)
            return Ending::unverified;
        if (isItem(temporary, entry)) {
            if (CopyEngine::renameNoReplace(temporary, entry.newPath()) == 0)
                return Ending::renamed;
            if (CopyEngine::renameNoReplace(temporary, entry.oldPath()) == 0)
                return Ending::unchanged;
            return Ending::blocked;
        }
    }
    // The run had moved it on before it stopped: the item under its new name is this one.
    return isItem(entry.newPath(), entry) ? Ending::renamed : Ending::unchanged;
}
} // namespace

namespace BulkRenameJournal
{

QString Entry::oldPath() const
{
    return joined(folder, oldName);
}

QString Entry::temporaryPath() const
{
    return joined(folder, temporaryName);
}

QString Entry::newPath() const
{
    return joined(folder, newName);
}

QString directory()
{
    QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        dataFolder = QDir::homePath() + QStringLiteral("/.local/share");
    return dataFolder + QStringLiteral("/Tovrel");
}

Held::Held(QString path, int descriptor)
    : m_path(std::move(path))
    , m_descriptor(descriptor)
{
}

Held::Held(Held &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

Held &Held::operator=(Held &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Held::~Held()
{
    release();
}

void Held::remove()
{
    // Gone before it is let go: a recovery that takes the lock after it finds no journal there.
    if (m_descriptor >= 0)
        ::unlink(FileSystem::encodePath(m_path).constData());
    release();
}

void Held::release()
{
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

std::optional<Held> write(const QList<Entry> &entries)
{
    const QString folder = directory();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString path = folder + u'/' + filePrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + fileSuffix;
    const int descriptor = writeHeld(path, entries);
    if (descriptor < 0)
        return std::nullopt;
    return Held(path, descriptor);
}

std::optional<QList<Entry>> read(const QString &path)
{
    const StoredFile::Reading reading = StoredFile::read(path, fileSizeLimit);
    if (!reading.isRead())
        return std::nullopt;
    return parsed(reading.bytes);
}

QStringList journals()
{
    const QDir folder(directory());
    QStringList paths;
    const QStringList names = folder.entryList({filePrefix + u'*' + fileSuffix},
                                               QDir::Files | QDir::System | QDir::Hidden,
                                               QDir::Name);
    for (const QString &name : names)
        paths.append(folder.filePath(name));
    return paths;
}

Recovery recover(const QStringList &paths)
{
    Recovery recovery;
    for (const QString &path : paths) {
        const QByteArray native = FileSystem::encodePath(path);
        const RegularFile file = RegularFile::open(path);
        if (!file.isOpen() && !FileSystem::itemExists(path))
            continue; // its run was over before it could be taken
        if (file.isOpen()) {
            // A run still on its way holds its journal, whatever process it runs in (one that
            // is stopped, or slow on a hung mount, included): its hidden items are not astray.
            if (::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                continue;
            // Removed since it was listed (its run is over), or replaced by a new form of it
            // that another recovery wrote: not this journal any more.
            struct stat opened;
            struct stat named;
            if (::fstat(file.descriptor(), &opened) != 0 || opened.st_nlink == 0
                || ::stat(native.constData(), &named) != 0 || named.st_dev != opened.st_dev
                || named.st_ino != opened.st_ino)
                continue;
        }
        std::optional<QList<Entry>> entries;
        if (file.isOpen() && file.size() <= fileSizeLimit) {
            const std::optional<RegularFile::Contents> contents = file.read(fileSizeLimit);
            if (contents && !contents->cut)
                entries = parsed(contents->bytes);
        }
        if (!entries) {
            // Told once: set aside, it is not a journal any more at the next start.
            recovery.unreadable.append({path, SetAside::moveFile(path).value_or(QString())});
            continue;
        }
        QList<Entry> renamed;
        QList<Entry> blocked;
        QList<Entry> unverified;
        for (const Entry &entry : *entries) {
            switch (finish(entry)) {
            case Ending::renamed:
                renamed.append(entry);
                break;
            case Ending::blocked:
                blocked.append(entry);
                break;
            case Ending::unverified:
                unverified.append(entry);
                break;
            case Ending::unchanged:
                break;
            }
        }
        // The journal must not name the finished items any more, or a later start would count
        // them as renamed once again and move their tags a second time.
        bool settled = false;
        if (blocked.isEmpty()) {
            settled = ::unlink(native.constData()) == 0 || errno == ENOENT;
        } else if (const int rewritten = writeHeld(path, blocked); rewritten >= 0) {
            ::close(rewritten);
            settled = true;
        }
        if (!settled) {
            recovery.unreadable.append({path, QString()});
            continue;
        }
        recovery.renamed += renamed;
        recovery.blocked += blocked;
        recovery.unverified += unverified;
    }
    return recovery;
}

} // namespace BulkRenameJournal
