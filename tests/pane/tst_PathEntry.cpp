/*
 * Exercises path entry with real key presses and clicks, on folders made afresh for each test and
 * data row. Most tests show a whole pane through ShownPane, begin entry, type into the field and
 * then compare the pane's state, selection, focus and beep count; others use the bar, the field,
 * the copy button or the sibling menu alone. The fixture's folders lie below the home folder so
 * that paths can be written with "~". HOME, the clipboard, the beep counter and the hidden files
 * setting are shared by the process, so they are put back or reset around the tests.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "pane/BreadcrumbButton.h"
#include "pane/CopyPathButton.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/PathTextField.h"
#include "pane/SiblingFolderMenu.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

namespace
{

// Keeps the order of selectedNodes(), so a comparison with a list checks the order as well as the
// names.
QStringList selectedNames(const FileBrowserViewController &pane)
{
    QStringList list;
    for (const FileNode *node : pane.selectedNodes())
        list.append(node->entry.name);
    return list;
}

// A pane shown in a window beside a button, its first listing in.
struct ShownPane
{
    // Owns the button and the pane as child widgets, so the two raw pointers below are valid just
    // as long as this object.
    QWidget window;
    QPushButton *button;
    FileBrowserViewController *pane;

    explicit ShownPane(const QUrl &location)
    {
        auto *layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("other"), &window);
        pane = new FileBrowserViewController(location, {}, &window);
        layout->addWidget(button);
        layout->addWidget(pane);
        window.resize(900, 500);
    }

    // Waits for an active window, not merely an exposed one, because the focus checks depend on
    // it. Returns false on a timeout instead of failing the test itself, so callers must check the
    // result.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        return QTest::qWaitFor([this] { return !pane->state()->isLoading(); });
    }

    // Begins path entry and waits for the field to take the focus.
    QLineEdit *beginEntry()
    {
        // The field is fetched after entry has begun, and callers ask again for a later entry
        // rather than keep an old pointer. Null means that there was no field or that the focus
        // did not arrive in time.
        pane->beginEditingPath();
        QLineEdit *field = pane->pathBar()->pathField();
        if (!field || !QTest::qWaitFor([field] { return field->hasFocus(); }))
            return nullptr;
        return field;
    }
};

// The texts are raw, with "&" marks and any shortcut part still in them.
QStringList titles(const QMenu &menu)
{
    QStringList list;
    for (const QAction *item : menu.actions())
        list.append(item->text());
    return list;
}

} // namespace

// Typing a path in the path bar, the bar's copy button and the crumbs' sibling menus, on real
// folders under the private home.
class tst_PathEntry : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Both helpers resolve against the folder made in init(), so they can be used only once that
    // has run.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

private Q_SLOTS:
    void init()
    {
        // The names are chosen for completion: "docs" and "drafts" share their first letter, while
        // "src" is the one folder in "work" beginning with "s". The file "notes.txt" serves as a
        // target that is not a folder.
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        for (const char *folder : {"work/docs", "work/drafts", "work/src", "x"})
            QVERIFY(QDir().mkpath(path(folder)));
        QFile file(path("work/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The counter is shared by the process; from here a test can compare it with plain 0 or 1.
        // The setting below is removed because the sibling menu test writes it.
        Beep::resetCount();
        AppDefaults::store()->remove("showHiddenFiles");
    }

    // Keeps the text copied by one test from being found by the next.
    void cleanup() { QApplication::clipboard()->clear(); }

    // The field opens on the shown place, written from the home folder where it can be, ending
    // in "/", all of it selected with the insertion point at the end: what is typed replaces it.
    void fieldOpensOnTheShownPlace_data()
    {
        QTest::addColumn<QString>("location"); // "~": the home folder, "tag": a tag view
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << "~" << "~/";
        QTest::newRow("below home") << "~/work" << "~/work/";
        QTest::newRow("root") << "/" << "/";
        QTest::newRow("outside home") << "/usr/share" << "/usr/share/";
        // Gives the temporary folder's own path with an "x" attached, a neighbour and not a child.
        // Comparing mere string beginnings would wrongly write it as "~x/"; the full path is
        // expected, with %H filled in by the test.
        QTest::newRow("a name that only begins like home") << "~x" << "%Hx/";
        QTest::newRow("tag view") << "tag" << "~/";
    }

    void fieldOpensOnTheShownPlace()
    {
        QFETCH(QString, location);
        QFETCH(QString, expected);
        // The home folder of the run is the temporary folder's parent.
        const QByteArray home = qgetenv("HOME");
        // Qt takes the home folder from HOME, so from here "~" means the temporary folder. The
        // guard below restores the old value even when a failed check returns early.
        qputenv("HOME", QFile::encodeName(m_dir->path()));
        const auto restore = qScopeGuard([home] { qputenv("HOME", home); });
        QUrl shown;
        // A fresh identifier is enough to make a tag location. Such a place has no folder of its
        // own, so the field is expected to open on the home folder.
        if (location == QLatin1String("tag"))
            shown = QUrl("tovrel-tag:///" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        else if (location.startsWith(u'~'))
            shown = QUrl::fromLocalFile(m_dir->path() + location.mid(1));
        else
            shown = QUrl::fromLocalFile(location);
        // The folder's name is random and unknown when the data rows are written, hence the
        // placeholder.
        expected.replace("%H", m_dir->path());

        PaneState state(shown);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *bar = new PathBarView(&state, {}, &window);
        layout->addWidget(bar);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // No pane is involved here: setting the state is what makes the bar swap its crumbs for
        // the field.
        state.setIsEditingPath(true);
        QLineEdit *field = bar->pathField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), expected);
        QCOMPARE(field->cursorPosition(), expected.size());
        QCOMPARE(field->selectedText(), expected);
        // Typed without clearing first. Had the selection been lost, the text would be appended to
        // the old path.
        QTest::keyClicks(field, "/tmp/x");
        QCOMPARE(field->text(), QStringLiteral("/tmp/x"));
    }

    // Return goes to the typed place; a place that is not there beeps, says so beside the field
    // and keeps the field with its text and focus; typing on takes the note away.
    void returnCommitsTheTypedPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");    // empty: still the folder the entry began in
        QTest::addColumn<QString>("selected"); // the row selected once listed
        QTest::newRow("blank") << "   " << "" << "";
        QTest::newRow("the home folder") << "~" << "~" << "";
        // Relative text is resolved from the shown folder "work", so this leads to its neighbour
        // "x".
        QTest::newRow("a sibling through ..") << "../x" << "x" << "";
        QTest::newRow("spaces around a folder") << "  docs  " << "work/docs" << "";
        QTest::newRow("a file: its folder, the file selected") << "notes.txt" << "work" << "notes.txt";
        QTest::newRow("a missing path") << "nowhere/at/all" << "" << "";
    }

    void returnCommitsTheTypedPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, selected);
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_dir->path()));
        const auto restore = qScopeGuard([home] { qputenv("HOME", home); });
        ShownPane window(url("work"));
        QVERIFY(window.show());
        QLineEdit *field = window.beginEntry();
        QVERIFY(field);
        // The opening selection is replaced by the typed text, so relative entries such as "docs"
        // are not glued to the shown path.
        QTest::keyClicks(field, typed); // over the selected shown path
        QTest::keyClick(field, Qt::Key_Return);

        FileBrowserViewController *pane = window.pane;
        // The entry was refused: one beep, the same field object with its text and focus, and an
        // unchanged place in the history.
        if (shown.isEmpty()) {
            QCOMPARE(Beep::count(), 1);
            QVERIFY(pane->state()->isEditingPath());
            QCOMPARE(pane->pathBar()->pathField(), field);
            QCOMPARE(field->text(), typed);
            QVERIFY(field->hasFocus());
            QCOMPARE(pane->state()->history().current, url("work"));
            QLabel *note = pane->pathBar()->pathMessage();
            QVERIFY(note);
            // Blank text beeps like a missing path but gets no note, as there is no name to
            // report.
            if (typed.trimmed().isEmpty()) {
                QVERIFY(!note->isVisible());
            } else {
                QVERIFY(note->isVisible());
                QCOMPARE(note->text(), QStringLiteral("「") + typed + QStringLiteral("」が見つかりません。"));
                // A single edit is enough to hide the note; the path need not have become valid.
                QTest::keyClick(field, Qt::Key_Backspace);
                QVERIFY(!note->isVisible());
            }
            // Escape still ends it.
            QTest::keyClick(field, Qt::Key_Escape);
            QVERIFY(!pane->state()->isEditingPath());
            QCOMPARE(pane->pathBar()->face(), PathBarView::Face::breadcrumbs);
            return;
        }
        const QUrl expected = shown == QLatin1String("~") ? QUrl::fromLocalFile(m_dir->path()) : url(shown);
        // Compared without waiting, so the history has to change during the key press itself. The
        // selection and the focus below are waited for, as the selection depends on the listing.
        QCOMPARE(pane->state()->history().current, expected);
        QVERIFY(!pane->state()->isEditingPath());
        QCOMPARE(Beep::count(), 0);
        if (!selected.isEmpty())
            QTRY_COMPARE(selectedNames(*pane), QStringList{selected});
        QTRY_VERIFY(pane->outlineView()->hasFocus());
    }

    void tabCompletesOrBeeps()
    {
        ShownPane window(url("work"));
        QVERIFY(window.show());
        QLineEdit *field = window.beginEntry();
        QVERIFY(field);
        // Written with "~" to show that completion expands it for the search and keeps it in the
        // text: "~/t-.../work/s" becomes "~/t-.../work/src/".
        field->setText("~/" + QDir::home().relativeFilePath(path("work/s")));
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->text(), "~/" + QDir::home().relativeFilePath(path("work/src")) + "/");
        QCOMPARE(field->cursorPosition(), field->text().size());
        QVERIFY(field->hasFocus()); // Tab did not move the focus on
        QCOMPARE(Beep::count(), 0);

        // "d" fits two folders with nothing more in common: unchanged, a beep.
        field->setText(path("work/d"));
        // setText() leaves the insertion point at the end. Moving it to 3 reveals a field that was
        // rewritten with the same text, since that would move it back.
        field->setCursorPosition(3);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->text(), path("work/d"));
        QCOMPARE(field->cursorPosition(), 3);
        QCOMPARE(Beep::count(), 1);
        QVERIFY(window.pane->state()->isEditingPath());
    }

    // Names are typed as they are shown, among twins that show alike without the escapes: Return
    // on the shown name selects that item, Tab completes the shown name of its folder, the field
    // opened there shows the folder's path in the same form, and the bar copies a path that
    // names it.
    void namesAreTypedAsTheyAreShown_data() { ByteNames::addRows(); }

    void namesAreTypedAsTheyAreShown()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        // Handled as encoded bytes, not as a QString, because the names under test are given as
        // bytes. The cleanup object comes before the folder is made, so it also covers a setup
        // that fails halfway.
        const QByteArray folder = FileSystem::encodePath(path("bytes"));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::makeFolder(folder));
        QVERIFY(ByteNames::fillFolder(folder));
        // Gives each name a folder of the same spelling with ".d" after it, so Tab has something
        // to complete and Return something to enter.
        for (const ByteNames::Name &each : ByteNames::all())
            QVERIFY(ByteNames::makeFolder(folder + '/' + each.bytes + ".d"));
        const QString typedFolder = m_dir->path() + QStringLiteral("/bytes/");

        ShownPane window(url("work"));
        QVERIFY(window.show());
        FileBrowserViewController *pane = window.pane;
        QLineEdit *field = window.beginEntry();
        QVERIFY(field);
        field->clear();
        field->insert(typedFolder + shown); // keyClicks types Latin-1 only
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(Beep::count(), 0);
        QCOMPARE(pane->state()->history().current, url("bytes"));
        QTRY_COMPARE(selectedNames(*pane), QStringList{FileSystem::decodePath(name)});

        field = window.beginEntry();
        QVERIFY(field);
        // The dot takes the text past the plain name, leaving "d/" for Tab to add.
        field->setText(typedFolder + shown + u'.');
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->text(), typedFolder + shown + QStringLiteral(".d/"));
        QTest::keyClick(field, Qt::Key_Return);
        const QString subfolder = ByteNames::path(path("bytes"), name + ".d");
        QCOMPARE(pane->state()->history().current, QUrl::fromLocalFile(subfolder));
        // The new listing has to be in before entry begins again.
        QTRY_VERIFY(!pane->state()->isLoading());

        field = window.beginEntry();
        QVERIFY(field);
        const QString home = QDir::homePath();
        // Cutting home.size() characters leaves the slash in front, so "~" can be put directly
        // before it. This works because the temporary folder lies below the home folder.
        QCOMPARE(field->text(), u'~' + typedFolder.mid(home.size()) + shown + QStringLiteral(".d/"));
        QTest::keyClick(field, Qt::Key_Escape);

        QVERIFY(pane->pathBarActions().copyCurrentPath());
        // Compared as encoded bytes, because the copied text may spell the path in another form as
        // long as it names the same folder.
        QCOMPARE(ByteNames::namedByCopiedText(QApplication::clipboard()->text()),
                 FileSystem::encodePath(subfolder));
    }

    // A click outside the field ends entry once, and the click still reaches what it was aimed
    // at; a click inside only moves the insertion point.
    void outsideClickCancelsOnce()
    {
        ShownPane window(url("work"));
        QVERIFY(window.show());
        FileBrowserViewController *pane = window.pane;
        QLineEdit *field = window.beginEntry();
        QVERIFY(field);
        // Attached after entry has begun, so the change to editing is not counted.
        QSignalSpy editing(pane->state(), &PaneState::isEditingPathChanged);

        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, field->height() / 2));
        QVERIFY(pane->state()->isEditingPath());
        QVERIFY(field->hasFocus());

        // The row number rests on the listing order, so the name is checked before its rectangle
        // is used as the click target.
        const QModelIndex docs = pane->outlineModel()->index(0, 0);
        QCOMPARE(pane->outlineModel()->node(docs)->entry.name, QString("docs"));
        const QRect row = pane->outlineView()->visualRect(docs);
        QTest::mouseClick(pane->outlineView()->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(!pane->state()->isEditingPath());
        // The click outside and the loss of focus that follows are two reasons to end the entry;
        // together they may cause one change of state.
        QCOMPARE(editing.count(), 1);
        QCOMPARE(selectedNames(*pane), QStringList{"docs"});
        QTRY_VERIFY(pane->outlineView()->hasFocus());

        // A field ended by its own Return is not cancelled by the focus leaving it afterwards.
        field = window.beginEntry();
        QVERIFY(field);
        field->setText(path("x"));
        // Drops the signal from beginning this second entry. The one counted below belongs to
        // Return, and the later click on the button must add none.
        editing.clear();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(pane->state()->history().current, url("x"));
        QTest::mouseClick(window.button, Qt::LeftButton);
        QCOMPARE(editing.count(), 1);
        QCOMPARE(pane->state()->history().current, url("x"));
    }

    // The field's own context menu belongs to the entry: what is chosen there runs, and entry
    // goes on with the focus back in the field.
    void contextMenuKeepsTheEntry_data()
    {
        QTest::addColumn<QString>("choice"); // the menu item, by its untranslated text
        QTest::addColumn<bool>("pasted");
        QTest::newRow("paste") << "&Paste" << true;
        QTest::newRow("select all") << "Select All" << false;
    }

    void contextMenuKeepsTheEntry()
    {
        QFETCH(QString, choice);
        QFETCH(bool, pasted);
        ShownPane window(url("work"));
        QVERIFY(window.show());
        FileBrowserViewController *pane = window.pane;
        QLineEdit *field = window.beginEntry();
        QVERIFY(field);
        // Turns null if the field is deleted while the menu is open, which the raw pointer could
        // not show.
        const QPointer<QLineEdit> guard(field);
        QApplication::clipboard()->setText("docs");
        // Drops the selection and puts the insertion point at the end. Pasting then gives the old
        // text followed by "docs"; with the selection kept it would replace the text.
        field->end(false); // the field opens with its text selected
        const QString before = field->text();

        const QPoint at(5, field->height() / 2);
        // Sent by hand, since a simulated right click from QTest does not produce a context menu
        // event. The menu must be open when sendEvent() returns, so it may not block in a loop of
        // its own.
        QContextMenuEvent opening(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &opening);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *item = nullptr;
        for (QAction *candidate : menu->actions()) {
            // Compares the beginning only, because Qt may append a tab and the shortcut to the
            // item's text.
            if (candidate->text().startsWith(choice))
                item = candidate;
        }
        QVERIFY2(item, qPrintable(titles(*menu).join(", ")));
        QVERIFY(item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!QApplication::activePopupWidget());

        QVERIFY(pane->state()->isEditingPath());
        QVERIFY(guard);
        QCOMPARE(pane->pathBar()->pathField(), field);
        if (pasted) {
            QCOMPARE(field->text(), before + "docs");
        } else {
            QCOMPARE(field->text(), before);
            QCOMPARE(field->selectedText(), before);
        }
        QTRY_VERIFY(field->hasFocus());
        // Entry still ends as it always does.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!pane->state()->isEditingPath());
    }

    // The field alone: however many ways the end arrives, onCancel runs once.
    void fieldEndsOnce()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new PathTextField("~/", &window);
        auto *other = new QPushButton("other", &window);
        layout->addWidget(field);
        layout->addWidget(other);
        int cancels = 0;
        // Counts and does nothing else, so the field survives its own end and can receive the
        // later clicks and the Escape.
        field->onCancel = [&cancels] { ++cancels; };
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(field->hasFocus());

        QTest::mouseClick(other, Qt::LeftButton); // outside, and the focus leaves
        QTest::mouseClick(other, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QVERIFY(field->isFinished());
    }

    void copyButtonConfirmsOrBeeps()
    {
        // The callback reads this by reference, which lets the second half of the test turn the
        // same button's copying into a failure.
        bool answer = true;
        int copies = 0;
        CopyPathButton button("/some/folder", [&] {
            ++copies;
            return answer;
        });
        button.show();
        QCOMPARE(button.toolTip(), QString("表示中のフォルダのパスをコピー\n/some/folder"));
        QCOMPARE(button.symbolName(), QString("doc.on.doc"));

        button.click();
        QCOMPARE(copies, 1);
        QCOMPARE(button.symbolName(), QString("checkmark"));
        QCOMPARE(button.toolTip(), QString("コピーしました"));
        // The confirmation goes away by itself after a while; the longer timeout leaves room for
        // that.
        QTRY_COMPARE_WITH_TIMEOUT(button.symbolName(), QString("doc.on.doc"), 10000);
        QCOMPARE(button.toolTip(), QString("表示中のフォルダのパスをコピー\n/some/folder"));
        QCOMPARE(Beep::count(), 0);

        // A failed copy beeps and keeps the ordinary icon, with no checkmark in between.
        answer = false;
        button.click();
        QCOMPARE(Beep::count(), 1);
        QCOMPARE(button.symbolName(), QString("doc.on.doc"));
    }

    // The pane's copy callback puts the shown folder on the clipboard, and copies nothing in a
    // tag view.
    void barCopiesTheShownFolder()
    {
        ShownPane window(url("work"));
        QVERIFY(window.show());
        auto *button = window.pane->pathBar()->findChild<CopyPathButton *>();
        QVERIFY(button);
        button->click();
        QCOMPARE(QApplication::clipboard()->text(), path("work"));
        QVERIFY(button->isShowingConfirmation());

        window.pane->navigate(QUrl("tovrel-tag:///" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
                              std::nullopt, true);
        // Set after the move to the tag view, as a marker: a refused copy must return false and
        // leave this text alone.
        QApplication::clipboard()->setText("kept");
        QVERIFY(!window.pane->pathBarActions().copyCurrentPath());
        QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    }

    void closeButtonSaysItsKeys()
    {
        MenuModel mainMenu;
        mainMenu.addMenu(QStringLiteral("表示"))
            ->addItem(QStringLiteral("この画面を閉じる"), QStringLiteral("closePane:"),
                      QStringLiteral("w"), KeyEquivalent::command | KeyEquivalent::option);
        // Installed before the bar is made, because the tooltip takes its keys from the main
        // menu's "closePane:" item: command and option with "w" read as Ctrl+Alt+W. The accessible
        // name leaves the keys out.
        MenuModel::setMainMenu(&mainMenu);
        PaneState state(url("work"));
        PathBarView bar(&state, {});
        QCOMPARE(bar.closeButton()->toolTip(), QString("この画面を閉じる（Ctrl+Alt+W）"));
        QCOMPARE(bar.closeButton()->accessibleName(), QString("この画面を閉じる"));
    }

    void siblingMenuListsTheFoldersBeside_data()
    {
        QTest::addColumn<QString>("crumb");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("expected"); // "✓" marks the checked entry
        QTest::newRow("the folder among its siblings")
            << "work/drafts" << false << QStringList{"docs", "✓drafts", "src"};
        QTest::newRow("hidden folders when asked")
            << "work/drafts" << true << QStringList{".cache", "docs", "✓drafts", "src"};
        // The root has no parent to list. It gets the same single placeholder entry as a folder
        // whose parent cannot be read, here one that does not exist.
        QTest::newRow("the root") << "/" << false << QStringList{"同じ階層のフォルダはありません"};
        QTest::newRow("an unreadable parent")
            << "gone/child" << false << QStringList{"同じ階層のフォルダはありません"};
    }

    void siblingMenuListsTheFoldersBeside()
    {
        QFETCH(QString, crumb);
        QFETCH(bool, showHidden);
        QFETCH(QStringList, expected);
        // Made for every row, so the rows without hidden files prove that it is left out. The file
        // "notes.txt" is in none of the expected lists either, as the menu offers folders.
        QVERIFY(QDir().mkpath(path("work/.cache")));
        AppDefaults::store()->setBool("showHiddenFiles", showHidden);
        const QUrl folder = crumb == QLatin1String("/") ? QUrl::fromLocalFile("/") : url(crumb);
        QList<QUrl> chosen;
        QMenu menu;
        SiblingFolderMenu::fill(&menu, folder, [&chosen](const QUrl &to) { chosen.append(to); });
        QStringList shown;
        for (const QAction *item : menu.actions())
            shown.append((item->isChecked() ? QStringLiteral("✓") : QString()) + item->text());
        QCOMPARE(shown, expected);

        const QList<QAction *> items = menu.actions();
        // The last entry is "src" where folders are listed and the placeholder otherwise. The
        // placeholder carries no data, and triggering it must not call the callback.
        items.last()->trigger();
        if (items.last()->data().isValid())
            QCOMPARE(chosen, QList<QUrl>{url("work/src")});
        else
            QVERIFY(chosen.isEmpty());
    }

    // At most 300 entries, in name order: a folder beyond them is not marked.
    void siblingMenuStopsAtItsLimit()
    {
        // Makes f000 to f304, five more than the limit. The zero padding makes name order equal
        // number order, so the cut falls after f299 and f303 is among those left out.
        for (int i = 0; i < 305; ++i)
            QVERIFY(QDir().mkpath(path(QString("many/f%1").arg(i, 3, 10, QChar(u'0')))));
        QMenu menu;
        SiblingFolderMenu::fill(&menu, url("many/f303"), {});
        const QStringList shown = titles(menu);
        QCOMPARE(shown.size(), 300);
        QCOMPARE(shown.first(), QString("f000"));
        QCOMPARE(shown.last(), QString("f299"));
        for (const QAction *item : menu.actions())
            QVERIFY(!item->isChecked());
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without it
// the class would lack its meta-object code and fail to link.
TOVREL_TEST_GUI_MAIN(tst_PathEntry)
#include "tst_PathEntry.moc"
