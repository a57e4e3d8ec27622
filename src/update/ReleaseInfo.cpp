#include "ReleaseInfo.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTextBoundaryFinder>

#include <cmath>

namespace
{
// A URL text: non-empty and a URL by the strict parse, so that a text with spaces or other
// characters a URL cannot hold is refused rather than silently repaired.
std::optional<QUrl> urlFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A JSON number that is a whole signed 64-bit value. Numbers written without a fraction are kept as
// integers by the parser; others arrive as doubles and count only when integral and in range.
std::optional<qint64> integerFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(number) || std::trunc(number) != number || number >= limit
        || number < -limit)
        return std::nullopt;
    return qint64(number);
}
} // namespace

namespace
{
bool isOnThisMachine(const QUrl &url)
{
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}
} // namespace

bool ReleaseInfo::isAcceptableDownload(const QUrl &download, const QUrl &feed)
{
    if (!download.isValid() || download.host().isEmpty())
        return false;
    const QString scheme = download.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && feed.scheme().toLower() == scheme
        && isOnThisMachine(feed) && isOnThisMachine(download);
}

std::optional<ReleaseInfo> ReleaseInfo::decode(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();

    ReleaseInfo info;
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!version.isString())
        return std::nullopt;
    info.version = version.toString();

    const QJsonValue build = object.value(QLatin1String("build"));
    if (!build.isUndefined() && !build.isNull()) {
        info.build = integerFrom(build);
        if (!info.build)
            return std::nullopt;
    }

    const std::optional<QUrl> download = urlFrom(object.value(QLatin1String("download")));
    if (!download)
        return std::nullopt;
    info.download = *download;

    const QJsonValue page = object.value(QLatin1String("page"));
    if (!page.isUndefined() && !page.isNull()) {
        info.page = urlFrom(page);
        if (!info.page)
            return std::nullopt;
    }
    return info;
}

QString ReleaseInfo::shownVersion(const QString &version)
{
    qsizetype lineEnd = version.size();
    for (qsizetype i = 0; i < version.size(); ++i) {
        const QChar c = version.at(i);
        if (c == u'\n' || c == u'\r' || c == QChar(0x85) || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            lineEnd = i;
            break;
        }
    }
    // A character can be long (marks stacked on a letter): the cut also stays within a few
    // units per character.
    constexpr qsizetype unitLimit = shownLength * 8;
    const QString line = version.left(std::min(lineEnd, unitLimit + 1));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
    qsizetype end = 0;
    qsizetype count = 0;
    while (count < shownLength) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0 || next > unitLimit)
            break;
        end = next;
        ++count;
    }
    if (end == version.size())
        return version;
    return version.left(end) + QStringLiteral("…");
}
