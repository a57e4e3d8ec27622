#pragma once

// What a page whose scripts run shows of its folder (pictures, style sheets, fonts, media) comes
// from another origin than the page: a plain HTTP server of the program's own, on the loopback
// address and a thread of its own. The web engine counts every answer of a custom scheme as the
// page's own origin, whatever its host; only what comes through the engine's network stack is
// counted as another origin's, and then a canvas is tainted, a style sheet's rules are refused and
// a sound reaches an audio graph as silence.
//
// Every address carries a secret made when the server starts, so that no other program or user of
// the machine reaches anything through it. It serves what the preview scheme would serve to the
// page (PreviewScheme::answer: a regular file opened beneath the previewed document's folder, of
// the type its name asks for), and only files of the kinds a page shows; a font also to a page
// that asks to read it (fonts are loaded that way), nothing else.
//
// Addresses: http://127.0.0.1:<port>/<secret>/<token><absolute path>, the path percent-encoded
// from the file name's bytes.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <utility>

namespace PreviewFileServer
{

// Starts the server, once; its port, 0 when it could not listen. Main thread.
quint16 start();

// The server's address of a file for a token; invalid before start() or when it failed.
QUrl url(const QUuid &token, const QString &path);

// The token and path an address of the server names; a null token for any other address.
std::pair<QUuid, QString> locate(const QUrl &url);

} // namespace PreviewFileServer
