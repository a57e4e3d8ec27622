#pragma once

// A failed network request as the user reads it, in the interface's language. The texts are
// phrases without a closing "。", so a caller can go on with advice of its own.

#include <QNetworkReply>
#include <QString>

namespace NetworkError
{

// The phrase for `error`; `host` names the server where that helps ("サーバー … が見つかりません
// でした"). A code without a phrase of its own gets a general one followed by `systemText` (the
// reply's own error text), when given. The empty text for NoError.
QString text(QNetworkReply::NetworkError error, const QString &host = QString(),
             const QString &systemText = QString());

} // namespace NetworkError
