/*
 * Turns a Qt network error code into a Japanese phrase that can be shown to the user. A single
 * switch picks the phrase, starting it with the server where the server is the subject, and
 * returns at once. Codes that only say "unknown" leave the switch and share a general phrase built
 * at the end. Nothing is stored between calls, so the result depends on the three arguments alone.
 */
#include "NetworkError.h"

namespace NetworkError
{

QString text(QNetworkReply::NetworkError error, const QString &host, const QString &systemText)
{
    // The start of a sentence that a particle must follow directly, so each phrase added to it
    // begins with に, が, から, と, の or 上. The space after the host keeps the name apart from the
    // particle: "example.org" gives "サーバー example.org が見つかりませんでした", an empty host
    // "サーバーが見つかりませんでした".
    const QString server =
        host.isEmpty() ? QStringLiteral("サーバー") : QStringLiteral("サーバー ") + host + u' ';
    // There is no default label, so a compiler that checks enum switches can point out a code Qt
    // adds later. Until it gets a case, such a value matches nothing and ends in the general
    // phrase below.
    switch (error) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::ConnectionRefusedError:
        return server + QStringLiteral("に接続を拒否されました");
    case QNetworkReply::RemoteHostClosedError:
        return server + QStringLiteral("が接続を閉じました");
    case QNetworkReply::HostNotFoundError:
        return server + QStringLiteral("が見つかりませんでした");
    case QNetworkReply::TimeoutError:
        return server + QStringLiteral("から時間内に応答がありませんでした");
    case QNetworkReply::OperationCanceledError:
        // Also what a request that ran past its time limit ends with.
        return QStringLiteral("通信が打ち切られました（時間切れなど）");
    case QNetworkReply::SslHandshakeFailedError:
        return server + QStringLiteral("と安全な接続（TLS）を確立できませんでした");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("ネットワークが一時的に使えません");
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("ネットワークに接続できません");
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return QStringLiteral("バックグラウンドでの通信が許可されていません");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("転送（リダイレクト）が多すぎます");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("安全でない接続へ転送されそうになりました");
    // The proxy phrases leave `server` out: the host is the one the request was meant for, and
    // naming it here would blame the wrong machine.
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("プロキシサーバーに接続を拒否されました");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("プロキシサーバーが接続を閉じました");
    case QNetworkReply::ProxyNotFoundError:
        // Qt's word for a request that no proxy it was given can carry (UserProxy.h).
        return QStringLiteral("使えるプロキシサーバーが見つかりませんでした");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("プロキシサーバーから時間内に応答がありませんでした");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("プロキシサーバーの認証が必要です");
    case QNetworkReply::ContentAccessDenied:
        return server + QStringLiteral("にアクセスを拒否されました");
    case QNetworkReply::ContentOperationNotPermittedError:
        return server + QStringLiteral("がこの操作を許可していません");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("指定した場所に情報がありませんでした");
    case QNetworkReply::AuthenticationRequiredError:
        return server + QStringLiteral("の認証が必要です");
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("要求をもう一度送れませんでした");
    case QNetworkReply::ContentConflictError:
        return server + QStringLiteral("上の情報と食い違いました");
    case QNetworkReply::ContentGoneError:
        return QStringLiteral("情報はもう公開されていません");
    case QNetworkReply::InternalServerError:
        return server + QStringLiteral("の内部でエラーが起きました");
    case QNetworkReply::OperationNotImplementedError:
        return server + QStringLiteral("がこの要求に対応していません");
    case QNetworkReply::ServiceUnavailableError:
        return server + QStringLiteral("が一時的に使えません");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("このアドレスの通信方式には対応していません");
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("この通信方式ではできない要求です");
    case QNetworkReply::ProtocolFailure:
        return server + QStringLiteral("との通信の手順に誤りがありました");
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::UnknownServerError:
        break;
    }
    // The number is the enum's value, which still tells the unknown codes apart:
    // UnknownNetworkError reads "（コード 99）". The host is not mentioned here.
    QString phrase = QStringLiteral("ネットワークのエラーが起きました（コード ")
        + QString::number(int(error)) + u'）';
    if (!systemText.isEmpty())
        phrase += QStringLiteral("：") + systemText;
    return phrase;
}

} // namespace NetworkError
