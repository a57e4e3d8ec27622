#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/FileClipboard.h"
#include "operations/FileOperationManager.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "pane/FilterBarView.h"
#include "pane/PathBarView.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/UndoManager.h"
#include "platform/Workspace.h"
#include "preview/QuickLookPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPromise>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

namespace
{

void writeFile(const QString &path)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

QStringList names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList selectedNames(const FileBrowserViewController &pane)
{
    QStringList list;
    for (const FileNode *node : pane.selectedNodes())
        list.append(node->entry.name);
    list.sort();
    return list;
}

QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *item : menu->actions()) {
        if (!item->isSeparator())
            titles.append(item->text());
    }
    return titles;
}

QAction *menuItem(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// The window's end of the chain, as a browser window's: it offers `pane` (the pane's preview
// commands) for every action.
class WindowResponder final : public ActionResponder
{
public:
    ActionResponder *pane = nullptr; // not owned
    bool respondsToAction(const QString &) const override { return false; }
    void performAction(const QString &, QAction *) override {}
    ActionResponder *supplementalTarget(const QString &) override { return pane; }
};

// A pane shown in a window of its own, its first listing in.
struct ShownPane
{
    QWidget window;
    QLineEdit *field; // another text field of the window
    FileBrowserViewController *pane;

    explicit ShownPane(const QString &folder)
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        pane = new FileBrowserViewController(QUrl::fromLocalFile(folder), {}, &window);
        layout->addWidget(field);
        layout->addWidget(pane);
        window.resize(900, 500);
    }

    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // (A small folder's first listing may be in before the pane's constructor returns.)
        if (!QTest::qWaitFor([this] { return !pane->state()->isLoading(); }))
            return false;
        pane->outlineView()->setFocus();
        return QTest::qWaitFor([this] { return pane->outlineView()->hasFocus(); });
    }
};

} // namespace

// The pane's clipboard, file and extras commands, their enabling and the list's context menus,
// on real folders.
class tst_FileBrowserCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        AlertPresenter::setResponder({});
    }

    void cleanup()
    {
        Clock::setForTesting({});
        AlertPresenter::setResponder({});
        Workspace::setRevealFallbackForTesting({});
        QApplication::clipboard()->clear();
    }

    // A paste of three copied files selects all three once the folder has been read again.
    void pasteSelectsEveryCopiedItem()
    {
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        const QStringList copied{"a.txt", "b.txt", "c.txt"};
        QList<QUrl> urls;
        for (const QString &name : copied) {
            writeFile(path("src/" + name));
            urls.append(url("src/" + name));
        }
        writeFile(path("dst/old.txt"));
        FileClipboard::setFileURLs(urls, false);

        ShownPane shown(path("dst"));
        QVERIFY(shown.show());
        shown.pane->select({url("dst/old.txt")});
        QCOMPARE(selectedNames(*shown.pane), QStringList{"old.txt"});
        QAction paste;
        ActionRouter::setActionName(&paste, "paste:");
        QVERIFY(ActionRouter::send(&paste, shown.pane->outlineView()));

        QTRY_COMPARE(selectedNames(*shown.pane), copied);
        QCOMPARE(shown.pane->state()->selectedCount(), 3);
        QVERIFY(shown.pane->pendingSelection().isEmpty());
        QCOMPARE(names(path("src")), copied); // copied, not moved
        QCOMPARE(FileClipboard::fileURLs(), urls);
    }

    // Items found by a read are selected at once; the rest are looked for by every later read
    // until the deadline, and a read at or after it selects nothing more and ends the wait.
    void pendingSelectionStaysArmedUntilTheDeadline_data()
    {
        QTest::addColumn<int>("laterReadMs"); // after the change, when the second read arrives
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("just before the deadline") << 2999 << QStringList{"early.txt", "late.txt"};
        QTest::newRow("at the deadline") << 3000 << QStringList{"early.txt"};
    }

    void pendingSelectionStaysArmedUntilTheDeadline()
    {
        QFETCH(int, laterReadMs);
        QFETCH(QStringList, selected);
        QVERIFY(QDir().mkpath(path("shown")));
        writeFile(path("shown/early.txt"));
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QDateTime now = start;
        Clock::setForTesting([&now] { return now; });

        ShownPane shown(path("shown"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        QSignalSpy loaded(pane, &FileBrowserViewController::rootLoaded);
        pane->refreshAfterChange({url("shown/early.txt"), url("shown/late.txt")},
                                 pane->selectionBaseline());
        QTRY_COMPARE(selectedNames(*pane), QStringList{"early.txt"});
        QCOMPARE(pane->pendingSelection().size(), 2); // still armed for the missing one

        writeFile(path("shown/late.txt"));
        now = start.addMSecs(laterReadMs);
        loaded.clear();
        pane->load(pane->root().get());
        QTRY_VERIFY(!loaded.isEmpty()); // a read of a small folder may be applied at once
        QVERIFY(rowNamed(*pane, "late.txt").isValid());
        QCOMPARE(selectedNames(*pane), selected);
        QVERIFY(pane->pendingSelection().isEmpty()); // ended either way
    }

    // Each command that makes items selects them once the folders holding them are read again,
    // in the shown folder and in an expanded subfolder alike.
    void commandsSelectWhatTheyMade_data()
    {
        QTest::addColumn<QStringList>("selecting");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("new folder") << QStringList() << "newFolder:"
                                    << QStringList{"名称未設定フォルダ"};
        QTest::newRow("new file") << QStringList() << "newFile:" << QStringList{"名称未設定.txt"};
        QTest::newRow("duplicate here and in an expanded subfolder")
            << QStringList{"a.txt", "sub/c.txt"} << "duplicate:"
            << QStringList{"a のコピー.txt", "c のコピー.txt"};
        QTest::newRow("symbolic links") << QStringList{"a.txt", "b.txt"} << "makeSymbolicLink:"
                                        << QStringList{"a のリンク.txt", "b のリンク.txt"};
        QTest::newRow("compress one item") << QStringList{"a.txt"} << "compress:"
                                           << QStringList{"a.txt.zip"};
        QTest::newRow("compress two items") << QStringList{"a.txt", "b.txt"} << "compress:"
                                            << QStringList{"アーカイブ.zip"};
        QTest::newRow("expand two archives, the folder beside them ignored")
            << QStringList{"one.zip", "sub", "two.zip"} << "expandArchive:"
            << QStringList{"x1.txt", "x2.txt"};
    }

    void commandsSelectWhatTheyMade()
    {
        QFETCH(QStringList, selecting);
        QFETCH(QString, action);
        QFETCH(QStringList, selected);
        QVERIFY(QDir().mkpath(path("made/sub")));
        writeFile(path("made/a.txt"));
        writeFile(path("made/b.txt"));
        writeFile(path("made/sub/c.txt"));
        QVERIFY(QDir().mkpath(path("packed")));
        for (const auto &[archive, member] : {std::pair{"one", "x1.txt"}, {"two", "x2.txt"}}) {
            const QString packed = path(QStringLiteral("packed/") + QLatin1String(member));
            writeFile(packed);
            const QString zip = path(QStringLiteral("made/") + QLatin1String(archive) + ".zip");
            QCOMPARE(QProcess::execute("zip", {"-qj", zip, packed}), 0);
        }
        ShownPane shown(path("made"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        const QModelIndex sub = rowNamed(*pane, "sub");
        pane->outlineView()->expand(sub);
        QTRY_COMPARE(pane->outlineModel()->rowCount(sub), 1);
        QList<QUrl> urls;
        for (const QString &item : selecting)
            urls.append(url("made/" + item));
        pane->select(urls);
        QCOMPARE(pane->selectedURLs().size(), selecting.size());

        QVERIFY(pane->validateAction(action, nullptr));
        pane->performAction(action, nullptr);
        QTRY_COMPARE(selectedNames(*pane), selected);
        QCOMPARE(pane->state()->selectedCount(), selected.size());
    }

    // What an operation selects when it ends never replaces a selection the user made while it
    // ran: a paste waits at its question while the user chooses rows, then ends. Ctrl+Backspace
    // (moveToTrash:) afterwards trashes what the user chose.
    void aSelectionMadeWhileAnOperationRunsStays_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::addColumn<QStringList>("leftAfterTrash");
        QTest::newRow("nothing: the pasted copy is selected")
            << "nothing" << QStringList{"a 2.txt"} << QStringList{"a.txt", "b.txt", "c.txt"};
        QTest::newRow("a click on another row")
            << "click b.txt" << QStringList{"b.txt"} << QStringList{"a 2.txt", "a.txt", "c.txt"};
        QTest::newRow("Down") << "Down" << QStringList{"b.txt"}
                              << QStringList{"a 2.txt", "a.txt", "c.txt"};
        QTest::newRow("typing a name") << "type c" << QStringList{"c.txt"}
                                       << QStringList{"a 2.txt", "a.txt", "b.txt"};
        QTest::newRow("a context menu on another row")
            << "menu on c.txt" << QStringList{"c.txt"} << QStringList{"a 2.txt", "a.txt", "b.txt"};
        QTest::newRow("Select All") << "Ctrl+A" << QStringList{"a.txt", "b.txt", "c.txt"}
                                    << QStringList{"a 2.txt"};
        QTest::newRow("a click below the rows")
            << "click below" << QStringList() << QStringList{"a 2.txt", "a.txt", "b.txt", "c.txt"};
    }

    void aSelectionMadeWhileAnOperationRunsStays()
    {
        QFETCH(QString, act);
        QFETCH(QStringList, selectedAfter);
        QFETCH(QStringList, leftAfterTrash);
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        writeFile(path("src/a.txt"));
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            writeFile(path(QStringLiteral("dst/") + QLatin1String(name)));
        FileClipboard::setFileURLs({url("src/a.txt")}, false);
        UndoManager *undo = FileOperationManager::shared()->undoManager();
        undo->removeAllActions();
        // The paste asks about a.txt and waits for the answer.
        std::shared_ptr<QPromise<AlertPresenter::Response>> question;
        AlertPresenter::setResponder([&question](const AlertPresenter::Request &) {
            question = std::make_shared<QPromise<AlertPresenter::Response>>();
            question->start();
            return question->future();
        });

        ShownPane shown(path("dst"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        FileOutlineView *list = pane->outlineView();
        pane->select({url("dst/a.txt")});
        QVERIFY(pane->validateAction("paste:", nullptr));
        pane->performAction("paste:", nullptr);
        QTRY_VERIFY(question);

        const auto centreOf = [&](const QString &name) {
            return list->visualRect(rowNamed(*pane, name)).center();
        };
        if (act == QLatin1String("click b.txt"))
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf("b.txt"));
        else if (act == QLatin1String("Down"))
            QTest::keyClick(list, Qt::Key_Down);
        else if (act == QLatin1String("type c"))
            QTest::keyClick(list, Qt::Key_C);
        else if (act == QLatin1String("menu on c.txt"))
            pane->prepareContextMenu(centreOf("c.txt"));
        else if (act == QLatin1String("Ctrl+A"))
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        else if (act == QLatin1String("click below"))
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(20, list->viewport()->height() - 5));
        if (act != QLatin1String("nothing"))
            QVERIFY(selectedNames(*pane) != QStringList{"a.txt"});

        // Keep both: the copy is "a 2.txt"; the folder is read again with it.
        AlertPresenter::setResponder([](const AlertPresenter::Request &) {
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        question->addResult(AlertPresenter::Response{AlertPresenter::firstButtonResponse});
        question->finish();
        // The paste registers its undo step as it ends, in the same turn as it asks for its
        // selection; a read applied after that has had its say (a read that was running then
        // may not list the copy yet: a later one brings it).
        QTRY_VERIFY(undo->canUndo());
        QTRY_VERIFY(pane->pendingSelection().isEmpty() && !pane->state()->isLoading());
        QTRY_VERIFY(rowNamed(*pane, "a 2.txt").isValid());
        QCOMPARE(selectedNames(*pane), selectedAfter);
        QCOMPARE(pane->state()->selectedCount(), selectedAfter.size());

        if (!selectedAfter.isEmpty()) {
            QVERIFY(pane->validateAction("moveToTrash:", nullptr));
            pane->performAction("moveToTrash:", nullptr);
        }
        QTRY_COMPARE(names(path("dst")), leftAfterTrash);
    }

    // A row's menu acts on the items it named when it opened, whatever the selection has become
    // meanwhile: here the pane is sent to a folder with another item to select (as a file opened
    // from outside is shown) while the menu is open. When the menu's rows are gone, its items
    // that act on the selection do nothing but beep.
    void contextMenuActsOnTheItemsItNamed_data()
    {
        QTest::addColumn<QString>("clicked"); // empty: below the rows (the folder's menu)
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownMeanwhile"); // "m": the same folder, "other": another
        QTest::addColumn<QStringList>("mAfter");
        QTest::addColumn<QString>("copiedPath"); // the clipboard's text, relative; empty: unread
        QTest::addColumn<QStringList>("copiedItems"); // on the file clipboard; empty: unread
        QTest::addColumn<bool>("beeps");
        const QStringList both{"b.txt", "d.txt"};
        QTest::newRow("trash") << "d.txt" << "ゴミ箱に入れる" << "m" << QStringList{"b.txt"}
                               << QString() << QStringList() << false;
        QTest::newRow("copy the path") << "d.txt" << "パスをコピー" << "m" << both << "m/d.txt"
                                       << QStringList() << false;
        QTest::newRow("copy") << "d.txt" << "コピー" << "m" << both << QString()
                              << QStringList{"d.txt"} << false;
        QTest::newRow("duplicate") << "d.txt" << "複製" << "m"
                                   << QStringList{"b.txt", "d のコピー.txt", "d.txt"} << QString()
                                   << QStringList() << false;
        QTest::newRow("compress") << "d.txt" << "「d.txt」を圧縮" << "m"
                                  << QStringList{"b.txt", "d.txt", "d.txt.zip"} << QString()
                                  << QStringList() << false;
        QTest::newRow("the folder's menu copies the folder's path")
            << "" << "パスをコピー" << "m" << both << "m" << QStringList() << false;
        QTest::newRow("trash, the rows gone with the folder")
            << "d.txt" << "ゴミ箱に入れる" << "other" << both << QString() << QStringList()
            << true;
        QTest::newRow("copy the path, the rows gone with the folder")
            << "d.txt" << "パスをコピー" << "other" << both << "unchanged" << QStringList()
            << true;
    }

    void contextMenuActsOnTheItemsItNamed()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, title);
        QFETCH(QString, shownMeanwhile);
        QFETCH(QStringList, mAfter);
        QFETCH(QString, copiedPath);
        QFETCH(QStringList, copiedItems);
        QFETCH(bool, beeps);
        QVERIFY(QDir().mkpath(path("m")));
        QVERIFY(QDir().mkpath(path("other")));
        writeFile(path("m/b.txt"));
        writeFile(path("m/d.txt"));
        writeFile(path("other/x.txt"));
        QApplication::clipboard()->setText("unchanged");
        AlertPresenter::setResponder([](const AlertPresenter::Request &) {
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        ShownPane shown(path("m"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        FileOutlineView *list = pane->outlineView();
        const QPoint at = clicked.isEmpty()
            ? QPoint(20, list->viewport()->height() - 5)
            : list->visualRect(rowNamed(*pane, clicked)).center();
        QMenu *menu = pane->prepareContextMenu(at);
        QAction *item = menuItem(menu, title);
        QVERIFY2(item && item->isEnabled(), qPrintable(title));

        const QString selectedMeanwhile = shownMeanwhile == QLatin1String("m") ? "b.txt" : "x.txt";
        const QList<QUrl> selecting{url(shownMeanwhile + "/" + selectedMeanwhile)};
        pane->navigate(url(shownMeanwhile), selecting, false);
        QTRY_COMPARE(selectedNames(*pane), QStringList{selectedMeanwhile});
        Beep::resetCount();
        item->trigger();

        QTRY_COMPARE(names(path("m")), mAfter);
        QCOMPARE(names(path("other")), QStringList{"x.txt"});
        if (!copiedPath.isEmpty()) {
            const QString expected = copiedPath == QLatin1String("unchanged") ? copiedPath
                                                                              : path(copiedPath);
            QTRY_COMPARE(QApplication::clipboard()->text(), expected);
        }
        if (!copiedItems.isEmpty()) {
            QList<QUrl> expected;
            for (const QString &name : copiedItems)
                expected.append(url("m/" + name));
            QCOMPARE(FileClipboard::fileURLs(), expected);
        }
        QCOMPARE(Beep::count(), beeps ? 1 : 0);
    }

    // A cut pasted elsewhere moves its items and is pasted once; a later copy turns it back into
    // a copy, and what the user puts on the clipboard while the paste waits for an answer stays.
    void pasteOfACut_data()
    {
        QTest::addColumn<QString>("beforePaste"); // written after the cut, before the paste
        QTest::addColumn<QString>("whileAsked");  // written while the paste asks about a.txt
        QTest::addColumn<QStringList>("srcAfter");
        QTest::addColumn<QStringList>("dstAfter");
        QTest::addColumn<QStringList>("clipboardAfter");
        QTest::addColumn<bool>("cutAfter");
        const QStringList moved{"a 2.txt", "a.txt"};
        QTest::newRow("cut, then paste: moved, clipboard emptied")
            << QString() << QString() << QStringList{"b.txt"} << moved << QStringList() << false;
        QTest::newRow("a copy after the cut: the copy is pasted")
            << "copy" << QString() << QStringList{"a.txt", "b.txt"}
            << QStringList{"a.txt", "b.txt"} << QStringList{"b.txt"} << false;
        QTest::newRow("a copy while the paste asks: moved, the copy stays")
            << QString() << "copy" << QStringList{"b.txt"} << moved << QStringList{"b.txt"}
            << false;
        QTest::newRow("a cut while the paste asks: moved, the new cut stays")
            << QString() << "cut" << QStringList{"b.txt"} << moved << QStringList{"b.txt"} << true;
    }

    void pasteOfACut()
    {
        QFETCH(QString, beforePaste);
        QFETCH(QString, whileAsked);
        QFETCH(QStringList, srcAfter);
        QFETCH(QStringList, dstAfter);
        QFETCH(QStringList, clipboardAfter);
        QFETCH(bool, cutAfter);
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        writeFile(path("src/a.txt"));
        writeFile(path("src/b.txt"));
        writeFile(path("dst/a.txt")); // the paste asks about this one

        // The question waits until the test answers it: keep both.
        std::shared_ptr<QPromise<AlertPresenter::Response>> question;
        AlertPresenter::setResponder([&question](const AlertPresenter::Request &) {
            question = std::make_shared<QPromise<AlertPresenter::Response>>();
            question->start();
            return question->future();
        });

        ShownPane source(path("src"));
        QVERIFY(source.show());
        source.pane->select({url("src/a.txt")});
        QCOMPARE(selectedNames(*source.pane), QStringList{"a.txt"});
        QVERIFY(source.pane->validateAction("cut:", nullptr));
        source.pane->performAction("cut:", nullptr);
        QVERIFY(FileClipboard::holdsCut());
        if (beforePaste == QLatin1String("copy"))
            FileClipboard::setFileURLs({url("src/b.txt")}, false);

        ShownPane target(path("dst"));
        QVERIFY(target.show());
        QVERIFY(target.pane->validateAction("paste:", nullptr));
        target.pane->performAction("paste:", nullptr);
        if (beforePaste.isEmpty()) {
            QTRY_VERIFY(question);
            if (!whileAsked.isEmpty())
                FileClipboard::setFileURLs({url("src/b.txt")}, whileAsked == QLatin1String("cut"));
            question->addResult(AlertPresenter::Response{AlertPresenter::firstButtonResponse});
            question->finish();
        }

        QTRY_COMPARE(selectedNames(*target.pane).size(), 1);
        QCOMPARE(names(path("src")), srcAfter);
        QCOMPARE(names(path("dst")), dstAfter);
        QStringList onClipboard;
        for (const QUrl &file : FileClipboard::fileURLs())
            onClipboard.append(file.fileName());
        QCOMPARE(onClipboard, clipboardAfter);
        QCOMPARE(FileClipboard::holdsCut(), cutAfter);
        QCOMPARE(target.pane->validateAction("paste:", nullptr), !clipboardAfter.isEmpty());
    }

    // What another file manager cut is moved by a paste, once: the clipboard is emptied and
    // paste is disabled afterwards. Its copy is copied and stays.
    void pasteOfAnotherProgramsCut_data()
    {
        QTest::addColumn<QString>("format"); // the form the other program writes
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<bool>("moves");
        QTest::newRow("GNOME's form, cut") << "gnome" << QByteArray("cut") << true;
        QTest::newRow("KDE's form, cut") << "kde" << QByteArray("1") << true;
        QTest::newRow("GNOME's form, copy") << "gnome" << QByteArray("copy") << false;
        QTest::newRow("KDE's form, copy") << "kde" << QByteArray("0") << false;
    }

    void pasteOfAnotherProgramsCut()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, verb);
        QFETCH(bool, moves);
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        writeFile(path("src/a.txt"));
        writeFile(path("src/b c.txt"));
        const QByteArray urls =
            url("src/a.txt").toEncoded() + '\n' + url("src/b c.txt").toEncoded();
        auto *data = new QMimeData;
        if (format == QLatin1String("gnome")) {
            data->setData(QStringLiteral("x-special/gnome-copied-files"), verb + '\n' + urls);
        } else {
            data->setData(QStringLiteral("text/uri-list"), QByteArray(urls).replace("\n", "\r\n"));
            data->setData(QStringLiteral("application/x-kde-cutselection"), verb);
        }
        QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);

        ShownPane target(path("dst"));
        QVERIFY(target.show());
        QVERIFY(target.pane->validateAction("paste:", nullptr));
        target.pane->performAction("paste:", nullptr);
        QTRY_COMPARE(selectedNames(*target.pane), (QStringList{"a.txt", "b c.txt"}));
        QCOMPARE(names(path("dst")), (QStringList{"a.txt", "b c.txt"}));
        QCOMPARE(names(path("src")), (moves ? QStringList() : QStringList{"a.txt", "b c.txt"}));
        QCOMPARE(FileClipboard::fileURLs().size(), moves ? 0 : 2);
        QCOMPARE(FileClipboard::holdsCut(), false);
        QCOMPARE(target.pane->validateAction("paste:", nullptr), !moves);
    }

    // Move here moves a copied item and leaves the clipboard; a cut pasted into its own folder
    // moves nothing, so it stays to be pasted elsewhere.
    void pasteKeepsTheClipboard_data()
    {
        QTest::addColumn<QString>("put");   // how a.txt goes onto the clipboard
        QTest::addColumn<QString>("paste"); // the command of the receiving pane
        QTest::addColumn<QString>("into");
        QTest::addColumn<QStringList>("srcAfter");
        QTest::addColumn<QStringList>("dstAfter");
        QTest::newRow("move here with a copy: moved, the copy stays")
            << "copy:" << "moveHere:" << "dst" << QStringList() << QStringList{"a.txt"};
        QTest::newRow("a cut pasted into its own folder: nothing moves, the cut stays")
            << "cut:" << "paste:" << "src" << QStringList{"a.txt"} << QStringList();
    }

    void pasteKeepsTheClipboard()
    {
        QFETCH(QString, put);
        QFETCH(QString, paste);
        QFETCH(QString, into);
        QFETCH(QStringList, srcAfter);
        QFETCH(QStringList, dstAfter);
        QVERIFY(QDir().mkpath(path("src")));
        QVERIFY(QDir().mkpath(path("dst")));
        writeFile(path("src/a.txt"));
        ShownPane source(path("src"));
        QVERIFY(source.show());
        source.pane->select({url("src/a.txt")});
        source.pane->performAction(put, nullptr);
        const bool cut = put == QLatin1String("cut:");
        QCOMPARE(FileClipboard::holdsCut(), cut);

        ShownPane target(path(into));
        QVERIFY(target.show());
        const int readsBefore = target.pane->readsStarted();
        QVERIFY(target.pane->validateAction(paste, nullptr));
        target.pane->performAction(paste, nullptr);
        // The pane reads the folder again once the transfer has ended, whatever it made.
        QTRY_VERIFY(target.pane->readsStarted() > readsBefore
                    && !target.pane->state()->isLoading());
        QCOMPARE(names(path("src")), srcAfter);
        QCOMPARE(names(path("dst")), dstAfter);
        QCOMPARE(FileClipboard::fileURLs(), QList<QUrl>{url("src/a.txt")});
        QCOMPARE(FileClipboard::holdsCut(), cut);
    }

    // The row menu acts on the clicked row, or on the whole selection when the row is part of it;
    // its titles count the items; a click below the rows gives the folder's menu.
    void contextMenuOfAClick_data()
    {
        QTest::addColumn<QStringList>("selectedBefore");
        QTest::addColumn<QString>("clicked"); // empty: below the last row
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QStringList>("selectedAfter");
        QTest::newRow("one file")
            << QStringList() << "a.txt"
            << QStringList{"開く", "このアプリケーションで開く", "名前を変更", "「a.txt」を圧縮"}
            << QStringList{"新しいタブで開く", "展開", "1 項目の名前を変更…", "1 項目を圧縮"}
            << QStringList{"a.txt"};
        QTest::newRow("an unselected row while three others are selected")
            << QStringList{"a.txt", "b.txt", "folder"} << "c.ZIP"
            << QStringList{"名前を変更", "「c.ZIP」を圧縮", "展開"}
            << QStringList{"3 項目を圧縮", "新しいタブで開く"} << QStringList{"c.ZIP"};
        QTest::newRow("one of three selected rows")
            << QStringList{"a.txt", "b.txt", "c.ZIP"} << "b.txt"
            << QStringList{"3 項目の名前を変更…", "3 項目を圧縮", "展開"}
            << QStringList{"名前を変更", "このアプリケーションで開く", "新しいタブで開く"}
            << QStringList{"a.txt", "b.txt", "c.ZIP"};
        QTest::newRow("a folder alone")
            << QStringList() << "folder" << QStringList{"新しいタブで開く", "名前を変更"}
            << QStringList{"このアプリケーションで開く", "展開"} << QStringList{"folder"};
        QTest::newRow("two files and a folder, a gzip tar among them")
            << QStringList{"a.txt", "d.tar.gz", "folder"} << "d.tar.gz"
            << QStringList{"新しいタブで開く", "3 項目を圧縮"}
            << QStringList{"このアプリケーションで開く", "展開"}
            << QStringList{"a.txt", "d.tar.gz", "folder"};
        QTest::newRow("below the last row")
            << QStringList{"a.txt"} << QString()
            << QStringList{"新規フォルダ", "新規ファイル", "ペースト", "パスをコピー",
                           "ファイルマネージャで表示"}
            << QStringList{"開く", "コピー", "ゴミ箱に入れる"} << QStringList();
    }

    void contextMenuOfAClick()
    {
        QFETCH(QStringList, selectedBefore);
        QFETCH(QString, clicked);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, selectedAfter);
        QVERIFY(QDir().mkpath(path("menu/folder")));
        for (const char *name : {"a.txt", "b.txt", "c.ZIP", "d.tar.gz"})
            writeFile(path(QStringLiteral("menu/") + QLatin1String(name)));
        ShownPane shown(path("menu"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        QList<QUrl> selecting;
        for (const QString &name : selectedBefore)
            selecting.append(url("menu/" + name));
        pane->select(selecting);
        QCOMPARE(selectedNames(*pane), selectedBefore);

        FileOutlineView *list = pane->outlineView();
        QPoint at(20, list->viewport()->height() - 5);
        if (!clicked.isEmpty())
            at = list->visualRect(rowNamed(*pane, clicked)).center();
        QMenu *menu = pane->prepareContextMenu(at);
        const QStringList titles = menuTitles(menu);
        for (const QString &title : present)
            QVERIFY2(titles.contains(title), qPrintable(title + " in " + titles.join(u'|')));
        for (const QString &title : absent)
            QVERIFY2(!titles.contains(title), qPrintable(title + " in " + titles.join(u'|')));
        QCOMPARE(selectedNames(*pane), selectedAfter);
        // The new-tab item carries the folders alone; the item to open, every item.
        if (QAction *newTab = menuItem(menu, "新しいタブで開く"))
            QCOMPARE(FileBrowserViewController::urls(newTab), QList<QUrl>{url("menu/folder")});
        if (QAction *open = menuItem(menu, "開く"))
            QCOMPARE(FileBrowserViewController::urls(open).size(), selectedAfter.size());
    }

    // A context menu acts on the pane that was clicked, whichever pane has the focus.
    void contextMenuActsOnTheClickedPane()
    {
        QVERIFY(QDir().mkpath(path("left")));
        QVERIFY(QDir().mkpath(path("right")));
        writeFile(path("left/l.txt"));
        writeFile(path("right/r.txt"));
        ShownPane left(path("left"));
        QVERIFY(left.show());
        ShownPane right(path("right"));
        QVERIFY(right.show());
        right.pane->select({url("right/r.txt")});
        QVERIFY(right.pane->outlineView()->hasFocus());

        FileOutlineView *list = left.pane->outlineView();
        QMenu *menu =
            left.pane->prepareContextMenu(list->visualRect(rowNamed(*left.pane, "l.txt")).center());
        QAction *copy = menuItem(menu, "コピー");
        QVERIFY(copy && copy->isEnabled());
        copy->trigger();
        QCOMPARE(FileClipboard::fileURLs(), QList<QUrl>{url("left/l.txt")});
    }

    // "Reveal" of the folder's menu shows the folder inside its parent; without a file manager
    // on the bus, the parent is opened.
    void revealOpensTheParentWithoutAFileManager()
    {
        QVERIFY(QDir().mkpath(path("shown")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path("no-bus")));
        QStringList opened;
        Workspace::setRevealFallbackForTesting([&opened](const QStringList &folders) {
            opened += folders;
        });
        ShownPane shown(path("shown"));
        QVERIFY(shown.show());
        QMenu *menu = shown.pane->prepareContextMenu(QPoint(20, 200));
        QAction *reveal = menuItem(menu, "ファイルマネージャで表示");
        QVERIFY(reveal && reveal->isEnabled());
        reveal->trigger();
        QTRY_COMPARE(opened, QStringList{m_dir->path()});
    }

    // The extras follow the selection: archives by a zip extension in any case.
    void extrasFollowTheSelection_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("enabled");
        const QStringList all{"bulkRename:", "makeSymbolicLink:", "compress:", "expandArchive:",
                              "showInfo:"};
        QTest::newRow("nothing selected") << QStringList() << QStringList{"showInfo:"};
        QTest::newRow("an archive named in capitals") << QStringList{"c.ZIP"} << all;
        QTest::newRow("a gzip tar only")
            << QStringList{"d.tar.gz"}
            << QStringList{"bulkRename:", "makeSymbolicLink:", "compress:", "showInfo:"};
        QTest::newRow("a folder and an archive") << QStringList{"c.ZIP", "folder"} << all;
    }

    void extrasFollowTheSelection()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, enabled);
        QVERIFY(QDir().mkpath(path("x/folder")));
        writeFile(path("x/c.ZIP"));
        writeFile(path("x/d.tar.gz"));
        ShownPane shown(path("x"));
        QVERIFY(shown.show());
        QList<QUrl> selecting;
        for (const QString &name : selected)
            selecting.append(url("x/" + name));
        shown.pane->select(selecting);
        QStringList on;
        for (const char *action : {"bulkRename:", "makeSymbolicLink:", "compress:",
                                   "expandArchive:", "showInfo:"}) {
            if (shown.pane->validateAction(action, nullptr))
                on.append(action);
        }
        QCOMPARE(on, enabled);
    }

    // Pasting and making items need a folder of the pane's own that it could read.
    void pasteAndNewItemsNeedAReadableFolder_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a folder") << "here" << true;
        QTest::newRow("a folder that cannot be read") << "missing" << false;
        QTest::newRow("a tag view") << "tag" << false;
    }

    void pasteAndNewItemsNeedAReadableFolder()
    {
        QFETCH(QString, location);
        QFETCH(bool, enabled);
        QVERIFY(QDir().mkpath(path("here")));
        writeFile(path("here/f.txt"));
        FileClipboard::setFileURLs({url("here/f.txt")}, false);
        const QUrl shown = location == QLatin1String("tag")
            ? QUrl("tovrel-tag:///" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
            : url(location);
        FileBrowserViewController pane(shown);
        QTRY_VERIFY(!pane.state()->isLoading());
        for (const char *action : {"paste:", "moveHere:", "newFolder:", "newFile:"})
            QVERIFY2(pane.validateAction(action, nullptr) == enabled, action);
    }

    // While a text field of the window has the focus, the file commands stand back: the field
    // keeps cut, copy, paste and undo, and the others are disabled.
    void fileCommandsStandBackWhileTextIsEdited_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("the path entry") << "path";
        QTest::newRow("another field of the window") << "window";
    }

    void fileCommandsStandBackWhileTextIsEdited()
    {
        QFETCH(QString, field);
        QVERIFY(QDir().mkpath(path("t")));
        writeFile(path("t/a.txt"));
        writeFile(path("t/b.zip"));
        ShownPane shown(path("t"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        pane->select({url("t/a.txt"), url("t/b.zip")});
        FileClipboard::setFileURLs({url("t/a.txt")}, false);
        const QStringList commands{"copy:",        "cut:",           "paste:",
                                   "moveHere:",    "duplicate:",     "newFolder:",
                                   "newFile:",     "moveToTrash:",   "deleteImmediately:",
                                   "renameSelection:", "bulkRename:", "makeSymbolicLink:",
                                   "compress:",    "expandArchive:", "showInfo:"};
        for (const QString &action : commands)
            QVERIFY2(pane->validateAction(action, nullptr), qPrintable(action));

        QLineEdit *editor = shown.field;
        if (field == QLatin1String("path")) {
            pane->beginEditingPath();
            editor = pane->pathBar()->pathField();
        } else {
            editor->setFocus();
        }
        QTRY_VERIFY(editor->hasFocus());
        for (const QString &action : commands)
            QVERIFY2(!pane->validateAction(action, nullptr), qPrintable(action));
        // The chain from the field: its own edit commands, the pane's others, disabled.
        for (const char *own : {"cut:", "copy:", "paste:", "undo:"}) {
            QAction item;
            ActionRouter::setActionName(&item, own);
            QVERIFY2(ActionRouter::target(own, editor) != static_cast<ActionResponder *>(pane),
                     own);
        }
        QAction trash;
        ActionRouter::setActionName(&trash, "moveToTrash:");
        // The pane's file commands act on its list: the chain from a field never hands them on.
        QVERIFY(ActionRouter::target("moveToTrash:", editor)
                != static_cast<ActionResponder *>(pane));
        QVERIFY(!ActionRouter::send(&trash, editor));
        QCOMPARE(names(path("t")), (QStringList{"a.txt", "b.zip"}));

        pane->outlineView()->setFocus();
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        QVERIFY(pane->validateAction("copy:", nullptr));
    }

    // Closing a pane (or its window) ends its bulk-rename sheet: its Apply can no longer run.
    void bulkRenameSheetGoesWithThePane()
    {
        QVERIFY(QDir().mkpath(path("t")));
        writeFile(path("t/a.txt"));
        writeFile(path("t/b.txt"));
        ShownPane shown(path("t"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        pane->select({url("t/a.txt"), url("t/b.txt")});
        QTRY_COMPARE(selectedNames(*pane), (QStringList{"a.txt", "b.txt"}));
        pane->bulkRename();
        const QPointer<QWidget> sheet = pane->bulkRenameSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());

        pane->tearDown(); // what the window does as the pane closes
        QTRY_VERIFY(!sheet);
        QCOMPARE(names(path("t")), (QStringList{"a.txt", "b.txt"}));
    }

    // Quick Look follows the file commands' rule: while a text field of the window has the
    // focus, its key (sent along the chain from that field, as a shortcut is) beeps and opens
    // nothing; from the list it opens the panel.
    void quickLookStandsBackWhileTextIsEdited_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("the path entry") << "path";
        QTest::newRow("the filter") << "filter";
        QTest::newRow("another field of the window") << "window";
    }

    void quickLookStandsBackWhileTextIsEdited()
    {
        QFETCH(QString, field);
        QVERIFY(QDir().mkpath(path("t")));
        writeFile(path("t/a.txt"));
        ShownPane shown(path("t"));
        QVERIFY(shown.show());
        FileBrowserViewController *pane = shown.pane;
        // As in a browser window, the preview commands answer for the pane, and the window
        // offers them to every field of the window.
        ActionRouter::setResponder(pane, pane->previewCommands());
        WindowResponder windowResponder;
        windowResponder.pane = pane->previewCommands();
        ActionRouter::setResponder(&shown.window, &windowResponder);
        const auto forget =
            qScopeGuard([&shown] { ActionRouter::setResponder(&shown.window, nullptr); });
        const auto closePanel = qScopeGuard([] {
            if (QuickLookPanel::sharedExists())
                QuickLookPanel::shared()->orderOut();
        });
        pane->select({url("t/a.txt")});
        QTRY_COMPARE(selectedNames(*pane), QStringList{"a.txt"});
        QAction quickLook;
        ActionRouter::setActionName(&quickLook, "toggleQuickLook:");

        QLineEdit *editor = shown.field;
        if (field == QLatin1String("path")) {
            pane->beginEditingPath();
            editor = pane->pathBar()->pathField();
        } else if (field == QLatin1String("filter")) {
            pane->beginFilter();
            editor = pane->filterBar()->field();
        } else {
            editor->setFocus();
        }
        QTRY_VERIFY(editor->hasFocus());
        Beep::resetCount();
        QVERIFY(!ActionRouter::validate(&quickLook, editor));
        QVERIFY(!ActionRouter::send(&quickLook, editor));
        QCOMPARE(Beep::count(), 1);
        QVERIFY(!QuickLookPanel::sharedExists() || !QuickLookPanel::shared()->isVisible());

        if (field == QLatin1String("path"))
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            pane->outlineView()->setFocus(); // a filter stays; only the focus moves on
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        QTRY_COMPARE(selectedNames(*pane), QStringList{"a.txt"});
        QVERIFY(ActionRouter::send(&quickLook, pane->outlineView()));
        QVERIFY(QuickLookPanel::shared()->isVisible());
        QCOMPARE(QuickLookPanel::shared()->items(), QList<QUrl>{url("t/a.txt")});
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserCommands)
#include "tst_FileBrowserCommands.moc"
