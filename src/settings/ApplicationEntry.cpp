#include "ApplicationEntry.h"

#include "model/DefaultFileApps.h"
#include "model/PreviewFileKind.h"
#include "platform/ContentTypes.h"
#include "platform/SetAside.h"
#include "platform/StoredFile.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

// Resources of a static library are registered by hand.
static void registerResources()
{
    Q_INIT_RESOURCE(settings);
}

namespace
{
QString templateText()
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    QFile file(QStringLiteral(":/settings/tovrel.desktop.in"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One argument of an Exec line: quoted when it holds a reserved character, with the quoting of
// the Exec key and then the escaping of a string value applied, and "%" doubled.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString result;
    if (quote) {
        result += u'"';
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                result += u'\\';
            result += c;
        }
        result += u'"';
    } else {
        result = argument;
    }
    result.replace(u'\\', QStringLiteral("\\\\"));
    result.replace(u'%', QStringLiteral("%%"));
    return result;
}

const QString &folderType()
{
    static const QString type = QStringLiteral("inode/directory");
    return type;
}

// One writer at a time, and the types claimed by the changes running now (counted: two changes
// may claim one type).
QMutex &mutex()
{
    static QMutex lock;
    return lock;
}

QMap<QString, int> &claims()
{
    static QMap<QString, int> claimed;
    return claimed;
}

// The user's copy for the running program, offered for what Tovrel opens now and what is
// claimed, in the order of offerableTypes(). The caller holds the mutex.
bool writeCurrent()
{
    const QStringList opened = ApplicationEntry::openedTypes();
    QStringList types;
    for (const QString &type : ApplicationEntry::offerableTypes()) {
        if (opened.contains(type) || claims().value(type) > 0)
            types.append(type);
    }
    return ApplicationEntry::write(QCoreApplication::applicationFilePath(), types);
}
} // namespace

namespace ApplicationEntry
{

QString text(const QString &program, const QStringList &mimeTypes)
{
    QString entry = templateText();
    entry.replace(QStringLiteral("@TOVREL_EXEC@"), execArgument(program));
    if (!mimeTypes.isEmpty())
        entry += QStringLiteral("MimeType=") + mimeTypes.join(u';') + QStringLiteral(";\n");
    return entry;
}

QString userPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/tovrel.desktop");
}

QStringList offerableTypes()
{
    QStringList types{folderType()};
    for (const PreviewFileKind kind : allPreviewFileKinds()) {
        for (const QString &identifier : typeIdentifiers(kind)) {
            for (const QString &type : ContentTypes::mimeTypes(identifier)) {
                if (!types.contains(type))
                    types.append(type);
            }
        }
    }
    return types;
}

QStringList openedTypes()
{
    QStringList opened;
    for (const QString &type : offerableTypes()) {
        const std::optional<QString> application = Workspace::defaultApplicationForType(type);
        if (application && DefaultFileApps::isTovrel(QUrl::fromLocalFile(*application)))
            opened.append(type);
    }
    return opened;
}

bool write(const QString &program, const QStringList &mimeTypes)
{
    const QByteArray wanted = text(program, mimeTypes).toUtf8();
    if (wanted.isEmpty())
        return false;
    const QString path = userPath();
    // Only a regular file of an entry's size is read: a FIFO or a link to a device in its place
    // would hold the read for good or never end it.
    constexpr qint64 entrySizeLimit = 1024 * 1024;
    const StoredFile::Reading current = StoredFile::read(path, entrySizeLimit);
    if (current.isRead() && current.bytes == wanted)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes through a link to its target: what is no regular file (or far too large
    // for an entry) is first kept aside, and the entry is written in its place.
    if (!current.isRead() && !current.isMissing() && !SetAside::moveFile(path))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wanted) == wanted.size() && file.commit();
}

bool claim(const QStringList &mimeTypes)
{
    const QMutexLocker locker(&mutex());
    for (const QString &type : mimeTypes)
        ++claims()[type];
    if (writeCurrent())
        return true;
    for (const QString &type : mimeTypes) {
        if (--claims()[type] <= 0)
            claims().remove(type);
    }
    return false;
}

void release(const QStringList &mimeTypes)
{
    const QMutexLocker locker(&mutex());
    for (const QString &type : mimeTypes) {
        if (--claims()[type] <= 0)
            claims().remove(type);
    }
    if (QFileInfo::exists(userPath()))
        writeCurrent();
}

void refresh()
{
    const QMutexLocker locker(&mutex());
    if (QFileInfo::exists(userPath()))
        writeCurrent();
}

} // namespace ApplicationEntry
