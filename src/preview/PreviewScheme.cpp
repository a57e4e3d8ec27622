#include "PreviewScheme.h"

#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace PreviewScheme
{
namespace
{

struct Root
{
    QString folder; // as the controller gave it
    QString pagePath;
    QByteArray page;
};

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

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl requested = job->requestUrl();
        const QUuid token = QUuid::fromString(requested.host());
        const QString filePath = path(token, requested);
        const std::optional<Answer> found = filePath.isEmpty() ? std::nullopt : answer(token, filePath);
        if (!found) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (found->filePath.isEmpty()) {
            auto *device = new QBuffer(job);
            device->setData(found->page);
            device->open(QIODevice::ReadOnly);
            job->reply(found->contentType, device);
            return;
        }
        // Checked again on the opened file: the name may have come to name a FIFO or a device
        // since answer() looked.
        const RegularFile opened = RegularFile::open(found->filePath);
        const int fd = opened.isOpen() ? ::fcntl(opened.descriptor(), F_DUPFD_CLOEXEC, 0) : -1;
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
        job->reply(found->contentType, file);
    }
};

// Pages of the scheme may load local resources, which would take in file: URLs as well as the
// scheme's own: those are refused here, so that every file a page reaches goes through Handler.
class FileRequestBlocker : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.requestUrl().scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
            info.block(true);
    }
};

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
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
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
        auto *created = new QWebEngineProfile(QCoreApplication::instance());
        created->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        created->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = created->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        // A README's badges and pictures on the web show, as in any browser.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        created->installUrlSchemeHandler(name(), new Handler(created));
        created->setUrlRequestInterceptor(new FileRequestBlocker(created));
        return created;
    }();
    return shared;
}

void setRoot(const QUuid &token, const QString &folder, const QString &pagePath,
             const QByteArray &page)
{
    roots().insert(token, Root{folder, pagePath, page});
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

std::optional<Answer> answer(const QUuid &token, const QString &path)
{
    const auto found = roots().constFind(token);
    if (found == roots().cend())
        return std::nullopt;
    if (!found->pagePath.isEmpty() && path == found->pagePath)
        return Answer{QByteArrayLiteral("text/html;charset=utf-8"), QString(), found->page};
    const QByteArray real = realPath(path);
    if (!isInside(real, realPath(found->folder)))
        return std::nullopt;
    struct stat status {};
    if (::stat(real.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray type = FileKinds::mimeTypeForFileName(path.mid(path.lastIndexOf(u'/') + 1)).toLatin1();
    if (type.isEmpty())
        type = QByteArrayLiteral("application/octet-stream");
    return Answer{type, FileSystem::decodePath(real), QByteArray()};
}

} // namespace PreviewScheme
