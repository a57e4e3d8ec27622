#pragma once

// The one way preview pages reach files. The web view has no file access: the generated page and
// everything a document refers to come through the "tovrel-preview" scheme, whose handler
// serves a page only to the controller that registered it, and a file only when it lies inside
// the previewed document's folder once every link on its path is resolved. Each controller is
// its own origin (its token is the host), so one preview cannot read what another shows.
//
// URLs: tovrel-preview://<token><absolute path>, the path percent-encoded from the file name's
// bytes. Main thread only.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

class QWebEngineProfile;

namespace PreviewScheme
{

QByteArray name();

// Registers the scheme and prepares the web engine (its sandbox cannot run as root); must run
// before the application object exists, and once more does nothing.
void prepareApplication();

// The profile every preview's web view uses: nothing stored on disk, no file access, the scheme
// handler installed.
QWebEngineProfile *profile();

// What one controller serves: the files below `folder`, and `page` at `pagePath` from memory.
void setRoot(const QUuid &token, const QString &folder, const QString &pagePath,
             const QByteArray &page);
void removeRoot(const QUuid &token);

// The scheme URL of a path for a token, and back; the path is empty for a URL of another scheme
// or token.
QUrl url(const QUuid &token, const QString &path);
QString path(const QUuid &token, const QUrl &url);

// What the handler would answer for a path: the bytes of the file or page, or nothing when it
// refuses (tests).
struct Answer
{
    QByteArray contentType;
    QString filePath; // the file to send, empty for the page
    QByteArray page;
};
std::optional<Answer> answer(const QUuid &token, const QString &path);

} // namespace PreviewScheme
