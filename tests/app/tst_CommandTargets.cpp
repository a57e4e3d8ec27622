// What a command acts on is decided by the view that holds the keyboard. From the pane's list the
// keys and the menus take its chosen items (or its folder); from the sidebar they take the row the
// keyboard is on where its own menu offers that (Delete takes the row out, F2 renames it) and do
// nothing else; from a text field, the preview and the palette they leave the pane's items alone.
// Each command is checked on real files (what was trashed, renamed, made or copied, or that
// nothing was), together with its menu item, which is off wherever the command does nothing.
// The palette names each command as the view holding the keyboard would run it, and runs it
// there; a view the user hides takes no keys with it.
//
// One browser window serves every row: each row starts from it as it was first opened, which
// init() restores and checks (files, favourites, clipboard, tabs, panes, the views shown).

#include "TestEnvironment.h"

#include "../preview/PreviewTestMain.h"
#include "../preview/SoundFixture.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/SidebarStoreAdapter.h"
#include "model/AppDefaults.h"
#include "model/FileClipboard.h"
#include "model/Preferences.h"
#include "operations/FileOperation.h"
#include "operations/OperationsPanel.h"
#include "palette/PaletteController.h"
#include "palette/PaletteModel.h"
#include "palette/PalettePanel.h"
#include "palette/PaletteView.h"
#include "palette/PaletteTextField.h"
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
#include "platform/KeyEquivalent.h"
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
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
    QStringList inner;  // its subfolder's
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
    return QTest::toString(QStringLiteral("work %1 | inner %2 | other %3 | clipboard %4 | at %5 | "
                                          "renaming %6 | panels %7 | favourites %8")
                               .arg(state.work.join(u','), state.inner.join(u','),
                                    state.other.join(u','), state.clipboard,
                                    state.location.toLocalFile())
                               .arg(state.renaming)
                               .arg(state.panels.join(u','), state.favorites.join(u',')));
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System
                                      | QDir::Hidden,
                                  QDir::Name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Takes out of `folder` whatever `keep` does not name, links as links.
bool removeAllBut(const QString &folder, const QStringList &keep)
{
    bool removed = true;
    for (const QString &name : entriesOf(folder)) {
        if (keep.contains(name))
            continue;
        const QFileInfo info(folder + u'/' + name);
        if (info.isDir() && !info.isSymLink())
            removed = QDir(info.filePath()).removeRecursively() && removed;
        else
            removed = QFile::remove(info.filePath()) && removed;
    }
    return removed;
}

// No file operation runs, nor any work on the pools that one starts with.
bool isSettled()
{
    return !AppDelegate::areOperationsRunning()
        && ThreadPools::userInitiated()->activeThreadCount() == 0
        && ThreadPools::utility()->activeThreadCount() == 0;
}

// A browser window of the application on "work", a second pane beside it on "other", and the
// window's folder a favourite (the sidebar's row of the shown folder). One window serves every
// row: reset() brings it back to how open() left it, and proves it.
struct Window
{
    QTemporaryDir root{TestEnvironment::root() + QStringLiteral("/views-XXXXXX")};
    AppDelegate delegate;
    // The favourite commands' store, as the launch installs it outside the tests.
    SidebarStoreAdapter favorites{SidebarStore::shared()};
    BrowserWindowController *controller = nullptr;
    FileBrowserViewController *browser = nullptr;
    PaneWidget *leftPane = nullptr;
    PaneWidget *rightPane = nullptr;
    QHash<QString, QByteArray> files; // the files of the fixture, by path below the root
    State initial;

    ~Window()
    {
        // What a command started ends before its window goes.
        if (!QTest::qWaitFor(isSettled, 20000))
            qWarning("a file operation outlasts its window");
        closeTransients();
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
    SidebarViewController *sidebar() const
    {
        return controller->window()->findChild<SidebarViewController *>();
    }

    bool open()
    {
        if (!QDir().mkpath(work() + QStringLiteral("/inner")) || !QDir().mkpath(other())
            || !QDir().mkpath(root.filePath(QStringLiteral("outside"))))
            return false;
        files.insert(QStringLiteral("work/a.txt"), "text");
        files.insert(QStringLiteral("work/b.txt"), "text");
        files.insert(QStringLiteral("outside/c.txt"), "text");
        files.insert(QStringLiteral("work/page.md"), "# Page\n\nA paragraph.\n");
        files.insert(QStringLiteral("work/sound.wav"), wavBytes(2));
        {
            QPdfWriter writer(work() + QStringLiteral("/doc.pdf"));
            QPainter painter(&writer);
            painter.drawText(100, 100, QStringLiteral("page"));
        }
        QFile pdf(work() + QStringLiteral("/doc.pdf"));
        if (!pdf.open(QIODevice::ReadOnly))
            return false;
        files.insert(QStringLiteral("work/doc.pdf"), pdf.readAll());
        if (!restoreFiles())
            return false;
        SidebarStore::shared()->addFavorite(QUrl::fromLocalFile(work()));
        favorites.install();
        delegate.applicationDidFinishLaunching();
        controller = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(work())));
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        controller->tabGroup()->resize(1300, 700);
        leftPane = controller->panes()->active();
        auto *pane = qobject_cast<FileBrowserPane *>(leftPane);
        if (!pane)
            return false;
        controller->panes()->split(PaneSplitDirection::right, QUrl::fromLocalFile(other()), false);
        browser = pane->browser();
        rightPane = controller->panes()->otherPane();
        if (controller->panes()->active() != pane || !rightPane)
            return false;
        if (!QTest::qWaitFor([this] { return isListed(); }))
            return false;
        FileClipboard::setFileURLs({}, false);
        initial = state();
        return true;
    }

    // Every file of the fixture there with its bytes, and nothing else in its folders.
    bool restoreFiles()
    {
        bool restored = removeAllBut(work(), {"a.txt", "b.txt", "doc.pdf", "inner", "page.md",
                                              "sound.wav"})
            && removeAllBut(work() + QStringLiteral("/inner"), {})
            && removeAllBut(other(), {})
            && removeAllBut(root.filePath(QStringLiteral("outside")), {"c.txt"});
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            QFile existing(root.filePath(file.key()));
            if (existing.open(QIODevice::ReadOnly) && existing.readAll() == file.value())
                continue;
            existing.close();
            restored = writeFile(root.filePath(file.key()), file.value()) && restored;
        }
        return restored;
    }

    // The active pane's list shows the work folder as the fixture made it, loaded.
    bool isListed() const
    {
        return shownInWork()
            == QStringList{"a.txt", "b.txt", "doc.pdf", "inner", "page.md", "sound.wav"};
    }

    // The names in the work folder on disk, sorted.
    QStringList onDiskInWork() const
    {
        QStringList names =
            QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        names.sort();
        return names;
    }

    // The names the active pane's list shows of the work folder, once read; nothing elsewhere.
    std::optional<QStringList> shownInWork() const
    {
        if (leftPane->currentLocation() != QUrl::fromLocalFile(work())
            || browser->state()->isLoading())
            return std::nullopt;
        QStringList shown;
        const FileOutlineModel *model = browser->outlineModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (const FileNode *node = model->node(model->index(row, 0)))
                shown.append(node->entry.url.fileName());
        }
        shown.sort();
        return shown;
    }

    // Closes what a row may have opened over the window: menus, popups, the palette, panels,
    // an edit in progress.
    void closeTransients()
    {
        for (int popups = 0; QApplication::activePopupWidget() && popups < 10; ++popups)
            QApplication::activePopupWidget()->close();
        PaletteController::shared()->close();
        if (QuickLookPanel::sharedExists())
            QuickLookPanel::shared()->orderOut();
        if (QLineEdit *field = browser ? browser->renameField() : nullptr)
            QTest::keyClick(field, Qt::Key_Escape);
        for (QWidget *panel : QApplication::topLevelWidgets()) {
            if (panel->isVisible() && !qobject_cast<TabGroupWindow *>(panel))
                panel->close();
        }
    }

    // Brings the window back to how open() left it: one tab, the sidebar and the preview shown,
    // the panes on their folders, the files, favourites and clipboard as they were, no edit.
    bool reset()
    {
        if (!QTest::qWaitFor(isSettled, 20000))
            return false;
        // What the row did to the work folder has reached its list, and whatever that brings
        // (the rename of a new folder) has begun, before anything is closed or put back: a read
        // from before the files are put back would otherwise land after them, drop the rows it
        // did not list (the next row's chosen one among them) and list them again unchosen.
        if (!QTest::qWaitFor([this] {
                if (leftPane->currentLocation() != QUrl::fromLocalFile(work()))
                    return true;
                if (browser->state()->isLoading())
                    return false;
                // Every item read, whether a filter shows it or not.
                QStringList read;
                const FileNode::Pointer &folder = browser->outlineModel()->root();
                for (const FileNode::Pointer &child : folder->children.value_or(
                         std::vector<FileNode::Pointer>{}))
                    read.append(child->entry.url.fileName());
                read.sort();
                return read == onDiskInWork();
            }, 20000))
            return false;
        closeTransients();
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *each : open) {
            if (each != controller)
                each->close();
        }
        if (browser->state()->isEditingPath())
            QTest::keyClick(browser->pathBar()->pathField(), Qt::Key_Escape);
        if (browser->state()->isFiltering())
            QTest::keyClick(browser->filterBar()->field(), Qt::Key_Escape);
        if (!controller->isSidebarShown())
            controller->toggleSidebar();
        if (!Preferences::filePreview())
            Preferences::setFilePreview(true);
        controller->tabGroup()->resize(1300, 700);
        if (controller->panes()->active() != leftPane)
            controller->panes()->activate(leftPane, true);
        if (rightPane->currentLocation() != QUrl::fromLocalFile(other()))
            rightPane->navigate(QUrl::fromLocalFile(other()), {}, true);
        if (leftPane->currentLocation() != QUrl::fromLocalFile(work()))
            leftPane->navigate(QUrl::fromLocalFile(work()), {}, true);
        // What the row did to the work folder has reached its list before the files are put
        // back: a read from before would land after them, drop the rows it did not list (the
        // next row's chosen one among them) and list them again unchosen.
        if (!QTest::qWaitFor([this] {
                return shownInWork() == onDiskInWork();
            }, 20000))
            return false;
        if (!restoreFiles())
            return false;
        SidebarStore::shared()->removeFavorite(url(QStringLiteral("b.txt")));
        if (!SidebarStore::shared()->containsFavorite(QUrl::fromLocalFile(work())))
            SidebarStore::shared()->addFavorite(QUrl::fromLocalFile(work()));
        FileClipboard::setFileURLs({}, false);
        // A panel a row showed (the operations, the information) may have taken the activation.
        controller->tabGroup()->activateWindow();
        if (!QTest::qWaitForWindowActive(controller->tabGroup()))
            return false;
        if (!QTest::qWaitFor([this] {
                return isListed() && controller->panes()->root()->panes().size() == 2
                    && rightPane->isVisible() && !browser->state()->isFiltering()
                    && state() == initial;
            })) {
            qWarning("the window is not back as it was: %s", toString(state()));
            return false;
        }
        return true;
    }

    State state() const
    {
        State now;
        now.work = entriesOf(work());
        now.inner = entriesOf(work() + QStringLiteral("/inner"));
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
            target = sidebar() ? sidebar()->outlineView() : nullptr;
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
            // The preview's widget that takes the keys may be made anew as its file loads.
            if (!previewView(browser, view))
                return nullptr;
            const bool held = QTest::qWaitFor([this, view, &target] {
                target = previewView(browser, view);
                if (target && QApplication::focusWidget() != target)
                    target->setFocus(Qt::OtherFocusReason);
                return target && QApplication::focusWidget() == target;
            });
            return held ? target : nullptr;
        }
        // A field comes on screen once the events of the moment are done.
        if (!target || !QTest::qWaitFor([target] { return target->isVisible(); }))
            return nullptr;
        target->setFocus(Qt::OtherFocusReason);
        if (!QTest::qWaitFor([target] { return QApplication::focusWidget() == target; }))
            return nullptr;
        return target;
    }

    // The widget of a pane's preview that takes the keys, once the preview shows the chosen
    // file.
    static QWidget *previewView(FileBrowserViewController *pane, const QString &view)
    {
        FilePreviewController *preview = pane->filePreview();
        // The web engine may take long to start on a loaded machine.
        constexpr int startingUp = 30000;
        if (!QTest::qWaitFor([pane] { return pane->isFilePreviewVisible(); }, startingUp))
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

    // The key of a menu command, as the user has it.
    QKeySequence key(const QString &action) const
    {
        const QAction *item = delegate.mainMenu()->item(action);
        return item && !item->shortcuts().isEmpty() ? item->shortcuts().first() : QKeySequence();
    }
};

void press(QWidget *widget, const QKeySequence &key)
{
    QTest::keyClick(widget, key[0].key(), key[0].keyboardModifiers());
}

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

// Opens and closes every menu of the window's bar as the user going through them would have it,
// from the widget that holds the keyboard: each validates its items on the chain from there as it
// opens. (Shown for real, the offscreen platform would leave the activation with the last menu.)
bool openMenus(QWidget *keyboard)
{
    QMenuBar *bar = keyboard->window()->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
    if (!bar)
        return false;
    for (QAction *title : bar->actions()) {
        if (QMenu *menu = title->menu()) {
            Q_EMIT menu->aboutToShow();
            Q_EMIT menu->aboutToHide();
        }
    }
    return QApplication::focusWidget() == keyboard;
}

} // namespace

Q_DECLARE_METATYPE(Command)

class tst_CommandTargets : public QObject
{
    Q_OBJECT

private:
    int m_prompts = 0;
    std::unique_ptr<Window> m_window;

    PaletteController *palette() { return PaletteController::shared(); }

    // The palette's entries of `action`, by title.
    QStringList listed(const QString &action)
    {
        QStringList titles;
        for (const PaletteItem &item : palette()->model()->items()) {
            if (item.kind == PaletteItem::Kind::command && item.action == action)
                titles.append(item.title);
        }
        return titles;
    }

    // The first item of the window's menus that no longer shows the title it was built with, or
    // is left disabled: what a view's validation left for the other readers. Empty when none.
    QString retitledItem()
    {
        for (const QAction *each : m_window->delegate.mainMenu()->allItems()) {
            const QString built = KeyEquivalent::displayText(MenuModel::builtTitle(each));
            if (each->text() != built || !each->isEnabled())
                return built + QStringLiteral(" shows ") + each->text();
        }
        return QString();
    }

    // A new tab from the list's key, shown in front with the keyboard in its list.
    BrowserWindowController *openTab()
    {
        Window &window = *m_window;
        QWidget *list = window.focus(QStringLiteral("list"), QStringLiteral("b.txt"));
        if (!list)
            return nullptr;
        press(list, window.key(QStringLiteral("newWindowForTab:")));
        if (!QTest::qWaitFor([&window] { return window.delegate.controllers().size() == 2; }))
            return nullptr;
        BrowserWindowController *tab = window.delegate.controllers().last();
        if (tab == window.controller || !QTest::qWaitFor([&window, tab] {
                return window.controller->tabGroup()->selectedPage() == tab->window()
                    && tab->panes()->active()
                    && QApplication::focusWidget() == tab->panes()->active()->outlineView();
            }))
            return nullptr;
        return tab;
    }

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
        m_window = std::make_unique<Window>();
        QVERIFY(m_window->open());
    }

    void cleanupTestCase()
    {
        m_window.reset();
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
        // After the launch, which shows questions as message boxes: what a file command asks is
        // answered as going ahead (すぐに削除 deletes).
        AlertPresenter::setResponder([](const AlertPresenter::Request &) {
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        QVERIFY(m_window);
        QVERIFY(m_window->reset());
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
        Window &window = *m_window;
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

    // The palette names a command as the target it runs on has it, and Return runs it there:
    // after the sidebar has retitled Trash and rename for its row (through its menus, its
    // palette and its keys) and the window has titled its own commands from the list, the
    // palette opened from each view lists what that view's keys would do, and does only that.
    void paletteTitlesWhatRunsOnTheViewThatHoldsTheKeyboard_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        // The entries of the action the palette lists, and what Return on the first does:
        // "trashes" or "renames" the list's chosen item, "takes the row out" of the sidebar,
        // "renames the row", or "nothing" (no entry).
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("outcome");
        const QStringList none;
        for (const char *view : {"list", "sidebar", "path field", "filter field", "web preview",
                                 "PDF preview", "media preview"}) {
            const QString shown = QString::fromLatin1(view);
            const bool list = shown == QLatin1String("list");
            const bool sidebar = shown == QLatin1String("sidebar");
            QTest::addRow("%s: trash", view)
                << shown << ">trash" << "moveToTrash:"
                << (list      ? QStringList{"ゴミ箱に入れる"}
                    : sidebar ? QStringList{"お気に入りから外す"}
                              : none)
                << (list ? "trashes" : sidebar ? "takes the row out" : "nothing");
            QTest::addRow("%s: rename", view)
                << shown << ">rename" << "renameSelection:"
                << (list      ? QStringList{"名前を変更"}
                    : sidebar ? QStringList{"表示名を変更"}
                              : none)
                << (list ? "renames" : sidebar ? "renames the row" : "nothing");
        }
    }

    void paletteTitlesWhatRunsOnTheViewThatHoldsTheKeyboard()
    {
        QFETCH(QString, view);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(QStringList, titles);
        QFETCH(QString, outcome);
        Window &window = *m_window;
        const QString item = previewedItem(view).isEmpty() ? QStringLiteral("b.txt")
                                                           : previewedItem(view);

        // Every view that retitles has its say first: the window from the list through the
        // menus, then the sidebar's row through the menus, the palette (Ctrl+K, Escape) and a key
        // (F2, whose question is declined).
        QWidget *list = window.focus(QStringLiteral("list"), item);
        QVERIFY(list);
        QVERIFY(openMenus(list));
        QWidget *row = window.focus(QStringLiteral("sidebar"), item);
        QVERIFY(row);
        QVERIFY(openMenus(row));
        press(row, window.key(QStringLiteral("togglePalette:")));
        QTRY_VERIFY(palette()->isPanelVisible());
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Escape);
        QTRY_VERIFY(!palette()->isPanelVisible());
        QTRY_COMPARE(QApplication::focusWidget(), row);
        QTest::keyClick(row, Qt::Key_F2);
        QCOMPARE(m_prompts, 1);
        m_prompts = 0;
        QWidget *keyboard = window.focus(view, item);
        QVERIFY2(keyboard, "the view cannot hold the keyboard");
        const State before = window.state();
        // A text field keeps Ctrl+K for its own editing: the palette comes from the menu there.
        if (qobject_cast<QLineEdit *>(keyboard))
            window.delegate.mainMenu()->item(QStringLiteral("togglePalette:"))->trigger();
        else
            press(keyboard, window.key(QStringLiteral("togglePalette:")));
        QTRY_VERIFY(palette()->isPanelVisible());
        PaletteTextField *field = palette()->view()->searchField();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, typed);
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QCOMPARE(listed(action), titles);
        if (titles.isEmpty()) {
            // Nothing to run: the palette goes, and so does nothing else.
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!palette()->isPanelVisible());
            QTRY_VERIFY_WITH_TIMEOUT(isSettled(), 20000);
            QCOMPARE(window.state(), before);
            QCOMPARE(m_prompts, 0);
            QVERIFY2(retitledItem().isEmpty(), qPrintable(retitledItem()));
            return;
        }
        // Return on the command's entry.
        for (int down = 0; palette()->model()->selectedItem()
             && palette()->model()->selectedItem()->action != action
             && down < palette()->model()->items().size();
             ++down)
            QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(palette()->model()->selectedItem()->action, action);
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(executed.size(), 1);

        State expected = before;
        if (outcome == QLatin1String("trashes"))
            expected.work.removeAll(item);
        if (outcome == QLatin1String("takes the row out"))
            expected.favorites.removeAll(window.work());
        if (outcome == QLatin1String("renames"))
            expected.renaming = true;
        QTRY_VERIFY_WITH_TIMEOUT(isSettled(), 20000);
        QTRY_COMPARE(window.state(), expected);
        if (outcome == QLatin1String("renames"))
            QCOMPARE(window.browser->renameField()->text(), item);
        QCOMPARE(m_prompts, outcome == QLatin1String("renames the row") ? 1 : 0);
        // No view has changed what the others read of a command.
        QVERIFY2(retitledItem().isEmpty(), qPrintable(retitledItem()));
    }

    // A view the user hides, collapses or closes while it holds the keyboard hands it to the
    // active pane's list: the next key (F2) renames the list's chosen item, never acts on the
    // view gone from the screen.
    void hiddenViewHandsTheKeyboardToTheList_data()
    {
        QTest::addColumn<QString>("view");
        // How it goes: a command's key pressed in it, or "narrow window".
        QTest::addColumn<QString>("hiding");
        QTest::newRow("sidebar toggled off") << "sidebar" << "toggleSidebar:";
        QTest::newRow("web preview turned off") << "web preview" << "toggleFilePreview:";
        QTest::newRow("PDF preview turned off") << "PDF preview" << "toggleFilePreview:";
        QTest::newRow("media preview turned off") << "media preview" << "toggleFilePreview:";
        QTest::newRow("filter bar ended by going up") << "filter field" << "goToParent:";
        QTest::newRow("other pane set aside by a narrow window")
            << "other pane's PDF preview" << "narrow window";
        QTest::newRow("tag editor closed") << "tag editor" << "Escape";
        QTest::newRow("tag editor over a tab a second start covers")
            << "tag editor" << "second start";
        QTest::newRow("sidebar of a closed tab") << "new tab's sidebar" << "performClose:";
        QTest::newRow("operations panel hidden as its run ends")
            << "operations panel" << "run ends";
    }

    void hiddenViewHandsTheKeyboardToTheList()
    {
        QFETCH(QString, view);
        QFETCH(QString, hiding);
        Window &window = *m_window;
        QString item = previewedItem(view).isEmpty() ? QStringLiteral("b.txt") : previewedItem(view);
        FileOperation run(FileOperation::Kind::copy, 1); // listed by the operations panel's row
        QWidget *keyboard = nullptr;
        if (view == QLatin1String("other pane's PDF preview")) {
            // The other pane shows the same folder, its PDF file previewed; the pane stays the
            // inactive one while its preview has the keyboard.
            item = QStringLiteral("doc.pdf");
            window.browser->select({window.url(item)});
            window.rightPane->navigate(QUrl::fromLocalFile(window.work()), {window.url(item)}, true);
            auto *other = qobject_cast<FileBrowserPane *>(window.rightPane);
            QVERIFY(other);
            keyboard = Window::previewView(other->browser(), QStringLiteral("PDF preview"));
            QVERIFY(keyboard);
            keyboard->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), keyboard);
            QCOMPARE(window.controller->panes()->active(), window.leftPane);
        } else if (view == QLatin1String("tag editor")) {
            QWidget *list = window.focus(QStringLiteral("list"), item);
            QVERIFY(list);
            press(list, window.key(QStringLiteral("editTags:")));
            QTRY_VERIFY(QApplication::activePopupWidget());
            // The test platform activates every window it shows, popups too, from its queue:
            // that activation is let in first, not left to land once the popup has closed.
            QTRY_COMPARE(QGuiApplication::focusWindow(),
                         QApplication::activePopupWidget()->windowHandle());
            keyboard = QApplication::focusWidget();
        } else if (view == QLatin1String("operations panel")) {
            // The user has clicked the panel of a run: it has the window's activation.
            QVERIFY(window.focus(QStringLiteral("list"), item));
            OperationsPanelController::shared()->start(&run);
            OperationsPanelController::shared()->showPanel(window.controller->tabGroup());
            keyboard = OperationsPanelController::shared()->existingPanel();
            QVERIFY(keyboard);
            keyboard->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(keyboard));
        } else if (view == QLatin1String("new tab's sidebar")) {
            BrowserWindowController *tab = openTab();
            QVERIFY(tab);
            auto *sidebar = tab->window()->findChild<SidebarViewController *>();
            QVERIFY(sidebar);
            keyboard = sidebar->outlineView();
            keyboard->setFocus(Qt::OtherFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), keyboard);
        } else {
            keyboard = window.focus(view, item);
        }
        QVERIFY2(keyboard, "the view cannot hold the keyboard");
        const State before = window.state();

        if (hiding == QLatin1String("narrow window")) {
            window.controller->tabGroup()->resize(800, 700);
            QTRY_VERIFY(!window.rightPane->isVisible());
        } else if (hiding == QLatin1String("run ends")) {
            OperationsPanelController::shared()->finish(&run);
            QTRY_VERIFY(!keyboard->isVisible());
        } else if (hiding == QLatin1String("Escape")) {
            QTest::keyClick(keyboard, Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else if (hiding == QLatin1String("second start")) {
            // Tovrel started again on a file of another folder: a new tab in front shows it.
            window.delegate.openFromAnotherStart({window.root.filePath("outside/c.txt")},
                                                 window.root.path());
            QTRY_COMPARE(window.delegate.controllers().size(), 2);
        } else {
            press(keyboard, window.key(hiding));
        }
        // The list of the pane that was the active one takes the keyboard, and the pane stays
        // the active one (Qt's own move of the focus may have passed the other pane's list); a
        // second start's tab is in front with its own.
        PaneWidget *pane = window.leftPane;
        if (hiding == QLatin1String("second start"))
            pane = window.delegate.controllers().last()->panes()->active();
        auto *shown = qobject_cast<FileBrowserPane *>(pane);
        QVERIFY(shown);
        FileBrowserViewController *browser = shown->browser();
        QTRY_COMPARE(QApplication::focusWidget(), browser->outlineView());
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(QApplication::focusWidget(), browser->outlineView());
        QVERIFY(pane->isActivePane());

        // The keys are the list's now.
        // A list left with nothing chosen (the folder gone up to) gets its first row chosen.
        if (pane->selectedURLs().isEmpty()) {
            QTRY_VERIFY(!browser->state()->isLoading() && browser->outlineModel()->rowCount() > 0);
            browser->select({browser->outlineModel()->node(browser->outlineModel()->index(0, 0))
                                 ->entry.url});
        }
        QTRY_VERIFY(!pane->selectedURLs().isEmpty());
        const QString chosen = pane->selectedURLs().value(0).fileName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QTRY_VERIFY(browser->renameField());
        QCOMPARE(browser->renameField()->text(), chosen);
        QCOMPARE(m_prompts, 0);
        QTRY_VERIFY_WITH_TIMEOUT(isSettled(), 20000);
        QCOMPARE(window.state().favorites, before.favorites);
        QCOMPARE(window.state().work, before.work);
    }
};

TOVREL_PREVIEW_TEST_MAIN(tst_CommandTargets)
#include "tst_CommandTargets.moc"
