#pragma once

// What a page whose scripts run shows of its folder (pictures, style sheets, fonts, media) comes
// from another origin than the page: a plain HTTP server of the program's own, on the loopback
// address and a thread of its own. The web engine counts every answer of a custom scheme as the
// page's own origin, whatever its host; only what comes through the engine's network stack is
// counted as another origin's, and then a canvas is tainted, a style sheet's rules are refused and
// a sound reaches an audio graph as silence.
//
// It answers only connections of the user it runs as (the kernel says who owns the peer's socket:
// LoopbackPeer.h); any other is closed as it comes, before it takes one of the server's few
// places. Every address carries a secret made when the server starts, so that no other program of
// the user (a web page of their browser) reaches anything through it. A request's head must come
// whole within a few seconds of the connection.
//
// It serves what the preview scheme would serve to the page (PreviewScheme::answer: a regular
// file opened beneath the previewed document's folder, of the type its name asks for), and only
// files of the kinds a page shows; a font also to a page that asks to read it (fonts are loaded
// that way), nothing else.
//
// Addresses: http://127.0.0.1:<port>/<secret>/<token><absolute path>, the path percent-encoded
// from the file name's bytes.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>

namespace PreviewFileServer
{

// Starts the server, once; its port, 0 when it could not listen. Main thread.
quint16 start();

// The server's address of a file for a token; invalid before start() or when it failed.
QUrl url(const QUuid &token, const QString &path);

// The token and path an address of the server names; a null token for any other address.
std::pair<QUuid, QString> locate(const QUrl &url);

// Tests: the time a request's head has to come whole, from the connection (nullopt: the usual).
void setHeadDeadlineForTesting(std::optional<int> milliseconds);

} // namespace PreviewFileServer
