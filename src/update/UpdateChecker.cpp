#include "UpdateChecker.h"

#include "UpdateInstaller.h"
#include "model/AppDefaults.h"
#include "platform/AddressOpener.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/NetworkError.h"
#include "platform/TabGroupWindow.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UserProxy.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <memory>

using Alert = AlertPresenter::Alert;

namespace
{
const QString builtInFeedAddress = QStringLiteral("https://updates.tovrel.app/version.json");
// The longest the connection may stay silent.
constexpr int requestTimeoutMilliseconds = 15000;
// The longest the whole request may take: a server that sends a byte now and then is never
// silent for long.
constexpr int requestTimeLimitMilliseconds = 30000;
// A feed is a few hundred bytes; a body beyond this is no feed and is not read.
constexpr qint64 feedSizeLimit = 64 * 1024;

std::optional<int> &timeLimitForTesting()
{
    static std::optional<int> limit;
    return limit;
}

// The window an alert of a check belongs to: the active window, else the front-most visible browser
// window; none when no window shows.
QWidget *alertWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (TabGroupWindow *group : groups) {
        if (group->isVisible())
            return group;
    }
    return nullptr;
}

bool isNumeric(const QString &character)
{
    if (character.isEmpty())
        return false;
    const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
                               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                               : character.at(0).unicode();
    return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// A prefix of numeric characters read as a signed 64-bit decimal: 0 when empty, when it holds other
// numerals than 0 to 9 (or marks joined to a digit), or when it overflows.
qint64 decimalValue(const QString &digits)
{
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// The integers of a dotted version. Each piece counts by its leading user-perceived characters that
// are numerals, so "0-beta" reads 0 and "beta3" reads 0.
QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    const QStringList pieces = version.split(u'.', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        QString prefix;
        const QStringList characters = Text::graphemes(piece);
        for (const QString &character : characters) {
            if (!isNumeric(character))
                break;
            prefix += character;
        }
        numbers.append(decimalValue(prefix));
    }
    return numbers;
}

QString describeDownload(bool canInstall)
{
    if (canInstall) {
        return QStringLiteral("「今すぐ更新」で新しい版をダウンロードして入れ替え、Tovrel "
                              "を開き直します。設定・タグ・履歴はそのまま残ります。");
    }
    // The download is a release archive; the copy to replace is the one running now.
    return QStringLiteral("ダウンロードしたアーカイブを展開し、中の Tovrel を今の Tovrel（")
        + Text::homeAbbreviated(QCoreApplication::applicationFilePath(), QDir::homePath())
        + QStringLiteral("）と入れ替えてください。設定・タグ・履歴はそのまま残ります。");
}

// Waits for the reply without blocking the main thread.
QCoro::Task<> finished(QNetworkReply *reply)
{
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
}
} // namespace

namespace UpdateChecker
{

Result Result::available(const ReleaseInfo &info)
{
    Result result;
    result.m_kind = Kind::available;
    result.m_info = info;
    return result;
}

Result Result::failed(const QString &message)
{
    Result result;
    result.m_kind = Kind::failed;
    result.m_message = message;
    return result;
}

Result Result::upToDate()
{
    return Result();
}

// The check starts from the main thread's event loop: a local feed can be read without any wait,
// and an application-modal alert would otherwise run inside the caller. The task then runs on by
// itself.
void checkOnLaunch()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { launchCheck(); }, Qt::QueuedConnection);
}

void checkManually()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { manualCheck(); }, Qt::QueuedConnection);
}

QCoro::Task<> launchCheck()
{
    auto cleaning = UpdateInstaller::removeLeftovers();
    co_await cleaning;
    const Result result = co_await fetch(feedURL(), currentVersion());
    if (result.kind() != Result::Kind::available)
        co_return;
    const std::optional<QString> skipped = AppDefaults::store()->stringValue(skippedVersionKey);
    if (skipped && *skipped == result.info().version)
        co_return;
    co_await present(result, false, alertWindow());
}

QCoro::Task<> manualCheck()
{
    auto cleaning = UpdateInstaller::removeLeftovers();
    co_await cleaning;
    const Result result = co_await fetch(feedURL(), currentVersion());
    co_await present(result, true, alertWindow());
}

QString currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

QUrl feedURL()
{
    const QString value = Environment::value(Environment::Variable::updateURL);
    if (!value.isEmpty()) {
        const QUrl url(value, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return QUrl(builtInFeedAddress);
}

bool isNewer(const QString &candidate, const QString &current)
{
    const QList<qint64> left = versionNumbers(candidate);
    const QList<qint64> right = versionNumbers(current);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 a = i < left.size() ? left.at(i) : 0;
        const qint64 b = i < right.size() ? right.at(i) : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

QCoro::Task<Result> fetch(QUrl url, QString current)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setRawHeader("Accept", "application/json");

    QNetworkAccessManager manager;
    // Through the proxy the user set, or not at all (Qt's own lookup would go direct).
    manager.setProxyFactory(new UserProxy::Factory);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *const loading = reply.get();
    // The connection is not read further while this much waits here unread.
    loading->setReadBufferSize(feedSizeLimit + 1);
    QByteArray body;
    bool tooLarge = false;
    bool outOfTime = false;
    // Taken as it arrives, and dropped with the connection as soon as it is more than a feed.
    const auto take = [&body, &tooLarge, loading] {
        if (tooLarge || !loading->isOpen())
            return;
        body += loading->read(feedSizeLimit + 1 - body.size());
        if (body.size() > feedSizeLimit) {
            tooLarge = true;
            loading->abort();
        }
    };
    QObject::connect(loading, &QNetworkReply::metaDataChanged, loading, [&tooLarge, loading] {
        const QVariant length = loading->header(QNetworkRequest::ContentLengthHeader);
        if (!tooLarge && length.isValid() && length.toLongLong() > feedSizeLimit) {
            tooLarge = true;
            loading->abort();
        }
    });
    QObject::connect(loading, &QNetworkReply::readyRead, loading, take);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, loading, [&outOfTime, loading] {
        outOfTime = true;
        loading->abort();
    });
    deadline.start(timeLimitForTesting().value_or(requestTimeLimitMilliseconds));
    co_await finished(loading);
    deadline.stop();
    take();

    // The network layer flags a status such as 404 as an error too; the status speaks first.
    const QVariant status = loading->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            co_return Result::failed(QStringLiteral("サーバーが ") + QString::number(code)
                                     + QStringLiteral(" を返しました"));
        }
    }
    if (tooLarge)
        co_return Result::failed(QStringLiteral("最新版の情報を読めませんでした"));
    if (outOfTime)
        co_return Result::failed(
            NetworkError::text(QNetworkReply::TimeoutError, loading->url().host()));
    if (loading->error() != QNetworkReply::NoError)
        co_return Result::failed(
            NetworkError::text(loading->error(), loading->url().host(), loading->errorString()));

    // Read and judged on a pool: a version of thousands of characters takes its time. The
    // address the feed came from after any redirection is the one its download is judged by.
    auto judging = ThreadPools::run(ThreadPools::utility(), [body, current, from = loading->url()] {
        const std::optional<ReleaseInfo> info = ReleaseInfo::decode(body);
        if (!info || !ReleaseInfo::isAcceptableDownload(info->download, from))
            return Result::failed(QStringLiteral("最新版の情報を読めませんでした"));
        if (isNewer(info->version, current))
            return Result::available(*info);
        return Result::upToDate();
    });
    co_return co_await judging;
}

QCoro::Task<> present(Result result, bool manual, QWidget *window)
{
    const Alert alert = makeAlert(result, manual);
    const QPointer<QWidget> shownOver(window); // it may close while the alert is open
    auto asking = AlertPresenter::presentAsync(alert, window);
    const AlertPresenter::Response response = co_await asking;
    if (result.kind() != Result::Kind::available)
        co_return;
    const ReleaseInfo &info = result.info();
    switch (response.response) {
    case AlertPresenter::firstButtonResponse:
        // Asked again: the answer may have changed while the alert was open.
        if (UpdateInstaller::canInstall())
            UpdateInstaller::start(info);
        else
            AddressOpener::open(info.download, shownOver.data());
        break;
    case AlertPresenter::firstButtonResponse + 2:
        AppDefaults::store()->setValue(skippedVersionKey, info.version);
        break;
    default:
        break;
    }
}

Alert makeAlert(const Result &result, bool manual)
{
    Alert alert;
    alert.style = Alert::Style::informational;
    switch (result.kind()) {
    case Result::Kind::available: {
        const bool canInstall = UpdateInstaller::canInstall();
        alert.title = QStringLiteral("新しいバージョンの Tovrel があります");
        alert.message = QStringLiteral("Tovrel ") + ReleaseInfo::shownVersion(result.info().version)
                        + QStringLiteral(" を公開しました（お使いの版は ") + currentVersion()
                        + QStringLiteral("）。\n") + describeDownload(canInstall);
        alert.buttons = {
            {canInstall ? QStringLiteral("今すぐ更新") : QStringLiteral("ダウンロード")},
            {QStringLiteral("あとで"), AlertPresenter::Button::Role::cancel}};
        if (!manual)
            alert.buttons.append({QStringLiteral("このバージョンをスキップ")});
        break;
    }
    case Result::Kind::failed:
        alert.style = Alert::Style::warning;
        alert.title = QStringLiteral("アップデートを確認できませんでした");
        alert.message = result.message()
                        + QStringLiteral("。ネットにつながっているか確かめて、あとでもう一度お試し"
                                         "ください。");
        alert.buttons = {{QStringLiteral("OK")}};
        break;
    case Result::Kind::upToDate:
        alert.title = QStringLiteral("Tovrel は最新です");
        alert.message = QStringLiteral("お使いの ") + currentVersion()
                        + QStringLiteral(" が最新の版です。");
        alert.buttons = {{QStringLiteral("OK")}};
        break;
    }
    return alert;
}

void setTimeLimitForTesting(std::optional<int> milliseconds)
{
    timeLimitForTesting() = milliseconds;
}

} // namespace UpdateChecker
