/*
 * Builds the warning about a tag file that was not fully read and shows it after the store has
 * finished putting the file aside. tell() is a coroutine: it ends at once when there is nothing to
 * report, otherwise waits if needed, then hands the store's record to alert(), which turns it into
 * a title and paragraphs.
 */
#include "UnreadableTagsNotice.h"

#include "platform/FileSystem.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>
#include <QStringList>

namespace
{

QString nameOf(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole string: "/a/tags" and "tags"
    // both pass "tags" on.
    return FileSystem::displayName(path.mid(path.lastIndexOf(u'/') + 1));
}

} // namespace

namespace UnreadableTagsNotice
{

AlertPresenter::Alert alert(const TagStore::Unreadable &unreadable, const QString &filePath)
{
    const QString name = nameOf(filePath);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.buttons = {{QStringLiteral("OK")}};
    QStringList paragraphs;
    if (unreadable.wholeFile) {
        alert.title = QStringLiteral("タグのファイル「") + name
            + QStringLiteral("」を読み取れませんでした。");
        paragraphs.append(QStringLiteral("タグと項目を読み取れなかったため、新しいタグの一覧で始めます。"));
    } else {
        alert.title = QStringLiteral("タグのファイル「") + name
            + QStringLiteral("」の一部を読み取れませんでした。");
        // Only counts above zero are listed: 2 tags, 0 items and 1 value give two parts, and three
        // zeros drop the sentence altogether.
        QStringList parts;
        if (unreadable.tagsLeftOut > 0)
            parts.append(QStringLiteral("タグ ") + QString::number(unreadable.tagsLeftOut)
                         + QStringLiteral(" 件"));
        if (unreadable.itemsLeftOut > 0)
            parts.append(QStringLiteral("項目 ") + QString::number(unreadable.itemsLeftOut)
                         + QStringLiteral(" 件"));
        if (unreadable.valuesLeftOut > 0)
            parts.append(QStringLiteral("そのほかの値 ") + QString::number(unreadable.valuesLeftOut)
                         + QStringLiteral(" 個"));
        QString read = QStringLiteral("読み取れたタグと項目はそのまま使えます。");
        if (!parts.isEmpty())
            read.prepend(QStringLiteral("読み取れなかったもの: ") + parts.join(QStringLiteral("、"))
                         + QStringLiteral("。"));
        paragraphs.append(read);
        if (unreadable.textsWithForeignBytes > 0)
            paragraphs.append(QStringLiteral("UTF-8 でないバイトを含むテキスト ")
                              + QString::number(unreadable.textsWithForeignBytes)
                              + QStringLiteral(" 個は、そのバイトのまま読み取りました。"));
    }
    // keptAs decides the closing paragraph, so the record must be final before this runs; that is
    // why tell() waits first.
    if (!unreadable.keptAs.isEmpty())
        paragraphs.append(QStringLiteral("元のファイルは「")
                          + nameOf(unreadable.keptAs)
                          + QStringLiteral("」として同じフォルダに残しました。"));
    else
        paragraphs.append(QStringLiteral("元のファイルを別の名前にできなかったため、そのまま残しています。"
                                         "タグを変更しても上書きされません。"));
    alert.message = paragraphs.join(QStringLiteral("\n\n"));
    return alert;
}

QCoro::Task<> tell(TagStore *store, std::function<QWidget *()> window)
{
    if (!store->unreadable())
        co_return;
    // The store can be destroyed while the coroutine is suspended. The guard turns null then, so
    // after the wait only the guard is used, not the raw pointer.
    QPointer<TagStore> guard(store);
    // Waiting is only for a keeping still under way; a signal emitted before the wait began would
    // not be seen.
    if (!store->unreadable()->keepingEnded) {
        auto kept = qCoro(store, &TagStore::unreadableFileKept);
        co_await kept;
        if (!guard)
            co_return;
    }
    auto telling = AlertPresenter::presentAsync(alert(*guard->unreadable(), guard->filePath()),
                                                window ? window() : nullptr);
    co_await telling;
}

} // namespace UnreadableTagsNotice
