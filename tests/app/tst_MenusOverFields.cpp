// The window's menus over a text field being edited (an inline rename, the path entry, the name
// filter, the tag editor, the command palette): opening, going through and closing them leave the
// field as it is, and the Edit menu's items act on the field and are enabled by it. A list with
// the focus answers them the same, however its menu was reached.

#include "PaneFields.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "palette/PaletteController.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "platform/KeyboardFocus.h"
#include "platform/TabGroupWindow.h"
#include "platform/UndoManager.h"
#include "tags/TagEditorView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

namespace
{

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

QMenu *openPopup()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QAction *itemTitled(const QMenu *menu, const QString &title)
{
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// A browser window of the application with its menu bar, on a folder of a.txt and b.txt.
struct Window
{
    QTemporaryDir dir;
    AppDelegate delegate;
    BrowserWindowController *controller = nullptr;
    FileBrowserViewController *browser = nullptr;
    QMenuBar *bar = nullptr;

    ~Window()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        // A rename still open ends as the user ends it, before the window closes.
        if (QLineEdit *field = browser ? browser->renameField() : nullptr)
            QTest::keyClick(field, Qt::Key_Escape);
        if (controller)
            controller->close();
    }

    bool open(int panes = 1)
    {
        for (const char *name : {"a.txt", "b.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        delegate.applicationDidFinishLaunching();
        controller = delegate.openWindow(
            AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        for (int more = 1; more < panes; ++more)
            controller->panes()->split(PaneSplitDirection::right, std::nullopt, false);
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        if (!pane)
            return false;
        browser = pane->browser();
        bar = controller->tabGroup()->menuBar();
        if (!QTest::qWaitFor([this] { return browser->outlineModel()->rowCount() == 2; }))
            return false;
        browser->outlineView()->setFocus();
        return QTest::qWaitFor([this] { return browser->outlineView()->hasFocus(); });
    }

    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    QMenu *menu(const QString &title) const
    {
        const QList<QAction *> titles = bar->actions();
        for (QAction *entry : titles) {
            if (entry->menu() && entry->text() == title)
                return entry->menu();
        }
        return nullptr;
    }

    // Clicks the menu's title in the bar: it opens, or closes when it is open. While a popup is
    // open the press goes to the popup, as the window system delivers it.
    void clickTitle(const QString &title) const
    {
        const QPoint at = bar->actionGeometry(menu(title)->menuAction()).center();
        QWidget *popup = QApplication::activePopupWidget();
        QWidget *target = popup ? popup : bar;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(bar->mapToGlobal(at)));
    }

    // Opens the menu as the user does: a click on its title, or a click on the File menu's and
    // the arrow keys across to it.
    bool reach(const QString &title, const QString &how) const
    {
        QMenu *wanted = menu(title);
        if (how == QLatin1String("click")) {
            clickTitle(title);
            return QTest::qWaitFor([wanted] { return openPopup() == wanted; });
        }
        clickTitle(QStringLiteral("ファイル"));
        if (!QTest::qWaitFor([] { return openPopup() != nullptr; }))
            return false;
        for (int step = 0; step < bar->actions().size() && openPopup() != wanted; ++step) {
            QTest::keyClick(openPopup(), Qt::Key_Right);
            if (!QTest::qWaitFor([] { return openPopup() != nullptr; }))
                return false;
        }
        return openPopup() == wanted;
    }

    // Chooses an item of the open menu with the mouse.
    bool choose(const QString &title) const
    {
        QMenu *shown = openPopup();
        QAction *item = shown ? itemTitled(shown, title) : nullptr;
        if (!item || !item->isEnabled())
            return false;
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(item).center());
        return QTest::qWaitFor([] { return !openPopup(); });
    }

    // Whether the item of the open menu is enabled.
    bool enabled(const QString &title) const
    {
        QAction *item = openPopup() ? itemTitled(openPopup(), title) : nullptr;
        return item && item->isEnabled();
    }

    // The window becomes the active one again (the offscreen platform hands the activation to
    // each popup it shows).
    bool activate() const
    {
        controller->tabGroup()->activateWindow();
        return QTest::qWaitFor(
            [this] { return QApplication::activeWindow() == controller->tabGroup(); });
    }
};

} // namespace

class tst_MenusOverFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void cleanupTestCase() { PaneWidget::setFactory({}); }

    // A rename in progress outlives the menus however they open and close, and the menu bar
    // taking the focus for the keys (a lone Alt); afterwards the edit ends as always: Return
    // renames, Escape keeps the name, a click on another row confirms.
    void renameOutlivesTheMenus_data()
    {
        QTest::addColumn<QString>("reach");   // how 編集 is opened, or "Alt" for the bar alone
        QTest::addColumn<QString>("closing"); // how the menu (or the bar) is left
        QTest::addColumn<QString>("ending");  // how the edit then ends
        QTest::addColumn<QStringList>("entries");
        const QStringList renamed{"a.txt", "zzz.txt"};
        const QStringList kept{"a.txt", "b.txt"};
        QTest::newRow("click, Escape, Return") << "click" << "Escape" << "Return" << renamed;
        QTest::newRow("click, click, Escape") << "click" << "click" << "Escape" << kept;
        QTest::newRow("across, Escape, Return") << "across" << "Escape" << "Return" << renamed;
        QTest::newRow("across, click, Return") << "across" << "click" << "Return" << renamed;
        QTest::newRow("Alt, Escape, Return") << "Alt" << "Escape" << "Return" << renamed;
        QTest::newRow("Alt, a click on a row") << "Alt" << "" << "row" << renamed;
    }

    void renameOutlivesTheMenus()
    {
        QFETCH(QString, reach);
        QFETCH(QString, closing);
        QFETCH(QString, ending);
        QFETCH(QStringList, entries);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});
        QTest::keyClick(browser->outlineView(), Qt::Key_Return);
        const QPointer<QLineEdit> field = browser->renameField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "zzz");
        QSignalSpy finished(browser, &FileBrowserViewController::renameFinished);

        if (reach == QLatin1String("Alt")) {
            QTest::keyPress(field, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(field, Qt::Key_Alt);
            QTRY_COMPARE(QApplication::focusWidget(), window.bar);
            if (closing == QLatin1String("Escape"))
                QTest::keyClick(window.bar, Qt::Key_Escape);
        } else {
            QVERIFY(window.reach("編集", reach));
            QCOMPARE(browser->renameField(), field.data());
            if (closing == QLatin1String("Escape"))
                QTest::keyClick(openPopup(), Qt::Key_Escape);
            else
                window.clickTitle("編集");
            QTRY_VERIFY(!openPopup());
            QVERIFY(window.activate());
        }
        QCOMPARE(browser->renameField(), field.data());
        QCOMPARE(field->text(), QStringLiteral("zzz.txt"));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(entriesOf(window.dir.path()), (QStringList{"a.txt", "b.txt"}));

        if (ending == QLatin1String("row")) {
            const QModelIndex a = browser->outlineModel()->index(0, 0);
            QTest::mouseClick(browser->outlineView()->viewport(), Qt::LeftButton, {},
                              browser->outlineView()->visualRect(a).center());
        } else {
            // The keys are the field's again.
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClick(field, ending == QLatin1String("Return") ? Qt::Key_Return
                                                                     : Qt::Key_Escape);
        }
        QTRY_COMPARE(finished.count(), 1);
        QTRY_COMPARE(entriesOf(window.dir.path()), entries);
    }

    // Another window taking the activation leaves a rename as it is, and typing goes on once the
    // window is back; its own window closing confirms it as a click elsewhere does.
    void renameAndTheWindow_data()
    {
        QTest::addColumn<bool>("closing"); // the rename's window closes, or another is activated
        QTest::newRow("another window activated") << false;
        QTest::newRow("its window closed") << true;
    }

    void renameAndTheWindow()
    {
        QFETCH(bool, closing);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});
        browser->renameSelection();
        const QPointer<QLineEdit> field = browser->renameField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "zzz");

        if (closing) {
            window.controller->close();
            window.controller = nullptr; // the application deletes it
            window.browser = nullptr;
            QTRY_COMPARE(entriesOf(window.dir.path()), (QStringList{"a.txt", "zzz.txt"}));
            return;
        }
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QCOMPARE(browser->renameField(), field.data());
        QVERIFY(window.activate());
        QTRY_VERIFY(field && field->hasFocus());
        QTest::keyClicks(field, "y");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(entriesOf(window.dir.path()), (QStringList{"a.txt", "zzzy.txt"}));
    }

    // With a field being edited (the tag editor's too, which stays open under the menu), the Edit
    // menu's standard items are the field's, however the menu is reached: Paste and Undo work on
    // its text and Select All selects it, while the list and the folder stay as they were.
    void editItemsActOnTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reach");
        for (const char *field : {"rename", "path", "filter", "tags"}) {
            for (const char *reach : {"click", "across"}) {
                QTest::addRow("%s field, %s", field, reach)
                    << QString::fromLatin1(field) << QString::fromLatin1(reach);
            }
        }
    }

    void editItemsActOnTheField()
    {
        QFETCH(QString, field);
        QFETCH(QString, reach);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});
        QLineEdit *edited = openPaneField(browser, field);
        if (field == QLatin1String("tags")) {
            browser->editTags();
            auto *editor = qobject_cast<TagEditorView *>(browser->tagPopover());
            edited = editor ? editor->field() : nullptr;
        }
        QVERIFY(edited);
        const QPointer<QLineEdit> guard(edited);
        QTRY_VERIFY(edited->hasFocus());
        edited->end(false);
        QTest::keyClicks(edited, "t"); // the filter keeps both rows
        const QString typed = edited->text();
        QApplication::clipboard()->setText(QStringLiteral("pasted"));

        QVERIFY(window.reach("編集", reach));
        for (const char *title : {"取り消す", "ペースト", "すべてを選択"})
            QVERIFY2(window.enabled(QString::fromUtf8(title)), title);
        QVERIFY(!window.enabled("カット")); // nothing selected in the field
        QVERIFY(window.choose("ペースト"));
        QVERIFY(guard);
        QCOMPARE(edited->text(), typed + "pasted");

        QVERIFY(window.activate());
        QVERIFY(window.reach("編集", reach));
        QVERIFY(window.choose("取り消す"));
        QCOMPARE(edited->text(), typed);

        QVERIFY(window.activate());
        QVERIFY(window.reach("編集", reach));
        QVERIFY(window.choose("すべてを選択"));
        QVERIFY(guard);
        QCOMPARE(edited->selectedText(), typed);
        QVERIFY(browser->selectedURLs().size() < 2); // the list's own selection stays
        QCOMPARE(entriesOf(window.dir.path()), (QStringList{"a.txt", "b.txt"}));
        // The field is still the one being edited.
        QCOMPARE(browser->renameField() != nullptr, field == QLatin1String("rename"));
        QCOMPARE(browser->state()->isEditingPath(), field == QLatin1String("path"));
        QCOMPARE(browser->state()->isFiltering(), field == QLatin1String("filter"));
        QCOMPARE(browser->tagPopover() != nullptr, field == QLatin1String("tags"));
    }

    // The window's own file command that would take the field's keys is disabled while a field
    // is edited, also as the menu shows it.
    void copyToOtherPaneWaitsForTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("rename field") << "rename";
        QTest::newRow("path field") << "path";
    }

    void copyToOtherPaneWaitsForTheField()
    {
        QFETCH(QString, field);
        Window window;
        QVERIFY(window.open(2));
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});
        QVERIFY(window.reach("ファイル", "click"));
        QVERIFY(window.enabled("反対側の画面へコピー"));
        window.clickTitle("ファイル");
        QTRY_VERIFY(!openPopup());
        QVERIFY(window.activate());

        openPaneField(browser, field);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QVERIFY(window.reach("ファイル", "click"));
        QVERIFY(!window.enabled("反対側の画面へコピー"));
        QCOMPARE(browser->renameField() != nullptr, field == QLatin1String("rename"));
        QCOMPARE(browser->state()->isEditingPath(), field == QLatin1String("path"));
    }

    // The palette keeps the keys while the window's menus are used: a click on the menu bar
    // makes the window the active one here, yet the palette stays open, the Edit menu's items act
    // on its field, and it takes the activation back once the menu is closed. Going on in the
    // window itself closes it as before.
    void paletteKeepsTheMenus_data()
    {
        QTest::addColumn<bool>("onTheBar"); // where the pointer was as the window became active
        QTest::newRow("a click on the menu bar") << true;
        QTest::newRow("the window activated elsewhere") << false;
    }

    void paletteKeepsTheMenus()
    {
        QFETCH(bool, onTheBar);
        Window window;
        QVERIFY(window.open());
        PaletteController *palette = PaletteController::shared();
        window.controller->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette->isPanelVisible());
        const QPointer<PaletteTextField> field = palette->view()->searchField();
        QTRY_COMPARE(QApplication::focusWidget(), field.data());
        QWidget *panel = field->window();
        QTest::keyClicks(field, "abc");
        QApplication::clipboard()->setText(QStringLiteral("pasted"));

        // What the window manager does with a click on the window: the window becomes active.
        const QPoint title = window.bar->actionGeometry(window.menu("編集")->menuAction()).center();
        QCursor::setPos(onTheBar ? window.bar->mapToGlobal(title)
                                 : window.browser->outlineView()->mapToGlobal(QPoint(5, 5)));
        QVERIFY(window.activate());
        if (!onTheBar) {
            QTRY_VERIFY(!palette->isPanelVisible());
            return;
        }
        // The window's commands are the palette's field's now.
        QTRY_COMPARE(KeyboardFocus::focusWidget(window.controller->window()), field.data());
        QVERIFY(window.reach("編集", "click"));
        QVERIFY(palette->isPanelVisible());
        QVERIFY(window.enabled("ペースト"));
        QVERIFY(window.enabled("すべてを選択"));
        QVERIFY(!window.enabled("カット")); // nothing selected in the field
        QVERIFY(window.choose("ペースト"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("abcpasted"));
        QTRY_VERIFY(panel->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(), field.data());
        QVERIFY(palette->isPanelVisible());
        palette->close();
    }

    // The press on the menu bar that makes the window active is handled right after the
    // activation, before anything the activation queued: the Edit menu it opens is already the
    // palette's field's, enabled and titled by it, as the command chosen then acts on the field.
    void paletteMenuOpenedByTheActivatingPress()
    {
        Window window;
        QVERIFY(window.open());
        // The list's window has a step to take back, the field has its typing.
        UndoManager *undo = window.controller->undoManager();
        undo->registerUndo(window.controller, [] {});
        undo->setActionName(QStringLiteral("名前の変更"));
        QTRY_COMPARE(undo->undoMenuItemTitle(), QStringLiteral("「名前の変更」を取り消す"));
        PaletteController *palette = PaletteController::shared();
        window.controller->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette->isPanelVisible());
        const QPointer<PaletteTextField> field = palette->view()->searchField();
        QTRY_COMPARE(QApplication::focusWidget(), field.data());
        QTest::keyClicks(field, "abc");
        QApplication::clipboard()->setText(QStringLiteral("pasted"));

        const QPoint title = window.bar->actionGeometry(window.menu("編集")->menuAction()).center();
        QCursor::setPos(window.bar->mapToGlobal(title));
        QWindow *browserWindow = window.controller->tabGroup()->windowHandle();
        QMetaObject::Connection pressing;
        pressing = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                           [&pressing, &window, browserWindow](QWindow *now) {
                               if (now != browserWindow)
                                   return;
                               disconnect(pressing);
                               window.clickTitle(QStringLiteral("編集"));
                           });
        window.controller->tabGroup()->activateWindow();
        QTRY_COMPARE(openPopup(), window.menu("編集"));
        disconnect(pressing);
        QVERIFY(palette->isPanelVisible());
        QVERIFY(window.enabled("ペースト"));
        QVERIFY(window.enabled("取り消す"));
        QVERIFY(!itemTitled(openPopup(), QStringLiteral("「名前の変更」を取り消す")));
        QVERIFY(!window.enabled("カット")); // nothing selected in the field
        QVERIFY(window.choose("ペースト"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("abcpasted"));
        QTRY_COMPARE(QApplication::focusWidget(), field.data());
        QCOMPARE(undo->undoMenuItemTitle(), QStringLiteral("「名前の変更」を取り消す"));
        palette->close();
    }

    // With the list focused, Select All is the list's, however the Edit menu is reached.
    void selectAllForTheList_data()
    {
        QTest::addColumn<QString>("reach");
        QTest::newRow("click") << "click";
        QTest::newRow("across") << "across";
    }

    void selectAllForTheList()
    {
        QFETCH(QString, reach);
        Window window;
        QVERIFY(window.open());
        QVERIFY(window.reach("編集", reach));
        QVERIFY(window.choose("すべてを選択"));
        QCOMPARE(window.browser->selectedURLs().size(), 2);
    }
};

TOVREL_TEST_GUI_MAIN(tst_MenusOverFields)
#include "tst_MenusOverFields.moc"
