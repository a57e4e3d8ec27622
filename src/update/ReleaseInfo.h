#pragma once

// One release as the update feed announces it. Only `version` and `download` are acted on;
// `build` and `page` are read and kept.

#include <QString>
#include <QUrl>

#include <optional>

struct ReleaseInfo
{
    QString version;
    std::optional<qint64> build;
    QUrl download;
    std::optional<QUrl> page;

    bool operator==(const ReleaseInfo &) const = default;
};
