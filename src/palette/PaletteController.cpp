/*
 * Runs the command palette from opening to the chosen action. Opening builds a model from the live
 * menu, the history and the sidebar, then a panel and view whose callbacks lead back here. A
 * choice closes the palette first and then runs, so the browser window is active again before the
 * action reaches it. The model and host stay set after closing, because running the choice still
 * reads them. Disk checks run on a pool in coroutines, and what comes after them tests guarded
 * pointers, since the palette or host may have changed meanwhile.
 */
#include "PaletteController.h"

#include "CommandCatalog.h"
#include "PaletteHost.h"
#include "PalettePanel.h"
#include "PaletteTextField.h"
#include "PaletteView.h"

#include "model/PathCompletion.h"
#include "palette/CommandUsage.h"
#include "palette/FolderHistory.h"
#include "palette/PaletteModel.h"
#include "palette/PaletteSidebarItem.h"
#include "platform/Beep.h"
#include "platform/FileSystem.h"
#include "platform/KeyEquivalent.h"
#include "platform/KeyboardFocus.h"
#include "platform/MenuModel.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// The modifiers that can change what a choice does; run() masks out the rest, so an extra Control
// does not keep a combination from matching its case.
constexpr unsigned shiftOptionCommand =
    KeyEquivalent::shift | KeyEquivalent::option | KeyEquivalent::command;

// The palette command's own keys close the palette while it has the keyboard.
QList<QKeySequence> toggleKeys(const MenuModel *menu)
{
    // Without a menu, or without the item in it, the list is empty and the view gets no closing
    // keys.
    if (!menu)
        return {};
    QAction *item = menu->item(QStringLiteral("togglePalette:"));
    return item ? item->shortcuts() : QList<QKeySequence>();
}

// Whether the item names a folder (or a link to one): opening a file opens its folder.
bool isFolder(const QString &path)
{
    // A path whose status cannot be read counts as no folder, so open() goes to its parent and
    // passes the path as the selection.
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
    return status && (status->isDirectory || status->targetIsDirectory);
}
} // namespace

PaletteController *PaletteController::shared()
{
    static PaletteController *controller = new PaletteController;
    return controller;
}

PaletteController::~PaletteController() = default;

PalettePanel *PaletteController::panel() const
{
    return m_panel;
}

PaletteView *PaletteController::view() const
{
    return m_view;
}

bool PaletteController::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PaletteController::open(PaletteHost *host, const QString &query)
{
    // Done before the host is checked: a call without a usable window still closes the palette
    // that was open.
    close();
    QWidget *window = host ? host->browserWindow() : nullptr;
    if (!window)
        return;
    m_host = host;

    const QList<PaletteCommand> commands = CommandCatalog::collect(host->mainMenu(), window);
    m_model = std::make_unique<PaletteModel>(commands, host->folderForRelativePaths(),
                                             FolderHistory::shared(),
                                             PaletteSidebarSource::currentItems());
    m_model->setQuery(query);

    auto *panel = new PalettePanel(window);
    // The callbacks can fire after the controller has gone, so each tests this guarded pointer
    // first.
    QPointer<PaletteController> self(this);
    PaletteView::Actions actions;
    actions.submit = [self](Qt::KeyboardModifiers modifiers) {
        if (self)
            self->execute(modifiers);
    };
    actions.cancel = [self] {
        if (self)
            self->close();
    };
    actions.complete = [self] {
        if (self)
            self->completePath();
    };
    actions.click = [self](int row) {
        if (self)
            self->click(row);
    };
    auto *view = new PaletteView(m_model.get(), std::move(actions), panel);
    view->searchField()->closingKeys = toggleKeys(host->mainMenu());
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    panel->setFixedSize(PaletteView::size);

    const QRect frame = window->window()->frameGeometry();
    // Centred on the window, 90 below its top. For a frame 1000 wide starting at x 100, the centre
    // is 599, so a palette 600 wide would start at 299.
    panel->move(frame.center().x() - PaletteView::size.width() / 2, frame.top() + 90);
    // Here a click on the window's menu bar makes the window the active one: the palette keeps
    // the keys while the menus are used (their Edit items act on its field, and are validated and
    // titled by it), and takes the activation back afterwards. Returns whether it does.
    const auto lendMenus = [self]() {
        QWidget *browser = self->m_host ? self->m_host->browserWindow() : nullptr;
        // All three must hold: the browser window exists, it is what took the activation, and the
        // pointer is on its menu bar. Activation going anywhere else closes the palette.
        if (!browser || !browser->isActiveWindow() || !KeyboardFocus::isPointerOnMenuBar(browser))
            return false;
        const QPointer<PalettePanel> lent = self->m_panel;
        KeyboardFocus::lendMenus(browser, lent, [self, lent](bool used) {
            // The palette may have been closed, or closed and reopened, while the menus were lent;
            // only the panel that lent them may be raised again or closed here.
            if (!self || !lent || self->m_panel != lent)
                return;
            if (!used) {
                self->close();
                return;
            }
            lent->raise();
            lent->activateWindow();
        });
        return true;
    };
    panel->onResignKey = [self, lendMenus] {
        // Lent at once: the press on the bar that activated the window is handled right after
        // the activation, before anything queued now, and opens its menu validated on the chain
        // of the moment.
        if (self && self->m_panel && lendMenus())
            return;
        // Closed, or lent when the window's activation comes later, not from inside the
        // activation change that is taking the panel away.
        QTimer::singleShot(0, self, [self, lendMenus] {
            // A turn of the event loop has passed: the palette may already be closed, or may have
            // the activation back, and then stays.
            if (!self || !self->m_panel || self->m_panel->isActiveWindow())
                return;
            if (!lendMenus())
                self->close();
        });
    };
    // Set before the panel is shown, because onResignKey does nothing while m_panel is null.
    m_panel = panel;
    m_view = view;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void PaletteController::close()
{
    // Comes before the early return so that a choice or completion still waiting for results is
    // dropped even when no panel is open.
    QObject::disconnect(m_waitingForResults);
    if (!m_panel)
        return;
    PalettePanel *panel = m_panel;
    // Cleared before hiding, which moves the activation: a nested call to close() then finds no
    // panel and returns.
    m_panel = nullptr;
    m_view = nullptr;
    panel->onResignKey = nullptr;
    panel->hide();
    // Deleted later, not here, since close() is also reached from the view's own callbacks, which
    // are still running inside the panel.
    panel->deleteLater();
    if (m_host) {
        if (QWidget *window = m_host->browserWindow()) {
            window->window()->raise();
            window->window()->activateWindow();
        }
    }
}

void PaletteController::click(int row)
{
    if (!m_model)
        return;
    // execute() acts on the selected row, so the clicked one has to be selected first.
    if (row != m_model->selectedIndex())
        m_model->setSelectedIndex(row);
    execute(Qt::NoModifier);
}

void PaletteController::execute(Qt::KeyboardModifiers modifiers)
{
    if (m_model && m_model->isSearchPending()) {
        // The rows shown belong to the text before the last key: wait for the typed one's.
        QObject::disconnect(m_waitingForResults);
        // Fires once: the slot disconnects itself and calls execute() again with the modifiers
        // held at the key press. A second press replaces the wait, so the choice runs once, with
        // the later modifiers.
        m_waitingForResults = connect(m_model.get(), &PaletteModel::searchSettled, this,
                                      [this, modifiers] {
                                          QObject::disconnect(m_waitingForResults);
                                          execute(modifiers);
                                      });
        return;
    }
    const std::optional<PaletteItem> item = m_model ? m_model->selectedItem() : std::nullopt;
    // With nothing to run the palette stays open, so the text can be corrected.
    if (!item || !m_host) {
        Beep::play();
        return;
    }
    // The item is a copy, so it outlives the panel. Closing first hands the activation back to the
    // browser window.
    close();
    run(*item, modifiers);
}

void PaletteController::run(const PaletteItem &item, Qt::KeyboardModifiers modifiers)
{
    const unsigned mask = KeyEquivalent::modifierMask(modifiers) & shiftOptionCommand;
    QPointer<PaletteHost> host = m_host;
    switch (item.kind) {
    case PaletteItem::Kind::command: {
        std::optional<PaletteCommand> chosen;
        for (const PaletteCommand &command : m_model->commands()) {
            // The id is rebuilt from action and shown title: "sortBy:" with the title "Name" gives
            // "command:sortBy:|Name". Should two commands share both, the first in the list is
            // taken.
            if (QStringLiteral("command:") + command.action + u'|' + command.title == item.id) {
                chosen = command;
                break;
            }
        }
        if (!chosen) {
            Beep::play();
            return;
        }
        CommandUsage::record(*chosen);
        // After the palette has gone and the browser window has the keyboard again. The menu
        // item travels as the sender: its validation and its command read it (the sort column).
        QTimer::singleShot(0, this, [this, host, command = *chosen] {
            // The host may have been destroyed since the timer was set. The signal below is
            // emitted in either case, so a listener is not left waiting.
            if (!host)
                Beep::play();
            else
                CommandCatalog::run(command);
            Q_EMIT itemExecuted();
        });
        return;
    }
    case PaletteItem::Kind::tag:
        if (host)
            openTag(item.tag, mask, host);
        Q_EMIT itemExecuted();
        return;
    case PaletteItem::Kind::folder:
    case PaletteItem::Kind::file:
    case PaletteItem::Kind::path:
        // Not awaited: the call returns at the folder check, and itemExecuted follows once that
        // has ended.
        openLocation(item.url, mask, host);
        return;
    }
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// when references to the item would dangle.
QCoro::Task<> PaletteController::openLocation(QUrl url, unsigned modifiers,
                                              QPointer<PaletteHost> host)
{
    QPointer<PaletteController> self(this);
    const QString path = url.toLocalFile();
    // Reading the status can block on a slow mount, so it is kept off the main thread.
    auto checking = ThreadPools::run(ThreadPools::userInitiated(), [path] { return isFolder(path); });
    const bool folder = co_await checking;
    if (!self)
        co_return;
    if (host)
        open(url, folder, modifiers, host);
    Q_EMIT itemExecuted();
}

void PaletteController::open(const QUrl &url, bool isFolder, unsigned modifiers, PaletteHost *host)
{
    // For a file /a/b.txt the folder is /a and the selection holds the file; for a folder the
    // selection is empty. Tabs and the terminal take the folder alone.
    const QUrl folder = isFolder ? url : FileSystem::parentUrl(url);
    const QList<QUrl> selecting = isFolder ? QList<QUrl>() : QList<QUrl>{url};
    // The whole mask is compared, so Shift alone or Option with Command matches no case and
    // navigates the active pane.
    switch (modifiers) {
    case KeyEquivalent::command:
        // The split comes first so that there is another pane to navigate; the navigation after it
        // also carries the selection.
        if (host->paneCount() < 2)
            host->splitRight(folder);
        host->navigateOtherPane(folder, selecting);
        return;
    case KeyEquivalent::option:
        host->openTab(folder);
        return;
    case KeyEquivalent::command | KeyEquivalent::shift:
        host->openInTerminal(folder);
        return;
    default:
        host->navigateActivePane(folder, selecting);
        return;
    }
}

void PaletteController::openTag(const QUuid &tag, unsigned modifiers, PaletteHost *host)
{
    // The third slash ends an empty authority, so the upper-case id is the URL's path and not its
    // host.
    const QUrl location(QStringLiteral("tovrel-tag:///") + tag.toString(QUuid::WithoutBraces).toUpper());
    switch (modifiers) {
    case KeyEquivalent::command:
        // The new pane starts at the active location and is then sent to the tag.
        if (host->paneCount() < 2)
            host->splitRight(host->activeLocation());
        host->navigateOtherPane(location, {});
        return;
    case KeyEquivalent::option:
        host->openTab(location);
        return;
    // Shift with Command has no case for tags and ends here, like a plain choice.
    default:
        host->navigateActivePane(location, {});
        return;
    }
}

void PaletteController::completePath()
{
    if (!m_model)
        return;
    const QString query = m_model->query();
    // A typed path is completed from the disk, not from the rows, so it need not wait for a
    // pending search.
    if (PaletteModes::detect(query) == PaletteMode::path) {
        completeTypedPath(query);
        return;
    }
    if (m_model->isSearchPending()) {
        // The rows shown do not hold the remembered folders yet: complete once they do.
        QObject::disconnect(m_waitingForResults);
        m_waitingForResults = connect(m_model.get(), &PaletteModel::searchSettled, this, [this] {
            QObject::disconnect(m_waitingForResults);
            completePath();
        });
        return;
    }
    const std::optional<PaletteItem> item = m_model->selectedItem();
    // Only a folder row can be completed; on other rows the text stays as it is, without a beep.
    if (!item || item->kind != PaletteItem::Kind::folder)
        return;
    QString text = Text::homeAbbreviated(Text::standardizedPath(item->url.toLocalFile()),
                                         QDir::homePath());
    // "/srv/data" becomes "/srv/data/", while the root, which already ends in a slash, gets no
    // second one.
    if (!text.endsWith(u'/'))
        text += u'/';
    m_model->setQuery(FileSystem::displayName(text));
}

QCoro::Task<> PaletteController::completeTypedPath(QString query)
{
    QPointer<PaletteController> self(this);
    // Remembered to be compared after the wait: a palette reopened meanwhile has a model of its
    // own, which this completion must not change, even if its query is the same.
    QPointer<PaletteModel> model = m_model.get();
    const QUrl base = m_model->currentFolder();
    const QString home = QDir::homePath();
    auto completing = ThreadPools::run(ThreadPools::userInitiated(), [query, base, home] {
        return PathCompletion::complete(query, base, home);
    });
    const QString completed = co_await completing;
    // Typing on meanwhile wins over the completion.
    if (!self || !model || model != m_model.get() || model->query() != query)
        co_return;
    // Unchanged text means there was nothing to add, and the beep says so.
    if (completed == query)
        Beep::play();
    else
        model->setQuery(completed);
}
