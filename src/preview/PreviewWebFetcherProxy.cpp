// The proxy the user gave the web engine, in the engine's own terms: the preview's web fetches
// ask it before the program's other sources (UserProxy.h).

#include "PreviewWebFetcher.h"

#include "platform/UserProxy.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace PreviewWebFetcher
{
namespace
{

// A rule of --proxy-bypass-list against an address, as the engine reads it: "[scheme://]host
// pattern[:port]" (a leading "." stands for "*."), an address range "ip/prefix", or "<local>"
// (names without a dot).
bool bypasses(const QString &rule, const QUrl &address)
{
    const QString host = address.host().toLower();
    const QHostAddress ip(host);
    if (rule == QLatin1String("<local>"))
        return !host.contains(u'.') && ip.isNull();
    if (rule.contains(u'/') && !rule.contains(QLatin1String("://"))) {
        const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(rule);
        return !ip.isNull() && range.second >= 0 && ip.isInSubnet(range);
    }
    QString pattern = rule;
    if (const qsizetype schemeEnd = pattern.indexOf(QLatin1String("://")); schemeEnd >= 0) {
        if (pattern.left(schemeEnd) != address.scheme())
            return false;
        pattern = pattern.mid(schemeEnd + 3);
    }
    if (!UserProxy::portMatches(pattern, address, pattern))
        return false;
    if (pattern.startsWith(u'.'))
        pattern.prepend(u'*');
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern));
    return expression.match(host).hasMatch();
}

// One proxy of a rule's list ("[scheme://]host[:port]"), when Qt can use its kind.
std::optional<QNetworkProxy> proxyOf(QString uri, const QString &defaultScheme)
{
    QString scheme = defaultScheme;
    if (const qsizetype schemeEnd = uri.indexOf(QLatin1String("://")); schemeEnd >= 0) {
        scheme = uri.left(schemeEnd).toLower();
        uri = uri.mid(schemeEnd + 3);
    }
    if (scheme == QLatin1String("direct"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QNetworkProxy::ProxyType type;
    quint16 port;
    if (scheme == QLatin1String("http")) {
        type = QNetworkProxy::HttpProxy;
        port = 80;
    } else if (scheme == QLatin1String("socks5")) {
        type = QNetworkProxy::Socks5Proxy;
        port = 1080;
    } else {
        return std::nullopt; // https, socks4, quic: Qt has no such proxy
    }
    const QUrl parsed(QStringLiteral("proxy://") + uri, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.path().isEmpty())
        return std::nullopt;
    return QNetworkProxy(type, parsed.host(), quint16(parsed.port(port)));
}

} // namespace

std::optional<QList<QNetworkProxy>> proxiesOfSwitches(const QByteArray &userSwitches,
                                                      const QUrl &address)
{
    QString rules;
    QString bypassList;
    bool direct = false;
    bool script = false;
    for (const QByteArray &word : userSwitches.simplified().split(' ')) {
        if (word == "--no-proxy-server")
            direct = true;
        else if (word.startsWith("--proxy-server="))
            rules = QString::fromLocal8Bit(word.mid(qstrlen("--proxy-server=")));
        else if (word.startsWith("--proxy-bypass-list="))
            bypassList = QString::fromLocal8Bit(word.mid(qstrlen("--proxy-bypass-list=")));
        else if (word.startsWith("--proxy-pac-url=") || word == "--proxy-auto-detect")
            script = true;
    }
    // The engine's own order: no proxy, then a script, then the fixed rules.
    if (direct)
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)};
    if (script)
        return QList<QNetworkProxy>();
    if (rules.isEmpty())
        return std::nullopt;

    // Loopback addresses go direct, unless the list takes them out of its exceptions.
    const QString host = address.host().toLower();
    const QHostAddress ip(host);
    bool loopback = host == QLatin1String("localhost")
        || host.endsWith(QLatin1String(".localhost")) || (!ip.isNull() && ip.isLoopback());
    bool listed = false;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (QString rule : bypassList.split(separators, Qt::SkipEmptyParts)) {
        rule = rule.trimmed().toLower();
        if (rule == QLatin1String("<-loopback>"))
            loopback = false;
        else if (!rule.isEmpty() && bypasses(rule, address))
            listed = true;
    }
    if (loopback || listed)
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)};

    // "[<scheme>=]<proxy>[,<proxy>…]" rules separated by ";": a first rule without a scheme
    // holds for every address; "socks=" for a scheme without a rule of its own; a scheme with
    // neither goes direct.
    QString list;
    QString defaultScheme = QStringLiteral("http");
    bool perScheme = false;
    QString fallback;
    const QStringList parts = rules.split(u';', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        const qsizetype equals = part.indexOf(u'=');
        if (equals < 0) {
            if (i == 0) {
                list = part;
                break;
            }
            continue;
        }
        perScheme = true;
        const QString scheme = part.left(equals).trimmed().toLower();
        if (scheme == address.scheme() && list.isEmpty())
            list = part.mid(equals + 1);
        else if (scheme == QLatin1String("socks") && fallback.isEmpty())
            fallback = part.mid(equals + 1);
    }
    if (perScheme && list.isEmpty() && !fallback.isEmpty()) {
        list = fallback;
        defaultScheme = QStringLiteral("socks4");
    }
    if (list.isEmpty())
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)};
    QList<QNetworkProxy> proxies;
    for (const QString &uri : list.split(u',', Qt::SkipEmptyParts)) {
        if (const auto proxy = proxyOf(uri.trimmed(), defaultScheme))
            proxies.append(*proxy);
    }
    return proxies;
}

} // namespace PreviewWebFetcher
