/*
 * Answers questions about the errno stored in a FileError and words it in Japanese. description()
 * looks in a fixed table first; a code without an entry gets a general sentence with its number
 * and the system's own text. The answers come from the stored code, not the global errno, so they
 * can be asked for long after the failed call. The stored path appears in none of the texts.
 */
#include "FileError.h"

#include <QHash>

#include <cerrno>
#include <cstring>

namespace
{

// What each common failure means, in the interface's language. Codes not listed fall back to a
// general sentence followed by the system's own text.
const QHash<int, QString> &sentences()
{
    // Keys must differ as numbers, not just as names: on Linux EWOULDBLOCK equals EAGAIN and
    // EOPNOTSUPP equals ENOTSUP, so one entry already serves both names.
    static const QHash<int, QString> table = {
        {ENOENT, QStringLiteral("項目が見つかりません。")},
        {EACCES, QStringLiteral("アクセス権がありません。")},
        {EPERM, QStringLiteral("この操作は許可されていません。")},
        {EEXIST, QStringLiteral("同じ名前の項目がすでにあります。")},
        {ENOTEMPTY, QStringLiteral("フォルダが空ではありません。")},
        {ENOSPC, QStringLiteral("ディスクの空き領域が足りません。")},
        {EDQUOT, QStringLiteral("ディスクの使用量の上限（クォータ）を超えています。")},
        {EROFS, QStringLiteral("読み出し専用のボリュームには書き込めません。")},
        {EIO, QStringLiteral("ディスクの読み書き中にエラーが起きました。")},
        {ENAMETOOLONG, QStringLiteral("名前が長すぎます。")},
        {EXDEV, QStringLiteral("別のボリュームへは移動できません。")},
        {ELOOP, QStringLiteral("シンボリックリンクが多すぎるか、循環しています。")},
        {EISDIR, QStringLiteral("項目はフォルダです。")},
        {ENOTDIR, QStringLiteral("フォルダではありません。")},
        {EBUSY, QStringLiteral("項目は使用中です。")},
        {ETXTBSY, QStringLiteral("ファイルは使用中です。")},
        {EMFILE, QStringLiteral("開いているファイルが多すぎます。")},
        {ENFILE, QStringLiteral("システム全体で開いているファイルが多すぎます。")},
        {ETIMEDOUT, QStringLiteral("時間内に応答がありませんでした。")},
        {EINVAL, QStringLiteral("操作の指定が正しくありません。")},
        {EFBIG, QStringLiteral("ファイルが大きすぎます。")},
        {EMLINK, QStringLiteral("リンクの数が多すぎます。")},
        {ENOMEM, QStringLiteral("メモリが足りません。")},
        {EAGAIN, QStringLiteral("いまは使えません。あとでもう一度お試しください。")},
        {EINTR, QStringLiteral("操作が中断されました。")},
        {ECANCELED, QStringLiteral("操作はキャンセルされました。")},
        {ENOTSUP, QStringLiteral("このファイルシステムではできない操作です。")},
        {ENODEV, QStringLiteral("装置が見つかりません。")},
        {ENXIO, QStringLiteral("装置が見つかりません。")},
        {ESTALE, QStringLiteral("項目はもう使えません（ネットワーク上で変わった可能性があります）。")},
        {ENOTCONN, QStringLiteral("接続されていません。")},
        {EHOSTDOWN, QStringLiteral("接続先のコンピュータが停止しています。")},
        {EHOSTUNREACH, QStringLiteral("接続先のコンピュータに届きません。")},
        {ENOEXEC, QStringLiteral("実行できる形式ではありません。")},
        {EBADF, QStringLiteral("ファイルを読み書きできる状態ではありません。")},
    };
    return table;
}

} // namespace

bool FileError::isPermissionDenied() const
{
    return code == EACCES || code == EPERM;
}

bool FileError::isNotFound() const
{
    // ENOTDIR, which a path leading through a plain file gives, does not count as not found.
    return code == ENOENT;
}

QString FileError::description() const
{
    const auto found = sentences().constFind(code);
    if (found != sentences().constEnd())
        return *found;
    // A default-constructed error has code 0, for which the system's text would speak of success.
    if (code == 0)
        return QStringLiteral("予期しないエラーが起きました。");
    char buffer[256];
    // The GNU strerror_r answers a pointer, possibly to a text of its own rather than to buffer.
    const char *system = strerror_r(code, buffer, sizeof buffer);
    // EPROTO (71), for example, has no entry: the sentence carries 71 and ends with the system's
    // text for it. fromLocal8Bit copies that text, so the result does not depend on buffer.
    return QStringLiteral("予期しないエラーが起きました（エラー番号 ") + QString::number(code)
        + QStringLiteral("）。") + QString::fromLocal8Bit(system);
}
