#pragma once

// How one tab arranges its panes: the location of every pane, which one is active and, for the
// current form, the whole tree of split groups. The same JSON form is stored in the saved session
// and handed to new windows, so reading accepts keys in any order and ignores unknown keys.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Why a stored layout could not be read: where (a dotted coding path) and what.
struct PaneLayoutDecodingError
{
    QString codingPath;
    QString description;
};

struct PaneTreeLayout
{
    enum class Kind
    {
        pane,
        group,
    };

    Kind kind = Kind::pane;
    QString path;                               // pane: its location text
    bool vertical = true;                       // group: true = side by side
    std::vector<PaneTreeLayout> children;       // group: its members in order
    std::optional<std::vector<double>> fractions; // group: one share per member

    static PaneTreeLayout pane(const QString &path);
    static PaneTreeLayout group(bool vertical, std::vector<PaneTreeLayout> children,
                                std::optional<std::vector<double>> fractions = std::nullopt);

    bool isPane() const { return kind == Kind::pane; }
    bool isGroup() const { return kind == Kind::group; }

    // The leaves' location texts, depth first.
    QStringList paths() const;
    qsizetype paneCount() const;
    // The tree cut to what a window can hold: its first `maximumPanes` panes (depth first), no
    // group of fewer than two members, and shares only where they can be used (one finite,
    // non-negative share per member, not all zero). None when no pane is left.
    std::optional<PaneTreeLayout> bounded(qsizetype maximumPanes) const;
    // The tree without the panes the predicate rejects; none when no pane stays.
    std::optional<PaneTreeLayout> pruned(const std::function<bool(const QString &)> &keeping) const;

    QJsonObject toJson() const;
    static std::optional<PaneTreeLayout> fromJson(const QJsonValue &value,
                                                  PaneLayoutDecodingError *error = nullptr,
                                                  const QString &codingPath = QString());

    bool operator==(const PaneTreeLayout &other) const;
};

struct PaneLayout
{
    QStringList paths;
    qint64 activeIndex = 0;
    std::optional<double> dividerFraction;
    std::optional<PaneTreeLayout> tree;

    // The layout of a new window or tab on one location text.
    static PaneLayout onePath(const QString &locationText);

    // The tree to build, for the current and the older two-pane form alike.
    PaneTreeLayout resolvedTree() const;

    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    static std::optional<PaneLayout> fromJson(const QJsonValue &value,
                                              PaneLayoutDecodingError *error = nullptr,
                                              const QString &codingPath = QString());
    static std::optional<PaneLayout> fromJsonText(const QByteArray &text,
                                                  PaneLayoutDecodingError *error = nullptr);

    bool operator==(const PaneLayout &other) const;
};
