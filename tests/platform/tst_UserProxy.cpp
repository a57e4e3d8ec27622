// The proxy the user set, where the user sets it: the environment's variables, GNOME's settings
// (GSettings, kept in memory by the tests) and KDE's (a kioslaverc of the private home), and the
// one factory that asks them in turn and answers a proxy that can do nothing where the one that
// decides cannot be used.

#include "DesktopProxy.h"
#include "TestEnvironment.h"

#include "platform/UserProxy.h"

#include <QHash>

#include <optional>

namespace
{

using List = std::optional<QStringList>;

// What a choice of proxies says, one "type host:port" each (type h, s or -; "user@" before the
// host where one is given; "refused" for the proxy that can do nothing).
QStringList describedProxies(const QList<QNetworkProxy> &proxies)
{
    QStringList described;
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() != QNetworkProxy::NoProxy && !proxy.capabilities()) {
            described.append(QStringLiteral("refused"));
            continue;
        }
        const QChar type = proxy.type() == QNetworkProxy::HttpProxy     ? u'h'
            : proxy.type() == QNetworkProxy::Socks5Proxy ? u's'
                                                           : u'-';
        const QString user = proxy.user().isEmpty() ? QString() : proxy.user() + u'@';
        described.append(type + QStringLiteral(" ") + user + proxy.hostName() + u':'
                         + QString::number(proxy.port()));
    }
    return described;
}

List described(const UserProxy::Choice &chosen)
{
    if (!chosen)
        return std::nullopt;
    return describedProxies(*chosen);
}

// The environment's variables of a case ("name=value"), by the program's names for them.
UserProxy::VariableLookup lookupOf(const QStringList &environment)
{
    QHash<Environment::Variable, QString> values;
    for (const QString &variable : environment) {
        const QString name = variable.section(u'=', 0, 0);
        for (const Environment::Variable known : Environment::variables()) {
            if (name == QLatin1String(Environment::name(known)))
                values.insert(known, variable.section(u'=', 1));
        }
    }
    return [values](Environment::Variable variable) -> std::optional<QString> {
        const auto found = values.find(variable);
        if (found == values.end())
            return std::nullopt;
        return *found;
    };
}

const QList<QByteArray> proxyVariables = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                          "auto_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                          "ALL_PROXY", "NO_PROXY"};

} // namespace

Q_DECLARE_METATYPE(std::optional<QStringList>)

class tst_UserProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(DesktopProxy::hasGnomeSchema()); }
    void init() { DesktopProxy::reset(); }
    void cleanup()
    {
        DesktopProxy::reset();
        for (const QByteArray &name : proxyVariables)
            qunsetenv(name.constData());
    }

    // What the environment's variables choose for an address, as curl and the web engine read
    // them; nothing when they name no proxy (the next source speaks), an empty list when the one
    // that holds cannot be used here (nothing is fetched then).
    void proxiesOfEnvironment_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("address");
        QTest::addColumn<List>("proxies");

        const QString web = QStringLiteral("http://pictures.example/p.png");
        const QString secure = QStringLiteral("https://pictures.example/p.png");
        const QString proxy = QStringLiteral("http_proxy=a.lan:1");
        QTest::newRow("none") << QStringList{"no_proxy=*"} << web << List();
        QTest::newRow("http_proxy") << QStringList{"http_proxy=http://a.lan:3128/"} << web
                                    << List(QStringList{"h a.lan:3128"});
        QTest::newRow("its default port") << QStringList{"http_proxy=a.lan"} << web
                                          << List(QStringList{"h a.lan:80"});
        QTest::newRow("http_proxy for https too") << QStringList{proxy} << secure
                                                  << List(QStringList{"h a.lan:1"});
        QTest::newRow("https_proxy for https")
            << QStringList{proxy, "https_proxy=b.lan:2"} << secure
            << List(QStringList{"h b.lan:2"});
        QTest::newRow("upper case") << QStringList{"HTTPS_PROXY=b.lan:2"} << secure
                                    << List(QStringList{"h b.lan:2"});
        QTest::newRow("all_proxy last") << QStringList{"all_proxy=socks5h://c.lan"} << web
                                        << List(QStringList{"s c.lan:1080"});
        QTest::newRow("a user") << QStringList{"http_proxy=http://me:secret@a.lan:1"} << web
                                << List(QStringList{"h me@a.lan:1"});
        QTest::newRow("direct://") << QStringList{"http_proxy=direct://"} << web
                                   << List(QStringList{"- :0"});
        QTest::newRow("an HTTPS proxy") << QStringList{"http_proxy=https://a.lan"} << web
                                        << List(QStringList());
        QTest::newRow("a SOCKS4 proxy") << QStringList{"http_proxy=socks4a://a.lan"} << web
                                        << List(QStringList());
        QTest::newRow("an HTTPS proxy for https, not http_proxy")
            << QStringList{proxy, "https_proxy=https://b.lan"} << secure << List(QStringList());
        QTest::newRow("a proxy script") << QStringList{"http_proxy=pac+https://a.lan/p.pac"}
                                        << web << List(QStringList());
        QTest::newRow("wpad://") << QStringList{"https_proxy=wpad://"} << secure
                                 << List(QStringList());
        QTest::newRow("auto_proxy before the others")
            << QStringList{"auto_proxy=http://a.lan/p.pac", proxy} << web << List(QStringList());
        QTest::newRow("auto_proxy set empty") << QStringList{"auto_proxy=", proxy} << web
                                              << List(QStringList());
        QTest::newRow("a name no_proxy names")
            << QStringList{proxy, "no_proxy=b.lan, example"} << web << List(QStringList{"- :0"});
        QTest::newRow("a name beneath a suffix") << QStringList{proxy, "no_proxy=*.example"} << web
                                                 << List(QStringList{"- :0"});
        QTest::newRow("a name that only ends alike") << QStringList{proxy, "no_proxy=ample"} << web
                                                     << List(QStringList{"h a.lan:1"});
        QTest::newRow("another port") << QStringList{proxy, "NO_PROXY=pictures.example:8080"}
                                      << web << List(QStringList{"h a.lan:1"});
        QTest::newRow("an address range") << QStringList{proxy, "no_proxy=10.0.0.0/8"}
                                          << QStringLiteral("http://10.1.2.3/p.png")
                                          << List(QStringList{"- :0"});
        QTest::newRow("no_proxy before an unusable proxy")
            << QStringList{"http_proxy=https://a.lan", "no_proxy=*"} << web
            << List(QStringList{"- :0"});
        QTest::newRow("loopback only where no_proxy says")
            << QStringList{proxy} << QStringLiteral("http://127.0.0.1:8080/p.png")
            << List(QStringList{"h a.lan:1"});
    }

    void proxiesOfEnvironment()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, address);
        QFETCH(List, proxies);
        QCOMPARE(described(UserProxy::proxiesOfEnvironment(QUrl(address), lookupOf(environment))),
                 proxies);
    }

    // What the desktop's own settings choose for an address: GNOME's, or KDE's on a KDE desktop;
    // nothing when they name no proxy, an empty list when they name a proxy script (or the
    // search for one) or a proxy Qt cannot use.
    void proxiesOfDesktop_data()
    {
        QTest::addColumn<QByteArrayList>("settings");
        QTest::addColumn<QString>("address");
        QTest::addColumn<List>("proxies");

        const QString web = QStringLiteral("http://pictures.example/p.png");
        const QString secure = QStringLiteral("https://pictures.example/p.png");
        const QString loopback = QStringLiteral("http://127.0.0.1:8080/p.png");
        const QByteArray manual = "gnome.mode=manual";
        const QByteArray http = "gnome.http=a.lan:3128";
        QTest::newRow("GNOME: none") << QByteArrayList{http} << web << List();
        QTest::newRow("GNOME: manual") << QByteArrayList{manual, http} << web
                                       << List(QStringList{"h a.lan:3128"});
        QTest::newRow("GNOME: the http proxy serves https too")
            << QByteArrayList{manual, http} << secure << List(QStringList{"h a.lan:3128"});
        QTest::newRow("GNOME: https's own")
            << QByteArrayList{manual, http, "gnome.https=b.lan:2"} << secure
            << List(QStringList{"h b.lan:2"});
        QTest::newRow("GNOME: SOCKS for the rest")
            << QByteArrayList{manual, "gnome.https=b.lan:2", "gnome.socks=c.lan:1080"} << web
            << List(QStringList{"s c.lan:1080"});
        QTest::newRow("GNOME: a proxy of port 0 is none")
            << QByteArrayList{manual, "gnome.http=a.lan:0"} << web << List(QStringList{"- :0"});
        QTest::newRow("GNOME: a user")
            << QByteArrayList{manual, http, "gnome.http.use-authentication=true",
                              "gnome.http.authentication-user=me"}
            << web << List(QStringList{"h me@a.lan:3128"});
        QTest::newRow("GNOME: ignore-hosts")
            << QByteArrayList{manual, http, "gnome.ignore-hosts=b.lan,*.example"} << web
            << List(QStringList{"- :0"});
        QTest::newRow("GNOME: loopback is ignored by default")
            << QByteArrayList{manual, http} << loopback << List(QStringList{"- :0"});
        QTest::newRow("GNOME: loopback too, where ignore-hosts is empty")
            << QByteArrayList{manual, http, "gnome.ignore-hosts="} << loopback
            << List(QStringList{"h a.lan:3128"});
        QTest::newRow("GNOME: a proxy script")
            << QByteArrayList{"gnome.mode=auto", "gnome.autoconfig-url=http://a.lan/p.pac", http}
            << web << List(QStringList());
        QTest::newRow("GNOME: the search for a proxy script")
            << QByteArrayList{"gnome.mode=auto"} << web << List(QStringList());

        const QByteArray kdeManual = "kde.ProxyType=1";
        QTest::newRow("KDE: manual, the port after a space")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 3128"} << web
            << List(QStringList{"h a.lan:3128"});
        QTest::newRow("KDE: https's own")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 1",
                              "kde.httpsProxy=http://b.lan:2"}
            << secure << List(QStringList{"h b.lan:2"});
        QTest::newRow("KDE: none for https")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 1"} << secure
            << List(QStringList{"- :0"});
        QTest::newRow("KDE: SOCKS for the rest")
            << QByteArrayList{kdeManual, "kde.socksProxy=socks://c.lan 1080"} << secure
            << List(QStringList{"s c.lan:1080"});
        QTest::newRow("KDE: NoProxyFor")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 1",
                              "kde.NoProxyFor=localhost,.example"}
            << web << List(QStringList{"- :0"});
        QTest::newRow("KDE: reversed, an address not listed")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 1",
                              "kde.NoProxyFor=other.example", "kde.ReversedException=true"}
            << web << List(QStringList{"- :0"});
        QTest::newRow("KDE: reversed, an address listed")
            << QByteArrayList{kdeManual, "kde.httpProxy=http://a.lan 1",
                              "kde.NoProxyFor=.example", "kde.ReversedException=true"}
            << web << List(QStringList{"h a.lan:1"});
        QTest::newRow("KDE: an HTTPS proxy")
            << QByteArrayList{kdeManual, "kde.httpProxy=https://a.lan 1"} << web
            << List(QStringList());
        QTest::newRow("KDE: a proxy script")
            << QByteArrayList{"kde.ProxyType=2", "kde.Proxy Config Script=http://a.lan/p.pac"}
            << web << List(QStringList());
        QTest::newRow("KDE: the search for a proxy script")
            << QByteArrayList{"kde.ProxyType=3"} << web << List(QStringList());
        QTest::newRow("KDE: none, over GNOME's")
            << QByteArrayList{manual, http, "kde.ProxyType=0"} << web << List();
        QTest::newRow("KDE: the environment's, already asked")
            << QByteArrayList{"kde.ProxyType=4", "kde.httpProxy=HTTP_PROXY"} << web << List();
        QTest::newRow("KDE's file on another desktop")
            << QByteArrayList{manual, http, "kde.ProxyType=0", "desktop=ubuntu:GNOME"} << web
            << List(QStringList{"h a.lan:3128"});
    }

    void proxiesOfDesktop()
    {
        QFETCH(QByteArrayList, settings);
        QFETCH(QString, address);
        QFETCH(List, proxies);
        QVERIFY(DesktopProxy::set(settings));
        QCOMPARE(described(UserProxy::proxiesOfDesktop(QUrl(address))), proxies);
    }

    // The factory every request asks: the first source the caller gives, the environment, the
    // desktop, in that order, the first that names a proxy deciding; no proxy at all when none
    // does; and a proxy that can do nothing where the one that decides cannot be used.
    void theFactoryAsksEachSourceInTurn_data()
    {
        QTest::addColumn<QString>("first"); // "", "direct" or "proxy" (h first.lan:1)
        QTest::addColumn<QByteArrayList>("environment");
        QTest::addColumn<QByteArrayList>("desktop");
        QTest::addColumn<QStringList>("proxies");

        const QByteArrayList gnome = {"gnome.mode=manual", "gnome.http=b.lan:2"};
        QTest::newRow("nothing set") << QString() << QByteArrayList{} << QByteArrayList{}
                                     << QStringList{"- :0"};
        QTest::newRow("the first source over the others")
            << QStringLiteral("proxy") << QByteArrayList{"http_proxy=http://a.lan:1"} << gnome
            << QStringList{"h first.lan:1"};
        QTest::newRow("the first source's no proxy over the others")
            << QStringLiteral("direct") << QByteArrayList{"http_proxy=http://a.lan:1"} << gnome
            << QStringList{"- :0"};
        QTest::newRow("the environment over the desktop")
            << QString() << QByteArrayList{"http_proxy=http://a.lan:1"} << gnome
            << QStringList{"h a.lan:1"};
        QTest::newRow("the desktop where the environment names none")
            << QString() << QByteArrayList{"no_proxy=*"} << gnome << QStringList{"h b.lan:2"};
        QTest::newRow("the environment's unusable proxy")
            << QString() << QByteArrayList{"http_proxy=socks4://a.lan:1"} << gnome
            << QStringList{"refused"};
        QTest::newRow("the desktop's proxy script")
            << QString() << QByteArrayList{} << QByteArrayList{"gnome.mode=auto"}
            << QStringList{"refused"};
    }

    void theFactoryAsksEachSourceInTurn()
    {
        QFETCH(QString, first);
        QFETCH(QByteArrayList, environment);
        QFETCH(QByteArrayList, desktop);
        QFETCH(QStringList, proxies);
        for (const QByteArray &variable : environment) {
            const qsizetype equals = variable.indexOf('=');
            qputenv(variable.left(equals).constData(), variable.mid(equals + 1));
        }
        QVERIFY(DesktopProxy::set(desktop));
        std::function<UserProxy::Choice(const QUrl &)> firstSource;
        if (first == QLatin1String("proxy"))
            firstSource = [](const QUrl &) {
                return QList<QNetworkProxy>{
                    QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("first.lan"), 1)};
            };
        else if (first == QLatin1String("direct"))
            firstSource = [](const QUrl &) {
                return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)};
            };
        UserProxy::Factory factory(firstSource);
        QCOMPARE(describedProxies(factory.queryProxy(
                     QNetworkProxyQuery(QUrl(QStringLiteral("http://pictures.example/p.png"))))),
                 proxies);
    }
};

TOVREL_TEST_MAIN(tst_UserProxy)
#include "tst_UserProxy.moc"
