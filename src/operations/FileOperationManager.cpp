/*
 * Builds the questions and alerts of file operations, turns the answers into values, and moves
 * items to the Trash. A question takes three steps: a static function fills in the alert,
 * present() shows it, and a coroutine awaits the response and interprets it by button position, so
 * the order of the buttons is part of the logic. File work that may block, such as opening the
 * destination folder or trashing, runs on the userInitiated pool with its input captured by value.
 * Both recycle() overloads then pass the Trash's report through matchTrashed(), which ties it back
 * to the caller's items.
 */
#include "FileOperationManager.h"

#include "model/AppDefaults.h"
#include "model/TransferError.h"
#include "platform/DefaultsStore.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/UniqueDescriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <cerrno>

namespace
{
using Alert = AlertPresenter::Alert;
using Button = AlertPresenter::Button;

QString verb(FileOperationManager::TransferMode mode)
{
    return mode == FileOperationManager::TransferMode::copy ? QStringLiteral("コピー")
                                                            : QStringLiteral("移動");
}

// The name of an item as the alerts show it, also for a folder given with a trailing slash.
QString itemName(const QUrl &url)
{
    // QFileInfo::fileName() is empty for a path that ends in a slash, so the path is standardized
    // before its last component is taken.
    return FileSystem::displayName(QFileInfo(Text::standardizedPath(url.toLocalFile())).fileName());
}
} // namespace

// The application object becomes the parent, so it must exist before the first call of shared();
// the manager, and the undo manager as its child, are deleted along with it.
FileOperationManager::FileOperationManager()
    : QObject(QCoreApplication::instance())
    , m_undoManager(new UndoManager(this))
{
}

FileOperationManager *FileOperationManager::shared()
{
    static FileOperationManager *manager = new FileOperationManager;
    return manager;
}

QFuture<AlertPresenter::Response> FileOperationManager::present(const AlertPresenter::Alert &alert,
                                                                 QWidget *window)
{
    return AlertPresenter::presentAsync(alert, window);
}

AlertPresenter::Alert FileOperationManager::errorAlert(const FileError &error)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = error.description();
    alert.message = FileSystem::displayName(error.path);
    alert.buttons = {{QStringLiteral("OK")}};
    return alert;
}

AlertPresenter::Alert FileOperationManager::plainAlert(const QString &message)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = message;
    alert.buttons = {{QStringLiteral("OK")}};
    return alert;
}

// Name conflicts ------------------------------------------------------------------------------

AlertPresenter::Alert FileOperationManager::conflictAlert(const QString &name, int remaining)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = QStringLiteral("「") + FileSystem::displayName(name)
                  + QStringLiteral("」という名前の項目がすでにこの場所にあります。");
    alert.message = QStringLiteral("置き換えると、元の項目はゴミ箱に移動します。");
    // conflictAnswer() knows these buttons only by position (0 keep both, 1 replace, 2 skip, 3
    // stop), so a change of order here needs the same change there.
    alert.buttons = {{QStringLiteral("両方残す")},
                     {QStringLiteral("置き換える")},
                     {QStringLiteral("スキップ")},
                     {QStringLiteral("中止"), Button::Role::normal, Button::Key::escape}};
    // The count includes the item being asked about: 2 means one more may follow, while with 1
    // there is nothing left for the checkbox to apply to.
    if (remaining >= 2) {
        alert.showsSuppressionButton = true;
        alert.suppressionTitle = QStringLiteral("残りのすべてに適用");
    }
    return alert;
}

FileOperationManager::ConflictAnswer
FileOperationManager::conflictAnswer(const AlertPresenter::Response &response, bool checkboxShown)
{
    ConflictAnswer answer;
    // The difference is the button's zero-based position. Position 3 and every unexpected value
    // fall to the default, so an unclear answer stops the transfer and replaces nothing.
    switch (response.response - AlertPresenter::firstButtonResponse) {
    case 0:
        answer.choice = ConflictChoice::keepBoth;
        break;
    case 1:
        answer.choice = ConflictChoice::replace;
        break;
    case 2:
        answer.choice = ConflictChoice::skip;
        break;
    default:
        answer.choice = ConflictChoice::stop;
        break;
    }
    // The checkbox state counts only if the alert offered the checkbox; otherwise the answer stays
    // limited to this one item.
    answer.applyToAll = checkboxShown && response.suppressionOn;
    return answer;
}

QCoro::Task<FileOperationManager::ConflictAnswer>
FileOperationManager::askConflict(const QString &name, int remaining, QWidget *window)
{
    const Alert alert = conflictAlert(name, remaining);
    auto asking = present(alert, window);
    const AlertPresenter::Response response = co_await asking;
    // The flag is read from the alert that was shown, so the rule for when the checkbox appears
    // stays in conflictAlert() alone.
    co_return conflictAnswer(response, alert.showsSuppressionButton);
}

// Pane-to-pane transfers ----------------------------------------------------------------------

AlertPresenter::Alert FileOperationManager::transferAlert(int count, const QUrl &destination,
                                                          TransferMode mode, const QString &home)
{
    const QString action = verb(mode);
    Alert alert;
    alert.style = Alert::Style::warning;
    // With a count of 3 and a copy, the title reads "3 項目をコピーします" and the confirming button "コピー".
    alert.title = QString::number(count) + QStringLiteral(" 項目を") + action + QStringLiteral("します");
    alert.message = action + QStringLiteral("先: ")
                    + FileSystem::displayName(Text::homeAbbreviated(
                        Text::standardizedPath(destination.toLocalFile()), home));
    alert.buttons = {{action}, {QStringLiteral("キャンセル"), Button::Role::cancel}};
    alert.showsSuppressionButton = true;
    alert.suppressionTitle = QStringLiteral("今後は確認しない");
    return alert;
}

QCoro::Task<std::optional<FileOperationManager::AskedFolder>>
FileOperationManager::confirmTransfer(int count, const QUrl &destination, TransferMode mode,
                                      QWidget *window)
{
    const QString path = Text::standardizedPath(destination.toLocalFile());
    // The window may be destroyed while the coroutine is suspended; the QPointer then turns null,
    // and present() receives null instead of a dangling pointer.
    const QPointer<QWidget> owner(window);
    auto opening = ThreadPools::run(ThreadPools::userInitiated(), [path] {
        AskedFolder asked;
        const int descriptor = KnownItem::openAsGiven(path, &asked.folder);
        // errno is saved right after the open, before the allocation below or another call can
        // overwrite it. Its value means something only after a failure, so a success returns 0
        // instead.
        const int error = errno;
        // Zero is a valid descriptor, so only negative values count as failure. In that case
        // `held` stays null, which is what the code after the await tests.
        if (descriptor >= 0)
            asked.held = std::make_shared<const UniqueDescriptor>(descriptor);
        return std::pair(asked, descriptor >= 0 ? 0 : error);
    });
    const auto [asked, error] = co_await opening;
    if (!asked.held) {
        auto telling = present(errorAlert(TransferError(TransferError::Kind::Posix, error, path)),
                               owner);
        co_await telling;
        co_return std::nullopt;
    }
    // The alert is built from the same standardized path that was opened, so the question names
    // the folder that `asked` holds.
    const Alert alert = transferAlert(count, QUrl::fromLocalFile(path), mode,
                                      Text::standardizedPath(QDir::homePath()));
    auto asking = present(alert, owner);
    const AlertPresenter::Response response = co_await asking;
    const bool confirmed = response.response == AlertPresenter::firstButtonResponse;
    if (!confirmed)
        co_return std::nullopt;
    // This is reached only after confirmation: ticking the checkbox and then cancelling leaves the
    // setting as it was.
    if (response.suppressionOn)
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
    // The returned value shares ownership of the open descriptor, so the folder stays open for as
    // long as the caller keeps a copy.
    co_return asked;
}

// Immediate deletion --------------------------------------------------------------------------

AlertPresenter::Alert FileOperationManager::deletionAlert(const QList<QUrl> &items)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    // A single item is named, other counts are given as a number; first() is therefore never
    // called on an empty list.
    alert.title = items.size() == 1
                      ? QString(QStringLiteral("「") + itemName(items.first())
                                + QStringLiteral("」をすぐに削除しますか？"))
                      : QString(QString::number(items.size())
                                + QStringLiteral(" 項目をすぐに削除しますか？"));
    alert.message = QStringLiteral("ゴミ箱を使わずに削除します。この操作は取り消せません。");
    // Return must not delete: it answers キャンセル.
    alert.buttons = {{QStringLiteral("削除"), Button::Role::destructive, Button::Key::none},
                     {QStringLiteral("キャンセル"), Button::Role::cancel, Button::Key::returnKey}};
    return alert;
}

QCoro::Task<bool> FileOperationManager::confirmDeletion(const QList<QUrl> &items, QWidget *window)
{
    const Alert alert = deletionAlert(items);
    auto asking = present(alert, window);
    const AlertPresenter::Response response = co_await asking;
    // Only the first button, 削除, means yes; every other response leaves the items alone.
    co_return response.response == AlertPresenter::firstButtonResponse;
}

// The Trash -----------------------------------------------------------------------------------

QList<FileOperationManager::TrashPair>
FileOperationManager::matchTrashed(const QList<QUrl> &items, const QList<TrashPair> &reported)
{
    QList<QString> reportedPaths;
    reportedPaths.reserve(reported.size());
    for (const TrashPair &move : reported)
        reportedPaths.append(Text::standardizedPath(move.original.toLocalFile()));
    // `used` marks reports already taken, and `chosen` holds for each input the index of its
    // report, or nothing. Both carry over from the first pass to the second.
    QList<bool> used(reported.size(), false);
    QList<std::optional<qsizetype>> chosen(items.size());
    // Twice: first the very same path, then a canonically equivalent one for what is left. On
    // Linux "é" and "e" + U+0301 are two files, and each must keep its own place in the Trash.
    for (const bool equivalent : {false, true}) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            // An input matched by its exact path keeps that match; the second pass handles only
            // the rest.
            if (chosen.at(i))
                continue;
            const QString path = Text::standardizedPath(items.at(i).toLocalFile());
            const QString key = equivalent ? Text::nfcKey(path) : path;
            for (qsizetype r = 0; r < reported.size(); ++r) {
                const QString candidate = equivalent ? Text::nfcKey(reportedPaths.at(r))
                                                     : reportedPaths.at(r);
                // Skipping used reports matters for duplicates: if a path is listed twice but
                // reported once, the first input gets the report and the second stays unmatched.
                if (used.at(r) || candidate != key)
                    continue;
                used[r] = true;
                chosen[i] = r;
                break;
            }
        }
    }
    QList<TrashPair> pairs;
    // Walking the inputs rather than the reports gives the result input order, whatever order the
    // Trash reported. With three inputs and no report for the second, the result holds the first
    // and third.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!chosen.at(i))
            continue;
        TrashPair pair = reported.at(*chosen.at(i));
        // The caller's own URL replaces the reported one, so the pair carries the spelling the
        // caller passed in, even after a match by equivalence.
        pair.original = items.at(i);
        pairs.append(pair);
    }
    return pairs;
}

namespace
{
QList<FileOperationManager::TrashPair> reportedPairs(const Trash::Outcome &outcome)
{
    QList<FileOperationManager::TrashPair> reported;
    // The braces fill TrashPair by position, so this list must follow the order of the fields in
    // that struct.
    for (const Trash::Moved &moved : outcome.moved)
        reported.append({QUrl::fromLocalFile(moved.original), QUrl::fromLocalFile(moved.trashed),
                         moved.identity, moved.recordedPath, moved.folder});
    return reported;
}
} // namespace

QCoro::Task<FileOperationManager::TrashOutcome>
FileOperationManager::recycle(const QList<QUrl> &items)
{
    QStringList paths;
    for (const QUrl &item : items)
        paths.append(item.toLocalFile());
    auto moving = ThreadPools::run(ThreadPools::userInitiated(),
                                   [paths] { return Trash::recycle(paths); });
    const Trash::Outcome outcome = co_await moving;
    // A failure does not discard the pairs: items that went before it are returned beside it, so
    // the caller can still register their undo.
    co_return TrashOutcome{matchTrashed(items, reportedPairs(outcome)), outcome.failure,
                           outcome.other};
}

QCoro::Task<FileOperationManager::TrashOutcome>
FileOperationManager::recycle(const QList<PlacedItem> &items)
{
    QList<QUrl> urls;
    QList<Trash::Expected> expected;
    // current() swaps each recorded identity for that of the item last made in its place. This
    // happens before the pool is involved, because the successor table is main-thread state; the
    // task receives only the finished list.
    for (const PlacedItem &item : current(items)) {
        // Both lists are filled from the same items: `expected` tells the Trash which identity
        // must stand at each path, while `urls` serves afterwards to match the report.
        urls.append(item.url);
        expected.append({item.url.toLocalFile(), item.identity});
    }
    auto moving = ThreadPools::run(ThreadPools::userInitiated(),
                                   [expected] { return Trash::recycle(expected); });
    const Trash::Outcome outcome = co_await moving;
    co_return TrashOutcome{matchTrashed(urls, reportedPairs(outcome)), outcome.failure,
                           outcome.other};
}
