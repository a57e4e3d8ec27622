#pragma once

// One release as the update feed announces it. Only `version` and `download` are acted on;
// `build` and `page` are read and kept.

#include <QString>
#include <QUrl>

#include <optional>

class QByteArray;

struct ReleaseInfo
{
    QString version;
    std::optional<qint64> build;
    QUrl download;
    std::optional<QUrl> page;

    bool operator==(const ReleaseInfo &) const = default;

    // The release of a feed document: one JSON object with the text "version", the URL text
    // "download", and optionally the integer "build" and the URL text "page" (each may be null);
    // other keys are ignored. Nothing when the document is not such an object: not JSON, a required
    // key missing, a value of the wrong type, or a URL text that is not a URL.
    static std::optional<ReleaseInfo> decode(const QByteArray &document);

    // Whether `download`, announced by the feed read from `feed`, may be fetched or handed to the
    // system's opener at all. Only an https address is: a feed can name anything, and a `file:`
    // or script address given to the opener would run or open whatever it names. A feed served
    // over plain http from this machine (a test's server) may name a download on this machine by
    // the same scheme.
    static bool isAcceptableDownload(const QUrl &download, const QUrl &feed);

    // A version text as a message shows it: it comes from outside and may be of any length, so
    // only its first line, cut after `shownLength` user-perceived characters; "…" marks a cut.
    static constexpr qsizetype shownLength = 40;
    static QString shownVersion(const QString &version);
};
