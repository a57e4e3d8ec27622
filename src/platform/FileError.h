#pragma once

// A failed file-system call: the errno it ended with and the path it was about. Thrown by the
// synchronous readers and carried as a value by the background ones.

#include <QString>

#include <exception>

struct FileError : std::exception
{
    int code = 0; // errno
    QString path;

    FileError() = default;
    FileError(int errnoCode, const QString &errorPath)
        : code(errnoCode)
        , path(errorPath)
    {
    }

    bool isPermissionDenied() const;
    bool isNotFound() const;
    // A Japanese sentence for the code; for a code without one, a general sentence followed by
    // the system's text.
    QString description() const;
    const char *what() const noexcept override { return "file-system error"; }

    bool operator==(const FileError &other) const { return code == other.code && path == other.path; }
};
