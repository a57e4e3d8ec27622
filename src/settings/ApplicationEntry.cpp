#include "ApplicationEntry.h"

#include "platform/SetAside.h"
#include "platform/StoredFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

} // namespace

namespace ApplicationEntry
{

QString text(const QString &program)
{
    QString entry = templateText();
    entry.replace(QStringLiteral("@TOVREL_EXEC@"), execArgument(program));
    return entry;
}

QString userPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/tovrel.desktop");
}

bool install(const QString &program)
{
    const QByteArray wanted = text(program).toUtf8();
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

bool install()
{
    return install(QCoreApplication::applicationFilePath());
}

void refresh()
{
    if (QFileInfo::exists(userPath()))
        install();
}

} // namespace ApplicationEntry
