#include "BulkRenameJournal.h"

#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/StoredFile.h"
#include "platform/SetAside.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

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
    // No item has inode 0: what an item that could not be examined was written down as.
    if (*inodeNumber != 0)
        entry.identity = CopyEngine::Identity{*deviceNumber, *inodeNumber};
    return entry;
}

bool save(const QString &path, const QList<BulkRenameJournal::Entry> &entries)
{
    QJsonArray items;
    for (const BulkRenameJournal::Entry &entry : entries)
        items.append(toJson(entry));
    const QJsonObject journal{{QStringLiteral("version"), formatVersion},
                              {QStringLiteral("items"), items}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(journal).toJson(QJsonDocument::Compact));
    return file.commit();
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
    return entry.identity && CopyEngine::identity(path) == entry.identity;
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

std::optional<QString> write(const QList<Entry> &entries)
{
    const QString folder = directory();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString path = folder + u'/' + filePrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + fileSuffix;
    if (!save(path, entries))
        return std::nullopt;
    return path;
}

std::optional<QList<Entry>> read(const QString &path)
{
    const StoredFile::Reading reading = StoredFile::read(path, fileSizeLimit);
    if (!reading.isRead())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(reading.bytes);
    const QJsonObject journal = document.object();
    if (journal.value(QLatin1String("version")).toInt() != formatVersion
        || !journal.value(QLatin1String("items")).isArray())
        return std::nullopt;
    QList<Entry> entries;
    const QJsonArray items = journal.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        std::optional<Entry> entry = entryFromJson(item);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

void remove(const QString &path)
{
    QFile::remove(path);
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
        const std::optional<QList<Entry>> entries = read(path);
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
        const bool settled = blocked.isEmpty() ? QFile::remove(path) || !QFile::exists(path)
                                               : save(path, blocked);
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
