#include "PreviewScheme.h"

#include "PreviewFileServer.h"
#include "PreviewWebFetcher.h"

#include "platform/AssistiveTechnology.h"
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
#include <QMutex>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace PreviewScheme
{
namespace
{

// Changed on the main thread only, under rootsLock(); read there without it, and elsewhere
// under it (rootOf).
QHash<QUuid, Root> &roots()
{
    static QHash<QUuid, Root> table;
    return table;
}

QMutex &rootsLock()
{
    static QMutex lock;
    return lock;
}

std::function<void()> &answerHook()
{
    static std::function<void()> hook;
    return hook;
}

QString hostOf(const QUuid &token)
{
    return token.toString(QUuid::WithoutBraces).toLower();
}

// What a page without scripts shows from the web comes through the scheme too, from a host of
// its own: web.<token>/<serial>/<scheme>/<host:port><path>, where the serial names the page of
// the token that asked (Root::serial), so that a request made for a page that has gone is not
// fetched for the one in its place. The web engine has no network at all (see
// engineSwitches); the program fetches what such a page shows and hands it over.
const QLatin1String webHostPrefix("web.");

// The token a URL of the scheme is for, whichever of its hosts it names.
QUuid tokenOf(const QUrl &url)
{
    if (url.scheme() != QLatin1String(name()))
        return QUuid();
    QString host = url.host();
    if (host.startsWith(webHostPrefix))
        host = host.mid(webHostPrefix.size());
    return QUuid::fromString(host);
}

bool isWebHost(const QUrl &url)
{
    return url.scheme() == QLatin1String(name()) && url.host().startsWith(webHostPrefix);
}

bool isNetwork(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ws") || scheme == QLatin1String("wss");
}

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// The web address as the scheme carries it for a page, keeping its path below the address's
// own, so that what a style sheet from the web names beside itself resolves there.
QUrl webUrl(const QUuid &token, quint64 serial, const QUrl &address)
{
    QUrl result;
    result.setScheme(QString::fromLatin1(name()));
    result.setHost(webHostPrefix + hostOf(token));
    const QString authority = QString::fromLatin1(
        QUrl::toPercentEncoding(address.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo)));
    const QString below = address.path(QUrl::FullyEncoded);
    result.setPath(u'/' + QString::number(serial) + u'/' + address.scheme() + u'/' + authority
                       + (below.startsWith(u'/') ? below : u'/' + below),
                   QUrl::TolerantMode);
    result.setQuery(address.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    return result;
}

// The serial of the page a URL of the web host was made for; 0 for anything else.
quint64 webSerialOf(const QUrl &url)
{
    if (!isWebHost(url))
        return 0;
    const QString path = url.path(QUrl::FullyEncoded);
    return path.mid(1, path.indexOf(u'/', 1) - 1).toULongLong();
}

// The web address a URL of the web host stands for; invalid for anything else.
QUrl webAddressOf(const QUrl &url)
{
    if (!isWebHost(url))
        return QUrl();
    const QString whole = url.path(QUrl::FullyEncoded);
    const qsizetype serialEnd = whole.indexOf(u'/', 1);
    if (serialEnd < 0)
        return QUrl();
    const QString path = whole.mid(serialEnd);
    const qsizetype schemeEnd = path.indexOf(u'/', 1);
    const qsizetype authorityEnd = schemeEnd < 0 ? -1 : path.indexOf(u'/', schemeEnd + 1);
    if (schemeEnd < 0 || authorityEnd < 0)
        return QUrl();
    QUrl address;
    address.setScheme(path.mid(1, schemeEnd - 1));
    const QString authority = path.mid(schemeEnd + 1, authorityEnd - schemeEnd - 1);
    address.setAuthority(QUrl::fromPercentEncoding(authority.toLatin1()), QUrl::StrictMode);
    address.setPath(path.mid(authorityEnd), QUrl::TolerantMode);
    address.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (!address.isValid() || !isWeb(address) || address.host().isEmpty())
        return QUrl();
    return address;
}

// What a page shows, and does not run or read.
bool isShownOnly(Purpose purpose)
{
    return purpose == Purpose::picture || purpose == Purpose::styleSheet || purpose == Purpose::font
        || purpose == Purpose::media;
}

// The path below the folder that a request names, as written (the kernel resolves it beneath
// the folder); empty for a path that is not written below it.
QString pathBelow(const QString &folder, const QString &path)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/') ? path.mid(1) : QString();
    if (folder.isEmpty() || !path.startsWith(folder) || path.size() <= folder.size() + 1
        || path.at(folder.size()) != u'/')
        return QString();
    return path.mid(folder.size() + 1);
}

QString typeOfName(const QString &path)
{
    return FileKinds::mimeTypeForFileName(path.mid(path.lastIndexOf(u'/') + 1));
}

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        // Answered from the event loop, never inside the engine's own call: what the handler
        // does is then nothing of the engine's (the sanitizer build tells their leaks apart by
        // that). A job the engine drops meanwhile is never answered.
        QMetaObject::invokeMethod(job, [job] { answer(job); }, Qt::QueuedConnection);
    }

private:
    static void answer(QWebEngineUrlRequestJob *job)
    {
        if (answerHook())
            answerHook()();
        const QUrl requested = job->requestUrl();
        const QUuid token = tokenOf(requested);
        const auto root = roots().constFind(token);
        if (isWebHost(requested)) {
            const QUrl address = webAddressOf(requested);
            if (root == roots().cend() || root->scriptsRun || !address.isValid()
                || webSerialOf(requested) != root->serial) {
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
                return;
            }
            PreviewWebFetcher::fetch(job, token, address, profile()->httpUserAgent().toUtf8());
            return;
        }
        const QString filePath = path(token, requested);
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
        // Opening the file and examining it may wait on a slow or hung mount: they run on the
        // pool, and the job is answered on the main thread when they are done. The engine
        // deletes a job whose request went away (the page moved on): the answer is then dropped,
        // and its descriptor closed with it.
        QFuture<std::optional<Answer>> opening =
            ThreadPools::run(ThreadPools::userInitiated(), [root = *root, filePath] {
                return PreviewScheme::answer(root, filePath);
            });
        ThreadPools::whenDone(opening, job, [job](const std::optional<Answer> &opened) {
            reply(job, opened);
        });
    }

    static void reply(QWebEngineUrlRequestJob *job, const std::optional<Answer> &opened)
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
        const QUrl requested = info.requestUrl();
        const Purpose purpose = purposeOf(info.resourceType());
        if (!allows(requested, page, purpose)) {
            info.block(true);
            return;
        }
        const QUuid token = QUuid::fromString(page.host());
        const auto root = roots().constFind(token);
        // What the page may show from the web, the program fetches (the engine cannot).
        if (isWeb(requested) && PreviewFileServer::locate(requested).first.isNull()) {
            info.redirect(webUrl(token, root->serial, requested));
            return;
        }
        // What a page whose scripts run shows of its folder comes from another origin than the
        // page: the file server's.
        if (isShownOnly(purpose) && requested.scheme() == QLatin1String(name())
            && !isWebHost(requested) && root != roots().cend() && root->scriptsRun) {
            const QUrl served = PreviewFileServer::url(token, path(token, requested));
            if (served.isValid())
                info.redirect(served);
            else
                info.block(true);
        }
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

} // namespace

bool fits(const QString &path, Purpose purpose)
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

namespace
{

// The engine's own switches for what the request interceptor never sees. A page's scripts reach
// the network past it through WebRTC (its STUN and TURN packets are no requests), WebTransport
// (QUIC over UDP) and connection hints (a preconnect or a name looked up ahead), and read the
// pixels of the folder's pictures through a canvas or a video frame: the engine counts every
// answer of the scheme as the page's own origin, whatever its host.
//   - The engine has no network: every connection it would make goes to a proxy whose name never
//     resolves (a reserved name), loopback addresses too, and it never falls back to going direct.
//     WebRTC sends no UDP (the address handling that uses only proxies) and its TCP goes to that
//     proxy. The engine looks up no name at all, the proxy's own and those a script hands to
//     WebRTC (a STUN or TURN server's, which it would resolve itself), whatever a script writes
//     into them: every name fails at once, as unknown; only the file server's address stands as
//     it is. What a page without scripts shows from the web, the program fetches itself
//     (PreviewWebFetcher.h); the one address the engine reaches directly is the program's own file
//     server (PreviewFileServer.h), which answers only its secret addresses.
//   - No WebTransport, no WebCodecs (a video frame copies out the pixels of any picture).
//   - Every canvas is tainted, so no page reads back what it drew.
// Pages that show only the user's documents lose nothing by it. The switches are read once, from
// QTWEBENGINE_CHROMIUM_FLAGS, when the first profile starts the engine; the variable is put back
// right after, so that no program started from here inherits them. What the user put in it is
// kept, but for a proxy of their own, the features they turned off too.
const QByteArray unreachableProxy = QByteArrayLiteral("no-network.invalid");

QByteArray engineSwitches(const QByteArray &given, quint16 filesPort)
{
    const QByteArray featuresSwitch = QByteArrayLiteral("--disable-blink-features=");
    QList<QByteArray> features = {QByteArrayLiteral("WebTransport"),
                                  QByteArrayLiteral("WebCodecs")};
    QList<QByteArray> words;
    for (const QByteArray &word : given.simplified().split(' ')) {
        // The engine's way to the network is not the user's to choose here.
        if (word.startsWith("--proxy") || word.startsWith("--no-proxy-server")
            || word.startsWith("--host-resolver-rules"))
            continue;
        if (word.startsWith(featuresSwitch))
            features += word.mid(featuresSwitch.size()).split(',');
        else if (!word.isEmpty())
            words.append(word);
    }
    words.append(featuresSwitch + features.join(','));
    words.append(QByteArrayLiteral("--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
    words.append(QByteArrayLiteral("--proxy-server=http://") + unreachableProxy + ":9");
    QByteArray bypass = QByteArrayLiteral("--proxy-bypass-list=<-loopback>");
    if (filesPort != 0)
        bypass += ";127.0.0.1:" + QByteArray::number(filesPort);
    words.append(bypass);
    // The engine splits the variable at spaces outside double quotes, and the rules hold spaces.
    words.append(QByteArrayLiteral("\"--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\""));
    words.append(QByteArrayLiteral("--disable-reading-from-canvas"));
    return words.join(' ');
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
    // Secure: its pages count as a secure context, so nothing on them is downgraded. Not local:
    // the engine would let no answer of the web lead to a local scheme, and what a page shows
    // from the web comes through this one (no page of the web is ever shown to load from it).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile *profile()
{
    static QWebEngineProfile *shared = [] {
        prepareApplication();
        using Environment::Variable;
        const std::optional<QString> givenFlags = Environment::valueIfSet(Variable::webEngineFlags);
        // The proxy the user chose for the engine is the one the program fetches through.
        PreviewWebFetcher::useEngineSwitches(givenFlags.value_or(QString()).toLocal8Bit());
        Environment::set(Variable::webEngineFlags,
                         engineSwitches(givenFlags.value_or(QString()).toLocal8Bit(),
                                        PreviewFileServer::start()));
        // Qt WebEngine builds no accessibility tree of a page on Linux unless asked, so a screen
        // reader would find every preview empty: asked when one is in use as the engine starts.
        const bool accessibilityAsked = !Environment::isSet(Variable::webEngineAccessibility)
            && AssistiveTechnology::isInUse();
        if (accessibilityAsked)
            Environment::set(Variable::webEngineAccessibility, "1");
        auto *created = new QWebEngineProfile(QCoreApplication::instance());
        if (accessibilityAsked)
            Environment::unset(Variable::webEngineAccessibility);
        if (givenFlags)
            Environment::set(Variable::webEngineFlags, givenFlags->toLocal8Bit());
        else
            Environment::unset(Variable::webEngineFlags);
        created->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        created->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = created->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // A README's badges and pictures on the web come through the scheme (PreviewWebFetcher).
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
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

void setAnswerHookForTesting(std::function<void()> hook)
{
    answerHook() = std::move(hook);
}

void setRoot(const QUuid &token, const Root &root)
{
    // A new root is a new page: what the one before still fetches is nobody's.
    PreviewWebFetcher::endPage(token);
    static quint64 lastSerial = 0;
    Root page = root;
    page.serial = ++lastSerial;
    const QMutexLocker locker(&rootsLock());
    roots().insert(token, page);
}

void removeRoot(const QUuid &token)
{
    PreviewWebFetcher::endPage(token);
    const QMutexLocker locker(&rootsLock());
    roots().remove(token);
}

std::optional<Root> rootOf(const QUuid &token)
{
    const QMutexLocker locker(&rootsLock());
    const auto found = roots().constFind(token);
    if (found == roots().cend())
        return std::nullopt;
    return *found;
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

QUrl webUrl(const QUuid &token, const QUrl &address)
{
    const auto found = roots().constFind(token);
    if (found == roots().cend())
        return QUrl();
    return webUrl(token, found->serial, address);
}

QString path(const QUuid &token, const QUrl &url)
{
    if (url.scheme() != QLatin1String(name()) || token.isNull() || url.host() != hostOf(token))
        return QString();
    return filePath(url.path(QUrl::FullyEncoded).toLatin1());
}

QString filePath(const QByteArray &encodedPath)
{
    const QString decoded = FileSystem::pathFromEncodedFileUrl("file://" + encodedPath);
    const bool control = std::any_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
    return control ? QString() : decoded;
}

std::optional<Answer> answer(const Root &root, const QString &path)
{
    if (!root.page.isEmpty() && path == root.documentPath)
        return Answer{QByteArrayLiteral("text/html;charset=utf-8"), RegularFile(), root.page};
    const QString below = pathBelow(root.folder, path);
    if (below.isEmpty())
        return std::nullopt;
    RegularFile file = RegularFile::openBeneath(root.folder, below);
    if (!file.isOpen())
        return std::nullopt;
    // Judged by the file opened, not by the name asked for: a link of the folder named as a
    // picture that leads to a text of the folder gives no picture.
    const QString opened = file.openedPath();
    const QString type = typeOfName(opened);
    if (opened.isEmpty() || type != typeOfName(path))
        return std::nullopt;
    return Answer{type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type.toLatin1(),
                  std::move(file), QByteArray()};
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
    if (isWebHost(request)) {
        if (tokenOf(request) != token || webSerialOf(request) != found->serial)
            return false;
        return allows(webAddressOf(request), firstParty, purpose);
    }
    if (const auto [served, servedPath] = PreviewFileServer::locate(request); !served.isNull()) {
        // The file server stands in for the scheme for what a page whose scripts run shows.
        return served == token && found->scriptsRun && isShownOnly(purpose)
            && fits(servedPath, purpose);
    }
    if (scheme == QLatin1String(name())) {
        // One preview's page reaches nothing of another's.
        const QString requested = path(token, request);
        if (requested.isEmpty())
            return false;
        if (purpose == Purpose::document)
            return requested == found->documentPath;
        return fits(requested, purpose);
    }
    if (!isNetwork(scheme) || found->scriptsRun)
        return false;
    switch (purpose) {
    case Purpose::picture:
    case Purpose::styleSheet:
    case Purpose::font:
    case Purpose::media:
        return isWeb(request) && !request.host().isEmpty();
    case Purpose::frame: // a web page in a frame would need the engine's own network
    case Purpose::document:
    case Purpose::script:
    case Purpose::other:
        return false;
    }
    return false;
}

} // namespace PreviewScheme
