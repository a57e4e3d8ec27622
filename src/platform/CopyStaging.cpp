#include "CopyStaging.h"

#include "FileSystem.h"
#include "MountTable.h"
#include "UniqueDescriptor.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <optional>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QByteArray copyPrefix = QByteArrayLiteral(".tovrel-copy-");
const QByteArray expansionPrefix = QByteArrayLiteral(".tovrel-expand-");
const QByteArray compressionPrefix = QByteArrayLiteral(".tovrel-compress-");
const QByteArray caseChangePrefix = QByteArrayLiteral(".tovrel-case-");
const QByteArray holderPrefix = QByteArrayLiteral(".tovrel-hold-");
constexpr qsizetype uuidLength = 36;

// The record of what was made under a staging name sits beside the name's record, under the
// name with this in front: no staging name, so that a version that knows no such records passes
// it by.
const QByteArray identityPrefix = QByteArrayLiteral("made");
// And the names of a change of letter case, "<from>/<to>" (a name holds no slash).
const QByteArray namesPrefix = QByteArrayLiteral("names");
// And the drive the item is on.
const QByteArray volumePrefix = QByteArrayLiteral("drive");

QByteArray besideRecord(const QByteArray &record, const QByteArray &prefix)
{
    const qsizetype slash = record.lastIndexOf('/');
    return record.left(slash + 1) + prefix + record.mid(slash + 1);
}

QByteArray identityRecordOf(const QByteArray &record)
{
    return besideRecord(record, identityPrefix);
}

QByteArray namesRecordOf(const QByteArray &record)
{
    return besideRecord(record, namesPrefix);
}

QByteArray volumeRecordOf(const QByteArray &record)
{
    return besideRecord(record, volumePrefix);
}

// The drive that holds the folder of the absolute path `path`; empty when unknown.
QByteArray volumeOfFolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
    const UniqueDescriptor opened(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return opened.isValid() ? MountTable::volumeIdentity(opened.get()) : QByteArray();
}

// What a link holds; empty when it cannot be read.
QByteArray linkText(const QByteArray &path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return {};
    return QByteArray(target, length);
}

// "device.inode.generation.seconds.nanoseconds", the last three empty where unknown.
QByteArray identityText(const FileIdentity &made)
{
    const auto optional = [](const auto &value) {
        return value ? QByteArray::number(*value) : QByteArray();
    };
    return QByteArray::number(made.device) + '.' + QByteArray::number(made.inode) + '.'
        + optional(made.generation) + '.'
        + (made.birth ? QByteArray::number(made.birth->seconds) + '.'
                            + QByteArray::number(made.birth->nanoseconds)
                      : QByteArray("."));
}

std::optional<FileIdentity> identityFromText(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 5)
        return std::nullopt;
    bool deviceRead = false;
    bool inodeRead = false;
    FileIdentity made;
    made.device = parts[0].toULongLong(&deviceRead);
    made.inode = parts[1].toULongLong(&inodeRead);
    if (!deviceRead || !inodeRead)
        return std::nullopt;
    bool read = false;
    if (!parts[2].isEmpty()) {
        made.generation = parts[2].toUInt(&read);
        if (!read)
            return std::nullopt;
    }
    if (!parts[3].isEmpty() || !parts[4].isEmpty()) {
        bool secondsRead = false;
        FileIdentity::BirthTime birth;
        birth.seconds = parts[3].toLongLong(&secondsRead);
        birth.nanoseconds = parts[4].toUInt(&read);
        if (!secondsRead || !read)
            return std::nullopt;
        made.birth = birth;
    }
    return made;
}

const QByteArray &prefixOf(CopyStaging::Purpose purpose)
{
    switch (purpose) {
    case CopyStaging::Purpose::expansion:
        return expansionPrefix;
    case CopyStaging::Purpose::compression:
        return compressionPrefix;
    case CopyStaging::Purpose::caseChange:
        return caseChangePrefix;
    case CopyStaging::Purpose::holder:
        return holderPrefix;
    case CopyStaging::Purpose::copy:
        break;
    }
    return copyPrefix;
}

// The length of the staging prefix `name` begins with; 0 for none.
qsizetype prefixLength(const QByteArray &name)
{
    for (const QByteArray *prefix :
         {&copyPrefix, &expansionPrefix, &compressionPrefix, &caseChangePrefix, &holderPrefix}) {
        if (name.startsWith(*prefix))
            return prefix->size();
    }
    return 0;
}

// A small file of the kernel's, read whole; empty when it cannot be read.
QByteArray readProcFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || contents.size() > 64 * 1024)
            break;
        contents.append(buffer, count);
    }
    ::close(fd);
    return contents;
}

// What a name says when the boot it was made in is unknown.
const QByteArray unknownBoot(32, '0');

// The id the kernel drew at this boot, as 32 hex digits.
QByteArray bootId()
{
    QByteArray id = readProcFile("/proc/sys/kernel/random/boot_id").trimmed();
    id.replace('-', QByteArray());
    return id.size() == 32 ? id.toLower() : unknownBoot;
}

// Whether /proc shows the processes of this process's own PID namespace: a /proc mounted for
// another namespace (left over in a container) would name other processes by the same numbers.
bool procIsOurs()
{
    char self[32];
    const ssize_t length = ::readlink("/proc/self", self, sizeof self - 1);
    if (length <= 0)
        return false;
    return QByteArray(self, length) == QByteArray::number(qint64(::getpid()));
}

// When the process started, in clock ticks since the boot (the 22nd field of its stat file,
// counted after the command name, which may hold anything up to its last ")"). Absent when it
// cannot be read: no such process, or one this process may not see (/proc mounted with hidepid).
std::optional<quint64> startTime(qint64 pid)
{
    if (!procIsOurs())
        return std::nullopt;
    const QByteArray stat = readProcFile("/proc/" + QByteArray::number(pid) + "/stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    constexpr qsizetype startField = 22 - 3; // the list begins with the 3rd field
    if (fields.size() <= startField)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(startField).toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

// The PID namespace this process runs in, by the number the kernel gives it; 0 when unknown.
// Process ids and start times mean something only inside their own namespace.
quint64 pidNamespace()
{
    char link[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (length <= 0)
        return 0;
    const QByteArray text(link, length); // "pid:[4026531836]"
    if (!text.startsWith("pid:[") || !text.endsWith(']'))
        return 0;
    bool ok = false;
    const quint64 number = text.mid(5, text.size() - 6).toULongLong(&ok);
    return ok ? number : 0;
}

struct Owner
{
    QByteArray boot;
    quint64 pidNamespace = 0; // 0: not named (a name of an earlier version) or unknown
    qint64 pid = 0;
    quint64 start = 0;

    bool operator==(const Owner &) const = default;
};

Owner thisProcess()
{
    static const QByteArray boot = bootId();
    // Asked again in a forked child, which is a process of its own (and may have entered a
    // namespace of its own).
    static QMutex mutex;
    static Owner owner;
    QMutexLocker locker(&mutex);
    if (owner.pid != qint64(::getpid())) {
        // Without its own start time, a name could not tell this process from a later one that
        // is given its id: it then names no namespace, and nobody counts it as ended before
        // the next boot.
        const std::optional<quint64> start = startTime(::getpid());
        owner = {boot, start ? pidNamespace() : 0, qint64(::getpid()), start.value_or(0)};
    }
    return owner;
}

// The owner a staging name carries: none for a name of the first version, which had none.
struct ParsedName
{
    bool valid = false;
    std::optional<Owner> owner;
};

ParsedName parse(const QByteArray &name)
{
    const qsizetype prefix = prefixLength(name);
    if (prefix == 0 || name.size() < prefix + uuidLength)
        return {};
    if (QUuid::fromString(QLatin1String(name.mid(prefix, uuidLength))).isNull())
        return {};
    const QByteArray rest = name.mid(prefix + uuidLength);
    if (rest.isEmpty())
        return {true, std::nullopt};
    const QList<QByteArray> parts = rest.mid(1).split('.');
    // "<boot>.<namespace>.<pid>.<start>"; a name of an earlier version has no namespace.
    if (!rest.startsWith('.') || (parts.size() != 3 && parts.size() != 4) || parts.at(0).isEmpty())
        return {};
    const qsizetype pidAt = parts.size() - 2;
    bool namespaceOk = true;
    bool pidOk = false;
    bool startOk = false;
    Owner owner{parts.at(0), parts.size() == 4 ? parts.at(1).toULongLong(&namespaceOk) : 0,
                parts.at(pidAt).toLongLong(&pidOk), parts.at(pidAt + 1).toULongLong(&startOk)};
    if (!namespaceOk || !pidOk || !startOk || owner.pid <= 0)
        return {};
    return {true, owner};
}

// Whether the process that made a name of this boot is proven to have ended: no process has its
// id in its namespace, or the one that has it started at another time (the id was given again).
// Not proven when its namespace is not this process's, or not known (a name of an earlier
// version), or when the process is there but its start cannot be read (/proc mounted with
// hidepid, another user's process): such an owner may well still be writing.
bool hasEnded(const Owner &owner, const Owner &self)
{
    if (owner.pidNamespace == 0 || self.pidNamespace == 0
        || owner.pidNamespace != self.pidNamespace)
        return false;
    if (::kill(pid_t(owner.pid), 0) != 0 && errno == ESRCH)
        return true;
    const std::optional<quint64> start = startTime(owner.pid);
    return start && *start != owner.start;
}

QMutex &inProgressMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QByteArray> &inProgress()
{
    static QSet<QByteArray> names;
    return names;
}

bool isInProgress(const QByteArray &name)
{
    QMutexLocker locker(&inProgressMutex());
    return inProgress().contains(name);
}

// When the machine started, on the wall clock.
struct timespec bootTime()
{
    struct timespec now{}, sinceBoot{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    struct timespec boot{now.tv_sec - sinceBoot.tv_sec, now.tv_nsec - sinceBoot.tv_nsec};
    if (boot.tv_nsec < 0) {
        boot.tv_nsec += 1000000000L;
        --boot.tv_sec;
    }
    return boot;
}

bool isBefore(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

namespace CopyStaging
{

Claim::Claim(Purpose purpose)
{
    const Owner owner = thisProcess();
    m_name = prefixOf(purpose)
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + '.' + owner.boot + '.' + QByteArray::number(owner.pidNamespace) + '.'
        + QByteArray::number(owner.pid) + '.' + QByteArray::number(owner.start);
    QMutexLocker locker(&inProgressMutex());
    inProgress().insert(m_name);
}

Claim::~Claim()
{
    if (!m_released)
        release(true);
}

bool Claim::record(const QByteArray &path)
{
    // A copy goes on without one: only a leftover could not be found again at the next start.
    const QString folder = recordFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        errno = folder.isEmpty() ? ENOENT : EACCES;
        return false;
    }
    QByteArray target = path;
    if (!target.startsWith('/')) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        target = QByteArray(cwd) + '/' + path;
    }
    const QByteArray record = FileSystem::encodePath(folder) + '/' + m_name;
    // The drive first: a record found without it is judged as an earlier version's.
    const QByteArray volume = volumeOfFolderOf(target);
    const QByteArray volumeRecord = volumeRecordOf(record);
    if (!volume.isEmpty() && ::symlink(volume.constData(), volumeRecord.constData()) == 0)
        m_volume = volumeRecord;
    if (::symlink(target.constData(), record.constData()) != 0) {
        const int error = errno;
        if (!m_volume.isEmpty())
            ::unlink(m_volume.constData());
        m_volume.clear();
        errno = error;
        return false;
    }
    m_record = record;
    return true;
}

bool Claim::recordNames(const QByteArray &from, const QByteArray &to)
{
    if (m_record.isEmpty() || from.isEmpty() || to.isEmpty() || from.contains('/')
        || to.contains('/')) {
        errno = EINVAL;
        return false;
    }
    const QByteArray record = namesRecordOf(m_record);
    if (::symlink(QByteArray(from + '/' + to).constData(), record.constData()) != 0)
        return false;
    m_names = record;
    return true;
}

void Claim::identify(const FileIdentity &made)
{
    if (m_record.isEmpty() || !m_identity.isEmpty())
        return;
    const QByteArray record = identityRecordOf(m_record);
    if (::symlink(identityText(made).constData(), record.constData()) == 0)
        m_identity = record;
}

bool Claim::identifyFolder(int folder)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return false;
    }
    bool empty = true;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    const bool listedWhole = errno == 0;
    ::closedir(dir);
    if (!empty || !listedWhole)
        return false;
    if (const std::optional<FileIdentity> made = FileIdentity::ofOpen(folder))
        identify(*made);
    return true;
}

void Claim::release(bool leftover)
{
    m_released = true;
    if (!leftover && !m_record.isEmpty())
        forget(m_record);
    QMutexLocker locker(&inProgressMutex());
    inProgress().remove(m_name);
}

bool isStagingName(const QByteArray &name)
{
    return parse(name).valid;
}

std::optional<Purpose> purposeOf(const QByteArray &name)
{
    if (!isStagingName(name))
        return std::nullopt;
    for (const Purpose purpose : {Purpose::copy, Purpose::expansion, Purpose::compression,
                                  Purpose::caseChange, Purpose::holder}) {
        if (name.startsWith(prefixOf(purpose)))
            return purpose;
    }
    return std::nullopt;
}

bool isAbandoned(const QByteArray &name, const struct timespec &lastChanged)
{
    const ParsedName parsed = parse(name);
    if (!parsed.valid)
        return false;
    if (!parsed.owner)
        return isBefore(lastChanged, bootTime()); // nothing has written it since the boot
    const Owner &owner = *parsed.owner;
    const Owner self = thisProcess();
    if (owner == self)
        return !isInProgress(name);
    if (self.boot == unknownBoot || owner.boot == unknownBoot)
        return false; // a boot unknown: nothing tells whether the owner has ended
    if (owner.boot != self.boot)
        return true; // left by an earlier boot, unless it is another machine's: see the lock
    return hasEnded(owner, self);
}

std::vector<Record> records()
{
    std::vector<Record> found;
    const QByteArray folder = FileSystem::encodePath(recordFolder());
    DIR *dir = folder.isEmpty() ? nullptr : ::opendir(folder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!isStagingName(name))
            continue;
        const QByteArray path = folder + '/' + name;
        const QByteArray staged = linkText(path);
        const Purpose purpose = purposeOf(name).value_or(Purpose::copy);
        // A record stands only for the item of its own name; a holder's, for the one visible
        // name the holder was made under.
        const QByteArray leaf = staged.mid(staged.lastIndexOf('/') + 1);
        if (!staged.startsWith('/')
            || (purpose == Purpose::holder ? leaf.isEmpty() || leaf == "." || leaf == ".."
                                           : leaf != name))
            continue;
        const std::optional<FileIdentity> made = identityFromText(linkText(identityRecordOf(path)));
        // A link's own time is when it was made: what a link holds never changes.
        struct stat record;
        const std::time_t recorded =
            ::lstat(path.constData(), &record) == 0 ? record.st_mtim.tv_sec : std::time_t(0);
        Record each{path, staged, made, recorded, purpose, {}, {}, linkText(volumeRecordOf(path))};
        if (purpose == Purpose::caseChange) {
            const QList<QByteArray> names = linkText(namesRecordOf(path)).split('/');
            if (names.size() == 2 && !names.at(0).isEmpty() && !names.at(1).isEmpty()) {
                each.from = names.at(0);
                each.to = names.at(1);
            }
        }
        found.push_back(each);
    }
    ::closedir(dir);
    return found;
}

void forget(const QByteArray &path)
{
    // What was made goes first: a record left alone by an end in between says less, not more.
    ::unlink(identityRecordOf(path).constData());
    ::unlink(namesRecordOf(path).constData());
    ::unlink(path.constData());
    ::unlink(volumeRecordOf(path).constData());
}

QString recordFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Tovrel/copying");
}

} // namespace CopyStaging
