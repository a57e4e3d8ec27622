#include "PreviewWebFetcher.h"

#include "platform/UserProxy.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include <algorithm>
#include <deque>
#include <functional>

namespace PreviewWebFetcher
{
namespace
{

// What a transfer may hold that the engine has not read yet: the reply's own buffer (the reply
// stops reading from its connection when that is full), and what the body keeps ahead of the
// engine's reads.
constexpr qint64 replyBuffer = 256 * 1024;
constexpr qint64 aheadOfEngine = 1024 * 1024;
// How long a connection that no fetch uses is kept for the page's next fetches to its host.
constexpr int connectionKeptSeconds = 1;

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A body as the engine reads it: the fetch appends what the transfer brings on the main thread,
// the engine reads it on its own thread (and closes the device there when it is done with it).
// Everything both sides touch is under the lock; the fetch is told on the main thread when the
// engine has read the body down, to hand it more.
class Body : public QIODevice
{
public:
    explicit Body(QObject *parent)
        : QIODevice(parent)
    {
        QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Main thread: called when the engine has read what it was handed down to half.
    std::function<void()> onDrained;

    bool isSequential() const override { return true; }

    // The engine takes a device's size for the length of the answer: a body's length is known
    // only once it has come.
    qint64 size() const override { return 0; }

    qint64 bytesAvailable() const override
    {
        const QMutexLocker locker(&m_lock);
        return m_held;
    }

    bool atEnd() const override
    {
        const QMutexLocker locker(&m_lock);
        return m_ended && m_held == 0;
    }

    void close() override
    {
        {
            const QMutexLocker locker(&m_lock);
            m_closed = true;
            m_chunks.clear();
            m_held = 0;
        }
        QIODevice::close();
    }

    qint64 held() const
    {
        const QMutexLocker locker(&m_lock);
        return m_held;
    }

    bool isClosedByEngine() const
    {
        const QMutexLocker locker(&m_lock);
        return m_closed;
    }

    // Main thread.
    void append(QByteArray chunk)
    {
        {
            const QMutexLocker locker(&m_lock);
            if (m_closed)
                return;
            m_held += chunk.size();
            m_chunks.push_back(std::move(chunk));
        }
        Q_EMIT readyRead();
    }

    void end()
    {
        {
            const QMutexLocker locker(&m_lock);
            m_ended = true;
        }
        Q_EMIT readyRead();
    }

    // The engine's next read fails: the picture shows as broken rather than cut.
    void fail()
    {
        {
            const QMutexLocker locker(&m_lock);
            m_failed = true;
            m_chunks.clear();
            m_held = 0;
        }
        Q_EMIT readyRead();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const QMutexLocker locker(&m_lock);
        // The engine (6.4) takes a sequential device for done when a read fails at its end, and
        // for failed when a read fails before it.
        if (m_failed || (m_ended && m_chunks.empty()))
            return -1;
        qint64 copied = 0;
        while (copied < maxSize && !m_chunks.empty()) {
            QByteArray &front = m_chunks.front();
            const qint64 part = std::min<qint64>(maxSize - copied, front.size());
            std::copy_n(front.constData(), part, data + copied);
            copied += part;
            if (part == front.size())
                m_chunks.pop_front();
            else
                front.remove(0, part);
        }
        m_held -= copied;
        if (copied > 0 && !m_ended && m_held <= aheadOfEngine / 2 && !m_drainPosted) {
            m_drainPosted = true;
            // Posted to the body itself: dropped with it when it goes first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    {
                        const QMutexLocker again(&m_lock);
                        m_drainPosted = false;
                    }
                    if (onDrained)
                        onDrained();
                },
                Qt::QueuedConnection);
        }
        return copied;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    mutable QMutex m_lock;
    std::deque<QByteArray> m_chunks;
    qint64 m_held = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_closed = false;
    bool m_drainPosted = false;
};

class Fetch;

struct Page
{
    qint64 budget = pageBudget;
    qint64 spent = 0;
    QList<Fetch *> running; // not owned: each is its job's
    QList<Fetch *> waiting;
};

struct State
{
    QPointer<QNetworkAccessManager> access;
    QHash<QUuid, Page> pages;
    QByteArray engineSwitches;
    qint64 nextPageBudget = pageBudget; // of the pages still to begin
    bool quitting = false;
};

State &state()
{
    static State shared;
    return shared;
}

void endAll();

QNetworkAccessManager *access()
{
    State &shared = state();
    if (!shared.access) {
        auto *created = new QNetworkAccessManager(QCoreApplication::instance());
        created->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        created->setCookieJar(nullptr);
        // Every request asks, its redirects too; the proxy the user gave the web engine first.
        created->setProxyFactory(new UserProxy::Factory([](const QUrl &address) {
            return proxiesOfSwitches(state().engineSwitches, address);
        }));
        // A quit waits for no transfer: each ends, and its connection closes, as the loop ends.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, created,
                         [] {
                             state().quitting = true;
                             endAll();
                         });
        shared.access = created;
    }
    return shared.access;
}

// One web address a job asked for. It is its job's: the engine deletes the job, and the fetch
// with its transfer, once it has read the answer or no longer wants it (the page went away).
class Fetch : public QObject
{
public:
    Fetch(QWebEngineUrlRequestJob *job, const QUuid &page, const QUrl &address,
          const QByteArray &userAgent)
        : QObject(job)
        , m_job(job)
        , m_page(page)
        , m_address(address)
        , m_userAgent(userAgent)
    {
    }

    ~Fetch() override
    {
        if (m_body)
            m_body->onDrained = nullptr;
        if (!m_done) {
            m_done = true;
            stopTransfer();
            leavePage();
        }
    }

    void start()
    {
        QNetworkRequest request(m_address);
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        request.setMaximumRedirectsAllowed(10);
        request.setTransferTimeout(30000);
        // The access manager connects ahead for each request it queues and keeps a connection
        // that no request uses, in case another request to its host comes: two minutes unless
        // told. A fetch that ended while its connection was still being made would leave an idle
        // connection to a host of the page's choosing. Kept for a moment only, it is closed by
        // the manager's own thread, which goes on serving the other fetches.
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                             connectionKeptSeconds);
        m_reply = access()->get(request);
        m_reply->setParent(this);
        m_reply->setReadBufferSize(replyBuffer);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { answer(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { pull(); });
        // What the reply holds and was not handed on yet counts too, whatever flow control its
        // protocol has.
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (!m_done && received - m_received > allowance())
                overrun(received);
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] { transferEnded(); });
    }

    // Ends the fetch as failed: the job fails, or the body the engine reads does.
    void fail()
    {
        if (m_done)
            return;
        m_done = true;
        stopTransfer();
        leavePage();
        if (m_body)
            m_body->fail();
        else
            m_job->fail(QWebEngineUrlRequestJob::RequestFailed);
    }

private:
    Page *ownPage() const
    {
        const auto found = state().pages.find(m_page);
        return found == state().pages.end() ? nullptr : &*found;
    }

    qint64 allowance() const
    {
        const Page *page = ownPage();
        return std::min(largestFile - m_received, page ? page->budget - page->spent : 0);
    }

    // The answer's head: the engine is answered once the address (after its redirects) answers
    // with a body, and before any of it comes.
    void answer()
    {
        if (m_done || m_body)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        if (code >= 300 && code < 400)
            return; // a redirect, followed or refused: the next head, or the end, says which
        if (code < 200 || code >= 300 || !isWeb(m_reply->url())) {
            fail();
            return;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // One that would not fit fails alone, and spends nothing.
        if (length.isValid() && length.toLongLong() > allowance()) {
            fail();
            return;
        }
        QByteArray type = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (type.isEmpty())
            type = QByteArrayLiteral("application/octet-stream");
        m_body = new Body(m_job);
        m_body->onDrained = [this] { pull(); };
        m_job->reply(type, m_body);
    }

    // Hands the engine what the transfer brought, as far as the body may run ahead of its reads.
    void pull()
    {
        if (m_done)
            return;
        if (!m_body)
            answer();
        if (m_done || !m_body)
            return;
        if (m_body->isClosedByEngine()) {
            // The engine no longer reads: the job goes soon, and the transfer need not wait.
            m_done = true;
            stopTransfer();
            leavePage();
            return;
        }
        while (m_reply && m_reply->bytesAvailable() > 0) {
            const qint64 room = aheadOfEngine - m_body->held();
            if (room <= 0)
                return; // onDrained comes back
            const qint64 allowed = allowance();
            if (allowed <= 0) {
                overrun(m_received + m_reply->bytesAvailable());
                return;
            }
            QByteArray chunk =
                m_reply->read(std::min({m_reply->bytesAvailable(), room, allowed}));
            m_received += chunk.size();
            if (Page *page = ownPage())
                page->spent += chunk.size();
            m_body->append(std::move(chunk));
        }
        if (m_transferEnded && (!m_reply || m_reply->bytesAvailable() == 0)) {
            m_done = true;
            stopTransfer();
            m_body->end();
        }
    }

    void transferEnded()
    {
        if (m_done)
            return;
        m_transferEnded = true;
        // What is left of the body waits in the reply's buffer: the connection is done with.
        leavePage();
        if (m_reply->error() != QNetworkReply::NoError) {
            fail();
            return;
        }
        if (!m_body)
            answer();
        if (!m_done && !m_body) {
            fail(); // ended without an answer to give (a refused redirect)
            return;
        }
        pull();
    }

    // More has come than may (`received` in all for this file): a file over its own bound fails
    // alone; a page that has spent its budget ends every fetch it still has.
    void overrun(qint64 received)
    {
        if (received > largestFile) {
            fail();
            return;
        }
        const auto page = state().pages.find(m_page);
        if (page == state().pages.end()) {
            fail();
            return;
        }
        page->spent = page->budget;
        const QList<Fetch *> fetches = page->running + page->waiting;
        page->running.clear();
        page->waiting.clear();
        for (Fetch *fetch : fetches)
            fetch->fail();
        fail();
    }

    void stopTransfer()
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
    }

    void leavePage();

    QWebEngineUrlRequestJob *m_job; // the parent
    const QUuid m_page;
    const QUrl m_address;
    const QByteArray m_userAgent;
    QPointer<QNetworkReply> m_reply;
    QPointer<Body> m_body; // the job's, read by the engine
    qint64 m_received = 0;
    bool m_transferEnded = false;
    bool m_done = false;
};

// Starts the page's waiting fetches while it has room for them.
void startWaiting(const QUuid &key)
{
    State &shared = state();
    while (!shared.quitting) {
        const auto page = shared.pages.find(key);
        if (page == shared.pages.end() || page->waiting.isEmpty()
            || page->running.size() >= fetchesAtOnce)
            return;
        Fetch *next = page->waiting.takeFirst();
        page->running.append(next);
        next->start();
    }
}

void Fetch::leavePage()
{
    Page *page = ownPage();
    if (!page)
        return;
    page->waiting.removeOne(this);
    if (page->running.removeOne(this)) {
        // Not from inside the reply's own signal or the job's deletion.
        const QUuid key = m_page;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [key] { startWaiting(key); }, Qt::QueuedConnection);
    }
}

void endAll()
{
    const QList<QUuid> pages = state().pages.keys();
    for (const QUuid &page : pages)
        endPage(page);
}

} // namespace

void fetch(QWebEngineUrlRequestJob *job, const QUuid &page, const QUrl &address,
           const QByteArray &userAgent)
{
    State &shared = state();
    if (shared.quitting) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    if (!shared.pages.contains(page))
        shared.pages[page].budget = shared.nextPageBudget;
    Page &own = shared.pages[page];
    if (own.spent >= own.budget) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    own.waiting.append(new Fetch(job, page, address, userAgent));
    startWaiting(page);
}

void endPage(const QUuid &page)
{
    const auto found = state().pages.find(page);
    if (found == state().pages.end())
        return;
    const QList<Fetch *> fetches = found->running + found->waiting;
    state().pages.erase(found);
    for (Fetch *fetch : fetches)
        fetch->fail();
}

void useEngineSwitches(const QByteArray &userSwitches)
{
    state().engineSwitches = userSwitches;
}

void setPageBudgetForTesting(std::optional<qint64> bytes)
{
    state().nextPageBudget = bytes.value_or(pageBudget);
}

} // namespace PreviewWebFetcher
