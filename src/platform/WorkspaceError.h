#pragma once

// A change the workspace could not make (a default application that could not be set), with the
// sentence shown to the user inside the settings' error text.

#include <QString>

#include <exception>

struct WorkspaceError : std::exception
{
    QString description;

    WorkspaceError() = default;
    explicit WorkspaceError(const QString &text)
        : description(text)
    {
    }

    const char *what() const noexcept override { return "workspace error"; }
};
