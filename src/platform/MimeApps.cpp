#include "MimeApps.h"

#include "DesktopEntry.h"
#include "Environment.h"
#include "FileError.h"
#include "StoredFile.h"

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

// Why a file read whole could not be: what stands at the path instead of a readable regular file.
QString unreadableReason(const QString &path)
{
    const StoredFile::Found found = StoredFile::examine(path);
    switch (found.kind) {
    case StoredFile::Found::Kind::folder:
        return FileError(EISDIR, path).description();
    case StoredFile::Found::Kind::regularFile:
        return FileError(found.size > MimeApps::fileSizeLimit ? EFBIG : EACCES, path).description();
    case StoredFile::Found::Kind::missing:
        return FileError(ENOENT, path).description();
    case StoredFile::Found::Kind::other:
        break;
    }
    return QStringLiteral("通常のファイルではありません。");
}

// The lines of a file read whole through the bounded reader; none when it is absent or is no
// regular file within the cap (such a file counts as absent, as an unreadable one does).
QList<QByteArray> fileLines(const QString &path)
{
    const StoredFile::Reading reading = StoredFile::read(path, MimeApps::fileSizeLimit);
    if (!reading.isRead())
        return {};
    return reading.bytes.split('\n');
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
    const QString value = Environment::value(Environment::Variable::configHome);
    return value.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : value;
}

QStringList configDirs()
{
    QString value = Environment::value(Environment::Variable::configDirs);
    if (value.isEmpty())
        value = QStringLiteral("/etc/xdg");
    return value.split(u':', Qt::SkipEmptyParts);
}

// The names of the current desktop, lower-cased, most specific first.
QStringList desktopNames()
{
    QStringList names;
    const QString desktops = Environment::value(Environment::Variable::currentDesktop);
    for (const QString &name : desktops.split(u':', Qt::SkipEmptyParts))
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

// One group of a key file as read: key → semicolon list.
using Group = QHash<QString, QStringList>;

// Reads a key file the way GLib's key-file reader does, which is what the desktop's own lookup
// uses: blanks before a line and around "=" are ignored, a repeated key's last value counts, and
// the items of a list are taken as written (" b.desktop" names no application).
QHash<QString, Group> readKeyFile(const QString &path)
{
    QHash<QString, Group> groups;
    Group *current = nullptr;
    for (const QByteArray &bytes : fileLines(path)) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals <= 0)
            continue;
        current->insert(line.left(equals).trimmed(),
                        line.mid(equals + 1).trimmed().split(u';', Qt::SkipEmptyParts));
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

// Whether the application's entry lists the type (under any of its names) in its MimeType= line.
bool declares(const QString &desktopId, const TypeNames &type)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::find(desktopId);
    if (!entry)
        return false;
    for (const QString &name : type.all) {
        if (entry->mimeTypes.contains(name))
            return true;
    }
    return false;
}

// The desktop ids of every .desktop file in an applications folder, usable or not: a file here
// hides the same id in the less important folders.
QSet<QString> folderIds(const QString &folder)
{
    QSet<QString> ids;
    const QString root = QDir::cleanPath(folder) + u'/';
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ids.insert(it.next().mid(root.size()).replace(u'/', u'-'));
    return ids;
}

// The applications associated with the type, most preferred first. Each folder in turn adds its
// list's [Added Associations], then its list's [Removed Associations] hide an application from the
// folders after it, then an applications folder adds what its mimeinfo.cache names. The desktop
// reads the MimeType= lines through that cache only: an entry in a folder without a current cache
// (Tovrel's own in the user's folder) is associated with nothing it lists. `hidden` carries the
// removed associations from one type to its parent types.
QStringList associations(const TypeNames &type, QSet<QString> &hidden)
{
    QStringList results;
    QSet<QString> masked; // the ids of the applications folders already passed
    const auto add = [&](const QString &id) {
        if (!hidden.contains(id) && !masked.contains(id) && !results.contains(id))
            results.append(id);
    };
    for (const Level &level : levels()) {
        const QHash<QString, Group> list = readKeyFile(level.folder + QStringLiteral("/mimeapps.list"));
        for (const QString &id : lookUp(list.value(addedGroup), type))
            add(id);
        for (const QString &id : lookUp(list.value(removedGroup), type)) {
            if (!masked.contains(id) && !results.contains(id))
                hidden.insert(id);
        }
        if (!level.holdsApplications)
            continue;
        const Group cache = readKeyFile(level.folder + QStringLiteral("/mimeinfo.cache"))
                                .value(QStringLiteral("MIME Cache"));
        for (const QString &id : lookUp(cache, type))
            add(id);
        masked.unite(folderIds(level.folder));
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

// The [Default Applications] entries for the type in the files, in order. An entry need not be
// associated with the type, nor is a removed association passed over: the desktop's lookup
// honours a default whatever the associations say.
QStringList explicitDefaults(const QStringList &files, const TypeNames &type)
{
    QStringList ids;
    for (const QString &file : files) {
        const QHash<QString, Group> list = readKeyFile(file);
        for (const QString &id : lookUp(list.value(defaultGroup), type)) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

std::optional<QString> firstInstalled(const QStringList &ids)
{
    for (const QString &id : ids) {
        if (isInstalled(id))
            return id;
    }
    return std::nullopt;
}

// The type's default without looking at its parent types: the first installed application among
// the defaults, else among the associations.
std::optional<QString> defaultForExactType(const TypeNames &type, QSet<QString> &hidden)
{
    if (auto id = firstInstalled(explicitDefaults(defaultListFiles(), type)))
        return id;
    return firstInstalled(associations(type, hidden));
}

std::optional<QString> defaultForExactType(const TypeNames &type)
{
    QSet<QString> hidden;
    return defaultForExactType(type, hidden);
}

// The direct parents the shared MIME database declares for the type (its "subclasses" files).
// Qt's parentMimeTypes() adds text/plain or application/octet-stream to a type that declares
// none; the desktop's lookup does not fall back to those, and neither does this one.
QStringList declaredParents(const QString &mimeType)
{
    QStringList folders;
    QString dataHome = Environment::value(Environment::Variable::dataHome);
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(dataHome);
    QString dataDirs = Environment::value(Environment::Variable::dataDirs);
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    folders += dataDirs.split(u':', Qt::SkipEmptyParts);
    QStringList parents;
    for (const QString &folder : std::as_const(folders)) {
        for (const QByteArray &line : fileLines(folder + QStringLiteral("/mime/subclasses"))) {
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() == 2 && QString::fromUtf8(fields.at(0)) == mimeType) {
                const QString parent = QString::fromUtf8(fields.at(1));
                if (!parents.contains(parent))
                    parents.append(parent);
            }
        }
    }
    return parents;
}

// The type and its declared ancestors, nearest first (breadth first), each under its canonical
// name.
QStringList typeAndAncestors(const QString &mimeType)
{
    QStringList chain = {typeNames(mimeType).name};
    for (qsizetype i = 0; i < chain.size(); ++i) {
        for (const QString &parent : declaredParents(chain.at(i))) {
            const QString name = typeNames(parent).name;
            if (!chain.contains(name))
                chain.append(name);
        }
    }
    return chain;
}

// A key file edited line by line, so that whatever this code does not touch stays byte for byte.
class ListEditor
{
public:
    bool load(const QString &path, QString *error)
    {
        StoredFile::Reading reading = StoredFile::read(path, MimeApps::fileSizeLimit);
        // A link to nothing holds no list yet either: the list is written in its place.
        const QFileInfo info(path);
        if (reading.isMissing() || (info.isSymLink() && !info.exists()))
            return true;
        m_existed = true;
        if (!reading.isRead()) {
            *error = unreadableReason(path);
            return false;
        }
        m_original = std::move(reading.bytes);
        m_lines = QString::fromUtf8(m_original).split(u'\n');
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast(); // the final newline, added back when written
        m_loaded = bytes();
        return true;
    }

    bool existed() const { return m_existed; }
    QByteArray original() const { return m_original; }
    // Whether the edits changed what would be written (a list read without its final newline
    // is not rewritten for that alone).
    bool changed() const { return bytes() != m_loaded; }

    QByteArray bytes() const
    {
        QByteArray data;
        for (const QString &line : m_lines)
            data += line.toUtf8() + '\n';
        return data;
    }

    // The key's value as the readers take it: from its last line in the group.
    QStringList values(const QString &group, const QString &key) const
    {
        const QList<qsizetype> lines = keyLines(group, key);
        if (lines.isEmpty())
            return {};
        return m_lines.at(lines.last()).section(u'=', 1).trimmed().split(u';', Qt::SkipEmptyParts);
    }

    // Writes the key on its first line in the group; any later line of the same key, which
    // would win over it, goes.
    void set(const QString &group, const QString &key, const QStringList &ids)
    {
        const QString line = key + u'=' + ids.join(u';') + u';';
        const QList<qsizetype> lines = keyLines(group, key);
        if (!lines.isEmpty()) {
            m_lines[lines.first()] = line;
            for (qsizetype i = lines.size() - 1; i > 0; --i)
                m_lines.removeAt(lines.at(i));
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
        const QList<qsizetype> lines = keyLines(group, key);
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            m_lines.removeAt(lines.at(i));
    }

    // Removes the group when nothing but blank lines is left in it; the last group of the file
    // goes with the blank lines that separated it from the one before (as set() appends a new
    // group), so that a group the writer added goes as it came.
    void removeIfEmpty(const QString &group)
    {
        const qsizetype header = groupLine(group);
        if (header < 0)
            return;
        qsizetype end = header + 1;
        for (; end < m_lines.size() && !isHeader(m_lines.at(end)); ++end) {
            if (!m_lines.at(end).trimmed().isEmpty())
                return;
        }
        qsizetype start = header;
        if (end == m_lines.size()) {
            while (start > 0 && m_lines.at(start - 1).trimmed().isEmpty())
                --start;
        }
        m_lines.remove(start, end - start);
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

    QList<qsizetype> keyLines(const QString &group, const QString &key) const
    {
        QList<qsizetype> lines;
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
                lines.append(i);
        }
        return lines;
    }

    bool m_existed = false;
    QByteArray m_original;
    QByteArray m_loaded;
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

// A desktop-specific user list decides the type before the list written here does: one that
// names another usable application keeps the application from becoming the default, and one that
// names the application itself keeps it the default when it is withdrawn. Asked before anything
// is written, so that such a change fails as it is, in words that say which list decides.
std::optional<WorkspaceError> desktopListDecides(const TypeNames &type, const QString &desktopId,
                                                 bool makesDefault)
{
    QStringList overriding;
    for (const QString &desktop : desktopNames())
        overriding.append(configHome() + u'/' + desktop + QStringLiteral("-mimeapps.list"));
    const std::optional<QString> decided = firstInstalled(explicitDefaults(overriding, type));
    if (!decided || (*decided == desktopId) == makesDefault)
        return std::nullopt;
    return WorkspaceError(QStringLiteral("デスクトップ環境の設定で ") + *decided
                          + QStringLiteral(" が ") + type.name
                          + QStringLiteral(" の既定のアプリになっています"));
}

// Writes the edited list and judges the change by the type's default the desktop reads then:
// the application (`makesDefault`) or not it. Where something outside the user's list still
// decides otherwise, the list is put back as it was and the change fails.
std::optional<WorkspaceError> commit(const ListEditor &editor, const TypeNames &type,
                                     const QString &desktopId, bool makesDefault)
{
    const bool changed = editor.changed();
    if (changed) {
        if (auto error = write(editor.bytes()))
            return error;
    }
    if ((defaultForExactType(type) == desktopId) == makesDefault)
        return std::nullopt;
    if (changed) {
        if (editor.existed())
            write(editor.original());
        else
            QFile::remove(writtenPath());
    }
    if (makesDefault) {
        return WorkspaceError(desktopId + QStringLiteral(" を ") + type.name
                              + QStringLiteral(" の既定のアプリにできませんでした"));
    }
    return WorkspaceError(type.name + QStringLiteral(" の既定のアプリは ") + desktopId
                          + QStringLiteral(" のままです"));
}

// Makes the application the type's default in the user's list: alone on the type's line, or
// ahead of the applications the user had listed there (`keepOthers`), which become the default
// again once it is withdrawn.
std::optional<WorkspaceError> makeDefault(const QString &mimeType, const QString &desktopId,
                                          bool keepOthers)
{
    const QMutexLocker locker(&writeMutex());
    const TypeNames type = typeNames(mimeType);
    if (!isInstalled(desktopId))
        return WorkspaceError(desktopId + QStringLiteral(" はインストールされていません"));
    if (auto refusal = desktopListDecides(type, desktopId, true))
        return refusal;

    ListEditor editor;
    QString readError;
    if (!editor.load(writtenPath(), &readError)) {
        return WorkspaceError(QStringLiteral("「") + MimeApps::userListPath()
                              + QStringLiteral("」を読めませんでした。") + readError);
    }
    QStringList defaults = {desktopId};
    for (const QString &name : type.all) {
        if (keepOthers) {
            for (const QString &id : editor.values(defaultGroup, name)) {
                if (!defaults.contains(id))
                    defaults.append(id);
            }
        }
        if (name != type.name)
            editor.remove(defaultGroup, name); // one entry, under the canonical name
    }
    editor.set(defaultGroup, type.name, defaults);

    // A default should be associated with its type (readers that follow the association rules
    // to the letter pass over one that is not): the user's own removal of it is taken back, and
    // an application whose entry does not list the type gets an added association.
    QStringList removed = editor.values(removedGroup, type.name);
    if (removed.removeAll(desktopId) > 0) {
        if (removed.isEmpty())
            editor.remove(removedGroup, type.name);
        else
            editor.set(removedGroup, type.name, removed);
    }
    if (!declares(desktopId, type)) {
        QStringList added = editor.values(addedGroup, type.name);
        added.removeAll(desktopId);
        added.prepend(desktopId);
        editor.set(addedGroup, type.name, added);
    }
    return commit(editor, type, desktopId, true);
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
    QSet<QString> hidden;
    for (const QString &type : typeAndAncestors(mimeType)) {
        if (auto id = defaultForExactType(typeNames(type), hidden))
            return id;
    }
    return std::nullopt;
}

QStringList associatedApplications(const QString &mimeType)
{
    QSet<QString> hidden;
    QStringList installed;
    for (const QString &id : associations(typeNames(mimeType), hidden)) {
        if (isInstalled(id))
            installed.append(id);
    }
    return installed;
}

QStringList applications(const QString &mimeType)
{
    QStringList result;
    if (const std::optional<QString> first = defaultApplication(mimeType))
        result.append(*first);
    QSet<QString> hidden;
    for (const QString &type : typeAndAncestors(mimeType)) {
        for (const QString &id : associations(typeNames(type), hidden)) {
            if (!result.contains(id) && isInstalled(id))
                result.append(id);
        }
    }
    return result;
}

std::optional<WorkspaceError> setDefaultApplication(const QString &mimeType,
                                                    const QString &desktopId)
{
    return makeDefault(mimeType, desktopId, false);
}

std::optional<WorkspaceError> preferApplication(const QString &mimeType, const QString &desktopId)
{
    return makeDefault(mimeType, desktopId, true);
}

std::optional<WorkspaceError> withdrawApplication(const QString &mimeType,
                                                  const QString &desktopId)
{
    const QMutexLocker locker(&writeMutex());
    const TypeNames type = typeNames(mimeType);
    if (auto refusal = desktopListDecides(type, desktopId, false))
        return refusal;
    ListEditor editor;
    QString readError;
    if (!editor.load(writtenPath(), &readError)) {
        return WorkspaceError(QStringLiteral("「") + userListPath()
                              + QStringLiteral("」を読めませんでした。") + readError);
    }
    for (const QString &group : {defaultGroup, addedGroup}) {
        bool changed = false;
        for (const QString &name : type.all) {
            QStringList ids = editor.values(group, name);
            if (ids.removeAll(desktopId) == 0)
                continue;
            changed = true;
            if (ids.isEmpty())
                editor.remove(group, name);
            else
                editor.set(group, name, ids);
        }
        if (changed)
            editor.removeIfEmpty(group);
    }
    return commit(editor, type, desktopId, false);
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
