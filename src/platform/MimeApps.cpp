#include "MimeApps.h"

#include "DesktopEntry.h"
#include "FileError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QSaveFile>
#include <QSet>

#include <cerrno>

namespace
{

// Why a file could not be opened or saved: the sentence for the system's error code, or Qt's own
// (translated) text when Qt refused by itself, as it does for a folder, and left errno alone.
QString reason(int code, const QFileDevice &file)
{
    if (code != 0)
        return FileError(code, file.fileName()).description();
    return file.errorString();
}

const QString defaultGroup = QStringLiteral("Default Applications");
const QString addedGroup = QStringLiteral("Added Associations");
const QString removedGroup = QStringLiteral("Removed Associations");

QMutex &writeMutex()
{
    static QMutex mutex;
    return mutex;
}

QString configHome()
{
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    return value.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : value;
}

QStringList configDirs()
{
    QString value = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (value.isEmpty())
        value = QStringLiteral("/etc/xdg");
    return value.split(u':', Qt::SkipEmptyParts);
}

// The names of the current desktop, lower-cased, most specific first.
QStringList desktopNames()
{
    QStringList names;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        names.append(name.toLower());
    return names;
}

// A folder that may hold mimeapps.list files, with the applications it holds itself (the data
// folders' applications folders; the config folders hold none).
struct Level
{
    QString folder;
    bool holdsApplications = false;
};

QList<Level> levels()
{
    QList<Level> result = {{configHome(), false}};
    for (const QString &dir : configDirs())
        result.append({dir, false});
    for (const QString &dir : DesktopEntry::applicationFolders())
        result.append({dir, true});
    return result;
}

// The names a type is written under: its canonical name and its aliases.
struct TypeNames
{
    QString name;
    QStringList all;
};

TypeNames typeNames(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return {mimeType, {mimeType}};
    return {type.name(), QStringList{type.name()} + type.aliases()};
}

// One group of a key file as read: key → semicolon list, the first occurrence of a key deciding.
using Group = QHash<QString, QStringList>;

QHash<QString, Group> readKeyFile(const QString &path)
{
    QHash<QString, Group> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    Group *current = nullptr;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (current->contains(key))
            continue;
        QStringList ids;
        for (const QString &id : line.mid(equals + 1).split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = id.trimmed();
            if (!trimmed.isEmpty())
                ids.append(trimmed);
        }
        current->insert(key, ids);
    }
    return groups;
}

QStringList lookUp(const Group &group, const TypeNames &type)
{
    QStringList ids;
    for (const QString &name : type.all) {
        for (const QString &id : group.value(name)) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

bool isInstalled(const QString &desktopId)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(desktopId);
    return entry && entry->isInstalled();
}

// The desktop ids of an applications folder (every .desktop file, usable or not, since a file
// here hides the same id in less important folders) and, in preference order, those that
// declare the type: the folder's mimeinfo.cache order first, then the rest by id.
struct FolderScan
{
    QSet<QString> ids;
    QStringList declaring;
};

FolderScan scanFolder(const QString &folder, const TypeNames &type)
{
    FolderScan scan;
    const QString root = QDir::cleanPath(folder) + u'/';
    QStringList declaring;
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString id = path.mid(root.size()).replace(u'/', u'-');
        scan.ids.insert(id);
        const std::optional<DesktopEntry> entry = DesktopEntry::load(path, id);
        if (!entry)
            continue;
        for (const QString &name : type.all) {
            if (entry->mimeTypes.contains(name)) {
                declaring.append(id);
                break;
            }
        }
    }
    declaring.sort();
    const Group cache = readKeyFile(folder + QStringLiteral("/mimeinfo.cache"))
                            .value(QStringLiteral("MIME Cache"));
    for (const QString &id : lookUp(cache, type)) {
        if (scan.ids.contains(id) && !scan.declaring.contains(id))
            scan.declaring.append(id);
    }
    for (const QString &id : std::as_const(declaring)) {
        if (!scan.declaring.contains(id))
            scan.declaring.append(id);
    }
    return scan;
}

QStringList associations(const TypeNames &type)
{
    QStringList results;
    QSet<QString> hidden;
    const auto add = [&](const QString &id) {
        if (!hidden.contains(id) && !results.contains(id) && isInstalled(id))
            results.append(id);
    };
    for (const Level &level : levels()) {
        const QHash<QString, Group> list = readKeyFile(level.folder + QStringLiteral("/mimeapps.list"));
        for (const QString &id : lookUp(list.value(addedGroup), type))
            add(id);
        for (const QString &id : lookUp(list.value(removedGroup), type))
            hidden.insert(id);
        if (!level.holdsApplications)
            continue;
        const FolderScan scan = scanFolder(level.folder, type);
        for (const QString &id : scan.declaring)
            add(id);
        hidden.unite(scan.ids);
    }
    return results;
}

// The list files that can name defaults, most important first.
QStringList defaultListFiles()
{
    QStringList files;
    const QStringList desktops = desktopNames();
    for (const Level &level : levels()) {
        for (const QString &desktop : desktops)
            files.append(level.folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        files.append(level.folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

std::optional<QString> explicitDefault(const QStringList &files, const TypeNames &type,
                                       const QStringList &associated)
{
    for (const QString &file : files) {
        const QHash<QString, Group> list = readKeyFile(file);
        for (const QString &id : lookUp(list.value(defaultGroup), type)) {
            if (associated.contains(id))
                return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> defaultForExactType(const TypeNames &type)
{
    const QStringList associated = associations(type);
    if (auto id = explicitDefault(defaultListFiles(), type, associated))
        return id;
    if (!associated.isEmpty())
        return associated.first();
    return std::nullopt;
}

QStringList typeAndAncestors(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return {mimeType};
    return QStringList{type.name()} + type.allAncestors();
}

// A key file edited line by line, so that whatever this code does not touch stays byte for byte.
class ListEditor
{
public:
    bool load(const QString &path, QString *error)
    {
        QFile file(path);
        if (!file.exists())
            return true;
        m_existed = true;
        errno = 0;
        if (!file.open(QIODevice::ReadOnly)) {
            *error = reason(errno, file);
            return false;
        }
        m_original = file.readAll();
        m_lines = QString::fromUtf8(m_original).split(u'\n');
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast(); // the final newline, added back when written
        return true;
    }

    bool existed() const { return m_existed; }
    QByteArray original() const { return m_original; }

    QByteArray bytes() const
    {
        QByteArray data;
        for (const QString &line : m_lines)
            data += line.toUtf8() + '\n';
        return data;
    }

    QStringList values(const QString &group, const QString &key) const
    {
        const qsizetype index = keyLine(group, key);
        if (index < 0)
            return {};
        QStringList ids;
        for (const QString &id : m_lines.at(index).section(u'=', 1).split(u';', Qt::SkipEmptyParts)) {
            if (!id.trimmed().isEmpty())
                ids.append(id.trimmed());
        }
        return ids;
    }

    void set(const QString &group, const QString &key, const QStringList &ids)
    {
        const QString line = key + u'=' + ids.join(u';') + u';';
        const qsizetype index = keyLine(group, key);
        if (index >= 0) {
            m_lines[index] = line;
            return;
        }
        const qsizetype header = groupLine(group);
        if (header < 0) {
            if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
                m_lines.append(QString());
            m_lines.append(u'[' + group + u']');
            m_lines.append(line);
            return;
        }
        // After the group's last entry, before the blank lines that separate it from the next.
        qsizetype end = header + 1;
        for (qsizetype i = header + 1; i < m_lines.size() && !isHeader(m_lines.at(i)); ++i) {
            if (!m_lines.at(i).trimmed().isEmpty())
                end = i + 1;
        }
        m_lines.insert(end, line);
    }

    void remove(const QString &group, const QString &key)
    {
        for (qsizetype index = keyLine(group, key); index >= 0; index = keyLine(group, key))
            m_lines.removeAt(index);
    }

private:
    static bool isHeader(const QString &line)
    {
        const QString trimmed = line.trimmed();
        return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
    }

    qsizetype groupLine(const QString &group) const
    {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).trimmed() == u'[' + group + u']')
                return i;
        }
        return -1;
    }

    qsizetype keyLine(const QString &group, const QString &key) const
    {
        bool inGroup = false;
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            const QString &line = m_lines.at(i);
            if (isHeader(line)) {
                inGroup = line.trimmed() == u'[' + group + u']';
                continue;
            }
            if (!inGroup || line.trimmed().startsWith(u'#'))
                continue;
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.left(equals).trimmed() == key)
                return i;
        }
        return -1;
    }

    bool m_existed = false;
    QByteArray m_original;
    QStringList m_lines;
};

// The file a write replaces: the target of a symbolic link, so a linked list stays linked.
QString writtenPath()
{
    const QString path = MimeApps::userListPath();
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return path;
}

std::optional<WorkspaceError> write(const QByteArray &data)
{
    const QString path = writtenPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        return WorkspaceError(QStringLiteral("「") + path + QStringLiteral("」に書き込めませんでした。")
                              + reason(errno, file));
    }
    return std::nullopt;
}

} // namespace

namespace MimeApps
{

QString userListPath()
{
    return configHome() + QStringLiteral("/mimeapps.list");
}

std::optional<QString> defaultApplication(const QString &mimeType)
{
    for (const QString &type : typeAndAncestors(mimeType)) {
        if (auto id = defaultForExactType(typeNames(type)))
            return id;
    }
    return std::nullopt;
}

QStringList associatedApplications(const QString &mimeType)
{
    return associations(typeNames(mimeType));
}

QStringList applications(const QString &mimeType)
{
    QStringList result;
    if (const std::optional<QString> first = defaultApplication(mimeType))
        result.append(*first);
    for (const QString &type : typeAndAncestors(mimeType)) {
        for (const QString &id : associations(typeNames(type))) {
            if (!result.contains(id))
                result.append(id);
        }
    }
    return result;
}

std::optional<WorkspaceError> setDefaultApplication(const QString &mimeType,
                                                    const QString &desktopId)
{
    const QMutexLocker locker(&writeMutex());
    const TypeNames type = typeNames(mimeType);
    if (!isInstalled(desktopId))
        return WorkspaceError(desktopId + QStringLiteral(" はインストールされていません"));

    // The desktop-specific user lists come before the one written here; one that names another
    // usable application would keep it the default.
    QStringList overriding;
    for (const QString &desktop : desktopNames())
        overriding.append(configHome() + u'/' + desktop + QStringLiteral("-mimeapps.list"));
    const QStringList associatedBefore = associations(type);
    if (const auto other = explicitDefault(overriding, type, associatedBefore);
        other && *other != desktopId) {
        return WorkspaceError(QStringLiteral("デスクトップ環境の設定で ") + *other
                              + QStringLiteral(" が ") + type.name
                              + QStringLiteral(" の既定のアプリになっています"));
    }

    ListEditor editor;
    QString readError;
    if (!editor.load(writtenPath(), &readError)) {
        return WorkspaceError(QStringLiteral("「") + userListPath()
                              + QStringLiteral("」を読めませんでした。") + readError);
    }
    for (const QString &name : type.all) {
        if (name != type.name)
            editor.remove(defaultGroup, name); // one entry, under the canonical name
    }
    editor.set(defaultGroup, type.name, {desktopId});

    // A default must be associated with its type.
    QStringList removed = editor.values(removedGroup, type.name);
    if (removed.removeAll(desktopId) > 0) {
        if (removed.isEmpty())
            editor.remove(removedGroup, type.name);
        else
            editor.set(removedGroup, type.name, removed);
    }
    if (!associatedBefore.contains(desktopId)) {
        QStringList added = editor.values(addedGroup, type.name);
        added.removeAll(desktopId);
        added.prepend(desktopId);
        editor.set(addedGroup, type.name, added);
    }

    if (auto error = write(editor.bytes()))
        return error;
    if (defaultForExactType(type) != desktopId) {
        // Something outside the user's list still wins: put the list back as it was.
        if (editor.existed())
            write(editor.original());
        else
            QFile::remove(writtenPath());
        return WorkspaceError(desktopId + QStringLiteral(" を ") + type.name
                              + QStringLiteral(" の既定のアプリにできませんでした"));
    }
    return std::nullopt;
}

std::optional<WorkspaceError> removeDefaultApplication(const QString &mimeType)
{
    const QMutexLocker locker(&writeMutex());
    const TypeNames type = typeNames(mimeType);
    ListEditor editor;
    QString readError;
    if (!editor.load(writtenPath(), &readError)) {
        return WorkspaceError(QStringLiteral("「") + userListPath()
                              + QStringLiteral("」を読めませんでした。") + readError);
    }
    const QByteArray before = editor.bytes();
    for (const QString &name : type.all)
        editor.remove(defaultGroup, name);
    const QByteArray after = editor.bytes();
    if (after == before)
        return std::nullopt;
    return write(after);
}

} // namespace MimeApps
