/*
 * Tests the questions and error alerts that FileOperationManager raises, how it turns answers into
 * results, and how it moves items to the Trash. Most of the tests that ask something call script()
 * with one canned answer, run the coroutine with QCoro::waitFor(), then check both the result and
 * the Alert recorded in m_alerts. The alert builders and matchTrashed() are called directly,
 * without a responder. The recycle tests work on real files and the Trash under XDG_DATA_HOME.
 * cleanup() drops the responder, the recorded alerts and the stored setting, so the next row
 * starts from the defaults.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "model/TransferError.h"
#include "operations/FileOperationManager.h"
#include "platform/DefaultsStore.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

using Alert = AlertPresenter::Alert;
using Button = AlertPresenter::Button;
using Response = AlertPresenter::Response;
using Mode = FileOperationManager::TransferMode;

// Lets the mode travel through addColumn() and QFETCH(), which keep values in the meta-type
// system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FileOperationManager::TransferMode)

namespace
{
// Button labels in the order the alert holds them, so a position in this list can be compared with
// escapeIndex() and returnIndex().
QStringList texts(const Alert &alert)
{
    QStringList result;
    for (const Button &button : alert.buttons)
        result.append(button.text);
    return result;
}

// Creates or overwrites a one-byte file. QFile does not create folders, so the parent must exist
// already; recycleOnAFreshHome() calls mkpath() first for that reason.
void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}
} // namespace

class tst_FileOperationManager : public QObject
{
    Q_OBJECT

private:
    // Alerts in the order they were raised since the last cleanup(). Tests read first(), which is
    // their own alert only because the list is emptied between rows.
    QList<Alert> m_alerts;
    Response m_answer;

    // Gives the same answer to every alert until cleanup() or another call. Response codes count
    // the buttons from 1000: 1000 is the first, 1001 the second, and so on; the flag beside the
    // code is the state of the checkbox.
    void script(Response answer)
    {
        m_answer = answer;
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(m_answer);
        });
    }

    using ConflictChoice = FileOperationManager::ConflictChoice;

private Q_SLOTS:
    void cleanup()
    {
        AlertPresenter::setResponder({});
        m_alerts.clear();
        // The "don't ask again" row of transferAnswer() writes this key. Left in place, it would
        // make the next row fail at once, as that row expects the question to be switched on.
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
    }

    void oneManagerOwnsTheHistory()
    {
        FileOperationManager *manager = FileOperationManager::shared();
        QCOMPARE(FileOperationManager::shared(), manager);
        QVERIFY(manager->undoManager());
        // As a child object the undo manager is deleted together with its manager, so nobody else
        // may delete it.
        QCOMPARE(manager->undoManager()->parent(), manager);
        QVERIFY(manager->undoManager()->groupsByEvent());
    }

    // The rows follow the button order 両方残す, 置き換える, スキップ, 中止, so codes 1000 to 1003 map to
    // keepBoth, replace, skip and stop. An answer that names no button has to end as stop, so that
    // nothing is replaced without a choice.
    void conflict_data()
    {
        QTest::addColumn<int>("remaining");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("applyToAll");
        // The choices travel as int, which spares the enum a meta-type declaration; conflict()
        // casts the result the same way before comparing.
        const auto keep = int(ConflictChoice::keepBoth), replace = int(ConflictChoice::replace),
                   skip = int(ConflictChoice::skip), stop = int(ConflictChoice::stop);
        QTest::newRow("keep both") << 3 << Response{1000, false} << keep << false;
        QTest::newRow("replace, for all") << 2 << Response{1001, true} << replace << true;
        QTest::newRow("skip") << 5 << Response{1002, false} << skip << false;
        QTest::newRow("中止") << 5 << Response{1003, true} << stop << true;
        QTest::newRow("sheet ended by its window")
            << 2 << Response{AlertPresenter::abortResponse, false} << stop << false;
        QTest::newRow("no button") << 2 << Response{AlertPresenter::cancelResponse, false} << stop
                                   << false;
        // A checkbox that was not shown cannot be on, whatever the responder claims.
        QTest::newRow("last item: no checkbox") << 1 << Response{1001, true} << replace << false;
    }
    void conflict()
    {
        QFETCH(int, remaining);
        QFETCH(Response, answer);
        QFETCH(int, choice);
        QFETCH(bool, applyToAll);
        script(answer);
        const auto result = QCoro::waitFor(FileOperationManager::shared()->askConflict(
            QStringLiteral("メモ.txt"), remaining, nullptr));
        QCOMPARE(int(result.choice), choice);
        QCOMPARE(result.applyToAll, applyToAll);

        QCOMPARE(m_alerts.size(), 1);
        const Alert &alert = m_alerts.first();
        QCOMPARE(alert.style, Alert::Style::warning);
        QCOMPARE(alert.title, QStringLiteral("「メモ.txt」という名前の項目がすでにこの場所にあります。"));
        QCOMPARE(alert.message, QStringLiteral("置き換えると、元の項目はゴミ箱に移動します。"));
        QCOMPARE(texts(alert), (QStringList{"両方残す", "置き換える", "スキップ", "中止"}));
        QCOMPARE(alert.escapeIndex(), 3); // Escape answers 中止
        QCOMPARE(alert.returnIndex(), 0);
        // remaining includes the item being asked about: with 1 there is nothing left to apply the
        // choice to, so the checkbox appears from 2 on.
        QCOMPARE(alert.showsSuppressionButton, remaining >= 2);
        if (alert.showsSuppressionButton)
            QCOMPARE(alert.suppressionTitle, QStringLiteral("残りのすべてに適用"));
    }

    // The home folder is passed in as /Users/abc, so the expected texts do not depend on the
    // machine that runs the test. Home itself and paths below it are shortened with "~".
    void transferTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString home = QStringLiteral("/Users/abc");
        QTest::newRow("copy three") << 3 << Mode::copy << "/tmp/x" << "3 項目をコピーします"
                                    << "コピー先: /tmp/x";
        QTest::newRow("move into Documents") << 1 << Mode::move << "/Users/abc/Documents"
                                             << "1 項目を移動します" << "移動先: ~/Documents";
        QTest::newRow("into home itself") << 12 << Mode::copy << "/Users/abc"
                                          << "12 項目をコピーします" << "コピー先: ~";
        QTest::newRow("home with a trailing slash")
            << 2 << Mode::copy << "/Users/abc/" << "2 項目をコピーします" << "コピー先: ~";
        // "/Users/abc2" begins with the characters of "/Users/abc" but is not inside it.
        // Shortening by a bare prefix would give "~2", so the match has to end at a slash or at
        // the end of the path.
        QTest::newRow("a neighbour of home stays whole")
            << 2 << Mode::move << "/Users/abc2" << "2 項目を移動します" << "移動先: /Users/abc2";
    }
    void transferTexts()
    {
        QFETCH(int, count);
        QFETCH(Mode, mode);
        QFETCH(QString, destination);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const Alert alert = FileOperationManager::transferAlert(
            count, QUrl::fromLocalFile(destination), mode, QStringLiteral("/Users/abc"));
        QCOMPARE(alert.title, title);
        QCOMPARE(alert.message, message);
        // The first button repeats the verb of the title, so copy and move must not share one
        // label.
        const QString verb = mode == Mode::copy ? QStringLiteral("コピー") : QStringLiteral("移動");
        QCOMPARE(texts(alert), (QStringList{verb, QStringLiteral("キャンセル")}));
        QVERIFY(alert.showsSuppressionButton);
        QCOMPARE(alert.suppressionTitle, QStringLiteral("今後は確認しない"));
    }

    // transferTexts() passes a home of its own; this test goes through confirmTransfer() to see
    // that the process's home folder is the one used there.
    void transferUsesTheRealHome()
    {
        // The folder has to exist, because confirmTransfer() asks nothing about a folder it cannot
        // open and the recorded alert would then be the error. The answer 1001 cancels, which is
        // enough as only the text matters here.
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents")));
        script({1001, false});
        QCoro::waitFor(FileOperationManager::shared()->confirmTransfer(
            1, QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Documents")), Mode::move,
            nullptr));
        QCOMPARE(m_alerts.first().message, QStringLiteral("移動先: ~/Documents"));
    }

    // The ticked box counts only together with the confirming button. Response{1000, true}
    // confirms and turns the question off; Response{1001, true} and Response{0, true} give no
    // result and leave it on.
    void transferAnswer_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("askAfterwards");
        QTest::newRow("confirm") << Response{1000, false} << true << true;
        QTest::newRow("confirm, don't ask again") << Response{1000, true} << true << false;
        QTest::newRow("cancel") << Response{1001, false} << false << true;
        QTest::newRow("cancel with the box ticked") << Response{1001, true} << false << true;
        QTest::newRow("closed without a button") << Response{0, true} << false << true;
    }
    void transferAnswer()
    {
        QFETCH(Response, answer);
        QFETCH(bool, confirmed);
        QFETCH(bool, askAfterwards);
        script(answer);
        // With the key absent the setting reads as true. This guards the rows against a value left
        // over from an earlier one.
        QVERIFY(Preferences::confirmPaneTransfer());
        // The destination is opened for real, so this uses a folder that exists. The result holds
        // a value only when the transfer was confirmed.
        const std::optional<FileOperationManager::AskedFolder> result
            = QCoro::waitFor(FileOperationManager::shared()->confirmTransfer(
                3, QUrl::fromLocalFile(QStringLiteral("/tmp")), Mode::copy, nullptr));
        QCOMPARE(result.has_value(), confirmed);
        QCOMPARE(Preferences::confirmPaneTransfer(), askAfterwards);
        // Cancelling leaves the setting as it was: absent, not written.
        if (askAfterwards)
            QVERIFY(!AppDefaults::store()->contains(QStringLiteral("confirmPaneTransfer")));
    }

    // The question names a folder that is held from the moment it is asked; one that cannot be
    // opened then is not asked about: the alert about the folder says why nothing happens.
    void transferQuestionNeedsItsFolder_data()
    {
        // A name inside the temporary folder and the errno expected on opening it as a folder:
        // ENOENT for a missing entry, ENOTDIR for a regular file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        QTest::newRow("gone") << "gone" << ENOENT;
        QTest::newRow("a file") << "file.txt" << ENOTDIR;
    }
    void transferQuestionNeedsItsFolder()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFile(dir.filePath("file.txt"));
        // The scripted answer would confirm the transfer, so an empty result can come only from
        // the folder that failed to open, not from a cancelled question.
        script({1000, false});
        const QString path = dir.filePath(name);
        const std::optional<FileOperationManager::AskedFolder> asked
            = QCoro::waitFor(FileOperationManager::shared()->confirmTransfer(
                1, QUrl::fromLocalFile(path), Mode::move, nullptr));
        QVERIFY(!asked);
        // Exactly one alert, the error: had the question been asked as well, there would be two.
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title,
                 FileOperationManager::errorAlert(
                     TransferError(TransferError::Kind::Posix, error, path))
                     .title);
    }

    // One item is named in the title, several are only counted. Code 1000 is 削除; 1001 and 0 both
    // leave the items alone.
    void deletion_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("one item") << QStringList{"/tmp/a/報告.txt"} << Response{1000, false}
                                  << "「報告.txt」をすぐに削除しますか？" << true;
        // The text after the last slash is empty here, so the name has to come from the last part
        // that is not empty.
        QTest::newRow("a folder with a trailing slash")
            << QStringList{"/tmp/a/写真/"} << Response{1000, false}
            << "「写真」をすぐに削除しますか？" << true;
        // Names that show alike without the escapes each say which one is meant.
        QTest::newRow("a byte that is not UTF-8")
            << QStringList{FileSystem::decodePath(QByteArray("/tmp/a/data\xFF"))} << Response{1000, false}
            << "「data\\xFF」をすぐに削除しますか？" << true;
        // A real backslash is doubled on display. The file whose name holds the four characters
        // \xFF therefore shows as data\\xFF, while the one with the single byte FF shows as
        // data\xFF in the row above.
        QTest::newRow("its escape written as text")
            << QStringList{"/tmp/a/data\\xFF"} << Response{1000, false}
            << "「data\\\\xFF」をすぐに削除しますか？" << true;
        // U+202E would make the rest of the name display reversed, so that it seems to end in
        // "exe.pdf". Its three UTF-8 bytes E2 80 AE are written out instead, and the real ending
        // .exe stays readable.
        QTest::newRow("a right-to-left override")
            << QStringList{QStringLiteral("/tmp/a/invoice\u202Efdp.exe")} << Response{1000, false}
            << "「invoice\\xE2\\x80\\xAEfdp.exe」をすぐに削除しますか？" << true;
        QTest::newRow("five items, cancelled")
            << QStringList{"/a", "/b", "/c", "/d", "/e"} << Response{1001, false}
            << "5 項目をすぐに削除しますか？" << false;
        QTest::newRow("two items, closed") << QStringList{"/a", "/b"} << Response{0, false}
                                           << "2 項目をすぐに削除しますか？" << false;
    }
    void deletion()
    {
        QFETCH(QStringList, paths);
        QFETCH(Response, answer);
        QFETCH(QString, title);
        QFETCH(bool, confirmed);
        QList<QUrl> items;
        for (const QString &path : paths)
            items.append(QUrl::fromLocalFile(path));
        script(answer);
        QCOMPARE(QCoro::waitFor(FileOperationManager::shared()->confirmDeletion(items, nullptr)),
                 confirmed);
        const Alert &alert = m_alerts.first();
        QCOMPARE(alert.style, Alert::Style::warning);
        QCOMPARE(alert.title, title);
        QCOMPARE(alert.message, QStringLiteral("ゴミ箱を使わずに削除します。この操作は取り消せません。"));
        QCOMPARE(texts(alert), (QStringList{"削除", "キャンセル"}));
        QCOMPARE(alert.buttons.first().role, Button::Role::destructive);
        QCOMPARE(alert.returnIndex(), 1); // Return answers キャンセル, never 削除
        // Escape must not land on the destructive button either; which other index it gives is
        // left open.
        QVERIFY(alert.escapeIndex() != 0);
    }

    void plainAlerts()
    {
        const Alert alert = FileOperationManager::plainAlert(QStringLiteral("「a」を移動できません。"));
        QCOMPARE(alert.title, QStringLiteral("「a」を移動できません。"));
        QCOMPARE(texts(alert), QStringList{"OK"});
        // An error alert takes its title from the error's description and its message from the
        // path, so the user sees both what failed and where.
        const Alert failed = FileOperationManager::errorAlert(FileError(EACCES, "/tmp/a"));
        QCOMPARE(failed.title, FileError(EACCES, "/tmp/a").description());
        QCOMPARE(failed.message, QStringLiteral("/tmp/a"));
        QCOMPARE(texts(failed), QStringList{"OK"});
    }

    // Pairs are written as original=trashed. The results come in the order of the inputs and carry
    // the inputs' own spelling, however the report ordered or spelled them.
    void matchTrashed_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("reported"); // original=trashed
        QTest::addColumn<QStringList>("expected"); // original=trashed
        QTest::newRow("input order kept")
            << QStringList{"/h/a", "/h/b"} << QStringList{"/h/b=/T/b", "/h/a=/T/a"}
            << QStringList{"/h/a=/T/a", "/h/b=/T/b"};
        QTest::newRow("reported under a '.' and a trailing slash")
            << QStringList{"/h/dir", "/h/x"} << QStringList{"/h/./dir/=/T/dir", "/h/x=/T/x"}
            << QStringList{"/h/dir=/T/dir", "/h/x=/T/x"};
        QTest::newRow("not reported: left out")
            << QStringList{"/h/a", "/h/b", "/h/c"} << QStringList{"/h/c=/T/c", "/h/a=/T/a"}
            << QStringList{"/h/a=/T/a", "/h/c=/T/c"};
        // The input spells é as e plus a combining accent (CC 81), the report as one character (C3
        // A9). They still match, and the result keeps the input's form.
        QTest::newRow("canonical equivalence")
            << QStringList{QString::fromUtf8("/h/cafe\xCC\x81")}
            << QStringList{QString::fromUtf8("/h/caf\xC3\xA9=/T/cafe")}
            << QStringList{QString::fromUtf8("/h/cafe\xCC\x81=/T/cafe")};
        // "/h/a" and "/h/a/" both fit the single input; the earlier report is taken and the later
        // one ignored.
        QTest::newRow("first entry wins") << QStringList{"/h/a"}
                                          << QStringList{"/h/a=/T/a", "/h/a/=/T/a 2"}
                                          << QStringList{"/h/a=/T/a"};
        // On Linux the two spellings are two files: each keeps its own place in the Trash.
        QTest::newRow("canonically equivalent twins, both reported")
            << QStringList{QString::fromUtf8("/h/cafe\xCC\x81"), QString::fromUtf8("/h/caf\xC3\xA9")}
            << QStringList{QString::fromUtf8("/h/caf\xC3\xA9=/T/nfc"),
                           QString::fromUtf8("/h/cafe\xCC\x81=/T/nfd")}
            << QStringList{QString::fromUtf8("/h/cafe\xCC\x81=/T/nfd"),
                           QString::fromUtf8("/h/caf\xC3\xA9=/T/nfc")};
        // The first input matches the report exactly and uses it up. The second is only
        // canonically equivalent to it and must not be given the same place in the Trash, so it is
        // left out.
        QTest::newRow("one report serves one input")
            << QStringList{QString::fromUtf8("/h/caf\xC3\xA9"), QString::fromUtf8("/h/cafe\xCC\x81")}
            << QStringList{QString::fromUtf8("/h/caf\xC3\xA9=/T/nfc")}
            << QStringList{QString::fromUtf8("/h/caf\xC3\xA9=/T/nfc")};
    }
    void matchTrashed()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, expected);
        QList<QUrl> items;
        for (const QString &path : inputs)
            items.append(QUrl::fromLocalFile(path));
        QList<FileOperationManager::TrashPair> moves;
        // Splits at the first '=': section 0 is the original and everything after it the trashed
        // path, so an original in the table must not contain '='. The last two fields of the pair
        // stay empty.
        for (const QString &line : reported)
            moves.append({QUrl::fromLocalFile(line.section('=', 0, 0)),
                          QUrl::fromLocalFile(line.section('=', 1)), {}, {}});
        QStringList result;
        for (const FileOperationManager::TrashPair &pair :
             FileOperationManager::matchTrashed(items, moves))
            result.append(pair.original.toLocalFile() + '=' + pair.trashed.toLocalFile());
        QCOMPARE(result, expected);
    }

    // On a home whose data folder does not exist yet, the items still reach the user's Trash
    // with their information files, and nothing lands in the current folder.
    void recycleOnAFreshHome()
    {
        QTemporaryDir scratch(TestEnvironment::root() + QStringLiteral("/fresh-XXXXXX"));
        // The test deletes the folder named by XDG_DATA_HOME whole, so the variable has to name a
        // throwaway one.
        QVERIFY(scratch.isValid());
        // The data folder the process was started with: GLib reads it once.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString work = scratch.path() + QStringLiteral("/work");
        const QString items = scratch.path() + QStringLiteral("/items");
        QVERIFY(QDir().mkpath(work));
        QVERIFY(QDir().mkpath(items + QStringLiteral("/フォルダ")));
        writeFile(items + QStringLiteral("/a.txt"));
        QVERIFY(QDir(data).removeRecursively());
        const QString savedWork = QDir::currentPath();
        // The process moves into an empty folder for the call, so that anything written to a
        // relative path would show up there and be caught by the last check.
        QDir::setCurrent(work);
        const QList<QUrl> urls{QUrl::fromLocalFile(items + QStringLiteral("/a.txt")),
                               QUrl::fromLocalFile(items + QStringLiteral("/フォルダ/"))};
        const auto result = QCoro::waitFor(FileOperationManager::shared()->recycle(urls));
        // Restored before the first check, because a failing QVERIFY or QCOMPARE returns at once
        // and would leave later tests inside a folder that is about to be removed.
        QDir::setCurrent(savedWork);

        QVERIFY(!result.failure);
        QCOMPARE(result.pairs.size(), 2);
        const QString trash = data + QStringLiteral("/Trash");
        QCOMPARE(result.pairs.at(0).original, urls.at(0));
        QCOMPARE(result.pairs.at(0).trashed.toLocalFile(), trash + QStringLiteral("/files/a.txt"));
        // The folder was passed with a trailing slash, yet its place in the Trash is reported
        // without one.
        QCOMPARE(result.pairs.at(1).trashed.toLocalFile(),
                 trash + QStringLiteral("/files/フォルダ"));
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/files/a.txt")));
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/a.txt.trashinfo")));
        QVERIFY(QFileInfo(trash + QStringLiteral("/files/フォルダ")).isDir());
        QVERIFY(QFileInfo::exists(trash + QStringLiteral("/info/フォルダ.trashinfo")));
        QVERIFY(!QFileInfo::exists(items + QStringLiteral("/a.txt")));
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // A missing item comes back as a failure in the result, with the not-found kind and the path
    // that was asked for, and without any pair.
    void recycleOfAMissingItemFails()
    {
        const QString missing = TestEnvironment::root() + QStringLiteral("/not-there");
        const auto result = QCoro::waitFor(
            FileOperationManager::shared()->recycle({QUrl::fromLocalFile(missing)}));
        QVERIFY(result.failure);
        QVERIFY(result.failure->isNotFound());
        QCOMPARE(result.failure->path, missing);
        QVERIFY(result.pairs.isEmpty());
    }
};

// The .moc include that follows belongs to a class with Q_OBJECT defined in a .cpp file: without
// it, the meta-object code that lists the test slots would not be compiled in.
TOVREL_TEST_GUI_MAIN(tst_FileOperationManager)
#include "tst_FileOperationManager.moc"
