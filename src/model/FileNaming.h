#pragma once

// Pure rules over item names: base and extension, validating typed names, copy suffixes and
// finding a free name in a folder. The file system is reached only through the caller's
// existence test (callers pass FileSystem::itemExists, so a dangling link counts as taken).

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
};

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
QUrl uniqueURL(const QUrl &wanted, bool isDirectory, Style style,
               const std::function<bool(const QUrl &)> &exists);

} // namespace FileNaming
