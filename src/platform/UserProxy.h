#pragma once

// The proxy the user set, for every request the program makes: a request goes through it or not
// at all, and directly only where the user set none. Every QNetworkAccessManager of the program is
// handed a Factory, so that each request and each redirect asks it.
//
// Where the user sets a proxy, first to last: what the caller puts first (the previews put the web
// engine's switches there), the environment's variables, and the desktop's own settings (KDE's
// when the desktop is KDE, else GNOME's in GSettings, which other desktops share). The first that
// names one decides. Qt's own lookup (libproxy) is not asked: it takes a proxy of a kind Qt has
// not (HTTPS, SOCKS4) or a proxy script it cannot run for no proxy at all, and goes direct.
//
// A choice is a list of proxies, first usable first (one of no proxy: direct); nothing where its
// source names no proxy (the next one speaks); an empty list where the source that decides names
// none Qt can use (a proxy script, an HTTPS or SOCKS4 proxy): the factory then answers with a
// proxy that can do nothing, and Qt ends the request before it connects or looks up a name.
//
// Threading: any thread. The desktop's settings are read at each request, so that a change holds
// at once: GSettings answers from memory (dconf maps its database), KDE's file is a few lines.

#include "Environment.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <functional>
#include <optional>

namespace UserProxy
{

using Choice = std::optional<QList<QNetworkProxy>>;

// How the environment is asked: a variable's value, or nothing when it is unset.
using VariableLookup = std::function<std::optional<QString>(Environment::Variable)>;

// The proxies the environment chooses for an address, as curl and the web engine read it:
// auto_proxy (a proxy script, or the search for one, even set empty), https_proxy for https
// addresses, else http_proxy, else all_proxy (each also in upper case), and no_proxy's exceptions.
// Loopback addresses bypass them only where no_proxy says so.
Choice proxiesOfEnvironment(const QUrl &address,
                            const VariableLookup &variable = Environment::valueIfSet);

// Whether an exception to a proxy ("host", "host:port", "[v6]" or "[v6]:port") holds for the
// address's port; `host` is set to the exception without its port. False for a broken "[".
bool portMatches(QString exception, const QUrl &address, QString &host);

// The proxies the desktop's own settings choose for an address. GNOME's (org.gnome.system.proxy,
// when the machine has the schema): mode "manual" names an HTTP proxy per scheme (the http one
// serves https too where https has none) and a SOCKS proxy for the rest, with ignore-hosts as
// exceptions; "auto" a proxy script; "none" no proxy. KDE's (kioslaverc, group "Proxy Settings",
// when XDG_CURRENT_DESKTOP names KDE): ProxyType 1 names proxies per scheme and a SOCKS proxy for
// the rest, with NoProxyFor (or, with ReversedException, the only addresses that use them); 2 and
// 3 a proxy script or the search for one; 0 none, and 4 the environment's, already asked.
Choice proxiesOfDesktop(const QUrl &address);

// The factory every network access of the program uses. `first` speaks before the environment
// (nothing: it names no proxy).
class Factory : public QNetworkProxyFactory
{
public:
    explicit Factory(std::function<Choice(const QUrl &)> first = {});

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    const std::function<Choice(const QUrl &)> m_first;
};

} // namespace UserProxy
