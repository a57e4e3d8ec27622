// The window's own commands (menu, toolbar and palette send the same actions) and the one rule
// that enables them.

#include "BrowserWindowController.h"

#include "FavoritesProvider.h"
#include "PaletteProvider.h"
#include "PaneContainerViewController.h"
#include "PaneGroupController.h"

#include "model/AppDefaults.h"
#include "model/DefaultFileApps.h"
#include "operations/FileOperationManager.h"
#include "platform/ActionRouter.h"
#include "platform/AddressOpener.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
using Mode = FileOperationManager::TransferMode;

const QString addFavoriteTitle = QStringLiteral("お気に入りに追加");
const QString removeFavoriteTitle = QStringLiteral("お気に入りから外す");
const QString lastServerAddressKey = QStringLiteral("lastServerAddress");

// Where an address goes unless a test has put its own opener in place.
void openAddress(const QUrl &url, QWidget *window)
{
    // A local item is opened through the workspace, which hands over its name's exact bytes (as
    // typed, percent-encoded); a server's address goes to the handler of its scheme, and an
    // address nothing opens is said over the window.
    const QString path = url.isLocalFile()
        ? FileSystem::pathFromEncodedFileUrl(url.toEncoded())
        : QString();
    if (!path.isEmpty())
        DefaultFileApps::openOutside(QUrl::fromLocalFile(path));
    else
        AddressOpener::open(url, window);
}

BrowserWindowController::UrlOpener &replacedOpener()
{
    static BrowserWindowController::UrlOpener opener;
    return opener;
}

const QStringList &ownActions()
{
    static const QStringList actions{
        "goBack:",          "goForward:",          "goToParent:",          "openSelection:",
        "editPath:",        "createFolderFromToolbar:", "copyPathFromToolbar:",
        "createFileFromToolbar:", "goToHome:",     "goToDesktop:",         "goToDocuments:",
        "goToDownloads:",   "goToApplications:",   "addToSidebar:",        "toggleFavoriteFolder:",
        "togglePalette:",   "connectToServer:",    "toggleSplit:",         "splitRight:",
        "splitDown:",       "closePane:",          "switchPane:",          "copyToOtherPane:",
        "moveToOtherPane:", "syncOtherPane:",      "swapPanes:",           "openInLeftPane:",
        "openInRightPane:", "newWindowForTab:",    "undo:",                "redo:",
        "toggleSidebar:",
    };
    return actions;
}
} // namespace

void BrowserWindowController::setUrlOpener(UrlOpener opener)
{
    replacedOpener() = std::move(opener);
}

bool BrowserWindowController::respondsToAction(const QString &action) const
{
    return ownActions().contains(action);
}

const QWidget *BrowserWindowController::itemView(const QString &action) const
{
    // The window's commands that take the active pane's chosen items (or its folder when none is
    // chosen); the rest are the window's whatever has the keyboard.
    static const QStringList onItems{"openSelection:",   "copyToOtherPane:", "moveToOtherPane:",
                                     "openInLeftPane:",  "openInRightPane:", "addToSidebar:"};
    const PaneWidget *pane = m_panes->active();
    return pane && onItems.contains(action) ? pane->outlineView() : nullptr;
}

bool BrowserWindowController::isEditingText() const
{
    // The same rule as the panes' commands.
    return ActionRouter::isEditingText(m_window);
}

bool BrowserWindowController::isEnabled(const QString &action) const
{
    if (action.isEmpty())
        return true;
    PaneWidget *pane = m_panes->active();
    const int paneCount = int(m_panes->root()->panes().size());
    const QUrl location = pane ? pane->currentLocation() : QUrl();

    if (action == QLatin1String("goBack:"))
        return pane && pane->canGoBack();
    if (action == QLatin1String("goForward:"))
        return pane && pane->canGoForward();
    if (action == QLatin1String("goToParent:"))
        return pane && pane->canGoToParent();
    if (action == QLatin1String("openSelection:"))
        return pane && pane->selectedCount() > 0;
    // The new-item commands are the pane's own; a pane that has none leaves them disabled.
    if (action == QLatin1String("createFolderFromToolbar:"))
        return location.isLocalFile() && pane->respondsToAction(QStringLiteral("newFolder:"));
    if (action == QLatin1String("createFileFromToolbar:"))
        return location.isLocalFile() && pane->respondsToAction(QStringLiteral("newFile:"));
    if (action == QLatin1String("copyPathFromToolbar:"))
        return pane && pane->respondsToAction(QStringLiteral("copyPath:"));
    if (action == QLatin1String("addToSidebar:"))
        return FavoritesProvider::shared() && hasFavoriteTargets();
    if (action == QLatin1String("toggleFavoriteFolder:"))
        return FavoritesProvider::shared() && location.isLocalFile();
    if (action == QLatin1String("togglePalette:"))
        return PaletteProvider::shared() != nullptr;
    // Every command that adds a pane asks the container's one rule: fewer than six panes, and
    // room on the screen for the window the split would widen. The dual-pane toggle and opening
    // in the right pane add one only to a single pane (the toggle otherwise goes back to one).
    if (action == QLatin1String("splitRight:"))
        return m_panes->canSplit(PaneSplitDirection::right);
    if (action == QLatin1String("splitDown:"))
        return m_panes->canSplit(PaneSplitDirection::down);
    if (action == QLatin1String("toggleSplit:") || action == QLatin1String("openInRightPane:"))
        return paneCount >= 2 || m_panes->canSplit(PaneSplitDirection::right);
    if (action == QLatin1String("closePane:") || action == QLatin1String("switchPane:"))
        return paneCount >= 2;
    // The commands that act on the other pane need one that shows (none in the narrow layout).
    // Copying and moving there are offered with any second pane: while it is out of sight they
    // say so rather than do nothing (transferSelectionToOtherPane).
    if (action == QLatin1String("syncOtherPane:") || action == QLatin1String("swapPanes:"))
        return m_panes->otherPane() != nullptr;
    if (action == QLatin1String("copyToOtherPane:")
        || action == QLatin1String("moveToOtherPane:")) {
        if (paneCount < 2 || !pane || pane->selectedCount() == 0)
            return false;
        return !isEditingText();
    }
    if (action == QLatin1String("undo:"))
        return undoManager()->canUndo();
    if (action == QLatin1String("redo:"))
        return undoManager()->canRedo();
    return true;
}

bool BrowserWindowController::validateAction(const QString &action, QAction *item)
{
    if (item && action == QLatin1String("toggleSplit:")) {
        item->setCheckable(true);
        item->setChecked(m_panes->root()->panes().size() >= 2);
    }
    if (item && action == QLatin1String("toggleSidebar:")) {
        item->setCheckable(true);
        item->setChecked(isSidebarShown());
    }
    if (item && action == QLatin1String("addToSidebar:"))
        item->setText(favoriteTargetsAreFavorites() ? removeFavoriteTitle : addFavoriteTitle);
    if (item && action == QLatin1String("undo:"))
        item->setText(undoManager()->undoMenuItemTitle());
    if (item && action == QLatin1String("redo:"))
        item->setText(undoManager()->redoMenuItemTitle());
    return isEnabled(action);
}

void BrowserWindowController::performAction(const QString &action, QAction *sender)
{
    PaneWidget *pane = m_panes->active();
    if (!pane)
        return;
    if (action == QLatin1String("goBack:")) {
        pane->goBack();
    } else if (action == QLatin1String("goForward:")) {
        pane->goForward();
    } else if (action == QLatin1String("goToParent:")) {
        pane->goToParent();
    } else if (action == QLatin1String("openSelection:")) {
        pane->openSelection();
    } else if (action == QLatin1String("editPath:")) {
        pane->beginEditingPath();
    } else if (action == QLatin1String("createFolderFromToolbar:")) {
        if (pane->respondsToAction(QStringLiteral("newFolder:")))
            pane->performAction(QStringLiteral("newFolder:"), sender);
    } else if (action == QLatin1String("createFileFromToolbar:")) {
        if (pane->respondsToAction(QStringLiteral("newFile:")))
            pane->performAction(QStringLiteral("newFile:"), sender);
    } else if (action == QLatin1String("copyPathFromToolbar:")) {
        if (pane->respondsToAction(QStringLiteral("copyPath:")))
            pane->performAction(QStringLiteral("copyPath:"), sender);
    } else if (action == QLatin1String("goToHome:")) {
        pane->navigate(QUrl::fromLocalFile(QDir::homePath()), {}, true);
    } else if (action == QLatin1String("goToDesktop:")) {
        goToDirectory(QStandardPaths::DesktopLocation);
    } else if (action == QLatin1String("goToDocuments:")) {
        goToDirectory(QStandardPaths::DocumentsLocation);
    } else if (action == QLatin1String("goToDownloads:")) {
        goToDirectory(QStandardPaths::DownloadLocation);
    } else if (action == QLatin1String("goToApplications:")) {
        pane->navigate(QUrl::fromLocalFile(QStringLiteral("/usr/share/applications")), {}, true);
    } else if (action == QLatin1String("addToSidebar:")) {
        toggleFavorites(favoriteTargets());
    } else if (action == QLatin1String("toggleFavoriteFolder:")) {
        if (pane->currentLocation().isLocalFile())
            toggleFavorites({pane->currentLocation()});
    } else if (action == QLatin1String("togglePalette:")) {
        if (PaletteProvider *palette = PaletteProvider::shared()) {
            if (palette->isPanelVisible())
                palette->close();
            else
                palette->open(this, QString());
        }
    } else if (action == QLatin1String("connectToServer:")) {
        connectToServer();
    } else if (action == QLatin1String("toggleSplit:")) {
        // A second pane on the same folder; the focus stays where it is.
        if (m_panes->root()->panes().size() < 2)
            m_panes->split(PaneSplitDirection::right, std::nullopt, false);
        else
            m_panes->closeOtherPanes();
    } else if (action == QLatin1String("splitRight:")) {
        m_panes->split(PaneSplitDirection::right, std::nullopt, true);
    } else if (action == QLatin1String("splitDown:")) {
        m_panes->split(PaneSplitDirection::down, std::nullopt, true);
    } else if (action == QLatin1String("closePane:")) {
        m_panes->close(pane);
    } else if (action == QLatin1String("switchPane:")) {
        switchPane();
    } else if (action == QLatin1String("copyToOtherPane:")) {
        m_panes->transferSelectionToOtherPane(Mode::copy);
    } else if (action == QLatin1String("moveToOtherPane:")) {
        m_panes->transferSelectionToOtherPane(Mode::move);
    } else if (action == QLatin1String("syncOtherPane:")) {
        if (PaneWidget *other = m_panes->otherPane())
            other->navigate(pane->currentLocation(), {}, true);
    } else if (action == QLatin1String("swapPanes:")) {
        m_panes->swapPanes();
    } else if (action == QLatin1String("openInLeftPane:")) {
        m_panes->openSelectionInPane(0);
    } else if (action == QLatin1String("openInRightPane:")) {
        m_panes->openSelectionInPane(1);
    } else if (action == QLatin1String("newWindowForTab:")) {
        if (appDelegate)
            appDelegate->windowControllerOpenTabAt(this, pane->currentLocation());
    } else if (action == QLatin1String("toggleSidebar:")) {
        toggleSidebar();
    } else if (action == QLatin1String("undo:")) {
        undoManager()->undo();
    } else if (action == QLatin1String("redo:")) {
        undoManager()->redo();
    }
    // A command may change what the toolbar shows (the pane count for the split item's tooltip).
    validateVisibleToolbarItems();
}

bool BrowserWindowController::isSidebarShown() const
{
    return m_split->sizes().value(0) > 0;
}

void BrowserWindowController::toggleSidebar()
{
    // The window's split view answers this: the sidebar collapses, and comes back as wide as it
    // was.
    const QList<int> sizes = m_split->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.value(0) > 0) {
        m_sidebarWidth = sizes.value(0);
        m_split->setSizes({0, total});
    } else {
        m_split->setSizes({m_sidebarWidth, std::max(0, total - m_sidebarWidth)});
    }
    alignTrackingSeparator();
}

void BrowserWindowController::switchPane()
{
    const QList<PaneWidget *> panes = m_panes->root()->panes();
    if (panes.size() < 2)
        return;
    const qsizetype at = std::max<qsizetype>(0, panes.indexOf(m_panes->active()));
    m_panes->activate(panes.at((at + 1) % panes.size()), true);
}

QList<QUrl> BrowserWindowController::favoriteTargets() const
{
    PaneWidget *pane = m_panes->active();
    if (!pane)
        return {};
    const QList<QUrl> selected = pane->selectedURLs();
    if (!selected.isEmpty())
        return selected;
    if (pane->currentLocation().isLocalFile())
        return {pane->currentLocation()};
    return {};
}

bool BrowserWindowController::hasFavoriteTargets() const
{
    const PaneWidget *pane = m_panes->active();
    return pane && (pane->selectedCount() > 0 || pane->currentLocation().isLocalFile());
}

bool BrowserWindowController::favoriteTargetsAreFavorites() const
{
    const FavoritesProvider *favorites = FavoritesProvider::shared();
    const PaneWidget *pane = m_panes->active();
    if (!favorites || !pane || !hasFavoriteTargets())
        return false;
    if (pane->selectedCount() == 0)
        return favorites->containsFavorite(pane->currentLocation());
    // Most selections hold an item that is no favourite: the walk ends at the first one.
    return pane->everySelectedItem([favorites](const PaneWidget::SelectedItem &item) {
        return favorites->containsFavorite(item.url);
    });
}

void BrowserWindowController::toggleFavorites(const QList<QUrl> &urls)
{
    FavoritesProvider *favorites = FavoritesProvider::shared();
    if (urls.isEmpty() || !favorites)
        return;
    const bool allFavorites = std::all_of(urls.begin(), urls.end(), [favorites](const QUrl &url) {
        return favorites->containsFavorite(url);
    });
    for (const QUrl &url : urls) {
        if (allFavorites)
            favorites->removeFavorite(QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile())));
        else
            favorites->addFavorite(url, std::nullopt);
    }
    // The favourite item's star follows at once.
    validateVisibleToolbarItems();
}

void BrowserWindowController::goToDirectory(QStandardPaths::StandardLocation kind)
{
    const QStringList folders = QStandardPaths::standardLocations(kind);
    if (folders.isEmpty() || !m_panes->active())
        return;
    m_panes->active()->navigate(QUrl::fromLocalFile(folders.first()), {}, true);
}

std::optional<QUrl> BrowserWindowController::serverAddress(const QString &typed)
{
    // Spaces and tabs go at both ends; a line break is part of what was typed.
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = typed.size();
    while (begin < end && isBlank(typed.at(begin)))
        ++begin;
    while (end > begin && isBlank(typed.at(end - 1)))
        --end;
    const QUrl url(typed.mid(begin, end - begin), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

void BrowserWindowController::connectToServer()
{
    if (!m_window)
        return;
    auto *sheet = new QDialog(m_window);
    sheet->setObjectName(QStringLiteral("connectToServerSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("サーバへ接続"));

    auto *message = new QLabel(QStringLiteral("サーバへ接続"), sheet);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto *informative = new QLabel(
        QStringLiteral("サーバのアドレスを入力してください（例: smb://server/share、sftp://、nfs://）"),
        sheet);
    informative->setWordWrap(true);
    auto *field = new QLineEdit(sheet);
    field->setObjectName(QStringLiteral("serverAddressField"));
    field->setFixedSize(320, 24);
    field->setPlaceholderText(QStringLiteral("smb://"));
    // The last address, selected: typed over, or edited once an arrow key keeps it.
    field->setText(AppDefaults::store()->stringValue(lastServerAddressKey).value_or(QString()));
    field->selectAll();

    auto *buttons = new QDialogButtonBox(sheet);
    QPushButton *connectButton = buttons->addButton(QStringLiteral("接続"),
                                                    QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    connectButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);

    auto *box = new QVBoxLayout(sheet);
    box->addWidget(message);
    box->addWidget(informative);
    box->addWidget(field);
    box->addWidget(buttons);

    connect(sheet, &QDialog::accepted, sheet, [field, window = m_window] {
        const std::optional<QUrl> url = serverAddress(field->text());
        if (!url)
            return; // not an address: nothing is stored or opened
        AppDefaults::store()->setValue(lastServerAddressKey, url->toString(QUrl::FullyEncoded));
        if (replacedOpener())
            replacedOpener()(*url, window);
        else
            openAddress(*url, window);
    });
    sheet->open();
    field->setFocus(Qt::OtherFocusReason);
}
