/*
 * Keeps key-value settings as a JSON object in one file per store, cached in memory and shared by
 * the whole process. The first access to a store loads its file; later reads answer from the
 * cached object without looking at the disk. A change takes the store's mutex, then the lock file,
 * merges what another process wrote since, alters the cached object and replaces the file whole.
 * If that write fails, the change in memory is undone. The change signal goes out only after a
 * successful write, once both locks are released.
 */
#include "DefaultsStore.h"

#include "FileSystem.h"
#include "SetAside.h"
#include "StoredFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace
{

// JSON has no type for bytes, so they are stored as an object whose single key is this one and
// whose value is base64 text.
const QString dataMarker = QStringLiteral("$data");

// GenericConfigLocation adds neither organization nor application name, so the path stays the same
// whatever the running program calls itself.
QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tovrel");
}

// Containers are walked by hand so that byte arrays nested in them get their wrapper too: the
// bytes "hi" become {"$data": "aGk="} at any depth. The way back through fromJson does not restore
// every type: a string list returns as a variant list, a hash as a map.
QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QJsonObject{{dataMarker, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString &element : value.toStringList())
            array.append(element);
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QVariantHash: {
        QJsonObject object;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

// Exactly one key with a text value is required, so {"$data": "aGk=", "x": 1} remains an ordinary
// dictionary.
bool isData(const QJsonValue &value)
{
    return value.isObject() && value.toObject().size() == 1
        && value.toObject().value(dataMarker).isString();
}

// Expects a value that isData has accepted.
QByteArray dataOf(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toObject().value(dataMarker).toString().toLatin1());
}

QVariant fromJson(const QJsonValue &value)
{
    // Must come before the object case, or wrapped bytes would come back as a map.
    if (isData(value))
        return dataOf(value);
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    if (value.isObject()) {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    // Yields an invalid QVariant, so that object() answers the same for a stored null as for an
    // absent key. toVariant() would give a valid variant holding a null pointer.
    if (value.isNull() || value.isUndefined())
        return {};
    return value.toVariant();
}

// The way the platform's defaults read a text as a Boolean.
bool textAsBool(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
        || trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0
        || trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Otherwise the leading integer decides: "1", " +7abc" are true; "0", "abc" are false.
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-'))
        ++i;
    // No number is computed, so a long run of digits cannot overflow: one nonzero digit before the
    // first other character settles it. "-0012" is true at its "1"; "0x1" stops at the "x" and is
    // false.
    for (; i < trimmed.size() && trimmed[i].isDigit(); ++i) {
        if (trimmed[i] != u'0')
            return true;
    }
    return false;
}

// Another process that writes the same file holds "<file>.lock" from its look at the file to
// the end of its write, so neither puts back what the other has just written. A lock that cannot
// be had soon (a writer that hangs) does not hold the program up: the write then goes ahead.
class WriterLock
{
    static constexpr qint64 patience = 2000; // milliseconds

public:
    explicit WriterLock(const QString &file)
        : m_lock(file + QStringLiteral(".lock"))
    {
        // The lock file lies beside the settings file and cannot be created while their folder is
        // missing, as before the first write.
        QDir().mkpath(QFileInfo(file).absolutePath());
        // In milliseconds: a lock file older than ten seconds may be taken for stale and replaced,
        // so a crashed writer does not block others for good.
        m_lock.setStaleLockTime(10000);
        // Asked again every millisecond: QLockFile's own wait sleeps longer and longer between
        // tries (a tenth of a second, then twice that...), so that a writer busy with one write
        // after another kept it waiting past its time, and its write went ahead unlocked.
        QElapsedTimer waited;
        waited.start();
        // Only a lock held by someone else is worth waiting for. Other errors, such as a folder
        // that cannot be written, end the loop at once instead of using up the two seconds.
        while (!m_lock.tryLock(0) && m_lock.error() == QLockFile::LockFailedError
               && !waited.hasExpired(patience))
            QThread::usleep(1000);
    }

private:
    // Its destructor gives the lock back, so the lock lasts exactly as long as the WriterLock
    // object.
    QLockFile m_lock;
};

// What a reading of a settings file found, as DefaultsStore::m_diskDigest keeps it.
std::optional<QByteArray> digestOf(const StoredFile::Reading &reading)
{
    if (reading.isMissing())
        return std::nullopt;
    if (!reading.isRead())
        return QByteArray();
    return QCryptographicHash::hash(reading.bytes, QCryptographicHash::Sha256);
}

// Owns the stores. Callers get plain pointers, which stay valid until the process ends because
// entries are never erased and each store is a heap object that a rehash of the map does not move.
struct Registry
{
    QMutex mutex;
    std::unordered_map<std::string, std::unique_ptr<DefaultsStore>> stores;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

// Does not touch the disk; the file is read on first use.
DefaultsStore::DefaultsStore(const QString &suiteName, const QString &filePath)
    : m_suiteName(suiteName)
    , m_filePath(filePath)
{
}

// The name becomes part of a file name, so a slash, which would lead into another folder ("a/b" to
// suites/a/b.json), and a null character, which would end the path early, are refused.
bool DefaultsStore::isValidSuiteName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(u'/') && !name.contains(QChar(0));
}

DefaultsStore *DefaultsStore::standard()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // The empty key belongs to the standard store; suites use keys starting with "suite:", so the
    // two kinds cannot collide.
    auto &slot = r.stores[std::string()];
    if (!slot)
        slot.reset(new DefaultsStore(QString(), configFolder() + QStringLiteral("/standard.json")));
    return slot.get();
}

// Returns null for an invalid name. The same name gives the same object each time, so its users
// share one cache and one mutex.
DefaultsStore *DefaultsStore::suite(const QString &name)
{
    if (!isValidSuiteName(name))
        return nullptr;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    auto &slot = r.stores["suite:" + name.toStdString()];
    if (!slot) {
        slot.reset(new DefaultsStore(name,
                                     configFolder() + QStringLiteral("/suites/") + name
                                         + QStringLiteral(".json")));
    }
    return slot.get();
}

// Empties the stores but keeps the objects, since callers may hold pointers to them; the next
// access loads the file afresh. The registry's mutex is taken before a store's, and code that
// holds a store's mutex must not ask for the registry's, or the two could deadlock.
void DefaultsStore::resetForTesting()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    for (auto &[name, store] : r.stores) {
        QMutexLocker storeLock(&store->m_mutex);
        store->m_loaded = false;
        store->m_unreadable = false;
        store->m_values = {};
        store->m_diskDigest.reset();
    }
}

QString DefaultsStore::suiteName() const
{
    return m_suiteName;
}

QString DefaultsStore::filePath() const
{
    return m_filePath;
}

// The caller must hold m_mutex. A file that is missing or cannot be understood leaves the store
// empty; in the second case m_unreadable makes the next write move the file aside before replacing
// it.
void DefaultsStore::ensureLoaded() const
{
    if (m_loaded)
        return;
    // Set before the outcome is known, so that a failed load is not tried again at each read.
    m_loaded = true;
    m_values = {};
    const StoredFile::Reading reading = StoredFile::read(m_filePath, fileSizeLimit);
    m_diskDigest = digestOf(reading);
    if (reading.isMissing())
        return;
    QJsonParseError error;
    const QJsonDocument document = reading.isRead()
        ? QJsonDocument::fromJson(reading.bytes, &error)
        : QJsonDocument();
    if (!reading.isRead() || error.error != QJsonParseError::NoError || !document.isObject()) {
        m_unreadable = true;
        return;
    }
    m_values = document.object();
}

// Call with m_mutex and the writer lock held, after ensureLoaded() and before changing m_values:
// it replaces the whole object, so a change made earlier would be lost. Without it, a write would
// put back old values of keys that another process has changed.
void DefaultsStore::refreshFromDisk()
{
    // Read whole each time: only the contents tell a rewrite from the file seen last (a few
    // kilobytes, read once per write).
    const StoredFile::Reading reading = StoredFile::read(m_filePath, fileSizeLimit);
    const std::optional<QByteArray> now = digestOf(reading);
    // Covers this store's own last write too, whose digest writeLocked() records. A file found
    // unreadable twice also counts as unchanged, and m_unreadable then stays set from the first
    // time.
    if (now == m_diskDigest)
        return;
    m_diskDigest = now;
    if (reading.isMissing()) {
        // Removed by another hand: nothing of it is put back.
        m_values = {};
        m_unreadable = false;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = reading.isRead()
        ? QJsonDocument::fromJson(reading.bytes, &error)
        : QJsonDocument();
    if (!reading.isRead() || error.error != QJsonParseError::NoError || !document.isObject()) {
        // What another hand left cannot be read: it is set aside on this write, and the values
        // known here are kept.
        m_unreadable = true;
        return;
    }
    // Taken over whole, so keys that the other process removed disappear here as well.
    m_values = document.object();
    m_unreadable = false;
}

// Writes m_values as it stands; the caller holds m_mutex and must have made its change already. On
// failure `error` is filled in, and undoing the change in memory is left to the caller.
bool DefaultsStore::writeLocked(QString *error)
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    if (m_unreadable) {
        // Keep what could not be read: the user may want it back.
        if (FileSystem::itemExists(m_filePath) && !SetAside::moveFile(m_filePath)) {
            *error = QStringLiteral("cannot move the unreadable file aside");
            return false;
        }
        m_unreadable = false;
    }
    // QSaveFile writes to a temporary file that commit() renames over the old one, so a failure on
    // the way leaves the previous contents in place.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    // The result needs no check here: QSaveFile remembers a failed write and commit() then returns
    // false.
    file.write(bytes);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    // Lets the next refreshFromDisk() recognize this write as our own and skip the parsing.
    m_diskDigest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return true;
}

bool DefaultsStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    return m_values.contains(key);
}

QStringList DefaultsStore::keys() const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    return m_values.keys();
}

// Reads the given file directly, without any store's cache or locks. A missing, unreadable or
// malformed file gives no value, whereas a file holding "{}" gives an empty map.
std::optional<QVariantMap> DefaultsStore::persistentDomain(const QString &filePath)
{
    const StoredFile::Reading reading = StoredFile::read(filePath, fileSizeLimit);
    if (!reading.isRead())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reading.bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QVariantMap values;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        values.insert(it.key(), fromJson(it.value()));
    return values;
}

QVariant DefaultsStore::object(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? QVariant() : fromJson(*it);
}

// Strict, like the other typed readers: a stored 1 or "yes" gives no value here, though
// boolForKey() accepts both. An absent key reads as an undefined JSON value and fails the same
// type test.
std::optional<bool> DefaultsStore::boolValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> DefaultsStore::integerValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Only whole numbers pass: 3.0 gives 3, 3.5 gives nothing. The bound of 9.0e18 lies below the
    // qint64 limit of about 9.22e18, since converting a double outside that range is undefined
    // behavior.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e18)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<double> DefaultsStore::doubleValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> DefaultsStore::stringValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> DefaultsStore::dataValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!isData(value))
        return std::nullopt;
    return dataOf(value);
}

std::optional<QVariantList> DefaultsStore::arrayValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isArray())
        return std::nullopt;
    return fromJson(value).toList();
}

std::optional<QVariantMap> DefaultsStore::dictionaryValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    // Wrapped bytes are an object in JSON but not a dictionary to callers, so a value answers
    // either dataValue() or this, not both.
    if (!value.isObject() || isData(value))
        return std::nullopt;
    return fromJson(value).toMap();
}

// One element that is not text rejects the whole array, rather than giving a shortened list. An
// empty array gives an empty list.
std::optional<QStringList> DefaultsStore::stringArrayValue(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

// The lenient reader: any nonzero number is true, 0.5 included, and text is judged by
// textAsBool(). An absent key, null, array or object is false.
bool DefaultsStore::boolForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    ensureLoaded();
    const QJsonValue value = m_values.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString())
        return textAsBool(value.toString());
    return false;
}

void DefaultsStore::setValue(const QString &key, const QVariant &value)
{
    // Handed over before any lock is taken, because remove() takes the same ones itself.
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        // Must precede refreshFromDisk() and last until the write is done, so that a cooperating
        // process cannot change the file in between. Declared after the mutex locker, it is
        // released first.
        const WriterLock writer(m_filePath);
        ensureLoaded();
        refreshFromDisk();
        const QJsonValue json = toJson(value);
        const auto it = m_values.constFind(key);
        // An equal value needs neither a write nor a signal. While the file is unreadable the
        // write goes ahead all the same, so that a good file takes its place.
        if (it != m_values.constEnd() && *it == json && !m_unreadable)
            return;
        const QJsonObject before = m_values;
        m_values.insert(key, json);
        QString error;
        if (!writeLocked(&error)) {
            // Nothing is lost: memory keeps matching what is on disk.
            m_values = before;
            qWarning("DefaultsStore: cannot write %s: %s", qPrintable(m_filePath),
                     qPrintable(error));
            return;
        }
    }
    // Outside the block, so that a directly connected slot can read or write this store without
    // meeting a lock still held by this call.
    Q_EMIT valueChanged(key);
}

// Stores a second copy of the value under a key derived from `key`; the original entry stays.
// Returns the key of the copy, or nothing when `key` is absent or the write fails. An equal copy
// found already there is returned without a write or a signal.
std::optional<QString> DefaultsStore::setAside(const QString &key)
{
    QString asideKey;
    {
        QMutexLocker lock(&m_mutex);
        const WriterLock writer(m_filePath);
        ensureLoaded();
        refreshFromDisk();
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            return std::nullopt;
        const QJsonValue value = *it;
        // Kept once: a reader that meets the same value at every start makes no second copy.
        const QString stem = SetAside::stem(key);
        for (auto other = m_values.constBegin(); other != m_values.constEnd(); ++other) {
            if (other.key().startsWith(stem) && other.value() == value)
                return other.key();
        }
        const QString base = SetAside::name(key);
        asideKey = base;
        // With "base" and "base-2" both taken, the copy goes under "base-3"; an existing entry is
        // not overwritten.
        for (int attempt = 2; m_values.contains(asideKey); ++attempt)
            asideKey = base + QLatin1Char('-') + QString::number(attempt);
        m_values.insert(asideKey, value);
        QString error;
        if (!writeLocked(&error)) {
            // Removing the key is enough to undo the change, as the loop above made sure it was
            // not in use before.
            m_values.remove(asideKey);
            qWarning("DefaultsStore: cannot write %s: %s", qPrintable(m_filePath),
                     qPrintable(error));
            return std::nullopt;
        }
    }
    Q_EMIT valueChanged(asideKey);
    return asideKey;
}

void DefaultsStore::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        const WriterLock writer(m_filePath);
        ensureLoaded();
        refreshFromDisk();
        // Judged after the refresh: a key that another process has already removed causes no write
        // and no signal here.
        if (!m_values.contains(key))
            return;
        const QJsonObject before = m_values;
        m_values.remove(key);
        QString error;
        if (!writeLocked(&error)) {
            m_values = before;
            qWarning("DefaultsStore: cannot write %s: %s", qPrintable(m_filePath),
                     qPrintable(error));
            return;
        }
    }
    Q_EMIT valueChanged(key);
}
