// What a command acts on is decided by the view that holds the keyboard. From the pane's list the
// keys and the menus take its chosen items (or its folder); from the sidebar they take the row the
// keyboard is on where its own menu offers that (Delete takes the row out, F2 renames it) and do
// nothing else; from a text field, the preview and the palette they leave the pane's items alone.
// Each command is checked on real files (what was trashed, renamed, made or copied, or that
// nothing was), together with its menu item, which is off wherever the command does nothing.

#include "TestEnvironment.h"

#include "../preview/PreviewTestMain.h"
#include "../preview/SoundFixture.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/SidebarStoreAdapter.h"
#include "model/AppDefaults.h"
#include "model/FileClipboard.h"
#include "palette/PaletteController.h"
#include "palette/PalettePanel.h"
#include "palette/PaletteView.h"
#include "palette/PaletteTextField.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PathBarView.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/ThreadPools.h"
#include "preview/FilePreviewController.h"
#include "preview/MediaPreview.h"
#include "preview/QuickLookPanel.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

namespace
{

// One command of the menus, pressed by its key or chosen as its menu item, on the item the list
// has chosen.
struct Command
{
    QString action;
    QKeyCombination keys; // Qt::Key_unknown: chosen in the menu
    QString item;         // chosen in the list first
};

const QList<std::pair<const char *, Command>> &commands()
{
    static const QList<std::pair<const char *, Command>> all{
        {"Trash (Delete)", {"moveToTrash:", QKeyCombination(Qt::Key_Delete), "b.txt"}},
        {"Trash (Ctrl+Backspace)", {"moveToTrash:", Qt::CTRL | Qt::Key_Backspace, "b.txt"}},
        {"delete immediately (Shift+Delete)",
         {"deleteImmediately:", Qt::SHIFT | Qt::Key_Delete, "b.txt"}},
        {"rename (F2)", {"renameSelection:", QKeyCombination(Qt::Key_F2), "b.txt"}},
        {"duplicate (Ctrl+D)", {"duplicate:", Qt::CTRL | Qt::Key_D, "b.txt"}},
        {"copy (Ctrl+C)", {"copy:", Qt::CTRL | Qt::Key_C, "b.txt"}},
        {"cut (Ctrl+X)", {"cut:", Qt::CTRL | Qt::Key_X, "b.txt"}},
        {"paste (Ctrl+V)", {"paste:", Qt::CTRL | Qt::Key_V, "b.txt"}},
        {"tags (Ctrl+Alt+G)", {"editTags:", Qt::CTRL | Qt::ALT | Qt::Key_G, "b.txt"}},
        {"compress (menu)", {"compress:", QKeyCombination(Qt::Key_unknown), "b.txt"}},
        {"symbolic link (menu)", {"makeSymbolicLink:", QKeyCombination(Qt::Key_unknown), "b.txt"}},
        {"information (Ctrl+I)", {"showInfo:", Qt::CTRL | Qt::Key_I, "b.txt"}},
        {"open (Ctrl+O)", {"openSelection:", Qt::CTRL | Qt::Key_O, "inner"}},
        {"new folder (Ctrl+Shift+N)", {"newFolder:", Qt::CTRL | Qt::SHIFT | Qt::Key_N, "b.txt"}},
        {"copy path (Ctrl+Alt+C)", {"copyPath:", Qt::CTRL | Qt::ALT | Qt::Key_C, "b.txt"}},
        {"copy to the other pane (F5)", {"copyToOtherPane:", QKeyCombination(Qt::Key_F5), "b.txt"}},
        {"add to the favourites (menu)",
         {"addToSidebar:", QKeyCombination(Qt::Key_unknown), "b.txt"}},
        {"Quick Look (Ctrl+Y)", {"toggleQuickLook:", Qt::CTRL | Qt::Key_Y, "b.txt"}},
    };
    return all;
}

// What the commands can change, read at one moment.
struct State
{
    QStringList work;   // the shown folder's entries
    QStringList other;  // the other pane's folder's entries
    QString clipboard;  // the clipboard's files and text
    QUrl location;      // the active pane's location
    bool renaming = false;
    QStringList panels; // the other windows shown (information, tags, Quick Look)
    QStringList favorites;
    bool operator==(const State &) const = default;
};

char *toString(const State &state)
{
    return QTest::toString(QStringLiteral("work %1 | other %2 | clipboard %3 | at %4 | renaming %5 "
                                          "| panels %6 | favourites %7")
                               .arg(state.work.join(u','), state.other.join(u','), state.clipboard,
                                    state.location.toLocalFile())
                               .arg(state.renaming)
                               .arg(state.panels.join(u','), state.favorites.join(u',')));
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// No file operation runs, nor any work on the pools that one starts with.
bool isSettled()
{
    return !AppDelegate::areOperationsRunning()
        && ThreadPools::userInitiated()->activeThreadCount() == 0
        && ThreadPools::utility()->activeThreadCount() == 0;
}

// A browser window of the application on "work", a second pane beside it on "other", and the
// window's folder a favourite (the sidebar's row of the shown folder).
struct Window
{
    QTemporaryDir root{TestEnvironment::root() + QStringLiteral("/views-XXXXXX")};
    AppDelegate delegate;
    // The favourite commands' store, as the launch installs it outside the tests.
    SidebarStoreAdapter favorites{SidebarStore::shared()};
    BrowserWindowController *controller = nullptr;
    FileBrowserViewController *browser = nullptr;

    ~Window()
    {
        // What a command started ends before its window goes.
        if (!QTest::qWaitFor(isSettled, 20000))
            qWarning("a file operation outlasts its window");
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        PaletteController::shared()->close();
        if (QuickLookPanel::sharedExists())
            QuickLookPanel::shared()->orderOut();
        if (QLineEdit *field = browser ? browser->renameField() : nullptr)
            QTest::keyClick(field, Qt::Key_Escape);
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *each : open)
            each->close();
        for (QWidget *panel : QApplication::topLevelWidgets()) {
            if (panel->isVisible() && !qobject_cast<TabGroupWindow *>(panel))
                panel->close();
        }
        SidebarStore::shared()->removeFavorite(QUrl::fromLocalFile(work()));
        SidebarStore::shared()->removeFavorite(url(QStringLiteral("b.txt")));
    }

    QString work() const { return root.filePath(QStringLiteral("work")); }
    QString other() const { return root.filePath(QStringLiteral("other")); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(work() + u'/' + name); }

    bool open()
    {
        if (!QDir().mkpath(work() + QStringLiteral("/inner")) || !QDir().mkpath(other())
            || !QDir().mkpath(root.filePath(QStringLiteral("outside"))))
            return false;
        for (const char *name : {"work/a.txt", "work/b.txt", "outside/c.txt"}) {
            if (!writeFile(root.filePath(QString::fromLatin1(name)), "text"))
                return false;
        }
        if (!writeFile(work() + QStringLiteral("/page.md"), "# Page\n\nA paragraph.\n")
            || !writeFile(work() + QStringLiteral("/sound.wav"), wavBytes(2)))
            return false;
        {
            QPdfWriter writer(work() + QStringLiteral("/doc.pdf"));
            QPainter painter(&writer);
            painter.drawText(100, 100, QStringLiteral("page"));
        }
        SidebarStore::shared()->addFavorite(QUrl::fromLocalFile(work()));
        favorites.install();
        delegate.applicationDidFinishLaunching();
        controller = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(work())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        controller->tabGroup()->resize(1300, 700);
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        if (!pane)
            return false;
        controller->panes()->split(PaneSplitDirection::right, QUrl::fromLocalFile(other()), false);
        browser = pane->browser();
        if (controller->panes()->active() != pane)
            return false;
        return QTest::qWaitFor([this] { return browser->outlineModel()->rowCount() == 6; });
    }

    State state() const
    {
        State now;
        now.work = entriesOf(work());
        now.other = entriesOf(other());
        const QMimeData *data = QApplication::clipboard()->mimeData();
        for (const QUrl &url : data ? data->urls() : QList<QUrl>())
            now.clipboard += url.toString() + u' ';
        now.clipboard += QApplication::clipboard()->text();
        now.location = controller->panes()->active()->currentLocation();
        now.renaming = browser->renameField() != nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !qobject_cast<TabGroupWindow *>(window)
                && !qobject_cast<PalettePanel *>(window) && !qobject_cast<QMenu *>(window))
                now.panels.append(QString::fromLatin1(window->metaObject()->className()));
        }
        now.panels.sort();
        for (const SidebarItem &item : SidebarStore::shared()->favorites())
            now.favorites.append(item.url.toLocalFile());
        return now;
    }

    // Gives the keyboard to the view by name, with `item` chosen in the list; null when it
    // cannot have it.
    QWidget *focus(const QString &view, const QString &item)
    {
        browser->select({url(item)});
        QWidget *target = nullptr;
        if (view == QLatin1String("list")) {
            target = browser->outlineView();
        } else if (view == QLatin1String("sidebar")) {
            auto *sidebar = controller->window()->findChild<SidebarViewController *>();
            target = sidebar ? sidebar->outlineView() : nullptr;
        } else if (view == QLatin1String("path field")) {
            browser->beginEditingPath();
            target = browser->pathBar()->pathField();
        } else if (view == QLatin1String("filter field")) {
            browser->beginFilter();
            target = browser->filterBar()->field();
        } else if (view == QLatin1String("palette")) {
            controller->performAction(QStringLiteral("togglePalette:"), nullptr);
            PaletteView *palette = PaletteController::shared()->view();
            target = palette ? palette->searchField() : nullptr;
            if (!target || !QTest::qWaitFor([target] { return target->hasFocus(); }))
                return nullptr;
            return target;
        } else {
            target = previewView(view);
        }
        if (!target)
            return nullptr;
        target->setFocus(Qt::OtherFocusReason);
        if (!QTest::qWaitFor([target] { return QApplication::focusWidget() == target; }))
            return nullptr;
        return target;
    }

    // The widget of the preview that takes the keys, once the preview shows the chosen file.
    QWidget *previewView(const QString &view)
    {
        FilePreviewController *preview = browser->filePreview();
        // The web engine may take long to start on a loaded machine.
        constexpr int startingUp = 30000;
        if (!QTest::qWaitFor([this] { return browser->isFilePreviewVisible(); }, startingUp))
            return nullptr;
        if (view == QLatin1String("web preview")) {
            QWebEngineView *web = preview->webView();
            if (!web
                || !QTest::qWaitFor([web] { return web->focusProxy() != nullptr; }, startingUp))
                return nullptr;
            return web->focusProxy();
        }
        if (view == QLatin1String("PDF preview"))
            return preview->pdfView();
        if (view == QLatin1String("media preview") && preview->mediaPreview()) {
            // Its controls take the keys once the file is open for the player.
            QToolButton *play = preview->mediaPreview()->playButton();
            return QTest::qWaitFor([play] { return play->isEnabled(); }, startingUp) ? play
                                                                                      : nullptr;
        }
        return nullptr;
    }
};

// The item the list chooses before a preview can hold the keyboard: the file it shows.
QString previewedItem(const QString &view)
{
    if (view == QLatin1String("web preview"))
        return QStringLiteral("page.md");
    if (view == QLatin1String("PDF preview"))
        return QStringLiteral("doc.pdf");
    if (view == QLatin1String("media preview"))
        return QStringLiteral("sound.wav");
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Command)

class tst_CommandTargets : public QObject
{
    Q_OBJECT

private:
    int m_prompts = 0;

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
    }

    void cleanupTestCase()
    {
        PaneWidget::setFactory({});
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
    }

    void init()
    {
        m_prompts = 0;
        // A sidebar rename asks for the name: the question is counted and declined.
        SidebarPrompts::setRunner([this](const SidebarPrompts::Prompt &) {
            ++m_prompts;
            return SidebarPrompts::Answer{};
        });
        FileClipboard::setFileURLs({}, false);
    }

    void cleanup()
    {
        SidebarPrompts::setRunner({});
        AlertPresenter::setResponder({});
    }

    void commandsActOnTheViewThatHoldsTheKeyboard_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<Command>("command");
        // "acts" on the list's chosen item, "nothing", or the sidebar's own: "takes the row
        // out" of the sidebar, "renames the row".
        QTest::addColumn<QString>("outcome");
        for (const char *view : {"list", "sidebar", "path field", "filter field", "web preview",
                                 "PDF preview", "media preview", "palette"}) {
            for (const auto &[name, command] : commands()) {
                const QString shown = QString::fromLatin1(view);
                QString outcome = QStringLiteral("nothing");
                if (shown == QLatin1String("list"))
                    outcome = QStringLiteral("acts");
                else if (shown == QLatin1String("sidebar")
                         && command.action == QLatin1String("moveToTrash:"))
                    outcome = QStringLiteral("takes the row out");
                else if (shown == QLatin1String("sidebar")
                         && command.action == QLatin1String("renameSelection:"))
                    outcome = QStringLiteral("renames the row");
                QTest::addRow("%s: %s", view, name) << shown << command << outcome;
            }
        }
    }

    void commandsActOnTheViewThatHoldsTheKeyboard()
    {
        QFETCH(QString, view);
        QFETCH(Command, command);
        QFETCH(QString, outcome);
        Window window;
        QVERIFY(window.open());
        // After the launch, which shows questions as message boxes: what a file command asks is
        // answered as going ahead (すぐに削除 deletes).
        AlertPresenter::setResponder([](const AlertPresenter::Request &) {
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        // What a paste would bring.
        FileClipboard::setFileURLs({QUrl::fromLocalFile(window.root.filePath("outside/c.txt"))},
                                   false);
        const QString item = previewedItem(view).isEmpty() ? command.item : previewedItem(view);
        QWidget *keyboard = window.focus(view, item);
        QVERIFY2(keyboard, "the view cannot hold the keyboard");
        const State before = window.state();
        QAction *menuItem = window.delegate.mainMenu()->item(command.action);
        QVERIFY(menuItem);
        const bool enabled = ActionRouter::validate(menuItem);
        const ActionResponder *target = ActionRouter::target(command.action);

        Beep::resetCount();
        if (command.keys.key() == Qt::Key_unknown) {
            menuItem->trigger();
        } else {
            QVERIFY(menuItem->shortcuts().contains(QKeySequence(command.keys)));
            QTest::keyClick(keyboard, command.keys.key(), command.keys.keyboardModifiers());
        }

        if (outcome == QLatin1String("acts")) {
            QVERIFY(enabled);
            QTRY_VERIFY_WITH_TIMEOUT(window.state() != before, 20000);
            return;
        }
        State expected = before;
        if (outcome == QLatin1String("takes the row out"))
            expected.favorites.removeAll(window.work());
        // Once the work of every file operation has ended, nothing but the view's own change has
        // happened.
        QTRY_VERIFY_WITH_TIMEOUT(isSettled(), 20000);
        QCOMPARE(window.state(), expected);
        QCOMPARE(m_prompts, outcome == QLatin1String("renames the row") ? 1 : 0);
        // The menu item agrees: off, unless the view holding the keyboard answers it itself (the
        // sidebar's row, a field's own clipboard).
        const ActionResponder *pane = window.controller->panes()->active();
        QVERIFY(!enabled
                || (target != pane && target != window.browser && target != window.controller
                    && target != window.browser->previewCommands()));
        QVERIFY(enabled || outcome == QLatin1String("nothing"));
    }
};

TOVREL_PREVIEW_TEST_MAIN(tst_CommandTargets)
#include "tst_CommandTargets.moc"
