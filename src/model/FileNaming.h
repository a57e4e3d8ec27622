#pragma once

// Pure rules over item names: base and extension, validating typed names, copy suffixes, finding a
// free name in a folder and claiming one for a finished item. The file system is reached only
// through the caller's callbacks: an existence test (callers pass FileSystem::itemExists, so a
// dangling link counts as taken) or the take of a name.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace FileNaming
{

enum class Style
{
    numbered, // "name", "name 2", "name 3", ...
    copy,     // "name のコピー", "name のコピー 2", ...
    link,     // "name のリンク", "name のリンク 2", ...
};

// The longest name a folder holds, in bytes.
constexpr qsizetype maximumNameBytes = 255;

struct Split
{
    QString base;
    QString ext; // without the ".", empty when there is none
    bool operator==(const Split &) const = default;
};

Split split(const QString &name, bool isDirectory);
// The message for a name the user may not use, or nothing when it is acceptable.
std::optional<QString> validationError(const QString &name);
QString stripCopySuffix(const QString &base);

// The `number`-th name of the series `style` made from `name`, extension kept: for 1 the first one
// ("report のコピー.txt", "report のリンク.txt", or `name` itself when numbered), for 2, 3, ... the
// numbered ones ("report のコピー 2.txt", "report 2.txt"). A copy's base loses a copy suffix it
// already has. Where the whole would be longer than a name may be, the base gives up whole
// characters at its end until it fits.
QString seriesName(const QString &name, bool isDirectory, Style style, qint64 number);

// The first name of the series `style` made from `wanted`'s name at which nothing exists, in
// `wanted`'s folder.
QUrl uniqueURL(const QUrl &wanted, bool isDirectory, Style style,
               const std::function<bool(const QUrl &)> &exists);

// The names of the series `style` made from `name`, from its `first`-th on: the names a finished
// item may take, in the order it tries them.
struct Series
{
    QString name;
    bool isDirectory = false;
    Style style = Style::numbered;
    qint64 first = 1;
    bool operator==(const Series &) const = default;
};

// Where a finished item landed.
struct Landing
{
    QString name;  // the name tried last
    int error = 0; // what its try answered: 0 when the item took the name
};

// Gives a finished item the first name of `series` that `take` gives it: each name in turn until
// `take` answers anything but EEXIST (0 when it took the name, another errno that stops). Nothing
// is looked at beforehand: the take itself refuses a name in use (renameat2 with
// RENAME_NOREPLACE), also one taken the moment before, so that results landing side by side
// never share a name and never replace anything. After a great many names taken, the last
// answer stays EEXIST.
Landing land(const Series &series, const std::function<int(const QString &name)> &take);

} // namespace FileNaming
