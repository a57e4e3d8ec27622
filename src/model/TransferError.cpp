/*
 * Builds the alert text for a failed copy or move from its kind, the item's name and, for a system
 * error, the description of its errno.
 */
#include "TransferError.h"

#include "platform/FileError.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

QString TransferError::localizedDescription() const
{
    const QString fileName = QFileInfo(path).fileName();
    // A path ending in "/" has an empty fileName(), so the whole path is used.
    const QString name = FileSystem::displayName(fileName.isEmpty() ? path : fileName);
    switch (kind) {
    case Kind::FileExists:
        return QStringLiteral("「") + name
            + QStringLiteral("」という名前の項目がすでにあるため、完了できませんでした。");
    case Kind::Cancelled:
        return QStringLiteral("操作はキャンセルされました。");
    case Kind::OtherItem:
        return QStringLiteral("「") + name
            + QStringLiteral("」は別の項目に置き換えられているため、移動しませんでした。");
    case Kind::Posix:
        break;
    }
    return QStringLiteral("「") + name + QStringLiteral("」を処理できませんでした。")
        + FileError(code, path).description();
}
