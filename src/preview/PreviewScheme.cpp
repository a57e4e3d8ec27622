#include "PreviewScheme.h"

#include "platform/Environment.h"
#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/ThreadPools.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace PreviewScheme
{
namespace
{

QHash<QUuid, Root> &roots()
{
    static QHash<QUuid, Root> table;
    return table;
}

QString hostOf(const QUuid &token)
{
    return token.toString(QUuid::WithoutBraces).toLower();
}

// The path with every link resolved, or empty when it cannot be resolved.
QByteArray realPath(const QString &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(FileSystem::encodePath(path).constData(), resolved))
        return QByteArray();
    return QByteArray(resolved);
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    if (folder == "/")
        return path.startsWith('/') && path.size() > 1;
    return path.startsWith(QByteArray(folder + '/'));
}

// What a file request comes to once the file system has answered: the file opened, or nothing.
struct OpenedFile
{
    QByteArray contentType;
    RegularFile file;
};

// Resolving the path, examining the file and opening it may each wait on a slow or hung mount:
// they run on the pool, and the job is answered on the main thread when they are done.
std::optional<OpenedFile> openFile(const Root &root, const QString &filePath)
{
    const std::optional<Answer> found = answer(root, filePath);
    if (!found || found->filePath.isEmpty())
        return std::nullopt;
    // Checked again on the opened file: the name may have come to name a FIFO or a device since
    // answer() looked.
    RegularFile opened = RegularFile::open(found->filePath);
    if (!opened.isOpen())
        return std::nullopt;
    return OpenedFile{found->contentType, std::move(opened)};
}

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl requested = job->requestUrl();
        const QUuid token = QUuid::fromString(requested.host());
        const QString filePath = path(token, requested);
        const auto root = roots().constFind(token);
        if (filePath.isEmpty() || root == roots().cend()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (!root->page.isEmpty() && filePath == root->documentPath) {
            auto *device = new QBuffer(job);
            device->setData(root->page);
            device->open(QIODevice::ReadOnly);
            job->reply(QByteArrayLiteral("text/html;charset=utf-8"), device);
            return;
        }
        // The engine deletes a job whose request went away (the page moved on): the answer is
        // then dropped, and its descriptor closed with it.
        QFuture<std::optional<OpenedFile>> opening =
            ThreadPools::run(ThreadPools::userInitiated(),
                             [root = *root, filePath] { return openFile(root, filePath); });
        ThreadPools::whenDone(opening, job, [job](const std::optional<OpenedFile> &opened) {
            reply(job, opened);
        });
    }

private:
    static void reply(QWebEngineUrlRequestJob *job, const std::optional<OpenedFile> &opened)
    {
        const int fd = opened ? ::fcntl(opened->file.descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *file = new QFile(job);
        if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
            return;
        }
        job->reply(opened->contentType, file);
    }
};

// Each request meets allows() before it is made or answered. Pages of the scheme may load local
// resources, which would take in file: URLs as well as the scheme's own: those are refused there,
// so that every file a page reaches goes through Handler.
class RequestPolicy : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // The top-level page that asked: its origin is the preview's token.
        QUrl page = info.firstPartyUrl();
        if (page.scheme() != QLatin1String(name()))
            page = info.initiator();
        if (!allows(info.requestUrl(), page, purposeOf(info.resourceType())))
            info.block(true);
    }

private:
    static Purpose purposeOf(QWebEngineUrlRequestInfo::ResourceType type)
    {
        switch (type) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
            return Purpose::document;
        case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeObject:
            return Purpose::frame;
        case QWebEngineUrlRequestInfo::ResourceTypeImage:
        case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
            return Purpose::picture;
        case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
            return Purpose::styleSheet;
        case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
            return Purpose::font;
        case QWebEngineUrlRequestInfo::ResourceTypeMedia:
            return Purpose::media;
        case QWebEngineUrlRequestInfo::ResourceTypeScript:
            return Purpose::script;
        default:
            return Purpose::other;
        }
    }
};

// Whether a file of the folder, by its name's type, is what a page asks for: a page's picture
// must be a picture, its style sheet a style sheet, and so on. A file of another type (a key, a
// document, a database) goes to no page, whatever the page claims to want it for.
bool fitsPurpose(const QString &path, Purpose purpose)
{
    const QString typeName = FileKinds::mimeTypeForFileName(path.mid(path.lastIndexOf(u'/') + 1));
    const QMimeType type = QMimeDatabase().mimeTypeForName(typeName);
    const auto inFamily = [&](QLatin1String family) {
        if (typeName.startsWith(family))
            return true;
        const QStringList ancestors = type.allAncestors();
        return std::any_of(ancestors.begin(), ancestors.end(),
                           [&](const QString &ancestor) { return ancestor.startsWith(family); });
    };
    const auto isOneOf = [&](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&](const char *candidate) {
            return typeName == QLatin1String(candidate) || type.inherits(QLatin1String(candidate));
        });
    };
    switch (purpose) {
    case Purpose::picture:
        return inFamily(QLatin1String("image/"));
    case Purpose::styleSheet:
        return isOneOf({"text/css"});
    case Purpose::font:
        return inFamily(QLatin1String("font/")) || inFamily(QLatin1String("application/x-font"))
            || isOneOf({"application/font-woff", "application/vnd.ms-fontobject"});
    case Purpose::media:
        return inFamily(QLatin1String("audio/")) || inFamily(QLatin1String("video/"));
    case Purpose::script:
        return isOneOf({"application/javascript", "text/javascript", "application/x-javascript",
                        "application/ecmascript", "text/ecmascript"});
    case Purpose::document:
    case Purpose::frame:
    case Purpose::other:
        return false;
    }
    return false;
}

bool isNetwork(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
}

// The engine's own switches for what the request interceptor never sees. A page's scripts reach
// the network past it through WebRTC (its STUN and TURN packets are no requests) and through
// WebTransport (QUIC over UDP), and read the pixels of the folder's pictures through a canvas or
// a video frame: a page of this scheme cannot be made another origin than its pictures, since the
// engine counts every answer of a custom scheme as its page's own.
//   - WebRTC sends no UDP at all: the address handling that uses only proxies, and none is set.
//     It still reaches a TURN server over TCP; Qt 6.4 has no switch for WebRTC as a whole, so a
//     script of the page finds no RTCPeerConnection (peerConnectionsGone below).
//   - No WebTransport, no WebCodecs (a video frame copies out the pixels of any picture).
//   - Every canvas is tainted, so no page reads back what it drew.
// Pages that show only the user's documents lose nothing by it. The switches are read once, from
// QTWEBENGINE_CHROMIUM_FLAGS, when the first profile starts the engine; the variable is put back
// right after, so that no program started from here inherits them. What the user put in it is
// kept, the features they turned off too.
QByteArray engineSwitches(const QByteArray &given)
{
    const QByteArray featuresSwitch = QByteArrayLiteral("--disable-blink-features=");
    QList<QByteArray> features = {QByteArrayLiteral("WebTransport"),
                                  QByteArrayLiteral("WebCodecs")};
    QList<QByteArray> words;
    for (const QByteArray &word : given.simplified().split(' ')) {
        if (word.startsWith(featuresSwitch))
            features += word.mid(featuresSwitch.size()).split(',');
        else if (!word.isEmpty())
            words.append(word);
    }
    words.append(featuresSwitch + features.join(','));
    words.append(QByteArrayLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
    words.append(QByteArrayLiteral("--disable-reading-from-canvas"));
    return words.join(' ');
}

// Runs in the page's own world before any script of the page, in the page and in every frame the
// engine reports a document for. The trap: a frame a script makes is born with an empty document
// the engine reports nothing about, and its RTCPeerConnection is the script's to take until then.
QWebEngineScript peerConnectionsGone()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("tovrel-no-peer-connections"));
    script.setSourceCode(QStringLiteral("for (const name of ['RTCPeerConnection',"
                                        " 'webkitRTCPeerConnection'])"
                                        " delete window[name];"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    return script;
}

bool &started()
{
    static bool flag = false;
    return flag;
}

} // namespace

QByteArray name()
{
    return QByteArrayLiteral("tovrel-preview");
}

void prepareApplication()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The engine's renderer sandbox refuses to start as root; a normal user keeps it.
    if (::geteuid() == 0)
        Environment::set(Environment::Variable::webEngineWithoutSandbox, "1");
    if (!QCoreApplication::instance())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(name());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local: pages from the network may not load from it. Local access: its own pages may load
    // from it, or no picture, style sheet or font beside a page would show (the handler still
    // serves only the previewed file's folder). Secure: its pages count as a secure context, so
    // nothing on them is downgraded.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme
                    | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *profile()
{
    static QWebEngineProfile *shared = [] {
        prepareApplication();
        using Environment::Variable;
        const std::optional<QString> givenFlags = Environment::valueIfSet(Variable::webEngineFlags);
        Environment::set(Variable::webEngineFlags,
                         engineSwitches(givenFlags.value_or(QString()).toLocal8Bit()));
        auto *created = new QWebEngineProfile(QCoreApplication::instance());
        if (givenFlags)
            Environment::set(Variable::webEngineFlags, givenFlags->toLocal8Bit());
        else
            Environment::unset(Variable::webEngineFlags);
        created->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        created->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = created->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // A README's badges and pictures on the web show, as in any browser.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        created->scripts()->insert(peerConnectionsGone());
        created->installUrlSchemeHandler(name(), new Handler(created));
        created->setUrlRequestInterceptor(new RequestPolicy(created));
        started() = true;
        return created;
    }();
    return shared;
}

void startEngineWhenIdle()
{
    static bool asked = false;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (asked || started() || !dispatcher)
        return;
    asked = true;
    // Checked each time the loop is about to wait: the window's first frames, and what its
    // showing set going (a folder's listing, its icons), come first.
    auto *waiting = new QObject(dispatcher);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, waiting, [waiting] {
        const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
        const bool shown = std::any_of(windows.begin(), windows.end(), [](const QWindow *window) {
            return window->isVisible() && window->isExposed();
        });
        if (!shown && !started())
            return;
        // Not from inside the dispatcher's own signal: from the loop, as any other event.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { profile(); });
        waiting->deleteLater();
        QObject::disconnect(QAbstractEventDispatcher::instance(),
                            &QAbstractEventDispatcher::aboutToBlock, waiting, nullptr);
    });
}

bool engineStarted()
{
    return started();
}

void setRoot(const QUuid &token, const Root &root)
{
    roots().insert(token, root);
}

void removeRoot(const QUuid &token)
{
    roots().remove(token);
}

QUrl url(const QUuid &token, const QString &path)
{
    QUrl result;
    result.setScheme(QString::fromLatin1(name()));
    result.setHost(hostOf(token));
    // The path's own bytes, percent-encoded, so that a name that is not UTF-8 comes back whole.
    const QByteArray encoded = FileSystem::encodedFileUrl(path);
    result.setPath(QString::fromLatin1(encoded.mid(qstrlen("file://"))), QUrl::TolerantMode);
    return result;
}

QString path(const QUuid &token, const QUrl &url)
{
    if (url.scheme() != QLatin1String(name()) || token.isNull() || url.host() != hostOf(token))
        return QString();
    return FileSystem::pathFromEncodedFileUrl("file://" + url.path(QUrl::FullyEncoded).toLatin1());
}

std::optional<Answer> answer(const Root &root, const QString &path)
{
    if (!root.page.isEmpty() && path == root.documentPath)
        return Answer{QByteArrayLiteral("text/html;charset=utf-8"), QString(), root.page};
    const QByteArray real = realPath(path);
    if (!isInside(real, realPath(root.folder)))
        return std::nullopt;
    struct stat status {};
    if (::stat(real.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray type = FileKinds::mimeTypeForFileName(path.mid(path.lastIndexOf(u'/') + 1)).toLatin1();
    if (type.isEmpty())
        type = QByteArrayLiteral("application/octet-stream");
    return Answer{type, FileSystem::decodePath(real), QByteArray()};
}

std::optional<Answer> answer(const QUuid &token, const QString &path)
{
    const auto found = roots().constFind(token);
    if (found == roots().cend())
        return std::nullopt;
    return answer(*found, path);
}

bool allows(const QUrl &request, const QUrl &firstParty, Purpose purpose)
{
    const QString scheme = request.scheme().toLower();
    // What never leaves the page's own process.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("about"))
        return true;
    const QUuid token = firstParty.scheme() == QLatin1String(name())
        ? QUuid::fromString(firstParty.host())
        : QUuid();
    const auto found = token.isNull() ? roots().cend() : roots().constFind(token);
    if (found == roots().cend())
        return false;
    if (scheme == QLatin1String(name())) {
        // One preview's page reaches nothing of another's.
        const QString requested = path(token, request);
        if (requested.isEmpty())
            return false;
        if (purpose == Purpose::document)
            return requested == found->documentPath;
        return fitsPurpose(requested, purpose);
    }
    if (!isNetwork(scheme) || found->scriptsRun)
        return false;
    switch (purpose) {
    case Purpose::picture:
    case Purpose::styleSheet:
    case Purpose::font:
    case Purpose::media:
    case Purpose::frame:
        return true;
    case Purpose::document:
    case Purpose::script:
    case Purpose::other:
        return false;
    }
    return false;
}

} // namespace PreviewScheme
