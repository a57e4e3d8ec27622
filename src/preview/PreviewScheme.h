#pragma once

// The one way preview pages reach files. The web view has no file access: the generated page and
// everything a document refers to come through the "tovrel-preview" scheme, whose handler
// serves a page only to the controller that registered it, and a file only when it lies inside
// the previewed document's folder once every link on its path is resolved. The file is opened
// beneath the folder in one step (RegularFile::openBeneath), so that a name swapped meanwhile
// for a link out of the folder reaches nothing, and it is judged by what was opened: its type is
// the type of the name it has, which must be the type of the name asked for. Each controller is
// its own origin (its token is the host), so one preview cannot read what another shows.
//
// A document may run scripts (an HTML file the user switched them on for), so what a request is
// for decides too: the page's main frame gets its document, and the files of its folder go out
// only as what a page shows (pictures, style sheets, fonts, media, scripts, each of its own type),
// never to a script's XHR or fetch, never as a frame or object whose document a script could read.
// The web engine itself has no network (PreviewScheme.cpp says how). A page whose scripts run
// reaches nothing beyond its folder, and what it shows of the folder comes from another origin
// than its own, the program's file server (PreviewFileServer.h), so that its scripts cannot read
// it back. A page without scripts may show pictures, styles, fonts and media from the web, which
// the program fetches and serves through the scheme.
//
// URLs: tovrel-preview://<token><absolute path>, the path percent-encoded from the file name's
// bytes; what a page shows from the web: tovrel-preview://web.<token>/<scheme>/<host:port><path>.
// Main thread only (the web engine asks about requests on the main thread), but for rootOf(); the
// file system is asked on the pool, so that a slow mount never holds the window.

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QWebEngineProfile;

namespace PreviewScheme
{

QByteArray name();

// Registers the scheme and prepares the web engine (its sandbox cannot run as root); must run
// before the application object exists, and once more does nothing.
void prepareApplication();

// The profile every preview's web view uses: nothing stored on disk, no file access, the scheme
// handler installed. The first call starts the web engine, which holds the thread a while.
QWebEngineProfile *profile();

// Starts the web engine ahead of the first page, so that the window is not held when the user
// first previews a web document: once a window is on screen and the event loop has nothing left to
// do (it is about to wait for events). Main thread; once more, or once started, does nothing.
void startEngineWhenIdle();
bool engineStarted();

// What one controller serves.
struct Root
{
    QString folder;       // the document's folder: its files are what the page may show
    QString documentPath; // the one document its main frame may load
    QByteArray page;      // a generated page, served from memory at documentPath; empty for a file
    bool scriptsRun = false;
    quint64 serial = 0;   // set by setRoot: tells the token's pages apart
};
// Tests: called as the handler begins to answer a request (null for none).
void setAnswerHookForTesting(std::function<void()> hook);

// Setting or removing a token's root ends the page shown before: what it still fetches from the
// web ends with it (PreviewWebFetcher::endPage).
void setRoot(const QUuid &token, const Root &root);
void removeRoot(const QUuid &token);
// The root of a token, from any thread (the file server asks from its own).
std::optional<Root> rootOf(const QUuid &token);

// The scheme URL of a path for a token, and back; the path is empty for a URL of another scheme
// or token.
QUrl url(const QUuid &token, const QString &path);
QString path(const QUuid &token, const QUrl &url);
// The scheme URL through which the token's page, as it is now, shows a web address; invalid
// without a root. It is good for that page only: the token's next page refuses it.
QUrl webUrl(const QUuid &token, const QUrl &address);

// The file path an address's percent-encoded path names, its bytes decoded as names are; empty
// when it holds a NUL (the kernel would read the name only up to it, another name than the one
// asked for) or another control character, which no name a page refers to holds. Every request's
// path, the scheme's and the file server's, is read through here.
QString filePath(const QByteArray &encodedPath);

// What the handler would answer for a path: the file opened or the page, or nothing when it
// refuses. The answer for a root opens the file beneath the folder and examines it (it may block
// on a slow mount: the handler asks it on the pool), and is safe on any thread; the one for a
// token looks the root up first (main thread; tests).
struct Answer
{
    QByteArray contentType;
    RegularFile file; // the file to send, not open for the page
    QByteArray page;
};
std::optional<Answer> answer(const Root &root, const QString &path);
std::optional<Answer> answer(const QUuid &token, const QString &path);

// What a page asks for, as the web engine describes a request.
enum class Purpose
{
    document,   // the page's main frame
    frame,      // a frame or iframe, an object or embed
    picture,    // an image or favicon
    styleSheet,
    font,
    media,
    script,
    other,      // XHR, fetch, workers, pings, beacons, web sockets, prefetches, anything else
};
// Whether a request may go ahead: `firstParty` is the address of the page that made it.
bool allows(const QUrl &request, const QUrl &firstParty, Purpose purpose);

// Whether a file of the folder, by its name's type, is what a page asks for: a page's picture
// must be a picture, its style sheet a style sheet, and so on. A file of another type (a key, a
// document, a database) goes to no page, whatever the page claims to want it for.
bool fits(const QString &path, Purpose purpose);

} // namespace PreviewScheme
