#pragma once

// A key-value settings store in the manner of the platform's user defaults: one JSON file per
// suite under $XDG_CONFIG_HOME/Tovrel/ ("standard.json" for the standard suite, suites/<name>.json
// for named ones). Values are JSON values; byte data is kept as {"$data": "<base64>"}.
//
// Threading: reads and writes may come from any thread (a mutex guards the values); every write
// goes straight to disk through QSaveFile, and valueChanged is emitted on the writing thread
// after the lock is released. One store object exists per suite and lives until the process ends.
//
// A file that cannot be read is set aside (SetAside) on the next write rather than written over;
// so is one that is not a regular file or is larger than fileSizeLimit, which is never read.
//
// Other processes (another Tovrel) may write the same file: a write here first takes in what is
// on disk when the file changed since this store last read or wrote it, and then changes only
// its own key, so it never puts back values another process has replaced. A change is told by
// the file's contents (a digest of its bytes): a rewrite can keep the device, the inode, the size
// and the time of the file this store saw. Writers hold the lock
// file "<file>.lock" (QLockFile) from that look at the file to the end of their write.
//
// Reading comes in two flavours, as the callers need both:
// - typed reads (boolValue, doubleValue, ...) answer std::nullopt for an absent key and for a value
//   of another type;
// - boolForKey is the store's own Boolean reading: a Boolean, a number (true when non-zero), or a
//   text ("YES"/"true" in any case, otherwise its leading integer being non-zero); false otherwise.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

class DefaultsStore : public QObject
{
    Q_OBJECT

public:
    // The standard suite.
    static DefaultsStore *standard();
    // A named suite, or nullptr when the name cannot be a suite name (empty, ".", "..", or
    // containing "/" or a NUL character).
    static DefaultsStore *suite(const QString &name);
    static bool isValidSuiteName(const QString &name);

    // Far more than settings ever take (the saved windows, the sidebar and the shortcuts are a
    // few kilobytes); a larger file is not this program's and is not read.
    static constexpr qint64 fileSizeLimit = 16 * 1024 * 1024;

    QString suiteName() const; // empty for the standard suite
    QString filePath() const;

    bool contains(const QString &key) const;
    QStringList keys() const;
    // The stored value as a QVariant (bool, double, QString, QByteArray, QVariantList, QVariantMap),
    // or an invalid QVariant when absent.
    QVariant object(const QString &key) const;

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<QVariantList> arrayValue(const QString &key) const;
    std::optional<QVariantMap> dictionaryValue(const QString &key) const;
    // An array whose every element is text, else nullopt.
    std::optional<QStringList> stringArrayValue(const QString &key) const;

    bool boolForKey(const QString &key) const;

    // Stores any of the value types above; an invalid QVariant removes the key.
    void setValue(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value) { setValue(key, value); }
    void remove(const QString &key);

    // Keeps the value of `key` under SetAside::name(key) as well, so that a reader that could
    // use only part of it may write its own over it without losing the rest. Nothing is written
    // when the key is absent or when a key of that form already holds the same value. The key
    // the value is kept under; absent when there is none or it could not be written.
    std::optional<QString> setAside(const QString &key);

    // The values of a settings file in this store's format that is not one of this
    // application's suites (another program's settings), read once; nothing when the file is
    // missing or unreadable.
    static std::optional<QVariantMap> persistentDomain(const QString &filePath);

    // Forgets every stored suite object's values and reloads them from disk on next use.
    // For tests that change XDG_CONFIG_HOME between cases.
    static void resetForTesting();

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    DefaultsStore(const QString &suiteName, const QString &filePath);

    void ensureLoaded() const; // call with m_mutex held
    // Takes in the file when another process has written it since; call with m_mutex held.
    void refreshFromDisk();
    bool writeLocked(QString *error); // call with m_mutex held


    const QString m_suiteName;
    const QString m_filePath;
    mutable QMutex m_mutex;
    mutable bool m_loaded = false;
    mutable bool m_unreadable = false; // the file exists but could not be decoded
    mutable QJsonObject m_values;
    // The file as this store last read or wrote it: a digest of its bytes, empty when it could
    // not be used; none when there was no file.
    mutable std::optional<QByteArray> m_diskDigest;
};
