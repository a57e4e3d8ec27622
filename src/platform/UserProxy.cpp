#include "UserProxy.h"

#include "StoredFile.h"

#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>

#include <gio/gio.h>

#include <algorithm>

namespace UserProxy
{
namespace
{

using Variable = Environment::Variable;

QList<QNetworkProxy> direct()
{
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

// A proxy a variable or a setting names ("[scheme://][user:password@]host[:port][/]"), when Qt
// can use its kind; one without a scheme names an HTTP proxy. "direct://" names none.
std::optional<QNetworkProxy> proxyOfText(const QString &value)
{
    const QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value,
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("direct"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (!url.isValid() || url.host().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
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

// Whether a list of exceptions (no_proxy's, GNOME's ignore-hosts, KDE's NoProxyFor) names the
// address: "*", a name (itself and the names beneath it, with or without a leading "." or "*."),
// an address or an address range, each with a port or without.
bool exempted(const QStringList &exceptions, const QUrl &address)
{
    const QString host = address.host().toLower();
    const QHostAddress ip(host);
    for (QString entry : exceptions) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        if (!portMatches(entry, address, entry))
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

QStringList listOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

// The proxies a desktop's manual settings choose: the scheme's own, else the SOCKS proxy, else
// none. A proxy named in a way Qt cannot use is none to use.
QList<QNetworkProxy> manualChoice(const std::optional<QNetworkProxy> &forScheme, bool schemeNamed,
                                  const std::optional<QNetworkProxy> &socks, bool socksNamed)
{
    if (schemeNamed)
        return forScheme ? QList<QNetworkProxy>{*forScheme} : QList<QNetworkProxy>();
    if (socksNamed)
        return socks ? QList<QNetworkProxy>{*socks} : QList<QNetworkProxy>();
    return direct();
}

// One GSettings schema's settings, when the machine has the schema (a machine without GNOME's
// has none, and GSettings would end the program for a schema or a key it does not know).
class SchemaSettings
{
public:
    explicit SchemaSettings(const char *id)
    {
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (source)
            m_schema = g_settings_schema_source_lookup(source, id, TRUE);
        if (m_schema)
            m_settings = g_settings_new_full(m_schema, nullptr, nullptr);
    }

    ~SchemaSettings()
    {
        if (m_settings)
            g_object_unref(m_settings);
        if (m_schema)
            g_settings_schema_unref(m_schema);
    }

    SchemaSettings(const SchemaSettings &) = delete;
    SchemaSettings &operator=(const SchemaSettings &) = delete;

    bool exists() const { return m_settings != nullptr; }

    QString text(const char *key) const
    {
        QString result;
        if (GVariant *value = read(key, G_VARIANT_TYPE_STRING)) {
            result = QString::fromUtf8(g_variant_get_string(value, nullptr));
            g_variant_unref(value);
        }
        return result;
    }

    int number(const char *key) const
    {
        int result = 0;
        if (GVariant *value = read(key, G_VARIANT_TYPE_INT32)) {
            result = g_variant_get_int32(value);
            g_variant_unref(value);
        }
        return result;
    }

    bool flag(const char *key) const
    {
        bool result = false;
        if (GVariant *value = read(key, G_VARIANT_TYPE_BOOLEAN)) {
            result = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        return result;
    }

    QStringList texts(const char *key) const
    {
        QStringList result;
        if (GVariant *value = read(key, G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize count = 0;
            const gchar **items = g_variant_get_strv(value, &count);
            for (gsize i = 0; i < count; ++i)
                result.append(QString::fromUtf8(items[i]));
            g_free(items);
            g_variant_unref(value);
        }
        return result;
    }

private:
    // The key's value when the schema has the key with that type; nothing otherwise.
    GVariant *read(const char *key, const GVariantType *type) const
    {
        if (!m_settings || !g_settings_schema_has_key(m_schema, key))
            return nullptr;
        GVariant *value = g_settings_get_value(m_settings, key);
        if (value && !g_variant_is_of_type(value, type)) {
            g_variant_unref(value);
            return nullptr;
        }
        return value;
    }

    GSettingsSchema *m_schema = nullptr;
    GSettings *m_settings = nullptr;
};

// Made once, read at each request (a look-up in memory); the lock keeps requests of several
// threads from meeting in a backend.
struct GnomeSettings
{
    QMutex lock;
    SchemaSettings proxy{"org.gnome.system.proxy"};
    SchemaSettings http{"org.gnome.system.proxy.http"};
    SchemaSettings https{"org.gnome.system.proxy.https"};
    SchemaSettings socks{"org.gnome.system.proxy.socks"};
};

GnomeSettings &gnomeSettings()
{
    static GnomeSettings shared;
    return shared;
}

Choice gnomeProxies(const QUrl &address)
{
    GnomeSettings &settings = gnomeSettings();
    const QMutexLocker locker(&settings.lock);
    if (!settings.proxy.exists())
        return std::nullopt;
    const QString mode = settings.proxy.text("mode");
    if (mode == QLatin1String("auto"))
        return QList<QNetworkProxy>(); // a proxy script, or the search for one
    if (mode != QLatin1String("manual"))
        return std::nullopt;
    if (exempted(settings.proxy.texts("ignore-hosts"), address))
        return direct();

    // A proxy counts where its host is named and its port is not 0.
    const auto named = [](const SchemaSettings &of) {
        return !of.text("host").isEmpty() && of.number("port") != 0;
    };
    const auto proxy = [](const SchemaSettings &of, QNetworkProxy::ProxyType type) {
        return QNetworkProxy(type, of.text("host"), quint16(of.number("port")));
    };
    std::optional<QNetworkProxy> forScheme;
    const bool secure = address.scheme() == QLatin1String("https");
    if (secure && named(settings.https)) {
        forScheme = proxy(settings.https, QNetworkProxy::HttpProxy);
    } else if ((secure || address.scheme() == QLatin1String("http")) && named(settings.http)) {
        forScheme = proxy(settings.http, QNetworkProxy::HttpProxy);
        if (settings.http.flag("use-authentication")) {
            forScheme->setUser(settings.http.text("authentication-user"));
            forScheme->setPassword(settings.http.text("authentication-password"));
        }
    }
    // GNOME's SOCKS proxy is of no version in particular: Qt speaks SOCKS5 to it, and a SOCKS4
    // one answers nothing.
    const bool socksNamed = named(settings.socks);
    std::optional<QNetworkProxy> socks;
    if (socksNamed)
        socks = proxy(settings.socks, QNetworkProxy::Socks5Proxy);
    return manualChoice(forScheme, forScheme.has_value(), socks, socksNamed);
}

bool desktopIsKde()
{
    const QString desktops = Environment::value(Variable::currentDesktop);
    for (const QString &name : desktops.split(u':', Qt::SkipEmptyParts)) {
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// KDE's proxy settings: the group "Proxy Settings" of kioslaverc in the configuration folders,
// the user's own over the system's.
QHash<QString, QString> kdeSettings()
{
    QString home = Environment::value(Variable::configHome);
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    QString system = Environment::value(Variable::configDirs);
    if (system.isEmpty())
        system = QStringLiteral("/etc/xdg");
    QStringList folders = system.split(u':', Qt::SkipEmptyParts);
    std::reverse(folders.begin(), folders.end());
    folders.append(home);

    QHash<QString, QString> settings;
    for (const QString &folder : folders) {
        const StoredFile::Reading reading =
            StoredFile::read(folder + QStringLiteral("/kioslaverc"), 1024 * 1024);
        if (!reading.isRead())
            continue;
        bool inGroup = false;
        for (const QByteArray &line : reading.bytes.split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.startsWith(u'[')) {
                inGroup = text == QLatin1String("[Proxy Settings]");
                continue;
            }
            const qsizetype equals = text.indexOf(u'=');
            if (!inGroup || equals <= 0 || text.startsWith(u'#'))
                continue;
            QString key = text.left(equals).trimmed();
            key = key.left(key.indexOf(u'[')); // without its flags ("[$e]")
            settings.insert(key, text.mid(equals + 1).trimmed());
        }
    }
    return settings;
}

// A proxy as KDE writes it: "scheme://host port" or "scheme://host:port"; "socks" is SOCKS5.
std::optional<QNetworkProxy> kdeProxy(QString value)
{
    static const QRegularExpression spacedPort(QStringLiteral("\\s+(\\d+)$"));
    value.replace(spacedPort, QStringLiteral(":\\1"));
    if (value.startsWith(QLatin1String("socks://"), Qt::CaseInsensitive))
        value.replace(0, 5, QStringLiteral("socks5"));
    return proxyOfText(value);
}

Choice kdeProxies(const QUrl &address)
{
    const QHash<QString, QString> settings = kdeSettings();
    const int type = settings.value(QStringLiteral("ProxyType")).toInt();
    if (type == 2 || type == 3)
        return QList<QNetworkProxy>(); // a proxy script, or the search for one
    if (type != 1)
        return std::nullopt;
    const bool listed = exempted(listOf(settings.value(QStringLiteral("NoProxyFor"))), address);
    const bool reversed =
        settings.value(QStringLiteral("ReversedException")).compare(QLatin1String("true"),
                                                                    Qt::CaseInsensitive)
        == 0;
    if (listed != reversed)
        return direct();
    QString key;
    if (address.scheme() == QLatin1String("https"))
        key = QStringLiteral("httpsProxy");
    else if (address.scheme() == QLatin1String("http"))
        key = QStringLiteral("httpProxy");
    const QString forScheme = key.isEmpty() ? QString() : settings.value(key);
    const QString socks = settings.value(QStringLiteral("socksProxy"));
    return manualChoice(kdeProxy(forScheme), !forScheme.isEmpty(), kdeProxy(socks),
                        !socks.isEmpty());
}

} // namespace

bool portMatches(QString exception, const QUrl &address, QString &host)
{
    int wanted = -1;
    if (exception.startsWith(u'[')) {
        const qsizetype close = exception.indexOf(u']');
        if (close < 0)
            return false;
        if (exception.mid(close + 1).startsWith(u':'))
            wanted = exception.mid(close + 2).toInt();
        exception = exception.mid(1, close - 1);
    } else if (exception.count(u':') == 1) {
        wanted = exception.mid(exception.indexOf(u':') + 1).toInt();
        exception = exception.left(exception.indexOf(u':'));
    }
    host = exception;
    return wanted < 0
        || wanted == address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
}

Choice proxiesOfEnvironment(const QUrl &address, const VariableLookup &variable)
{
    const auto value = [&](Variable lower, Variable upper) {
        const QString found = variable(lower).value_or(QString()).trimmed();
        return found.isEmpty() ? variable(upper).value_or(QString()).trimmed() : found;
    };
    // The engine's first choice, even set empty (a search for the script).
    if (variable(Variable::autoProxy))
        return QList<QNetworkProxy>();
    QString named;
    if (address.scheme() == QLatin1String("https"))
        named = value(Variable::httpsProxy, Variable::httpsProxyUpperCase);
    if (named.isEmpty())
        named = value(Variable::httpProxy, Variable::httpProxyUpperCase);
    if (named.isEmpty())
        named = value(Variable::allProxy, Variable::allProxyUpperCase);
    if (named.isEmpty())
        return std::nullopt;
    if (exempted(listOf(value(Variable::noProxy, Variable::noProxyUpperCase)), address))
        return direct();
    if (const auto proxy = proxyOfText(named))
        return QList<QNetworkProxy>{*proxy};
    return QList<QNetworkProxy>();
}

Choice proxiesOfDesktop(const QUrl &address)
{
    return desktopIsKde() ? kdeProxies(address) : gnomeProxies(address);
}

Factory::Factory(std::function<Choice(const QUrl &)> first)
    : m_first(std::move(first))
{
}

QList<QNetworkProxy> Factory::queryProxy(const QNetworkProxyQuery &query)
{
    QUrl address = query.url();
    if (address.isEmpty()) {
        address.setScheme(query.protocolTag());
        address.setHost(query.peerHostName());
        address.setPort(query.peerPort());
    }
    Choice chosen = m_first ? m_first(address) : std::nullopt;
    if (!chosen)
        chosen = proxiesOfEnvironment(address);
    if (!chosen)
        chosen = proxiesOfDesktop(address);
    if (!chosen)
        return direct();
    // Qt takes a proxy without a capability for none it can use, and ends the request before it
    // connects or looks up a name ("No suitable proxy found"); an empty answer would be taken for
    // no proxy at all.
    if (chosen->isEmpty()) {
        QNetworkProxy none(QNetworkProxy::HttpProxy, QStringLiteral("no-network.invalid"), 9);
        none.setCapabilities({});
        chosen->append(none);
    }
    return *chosen;
}

} // namespace UserProxy
