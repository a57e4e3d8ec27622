// The proxy of the preview's web fetches: the one the user set, in the engine's switches or the
// environment. Qt's own system configuration (libproxy here) is not asked: it takes a proxy of a
// kind Qt has not, or a proxy script it cannot run, for no proxy, and goes direct.

#include "PreviewWebFetcher.h"

#include <QHostAddress>
#include <QProcessEnvironment>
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
    int port = -1;
    if (pattern.startsWith(u'[')) {
        const qsizetype close = pattern.indexOf(u']');
        if (close < 0)
            return false;
        if (pattern.mid(close + 1).startsWith(u':'))
            port = pattern.mid(close + 2).toInt();
        pattern = pattern.mid(1, close - 1);
    } else if (pattern.count(u':') == 1) {
        port = pattern.mid(pattern.indexOf(u':') + 1).toInt();
        pattern = pattern.left(pattern.indexOf(u':'));
    }
    if (port >= 0 && port != address.port(address.scheme() == QLatin1String("https") ? 443 : 80))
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

// A proxy an environment variable names ("[scheme://][user:password@]host[:port][/]"), when Qt
// can use its kind; a variable without a scheme names an HTTP proxy. "direct://" names none.
std::optional<QNetworkProxy> proxyOfVariable(const QString &value)
{
    const QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value,
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("direct"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!url.isValid() || url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QNetworkProxy::ProxyType type;
    quint16 port;
    if (scheme == QLatin1String("http")) {
        type = QNetworkProxy::HttpProxy;
        port = 80;
    } else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        // Qt hands the proxy the name, whichever: nothing is looked up here.
        type = QNetworkProxy::Socks5Proxy;
        port = 1080;
    } else {
        return std::nullopt; // https, socks4, socks4a, socks (SOCKS4 to the engine), pac+…, wpad
    }
    return QNetworkProxy(type, url.host(), quint16(url.port(port)),
                         url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
}

// Whether no_proxy names the address: "*", a name (itself and the names beneath it, with or
// without a leading "." or "*."), an address or an address range, each with a port or without.
bool exempted(const QString &noProxy, const QUrl &address)
{
    const QString host = address.host().toLower();
    const QHostAddress ip(host);
    const int port = address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (QString entry : noProxy.split(separators, Qt::SkipEmptyParts)) {
        entry = entry.toLower();
        if (entry == QLatin1String("*"))
            return true;
        int wanted = -1;
        if (entry.startsWith(u'[')) {
            const qsizetype close = entry.indexOf(u']');
            if (close < 0)
                continue;
            if (entry.mid(close + 1).startsWith(u':'))
                wanted = entry.mid(close + 2).toInt();
            entry = entry.mid(1, close - 1);
        } else if (entry.count(u':') == 1) {
            wanted = entry.mid(entry.indexOf(u':') + 1).toInt();
            entry = entry.left(entry.indexOf(u':'));
        }
        if (wanted >= 0 && wanted != port)
            continue;
        if (entry.contains(u'/')) {
            const QPair<QHostAddress, int> range = QHostAddress::parseSubnet(entry);
            if (!ip.isNull() && range.second >= 0 && ip.isInSubnet(range))
                return true;
            continue;
        }
        if (const QHostAddress listed(entry); !listed.isNull()) {
            if (!ip.isNull() && ip.isEqual(listed))
                return true;
            continue;
        }
        while (entry.startsWith(u'*') || entry.startsWith(u'.'))
            entry.remove(0, 1);
        if (!entry.isEmpty() && (host == entry || host.endsWith(QStringLiteral(".") + entry)))
            return true;
    }
    return false;
}

} // namespace

QList<QNetworkProxy> proxiesFor(const QByteArray &userSwitches,
                                const QProcessEnvironment &environment, const QUrl &address)
{
    if (const auto chosen = proxiesOfSwitches(userSwitches, address))
        return *chosen;
    if (const auto chosen = proxiesOfEnvironment(environment, address))
        return *chosen;
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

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

std::optional<QList<QNetworkProxy>> proxiesOfEnvironment(const QProcessEnvironment &environment,
                                                         const QUrl &address)
{
    const auto variable = [&](const QString &name) {
        const QString value = environment.value(name).trimmed();
        return value.isEmpty() ? environment.value(name.toUpper()).trimmed() : value;
    };
    // The engine's first choice, even set empty (a search for the script).
    if (environment.contains(QStringLiteral("auto_proxy")))
        return QList<QNetworkProxy>();
    QString value;
    if (address.scheme() == QLatin1String("https"))
        value = variable(QStringLiteral("https_proxy"));
    if (value.isEmpty())
        value = variable(QStringLiteral("http_proxy"));
    if (value.isEmpty())
        value = variable(QStringLiteral("all_proxy"));
    if (value.isEmpty())
        return std::nullopt;
    if (exempted(variable(QStringLiteral("no_proxy")), address))
        return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)};
    if (const auto proxy = proxyOfVariable(value))
        return QList<QNetworkProxy>{*proxy};
    return QList<QNetworkProxy>();
}

} // namespace PreviewWebFetcher
