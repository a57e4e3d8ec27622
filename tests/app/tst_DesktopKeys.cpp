// The keys every Linux file manager shares, beside the menus' own: what they do to the selection
// and in the window's text fields, how the keyboard reaches the menu bar, what a middle click
// opens, and that every place showing a command's key names it as the menu does.

#include "PaneFields.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "operations/InfoPanels.h"
#include "palette/CommandCatalog.h"
#include "palette/PaletteController.h"
#include "palette/PaletteItem.h"
#include "palette/PaletteRow.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/InterfaceLanguage.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "settings/ShortcutSettingsView.h"
#include "settings/ShortcutStore.h"
#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarRowDelegate.h"
#include "sidebar/SidebarViewController.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

namespace
{

QMenu *openPopup()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// A browser window of the application with its menu bar, on a folder holding a.txt, b.txt and
// the folder "inner".
struct Window
{
    QTemporaryDir dir;
    AppDelegate delegate;
    BrowserWindowController *controller = nullptr;
    FileBrowserViewController *browser = nullptr;

    ~Window()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        PaletteController::shared()->close();
        if (QLineEdit *field = browser ? browser->renameField() : nullptr)
            QTest::keyClick(field, Qt::Key_Escape);
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *each : open)
            each->close();
    }

    bool open()
    {
        for (const char *name : {"a.txt", "b.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
        if (!QDir(dir.path()).mkdir(QStringLiteral("inner")))
            return false;
        delegate.applicationDidFinishLaunching();
        controller = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(dir.path())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        if (!pane)
            return false;
        browser = pane->browser();
        if (!QTest::qWaitFor([this] { return browser->outlineModel()->rowCount() == 3; }))
            return false;
        return focusList();
    }

    bool focusList() const
    {
        browser->outlineView()->setFocus();
        return QTest::qWaitFor([this] { return browser->outlineView()->hasFocus(); });
    }

    QMenuBar *bar() const { return controller->tabGroup()->menuBar(); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    QRect rowRect(const QString &name) const
    {
        FileOutlineModel *model = browser->outlineModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data().toString() == name)
                return browser->outlineView()->visualRect(index);
        }
        return {};
    }

    // Opens the field and waits for its focus; null when it does not come.
    QLineEdit *beginEditing(const QString &field) const
    {
        QLineEdit *edited = openPaneField(browser, field);
        if (field == QLatin1String("palette")) {
            controller->performAction(QStringLiteral("togglePalette:"), nullptr);
            PaletteView *view = PaletteController::shared()->view();
            edited = view ? view->searchField() : nullptr;
        }
        if (!edited || !QTest::qWaitFor([edited] { return edited->hasFocus(); }))
            return nullptr;
        return edited;
    }
};

} // namespace

class tst_DesktopKeys : public QObject
{
    Q_OBJECT

private:
    QList<AlertPresenter::Alert> m_alerts;

private Q_SLOTS:
    void initTestCase()
    {
        InterfaceLanguage::install();
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void cleanupTestCase() { PaneWidget::setFactory({}); }

    void init()
    {
        Beep::resetCount();
        m_alerts.clear();
    }

    void cleanup() { AlertPresenter::setResponder({}); }

    // F2, Delete and Shift+Delete act on the selected item as the menu's commands do, Shift+Delete
    // asking first; pressed in a text field being edited they leave the files alone.
    void keysActOnTheSelection_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("answer"); // the deletion question's answer; 0: none asked
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("renames");
        const int remove = AlertPresenter::firstButtonResponse;
        const int cancel = AlertPresenter::firstButtonResponse + 1;
        const QStringList all{"a.txt", "b.txt", "inner"};
        const QStringList gone{"a.txt", "inner"};
        QTest::newRow("F2: rename") << QKeyCombination(Qt::Key_F2) << 0 << all << true;
        QTest::newRow("Delete: to the Trash") << QKeyCombination(Qt::Key_Delete) << 0 << gone
                                              << false;
        QTest::newRow("Shift+Delete, confirmed")
            << (Qt::SHIFT | Qt::Key_Delete) << remove << gone << false;
        QTest::newRow("Shift+Delete, declined")
            << (Qt::SHIFT | Qt::Key_Delete) << cancel << all << false;
    }

    void keysActOnTheSelection()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(int, answer);
        QFETCH(QStringList, entries);
        QFETCH(bool, renames);
        Window window;
        QVERIFY(window.open());
        // After the launch, which shows alerts as message boxes.
        AlertPresenter::setResponder([this, answer](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert);
            return QtFuture::makeReadyFuture(AlertPresenter::Response{answer, false});
        });
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});

        // In the path field the keys are the field's, or do nothing.
        QLineEdit *field = window.beginEditing("path");
        QVERIFY(field);
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(!browser->renameField());
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(window.focusList());
        QCOMPARE(browser->selectedURLs(), QList<QUrl>{window.url("b.txt")});

        Beep::resetCount();
        QTest::keyClick(browser->outlineView(), keys.key(), keys.keyboardModifiers());
        QTRY_COMPARE(m_alerts.size(), answer ? 1 : 0);
        QTRY_COMPARE(window.entries(), entries);
        if (answer)
            QCOMPARE(m_alerts.first().title, QStringLiteral("「b.txt」をすぐに削除しますか？"));
        QTRY_COMPARE(browser->renameField() != nullptr, renames);
        if (renames) {
            QTRY_VERIFY(browser->renameField()->hasFocus());
            QCOMPARE(browser->renameField()->text(), QStringLiteral("b.txt"));
        }
        QCOMPARE(Beep::count(), 0);
    }

    // The window's text fields keep the editing keys of every Linux text field: Ctrl+Backspace
    // and Ctrl+Delete delete a word there, Home and End move, as in a lone line edit, and
    // nothing is trashed nor beeps. The list still takes Ctrl+Backspace for the Trash.
    void textFieldsKeepTheirEditingKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QKeyCombination>("keys");
        const QList<std::pair<const char *, QKeyCombination>> keys{
            {"Ctrl+Backspace", Qt::CTRL | Qt::Key_Backspace},
            {"Ctrl+Delete", Qt::CTRL | Qt::Key_Delete},
            {"Shift+Home", Qt::SHIFT | Qt::Key_Home},
            {"End", QKeyCombination(Qt::Key_End)},
        };
        for (const char *field : {"rename", "path", "filter", "palette"}) {
            for (const auto &[name, combination] : keys)
                QTest::addRow("%s field, %s", field, name)
                    << QString::fromLatin1(field) << combination;
        }
    }

    void textFieldsKeepTheirEditingKeys()
    {
        QFETCH(QString, field);
        QFETCH(QKeyCombination, keys);
        // What the key does to a line edit of its own, with no window's shortcuts about.
        const QString text = QStringLiteral("alpha beta gamma");
        QLineEdit lone(text);
        lone.setCursorPosition(10);
        QTest::keyClick(&lone, keys.key(), keys.keyboardModifiers());
        QVERIFY(lone.text() != text || lone.cursorPosition() != 10);

        Window window;
        QVERIFY(window.open());
        window.browser->select({window.url("b.txt")});
        QLineEdit *edited = window.beginEditing(field);
        QVERIFY(edited);
        edited->setText(text);
        edited->setCursorPosition(10);
        QTest::keyClick(edited, keys.key(), keys.keyboardModifiers());
        QCOMPARE(edited->text(), lone.text());
        QCOMPARE(edited->cursorPosition(), lone.cursorPosition());
        QCOMPARE(edited->selectedText(), lone.selectedText());
        QVERIFY(edited->hasFocus());
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
        QCOMPARE(Beep::count(), 0);

        // Once the field is left, the list's Ctrl+Backspace trashes the selection.
        if (field == QLatin1String("palette"))
            PaletteController::shared()->close();
        else
            QTest::keyClick(edited, Qt::Key_Escape);
        QVERIFY(window.focusList());
        window.browser->select({window.url("b.txt")});
        QTest::keyClick(window.browser->outlineView(), Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_COMPARE(window.entries(), (QStringList{"a.txt", "inner"}));
    }

    // A keyboard reaches the menu bar with F10, which opens the first menu, or with a lone Alt,
    // which puts the bar in keyboard mode; Escape gives the keys back to where they were.
    void keyboardReachesTheMenuBar_data()
    {
        QTest::addColumn<QString>("from"); // "list" or "path" (the path field)
        QTest::addColumn<bool>("f10");
        for (const char *from : {"list", "path"}) {
            QTest::addRow("F10 from the %s", from) << QString::fromLatin1(from) << true;
            QTest::addRow("Alt from the %s", from) << QString::fromLatin1(from) << false;
        }
    }

    void keyboardReachesTheMenuBar()
    {
        QFETCH(QString, from);
        QFETCH(bool, f10);
        Window window;
        QVERIFY(window.open());
        QWidget *start = window.browser->outlineView();
        if (from == QLatin1String("path"))
            start = window.beginEditing("path");
        QVERIFY(start);
        QMenuBar *bar = window.bar();
        QAction *first = bar->actions().first();

        if (f10) {
            QTest::keyClick(start, Qt::Key_F10);
            QTRY_COMPARE(openPopup(), first->menu());
            QCOMPARE(bar->activeAction(), first);
            QTest::keyClick(openPopup(), Qt::Key_Escape);
            QTRY_VERIFY(!openPopup());
        } else {
            const QRect title = bar->actionGeometry(first);
            const QImage unchosen = bar->grab(title).toImage();
            QTest::keyPress(start, Qt::Key_Alt, Qt::AltModifier);
            QTest::keyRelease(start, Qt::Key_Alt);
            QTRY_COMPARE(QApplication::focusWidget(), bar);
            QCOMPARE(bar->activeAction(), first);
            // The title the keys are on shows it.
            QVERIFY(bar->grab(title).toImage() != unchosen);
            // The arrow keys go through the bar: Down opens the menu.
            QTest::keyClick(bar, Qt::Key_Down);
            QTRY_COMPARE(openPopup(), first->menu());
            QTest::keyClick(openPopup(), Qt::Key_Escape);
            QTRY_VERIFY(!openPopup());
            if (QApplication::focusWidget() == bar)
                QTest::keyClick(bar, Qt::Key_Escape);
        }
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
    }

    // A middle click on a folder opens it in a new tab, as the row menu's "新しいタブで開く"
    // does; on a file it does nothing. Neither changes the selection.
    void middleClickOpensFoldersInNewTabs_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("opens");
        QTest::newRow("folder") << "inner" << true;
        QTest::newRow("file") << "a.txt" << false;
    }

    void middleClickOpensFoldersInNewTabs()
    {
        QFETCH(QString, row);
        QFETCH(bool, opens);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        browser->select({window.url("b.txt")});
        const QRect rect = window.rowRect(row);
        QVERIFY(rect.isValid());
        TabGroupWindow *group = window.controller->tabGroup();

        QTest::mouseClick(browser->outlineView()->viewport(), Qt::MiddleButton, {}, rect.center());
        QTRY_COMPARE(group->pages().size(), opens ? 2 : 1);
        if (opens) {
            QList<QUrl> shown;
            for (BrowserWindowController *open : window.delegate.controllers())
                shown.append(open->panes()->active()->currentLocation());
            QVERIFY(shown.contains(window.url("inner")));
        }
        QCOMPARE(window.controller->panes()->active()->currentLocation(),
                 QUrl::fromLocalFile(window.dir.path()));
        QCOMPARE(browser->selectedURLs(), QList<QUrl>{window.url("b.txt")});
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
    }

    // The palette's command rows and the Shortcuts tab name each command's key exactly as its
    // menu item does (Ctrl+Backspace, Ctrl+Tab, Ctrl+↑), and list no command twice.
    void keysAreNamedAsInTheMenus()
    {
        Window window;
        QVERIFY(window.open());
        window.browser->select({window.url("b.txt")});
        MenuModel *menu = window.delegate.mainMenu();
        const auto menuText = [](const QAction *item) {
            return item->shortcut().toString(QKeySequence::NativeText);
        };

        window.controller->performAction(QStringLiteral("togglePalette:"), nullptr);
        PaletteView *view = PaletteController::shared()->view();
        QVERIFY(view);
        QTRY_VERIFY(view->searchField()->hasFocus());
        QTest::keyClicks(view->searchField(), ">");
        QAbstractItemModel *rows = view->results()->model();
        QTRY_VERIFY(rows->rowCount() > 20);
        QStringList checked;
        // Each row named as its item's target names it for the list, where the keyboard is.
        QWidget *list = window.browser->outlineView();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const auto item = rows->index(row, 0).data(PaletteRow::itemRole).value<PaletteItem>();
            QCOMPARE(item.kind, PaletteItem::Kind::command);
            const QAction *found = nullptr;
            for (const QAction *candidate : menu->allItems()) {
                if (!MenuModel::isHidden(candidate)
                    && ActionRouter::actionName(candidate) == item.action
                    && ActionRouter::validation(candidate, list).title.remove(QChar(0x2026))
                        == item.title)
                    found = candidate;
            }
            QVERIFY2(found, qPrintable(item.title));
            QCOMPARE(PaletteRow::shownDetail(item), menuText(found));
            checked.append(item.action);
        }
        for (const char *action : {"moveToTrash:", "deleteImmediately:", "goToParent:"})
            QVERIFY2(checked.contains(QString::fromLatin1(action)), action);
        PaletteController::shared()->close();

        // Each row names the command's key equivalent and, beside it, its second key; the menu
        // shows the first of the two that it has.
        ShortcutSettingsView settings;
        settings.reload();
        const auto named = [](const QString &key, unsigned mask) {
            const QString text = KeyEquivalent::keySequence(key, mask).toString(
                QKeySequence::NativeText);
            return text.isEmpty() ? QStringLiteral("なし") : text;
        };
        QStringList titles;
        QStringList shown;
        QStringList seconds;
        for (QPushButton *button : settings.findChildren<QPushButton *>("recordButton")) {
            const QString id = button->parentWidget()->objectName();
            const QString action = id.section(u'|', 0, 0);
            const QString title = id.section(u'|', 1);
            QAction *item = menu->item(action, title);
            QVERIFY2(item, qPrintable(id));
            QVERIFY2(!MenuModel::isHidden(item), qPrintable(id));
            QCOMPARE(button->text(),
                     named(MenuModel::keyEquivalent(item), MenuModel::modifierMask(item)));
            auto *second = button->parentWidget()->findChild<QPushButton *>("secondKeyButton");
            QVERIFY(second);
            QCOMPARE(second->isVisibleTo(button->parentWidget()), MenuModel::hasSecondKey(item));
            if (MenuModel::hasSecondKey(item)) {
                QCOMPARE(second->text(), named(MenuModel::secondKeyEquivalent(item),
                                               MenuModel::secondModifierMask(item)));
                seconds.append(item->text() + u'=' + second->text());
            }
            const QString first = button->text() != QStringLiteral("なし") ? button->text()
                                                                           : second->text();
            QCOMPARE(menuText(item), first == QStringLiteral("なし") ? QString() : first);
            titles.append(item->text());
            shown.append(button->text());
        }
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Backspace")));
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Alt+Backspace")));
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Tab")));
        // The keys a Linux desktop gives these commands are theirs in the list too.
        QStringList desktop{"名前を変更=F2",     "ゴミ箱に入れる=Del",
                            "すぐに削除…=Shift+Del", "隠しファイルを表示=Ctrl+H",
                            "戻る=Alt+←",         "進む=Alt+→",
                            "親フォルダ=Alt+↑",     "前のタブを表示=Ctrl+PgUp",
                            "次のタブを表示=Ctrl+PgDown"};
        desktop.sort();
        seconds.sort();
        QCOMPARE(seconds, desktop);
        QCOMPARE(titles.count(QStringLiteral("プレビューを拡大")), 1);
        for (const QString &title : titles)
            QVERIFY2(!title.startsWith(QStringLiteral("プレビューを拡大（")), qPrintable(title));
    }

    // The desktop's keys are the shortcut store's: giving F2 or Ctrl+H to another command raises
    // the notice any used key raises; once it is replaced, the key runs the command it was given
    // to and not the one it was taken from; cancelled, nothing changes; going back to the built-in
    // keys gives it back.
    void desktopKeysAreTheUsersToGive_data()
    {
        QTest::addColumn<QString>("command"); // the command the key is given to
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("holder"); // the second key that holds it
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("holderRuns"); // what the key does on b.txt while held
        QTest::addColumn<QString>("commandRuns"); // and once given away
        QTest::addColumn<bool>("replace");
        for (const bool replace : {true, false}) {
            const char *answer = replace ? "置き換える" : "やめる";
            QTest::addRow("F2 to 新規フォルダ, %s", answer)
                << "newFolder:|新規フォルダ" << QKeyCombination(Qt::Key_F2)
                << "renameSelection:|名前を変更|2" << "F2 は「名前を変更」で使われています。"
                << "rename" << "new folder" << replace;
            QTest::addRow("Ctrl+H to 情報を見る, %s", answer)
                << "showInfo:|情報を見る" << (Qt::CTRL | Qt::Key_H)
                << "toggleHiddenFiles:|隠しファイルを表示|2"
                << "Ctrl+H は「隠しファイルを表示」で使われています。" << "hidden files"
                << "info" << replace;
        }
    }

    void desktopKeysAreTheUsersToGive()
    {
        QFETCH(QString, command);
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, holder);
        QFETCH(QString, banner);
        QFETCH(QString, holderRuns);
        QFETCH(QString, commandRuns);
        QFETCH(bool, replace);
        AppDefaults::store()->remove(QStringLiteral("shortcutOverrides"));
        Window window;
        QVERIFY(window.open());
        const auto restore = qScopeGuard([] {
            AppDefaults::store()->remove(QStringLiteral("shortcutOverrides"));
            InfoPanels::resetForTesting();
        });
        const QString keyName = QKeySequence(keys).toString(QKeySequence::NativeText);
        ShortcutSettingsView settings;
        settings.reload();
        QVERIFY(settings.recordButton(holder));
        QCOMPARE(settings.recordButton(holder)->text(), keyName);
        const QString commandKey = settings.recordButton(command)->text();

        // What a press of the key on the selected b.txt does: the one thing it runs.
        const auto press = [&]() -> QString {
            if (!window.controller->tabGroup()->isActiveWindow()) {
                window.controller->tabGroup()->activateWindow();
                if (!QTest::qWaitForWindowActive(window.controller->tabGroup()))
                    return QStringLiteral("(window not active)");
            }
            window.browser->select({window.url("b.txt")});
            if (!window.focusList())
                return QStringLiteral("(no focus)");
            const QStringList before = window.entries();
            const bool hidden = Preferences::showHiddenFiles();
            QTest::keyClick(window.browser->outlineView(), keys.key(), keys.keyboardModifiers());
            QStringList ran;
            const auto observe = [&] {
                ran.clear();
                if (QLineEdit *field = window.browser->renameField();
                    field && field->text() == QLatin1String("b.txt"))
                    ran.append(QStringLiteral("rename"));
                if (window.entries().size() > before.size())
                    ran.append(QStringLiteral("new folder"));
                if (Preferences::showHiddenFiles() != hidden)
                    ran.append(QStringLiteral("hidden files"));
                if (!InfoPanels::panels().isEmpty())
                    ran.append(QStringLiteral("info"));
                return !ran.isEmpty();
            };
            if (!QTest::qWaitFor(observe))
                return QStringLiteral("(nothing)");
            // Undone, so that the next press starts from the same state.
            if (QLineEdit *field = window.browser->renameField())
                QTest::keyClick(field, Qt::Key_Escape);
            for (const QString &name : window.entries()) {
                if (!before.contains(name))
                    QDir(window.dir.filePath(name)).removeRecursively();
            }
            if (Preferences::showHiddenFiles() != hidden)
                window.controller->performAction(QStringLiteral("toggleHiddenFiles:"), nullptr);
            InfoPanels::resetForTesting();
            return ran.join(u',');
        };
        QCOMPARE(press(), holderRuns);

        // Recorded for another command, the key runs nothing and raises the notice.
        settings.recordButton(command)->click();
        QCOMPARE(settings.recordingID(), command);
        QTest::keyClick(window.browser->outlineView(), keys.key(), keys.keyboardModifiers());
        QVERIFY(!settings.recordingID());
        QVERIFY(settings.pendingConflict());
        QCOMPARE(settings.banner()->findChildren<QLabel *>().last()->text(), banner);
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
        QVERIFY(!window.browser->renameField());
        QVERIFY(InfoPanels::panels().isEmpty());

        settings.findChild<QPushButton *>(replace ? "replaceButton" : "cancelButton")->click();
        QVERIFY(!settings.pendingConflict());
        QCOMPARE(settings.recordButton(holder)->text(),
                 replace ? QStringLiteral("なし") : keyName);
        QCOMPARE(settings.recordButton(command)->text(), replace ? keyName : commandKey);
        QCOMPARE(press(), replace ? commandRuns : holderRuns);

        // Back to the built-in keys: the desktop's key is its command's again.
        settings.findChild<QPushButton *>("resetAllButton")->click();
        QCOMPARE(settings.recordButton(holder)->text(), keyName);
        QCOMPARE(settings.recordButton(command)->text(), commandKey);
        QCOMPARE(press(), holderRuns);
    }

    // Shift+F10 opens the menu of what the user chose, as the Menu key does: in the list the
    // selection's (at the current row only when that one is selected; the folder's when nothing
    // is), in the sidebar the row's.
    void shiftF10OpensTheMenuOfTheChosenItem_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("menuKey"); // the request the platform makes for the Menu key
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("current"); // the list's current row
        QTest::addColumn<QStringList>("carried"); // what the menu's items act on ("": the folder)
        const QStringList b{"b.txt"};
        for (const bool menuKey : {false, true}) {
            const char *key = menuKey ? "Menu key" : "Shift+F10";
            QTest::addRow("list, the selected file, %s", key) << "list" << menuKey << b << "b.txt"
                                                              << b;
            QTest::addRow("list, the current row not selected, %s", key)
                << "list" << menuKey << b << "inner" << b;
            QTest::addRow("list, nothing selected: the folder's, %s", key)
                << "list" << menuKey << QStringList() << "a.txt" << QStringList{""};
        }
        QTest::newRow("list, two selected, Shift+F10")
            << "list" << false << QStringList{"a.txt", "b.txt"} << "b.txt"
            << QStringList{"a.txt", "b.txt"};
        QTest::newRow("sidebar, Shift+F10") << "sidebar" << false << b << "b.txt" << QStringList();
    }

    void shiftF10OpensTheMenuOfTheChosenItem()
    {
        QFETCH(QString, view);
        QFETCH(bool, menuKey);
        QFETCH(QStringList, selected);
        QFETCH(QString, current);
        QFETCH(QStringList, carried);
        Window window;
        QVERIFY(window.open());
        FileBrowserViewController *browser = window.browser;
        QList<QUrl> chosen;
        for (const QString &name : selected)
            chosen.append(window.url(name));
        browser->select(chosen);
        QVERIFY(window.focusList());
        QAbstractItemView *list = browser->outlineView();
        QModelIndex currentRow;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toString() == current)
                currentRow = list->model()->index(row, 0);
        }
        QVERIFY(currentRow.isValid());
        list->selectionModel()->setCurrentIndex(currentRow, QItemSelectionModel::NoUpdate);

        if (view == QLatin1String("list")) {
            if (menuKey) {
                QWindow *shown = window.controller->tabGroup()->windowHandle();
                QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
                QApplication::sendEvent(shown, &request);
            } else {
                QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
            }
            QTRY_VERIFY(openPopup());
            QMenu *menu = openPopup();
            QCOMPARE(menu, browser->rowMenu());
            QList<QUrl> acted;
            for (const QAction *item : menu->actions()) {
                if (!FileBrowserViewController::urls(item).isEmpty())
                    acted = FileBrowserViewController::urls(item);
            }
            const bool folder = carried == QStringList{""};
            QList<QUrl> expected;
            for (const QString &name : carried)
                expected.append(folder ? QUrl::fromLocalFile(window.dir.path()) : window.url(name));
            QCOMPARE(acted, expected);
            // The folder's menu is the one a click on the blank list opens.
            bool offersNewFolder = false;
            for (const QAction *item : menu->actions())
                offersNewFolder |= item->text() == QStringLiteral("新規フォルダ");
            QCOMPARE(offersNewFolder, folder);
            QCOMPARE(browser->selectedURLs(), chosen);
            menu->close();
            QTRY_VERIFY(!openPopup());
            return;
        }

        auto *sidebar = window.controller->window()->findChild<SidebarViewController *>();
        QVERIFY(sidebar);
        QTreeView *outline = sidebar->outlineView();
        // A favourite's row, which has a menu of its own.
        QModelIndex row;
        for (int section = 0; !row.isValid() && section < outline->model()->rowCount(); ++section) {
            const QModelIndex heading = outline->model()->index(section, 0);
            if (outline->model()->rowCount(heading) > 0)
                row = outline->model()->index(0, 0, heading);
        }
        QVERIFY(row.isValid());
        outline->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), outline);
        outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        const QString rowID = row.data(SidebarModel::NodeIDRole).toString();
        // The row's menu runs its own loop: looked at, and closed, from within it. The row it is
        // about is ringed while it is open.
        auto *delegate = static_cast<SidebarRowDelegate *>(outline->itemDelegate());
        bool opened = false;
        QString ringed;
        QTimer::singleShot(0, [&] {
            if (QMenu *menu = openPopup()) {
                opened = !menu->actions().isEmpty();
                ringed = delegate->menuRowID();
                menu->close();
            }
        });
        QTest::keyClick(outline, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(opened);
        QCOMPARE(ringed, row.data(SidebarModel::NodeIDRole).toString());
        QTRY_VERIFY(!openPopup());
        QCOMPARE(window.entries(), (QStringList{"a.txt", "b.txt", "inner"}));
    }
};

TOVREL_TEST_GUI_MAIN(tst_DesktopKeys)
#include "tst_DesktopKeys.moc"
