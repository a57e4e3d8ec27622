// The keys every Linux file manager shares, beside the menus' own: what they do to the selection
// and in the window's text fields, how the keyboard reaches the menu bar, what a middle click
// opens, and that every place showing a command's key names it as the menu does.

#include "PaneFields.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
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
#include "platform/InterfaceLanguage.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "settings/ShortcutSettingsView.h"
#include "settings/ShortcutStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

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

        ShortcutSettingsView settings;
        settings.reload();
        QStringList titles;
        QStringList shown;
        for (QPushButton *button : settings.findChildren<QPushButton *>("recordButton")) {
            const QString id = button->parentWidget()->objectName();
            const QString action = id.section(u'|', 0, 0);
            const QString title = id.section(u'|', 1);
            QAction *item = menu->item(action, title);
            QVERIFY2(item, qPrintable(id));
            QVERIFY2(!MenuModel::isHidden(item), qPrintable(id));
            const QString text = menuText(item);
            QCOMPARE(button->text(), text.isEmpty() ? QStringLiteral("なし") : text);
            titles.append(item->text());
            shown.append(text);
        }
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Backspace")));
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Alt+Backspace")));
        QVERIFY(shown.contains(QStringLiteral("Ctrl+Tab")));
        QCOMPARE(titles.count(QStringLiteral("プレビューを拡大")), 1);
        for (const QString &title : titles)
            QVERIFY2(!title.startsWith(QStringLiteral("プレビューを拡大（")), qPrintable(title));
    }
};

TOVREL_TEST_GUI_MAIN(tst_DesktopKeys)
#include "tst_DesktopKeys.moc"
