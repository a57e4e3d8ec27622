#pragma once

// What a page without scripts shows from the web (pictures, style sheets, fonts, media): the web
// engine has no network of its own (PreviewScheme.cpp), so the program fetches it and hands it
// to the engine as the scheme's answer. Fetched as a browser fetches a page's picture: no cookies,
// no referrer, no redirect to a less safe address, and through the proxy the user set, or not at
// all: every request and every redirect is routed by the program's UserProxy::Factory, to which
// the proxy the user gave the web engine comes first (proxiesOfSwitches), and one it finds no
// usable proxy for fails before it connects or looks up a name.
//
// Bounds: one file brings at most largestFile bytes, and one page at most pageBudget in all, over
// at most fetchesAtOnce transfers at a time; the page's other fetches wait their turn, and fail
// once it has spent its budget. A body goes on to the engine as it comes, never much further
// ahead than the engine has read, so that no body is ever held whole. A page's fetches end, with
// their connections and whatever they hold, when the page goes (endPage: another page shown in
// its place, its preview closed) and when the program quits; a connection that no fetch uses is
// closed within about a second.
//
// Threading: main thread. The engine reads the bodies it is handed on a thread of its own.

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QUrl>
#include <QUuid>

#include <optional>

class QWebEngineUrlRequestJob;

namespace PreviewWebFetcher
{

// Large enough for any picture, style sheet, font or short clip a document shows.
constexpr qint64 largestFile = 64 * 1024 * 1024;
// A page of many such pictures still shows the first of them.
constexpr qint64 pageBudget = 128 * 1024 * 1024;
constexpr int fetchesAtOnce = 4;

// Answers `job` with what the web address holds, for the page `page` (the token of the preview
// that shows it); the job fails when the address does not answer with a body within the bounds.
void fetch(QWebEngineUrlRequestJob *job, const QUuid &page, const QUrl &address,
           const QByteArray &userAgent);

// Ends every fetch of the page, waiting or running; a later fetch for the token starts a new
// budget. Nothing to do for a page that fetched nothing.
void endPage(const QUuid &page);

// The switches the user gave the web engine (QTWEBENGINE_CHROMIUM_FLAGS as it was before the
// program added its own): the proxy they name is the fetches' proxy. Called as the engine starts.
void useEngineSwitches(const QByteArray &userSwitches);

// Tests: the budget of the pages that start fetching from now on, in place of pageBudget
// (nullopt: pageBudget again), so that a test spends a small one and its bounds are the same.
void setPageBudgetForTesting(std::optional<qint64> bytes);

// The proxies the switches choose for an address, in the engine's own terms: --no-proxy-server
// (none), --proxy-server with its rules per scheme and --proxy-bypass-list (loopback addresses
// bypass it unless the list says <-loopback>). Nothing when the switches name no proxy; an empty
// list when they name none that can be used here.
std::optional<QList<QNetworkProxy>> proxiesOfSwitches(const QByteArray &userSwitches,
                                                      const QUrl &address);

} // namespace PreviewWebFetcher
