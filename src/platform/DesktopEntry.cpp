/*
 * Finds desktop entries by id, parses their main group, and turns the Exec line into argument
 * lists for a set of files. Lookup goes through the applications folders in order and hands the
 * first existing file to load, which undoes the general string escapes but stores Exec unsplit.
 * isInstalled and commandLines each split that stored text again and resolve its program through
 * the same helpers, so both judge an Exec line alike. Nothing is cached between calls: the
 * environment and the file system are consulted each time.
 */
#include "DesktopEntry.h"

#include "FileSystem.h"
#include "StoredFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace
{

// Splits an Exec value into arguments by freedesktop's desktop-entry quoting rules: arguments are
// separated by spaces, double quotes group, and inside them \" \` \$ \\ stand for the character.
std::optional<QStringList> splitExec(const QString &exec)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool hasArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            // Inside quotes a backslash makes whichever character follows it literal, so \" does
            // not end the group. Outside quotes a backslash is an ordinary character.
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            // Set at the opening quote, so that "" yields an empty argument instead of none. Text
            // touching the quotes joins them: a"b c"d is the single argument ab cd.
            hasArgument = true;
        } else if (c == u' ' || c == u'\t') {
            if (hasArgument)
                arguments.append(current);
            current.clear();
            hasArgument = false;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    // An unclosed quote spoils the whole line; both callers treat nullopt like an empty argument
    // list.
    if (inQuotes)
        return std::nullopt;
    if (hasArgument)
        arguments.append(current);
    return arguments;
}

// The general escapes of a desktop-file string value.
QString unescapeValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            result += c;
            continue;
        }
        // This layer comes before splitExec, so a quoted backslash in Exec is written as four:
        // they become two here and one after splitting.
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case u's': result += u' '; break;
        case u'n': result += u'\n'; break;
        case u't': result += u'\t'; break;
        case u'r': result += u'\r'; break;
        case u'\\': result += u'\\'; break;
        // Other escapes belong to the Exec quoting rules applied afterwards.
        default: result += u'\\'; result += next; break;
        }
    }
    return result;
}

QString findProgram(const QString &program)
{
    if (program.isEmpty())
        return QString();
    // A program given with a slash must be an absolute path, so the result never depends on the
    // current directory. A bare name is looked up in PATH.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// The program an Exec line runs: its first argument, where "%%" stands for "%" as in every other.
QString execProgram(const QStringList &arguments)
{
    // first() needs a non-empty list, which both callers check beforehand.
    return findProgram(QString(arguments.first()).replace(QLatin1String("%%"), QLatin1String("%")));
}

} // namespace

QStringList DesktopEntry::applicationFolders()
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(dataHome + QStringLiteral("/applications"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are skipped because "/a::/b" would otherwise add "/applications" at the top of
    // the file system.
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

QString DesktopEntry::idForPath(const QString &filePath)
{
    const QString path = QDir::cleanPath(filePath);
    for (const QString &folder : applicationFolders()) {
        // Cleaning both sides lets a doubled or trailing slash in the environment still match. The
        // added slash keeps /usr/share/applications-old from counting as lying below
        // /usr/share/applications.
        const QString prefix = QDir::cleanPath(folder) + u'/';
        if (path.startsWith(prefix))
            return path.mid(prefix.size()).replace(u'/', u'-');
    }
    return QFileInfo(path).fileName();
}

std::optional<DesktopEntry> DesktopEntry::find(const QString &desktopId)
{
    if (!desktopId.endsWith(QLatin1String(".desktop")) || desktopId.contains(u'/')
        || desktopId.startsWith(u'.'))
        return std::nullopt;
    for (const QString &folder : applicationFolders()) {
        // "a-b-c.desktop" may live at a-b-c.desktop, a/b-c.desktop, a/b/c.desktop...
        QStringList candidates = {desktopId};
        // Each round turns the dashes up to and including the current one into slashes, so an id
        // with two dashes gives three candidates, the flat name first. A dash at position 0 ends
        // the loop, as replacing it would give a leading slash.
        for (qsizetype dash = desktopId.indexOf(u'-'); dash > 0;
             dash = desktopId.indexOf(u'-', dash + 1)) {
            QString nested = desktopId;
            for (qsizetype i = 0; i <= dash; ++i) {
                if (nested.at(i) == u'-')
                    nested[i] = u'/';
            }
            candidates.append(nested);
        }
        for (const QString &candidate : candidates) {
            // Stopping at the first existing file lets an entry in the user's data folder with
            // Hidden=true mask the system's entry of the same id.
            const QString path = folder + u'/' + candidate;
            if (QFileInfo::exists(path))
                return load(path, desktopId); // the first found decides, even when unusable
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntry::load(const QString &filePath, const QString &desktopId)
{
    // Through the bounded reader: a FIFO or a device in an entry's place would hold a plain
    // read for good, or feed it without end.
    const StoredFile::Reading reading = StoredFile::read(filePath, sizeLimit);
    if (!reading.isRead())
        return std::nullopt;
    DesktopEntry entry;
    entry.id = desktopId;
    entry.path = filePath;
    // Other groups, such as those for desktop actions, have Name and Exec keys of their own, which
    // would overwrite the entry's if they were not skipped.
    bool inMainGroup = false;
    QString type;
    bool hidden = false;
    const QLocale locale;
    const QString language = locale.name().section(u'_', 0, 0);
    // For de_DE, Name[de_DE] replaces whatever was found before, while Name[de] is taken only when
    // nothing was, so the order of the lines does not matter. Kept apart from entry.name because a
    // plain Name may come later.
    QString localizedName;
    for (const QByteArray &bytes : reading.bytes.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trimmed before unescaping, so that a leading or trailing space written as \s survives.
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Name[") + locale.name() + u']'
                 || (localizedName.isEmpty() && key == QLatin1String("Name[") + language + u']'))
            localizedName = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Path"))
            entry.workingDirectory = value;
        else if (key == QLatin1String("MimeType"))
            entry.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Terminal"))
            entry.terminal = value == QLatin1String("true");
    }
    // Checked only after the loop, since the keys may come in any order.
    if (hidden || type != QLatin1String("Application"))
        return std::nullopt;
    if (!localizedName.isEmpty())
        entry.name = localizedName;
    return entry;
}

bool DesktopEntry::isInstalled() const
{
    // A missing TryExec program settles the answer, but a found one does not: Exec must still
    // resolve too.
    if (!tryExec.isEmpty() && findProgram(tryExec).isEmpty())
        return false;
    const std::optional<QStringList> arguments = splitExec(exec);
    return arguments && !arguments->isEmpty() && !execProgram(*arguments).isEmpty();
}

QList<QStringList> DesktopEntry::commandLines(const QStringList &filePaths) const
{
    const std::optional<QStringList> arguments = splitExec(exec);
    if (!arguments || arguments->isEmpty())
        return {};
    const QString program = execProgram(*arguments);
    if (program.isEmpty())
        return {};

    bool takesOneFile = false;
    // Searched within arguments as well, so --file=%f also counts.
    for (const QString &argument : *arguments) {
        if (argument.contains(QLatin1String("%f")) || argument.contains(QLatin1String("%u")))
            takesOneFile = true;
    }
    // %f/%F take paths, which reach the program byte for byte. %u/%U take URLs or paths; a path
    // that is not UTF-8 goes as a file URL, its bytes percent-encoded, since a program reading a
    // URL argument as text would turn those bytes into other characters.
    const auto asURL = [](const QString &file) {
        return FileSystem::hasUndecodableBytes(file)
            ? QString::fromLatin1(FileSystem::encodedFileUrl(file))
            : file;
    };
    // Expands the field codes for one launch: `files` replaces %F/%U, its first %f/%u.
    const auto expand = [&](const QStringList &files) {
        // The resolved program takes the place of argument 0, so expansion starts at index 1.
        QStringList line = {program};
        for (qsizetype i = 1; i < arguments->size(); ++i) {
            const QString &argument = arguments->at(i);
            // The list codes and %i can add several arguments or none, so they are expanded only
            // when they are the whole argument.
            if (argument == QLatin1String("%F")) {
                line += files;
                continue;
            }
            if (argument == QLatin1String("%U")) {
                for (const QString &file : files)
                    line += asURL(file);
                continue;
            }
            if (argument == QLatin1String("%i")) {
                if (!icon.isEmpty())
                    line << QStringLiteral("--icon") << icon;
                continue;
            }
            QString expanded;
            bool dropped = false;
            for (qsizetype k = 0; k < argument.size(); ++k) {
                if (argument.at(k) != u'%' || k + 1 == argument.size()) {
                    expanded += argument.at(k);
                    continue;
                }
                // Advancing past the code keeps it from being read again: %%k becomes the text %k,
                // not the entry's path.
                const QChar code = argument.at(++k);
                if (code == u'%')
                    expanded += u'%';
                else if (code == u'f' || code == u'u') {
                    // Without files a lone %f disappears, while --file=%f stays as --file= with
                    // nothing after it.
                    if (files.isEmpty())
                        dropped = argument.size() == 2;
                    else
                        expanded += code == u'u' ? asURL(files.first()) : files.first();
                } else if (code == u'c')
                    expanded += name;
                else if (code == u'k')
                    expanded += path;
                else if (argument.size() == 2)
                    dropped = true; // deprecated or unknown codes vanish
            }
            // Only dropped arguments are left out; one that is merely empty, such as a quoted "",
            // is still passed on.
            if (!dropped)
                line.append(expanded);
        }
        return line;
    };

    QList<QStringList> lines;
    // Three files with %f give three command lines. Otherwise there is exactly one, even for no
    // files, and when Exec has no file code the files do not appear in it.
    if (takesOneFile && filePaths.size() > 1) {
        for (const QString &file : filePaths)
            lines.append(expand({file}));
    } else {
        lines.append(expand(filePaths));
    }
    return lines;
}
