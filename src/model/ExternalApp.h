#pragma once

// A terminal or editor the user can hand folders and files to, known by the identifier stored
// in the settings; platform/Workspace maps the identifier to what is installed here.

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

struct ExternalApp
{
    QString name;
    QString bundleIdentifier;

    QString id() const { return bundleIdentifier; }
    bool isInstalled() const;

    static const QList<ExternalApp> &terminals();
    static const QList<ExternalApp> &editors();

    // The stored choice when it is installed (a list entry, or an application outside the list
    // named as the system names it); otherwise the first installed entry of the list.
    static std::optional<ExternalApp> preferred(const QList<ExternalApp> &from,
                                                const std::optional<QString> &identifier);

    bool operator==(const ExternalApp &) const = default;
};

inline size_t qHash(const ExternalApp &app, size_t seed = 0)
{
    return qHashMulti(seed, app.name, app.bundleIdentifier);
}
