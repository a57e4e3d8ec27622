/*
 * Builds the menu bar as a MenuModel. One function per menu adds its items in the order they
 * appear, each with a title, an action name and a key, and build() runs these functions and then
 * marks the toggles. No command is carried out here: an item holds only a name such as "goBack:",
 * which an object like FileBrowserPane answers. Several items may share an action, but a key with
 * its modifiers has to stay unique across all the menus.
 */
#include "MainMenu.h"

#include "model/FileSort.h"
#include "platform/ActionRouter.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"

#include <QAction>

namespace
{
using Menu = std::shared_ptr<MenuModel::Menu>;

// Fills the submenu that viewMenu creates: one row for each sort key, then the direction as a
// separate toggle.
void addSortMenu(const Menu &menu)
{
    // The order of the rows decides their digits: 名前 gets 1 and タグ gets 5. Moving a row therefore
    // changes its shortcut too.
    static const struct
    {
        const char16_t *title;
        FileSortKey key;
    } rows[] = {
        { u"名前", FileSortKey::name },
        { u"変更日", FileSortKey::dateModified },
        { u"サイズ", FileSortKey::size },
        { u"種類", FileSortKey::kind },
        { u"タグ", FileSortKey::tags },
    };
    int number = 1;
    for (const auto &row : rows) {
        QAction *item = menu->addItem(QString::fromUtf16(row.title), QStringLiteral("sortBy:"),
            QString::number(number++), KeyEquivalent::control | KeyEquivalent::command);
        // The rows share the action "sortBy:", so the sort key travels as text in the item's data;
        // without it the receiver could not tell the rows apart by action.
        item->setData(toString(row.key));
        // Only makes a check mark possible; none of the rows is checked at this point.
        item->setCheckable(true);
    }
    menu->addSeparator();
    menu->addItem(QStringLiteral("降順にする"), QStringLiteral("toggleSortDirection:"), QString(),
            KeyEquivalent::command)
        ->setCheckable(true);
}

// Command is Ctrl and Option is Alt in these tables, as the pairs for Ctrl+H and Alt+Left further
// down show. Where the key is an empty string the item has no main shortcut, and the modifier
// beside it has no effect.
void appMenu(const Menu &menu)
{
    menu->addItem(QStringLiteral("Tovrel について"),
        QStringLiteral("orderFrontStandardAboutPanel:"), QString(), KeyEquivalent::command);
    menu->addItem(QStringLiteral("アップデートを確認…"), QStringLiteral("checkForUpdates:"),
        QString(), KeyEquivalent::command);
    menu->addSeparator();
    menu->addItem(QStringLiteral("設定…"), QStringLiteral("showSettings:"), QStringLiteral(","),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("コマンドラインツールをインストール…"),
        QStringLiteral("installCommandLineTool:"), QString(), KeyEquivalent::command);
    // No Services submenu and no "ほかを隠す": Linux has no services to offer and no way for one
    // application to hide the others. Hiding is minimising here, and it keeps no key: Ctrl+H is
    // what shows hidden files on a Linux desktop.
    menu->addSeparator();
    menu->addItem(QStringLiteral("Tovrel を隠す"), QStringLiteral("hide:"), QString(),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("すべてを表示"), QStringLiteral("unhideAllApplications:"),
        QString(), KeyEquivalent::command);
    menu->addSeparator();
    menu->addItem(QStringLiteral("Tovrel を終了"), QStringLiteral("terminate:"),
        QStringLiteral("q"), KeyEquivalent::command);
}

// Related commands share a letter and differ in the modifiers. N alone with Command opens a
// window, with Shift added it makes a folder and with Option a file. T is used four times in this
// menu: plain for a new tab, Shift for the closed tab, Option for the terminal and Control for the
// favourites. A new item on either letter needs a combination that is still free.
void fileMenu(const Menu &menu)
{
    menu->addItem(QStringLiteral("新規ウィンドウ"), QStringLiteral("newWindow:"),
        QStringLiteral("n"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("新規タブ"), QStringLiteral("newWindowForTab:"),
        QStringLiteral("t"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("閉じたタブを開く"), QStringLiteral("reopenClosedTab:"),
        QStringLiteral("t"), KeyEquivalent::command | KeyEquivalent::shift);
    menu->addSeparator();
    menu->addItem(QStringLiteral("新規フォルダ"), QStringLiteral("newFolder:"), QStringLiteral("n"),
        KeyEquivalent::command | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("新規ファイル"), QStringLiteral("newFile:"), QStringLiteral("n"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addSeparator();
    // goMenu offers the same action under another title and with the Down arrow, so
    // "openSelection:" belongs to two items.
    menu->addItem(QStringLiteral("開く"), QStringLiteral("openSelection:"), QStringLiteral("o"),
        KeyEquivalent::command);
    // F2 renames, Delete moves to the Trash and Shift+Delete deletes for good in every Linux file
    // manager; Return and the menu's own keys stay.
    MenuModel::setSecondKeyEquivalent(menu->addItem(QStringLiteral("名前を変更"),
                                          QStringLiteral("renameSelection:"), QString(),
                                          KeyEquivalent::command),
        QString(QChar(char16_t(KeyEquivalent::f1 + 1))), 0u);
    menu->addItem(QStringLiteral("一括で名前を変更…"), QStringLiteral("bulkRename:"), QString(),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("情報を見る"), QStringLiteral("showInfo:"), QStringLiteral("i"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("複製"), QStringLiteral("duplicate:"), QStringLiteral("d"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("シンボリックリンクを作成"), QStringLiteral("makeSymbolicLink:"),
        QString(), KeyEquivalent::command);
    menu->addItem(
        QStringLiteral("圧縮"), QStringLiteral("compress:"), QString(), KeyEquivalent::command);
    menu->addItem(QStringLiteral("展開"), QStringLiteral("expandArchive:"), QString(),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("クイックルック"), QStringLiteral("toggleQuickLook:"),
        QStringLiteral("y"), KeyEquivalent::command);
    menu->addSeparator();
    // Backspace with Command is the main key, and the forward Delete key, pressed alone, is the
    // second one. The 0u stands for no modifier.
    MenuModel::setSecondKeyEquivalent(menu->addItem(QStringLiteral("ゴミ箱に入れる"),
                                          QStringLiteral("moveToTrash:"),
                                          QString(QChar(KeyEquivalent::backspace)),
                                          KeyEquivalent::command),
        QString(QChar(KeyEquivalent::deleteForward)), 0u);
    // On the forward Delete key only Shift separates this from moving to the Trash; on Backspace
    // it is Option. Both modifiers have to stay, or the two commands would meet on one key.
    MenuModel::setSecondKeyEquivalent(menu->addItem(QStringLiteral("すぐに削除…"),
                                          QStringLiteral("deleteImmediately:"),
                                          QString(QChar(KeyEquivalent::backspace)),
                                          KeyEquivalent::command | KeyEquivalent::option),
        QString(QChar(KeyEquivalent::deleteForward)), KeyEquivalent::shift);
    menu->addSeparator();
    menu->addItem(QStringLiteral("ターミナルで開く"), QStringLiteral("openInTerminal:"),
        QStringLiteral("t"), KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("エディタで開く"), QStringLiteral("openInEditor:"),
        QStringLiteral("e"), KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("リポジトリのルートをエディタで開く"),
        QStringLiteral("openRepositoryInEditor:"), QString(), KeyEquivalent::command);
    menu->addSeparator();
    // Function keys are counted from f1, so f1 + 4 is F5 and f1 + 5 below is F6. The sum is an
    // int, hence the cast back to char16_t before QChar takes it. The 0u lets the key work without
    // a modifier.
    menu->addItem(QStringLiteral("反対側の画面へコピー"), QStringLiteral("copyToOtherPane:"),
        QString(QChar(char16_t(KeyEquivalent::f1 + 4))), 0u);
    menu->addItem(QStringLiteral("反対側の画面へ移動"), QStringLiteral("moveToOtherPane:"),
        QString(QChar(char16_t(KeyEquivalent::f1 + 5))), 0u);
    menu->addSeparator();
    menu->addItem(QStringLiteral("お気に入りに追加"), QStringLiteral("addToSidebar:"),
        QStringLiteral("t"), KeyEquivalent::command | KeyEquivalent::control);
    menu->addItem(QStringLiteral("タグを編集…"), QStringLiteral("editTags:"), QStringLiteral("g"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addSeparator();
    // Command+W closes by "performClose:"; with Option added, W is "closePane:" in viewMenu.
    menu->addItem(QStringLiteral("閉じる"), QStringLiteral("performClose:"), QStringLiteral("w"),
        KeyEquivalent::command);
}

// Redo is the undo key with Shift added, so the two should be changed together.
void editMenu(const Menu &menu)
{
    menu->addItem(QStringLiteral("取り消す"), QStringLiteral("undo:"), QStringLiteral("z"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("やり直す"), QStringLiteral("redo:"), QStringLiteral("z"),
        KeyEquivalent::command | KeyEquivalent::shift);
    menu->addSeparator();
    menu->addItem(QStringLiteral("カット"), QStringLiteral("cut:"), QStringLiteral("x"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("コピー"), QStringLiteral("copy:"), QStringLiteral("c"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("ペースト"), QStringLiteral("paste:"), QStringLiteral("v"),
        KeyEquivalent::command);
    // The paste key with Option added; plain Command+V stays with paste.
    menu->addItem(QStringLiteral("ここに移動"), QStringLiteral("moveHere:"), QStringLiteral("v"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("すべてを選択"), QStringLiteral("selectAll:"), QStringLiteral("a"),
        KeyEquivalent::command);
    // FileBrowserPane answers this name itself and starts the browser's filter. The same letter
    // with Control added is full screen in viewMenu.
    menu->addItem(QStringLiteral("絞り込み"), QStringLiteral("beginFilter:"), QStringLiteral("f"),
        KeyEquivalent::command);
    menu->addSeparator();
    // C carries three commands: plain Command copies, Option added copies the path, and Option
    // with Shift copies it in the ~ form. The two path commands after these have no key.
    menu->addItem(QStringLiteral("パスをコピー"), QStringLiteral("copyPath:"), QStringLiteral("c"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("パスをコピー（~ 形式）"), QStringLiteral("copyTildePath:"),
        QStringLiteral("c"), KeyEquivalent::command | KeyEquivalent::option | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("リポジトリからの相対パスをコピー"),
        QStringLiteral("copyRelativePath:"), QString(), KeyEquivalent::command);
    menu->addItem(QStringLiteral("シェル用にパスをコピー"), QStringLiteral("copyShellQuotedPath:"),
        QString(), KeyEquivalent::command);
}

// The items for hidden files, the sidebar and the split become checkable in build(), which finds
// them by action name, so renaming one of these actions means changing it there too.
void viewMenu(const Menu &menu)
{
    menu->addItem(QStringLiteral("コマンドパレット…"), QStringLiteral("togglePalette:"),
        QStringLiteral("k"), KeyEquivalent::command);
    menu->addSeparator();
    // Ctrl+H is what shows hidden files in every Linux file manager.
    MenuModel::setSecondKeyEquivalent(
        menu->addItem(QStringLiteral("隠しファイルを表示"), QStringLiteral("toggleHiddenFiles:"),
            QStringLiteral("."), KeyEquivalent::command | KeyEquivalent::shift),
        QStringLiteral("h"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("サイドバーを表示"), QStringLiteral("toggleSidebar:"),
        QStringLiteral("s"), KeyEquivalent::command | KeyEquivalent::option);
    // addSubmenu returns the new menu, which addSortMenu then fills at this place, between the
    // sidebar item and the separator.
    addSortMenu(menu->addSubmenu(QStringLiteral("並び順"), QStringLiteral("並び順")));
    menu->addSeparator();
    menu->addItem(QStringLiteral("プレビューを拡大"), QStringLiteral("zoomInPreview:"),
        QStringLiteral("+"), KeyEquivalent::command);
    // A hidden twin of the item above, with the same action on "=". On keyboards where "+" is
    // Shift with "=", this lets Command+= zoom in without Shift, while the menu shows a single
    // row.
    MenuModel::setHidden(
        menu->addItem(QStringLiteral("プレビューを拡大（⌘=）"), QStringLiteral("zoomInPreview:"),
            QStringLiteral("="), KeyEquivalent::command),
        true);
    menu->addItem(QStringLiteral("プレビューを縮小"), QStringLiteral("zoomOutPreview:"),
        QStringLiteral("-"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("プレビューを実際のサイズに"), QStringLiteral("resetPreviewZoom:"),
        QStringLiteral("0"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("プレビュー"), QStringLiteral("toggleFilePreview:"),
        QStringLiteral("p"), KeyEquivalent::command | KeyEquivalent::option);
    menu->addSeparator();
    // The string is one backslash, escaped. The key toggles the split with Command, splits to the
    // right with Option added, and downwards with Option and Shift.
    menu->addItem(QStringLiteral("2画面表示"), QStringLiteral("toggleSplit:"), QStringLiteral("\\"),
        KeyEquivalent::command);
    menu->addItem(QStringLiteral("右に分ける"), QStringLiteral("splitRight:"), QStringLiteral("\\"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("下に分ける"), QStringLiteral("splitDown:"), QStringLiteral("\\"),
        KeyEquivalent::command | KeyEquivalent::option | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("この画面を閉じる"), QStringLiteral("closePane:"),
        QStringLiteral("w"), KeyEquivalent::command | KeyEquivalent::option);
    // The Tab in the title is only text: the item carries no key. In FileBrowserPane a switch
    // requested by the browser reaches the shell through onSwitchPane.
    menu->addItem(QStringLiteral("次の画面へ切り替え（Tab）"), QStringLiteral("switchPane:"),
        QString(), KeyEquivalent::command);
    // Option keeps this apart from the hidden zoom item, which has "=" with Command alone.
    menu->addItem(QStringLiteral("もう一方の画面を同じフォルダにする"),
        QStringLiteral("syncOtherPane:"), QStringLiteral("="),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("もう一方の画面とフォルダを入れ替え"),
        QStringLiteral("swapPanes:"), QStringLiteral("u"),
        KeyEquivalent::command | KeyEquivalent::option);
    menu->addSeparator();
    menu->addItem(QStringLiteral("フルスクリーンにする"), QStringLiteral("toggleFullScreen:"),
        QStringLiteral("f"), KeyEquivalent::command | KeyEquivalent::control);
}

// Back, forward and parent folder have two keys each: a main one with Command, and an arrow with
// Option as the second.
void goMenu(const Menu &menu)
{
    // Alt+Left, Alt+Right and Alt+Up are what back, forward and up are on a Linux desktop.
    MenuModel::setSecondKeyEquivalent(menu->addItem(QStringLiteral("戻る"),
                                          QStringLiteral("goBack:"), QStringLiteral("["),
                                          KeyEquivalent::command),
        QString(QChar(KeyEquivalent::leftArrow)), KeyEquivalent::option);
    MenuModel::setSecondKeyEquivalent(menu->addItem(QStringLiteral("進む"),
                                          QStringLiteral("goForward:"), QStringLiteral("]"),
                                          KeyEquivalent::command),
        QString(QChar(KeyEquivalent::rightArrow)), KeyEquivalent::option);
    // Both keys are the Up arrow; only the modifier differs, Command for the main one and Option
    // for the second.
    MenuModel::setSecondKeyEquivalent(
        menu->addItem(QStringLiteral("親フォルダ"), QStringLiteral("goToParent:"),
            QString(QChar(KeyEquivalent::upArrow)), KeyEquivalent::command),
        QString(QChar(KeyEquivalent::upArrow)), KeyEquivalent::option);
    // Counterpart of the item above: Command+Up leaves the folder and Command+Down opens what is
    // selected.
    menu->addItem(QStringLiteral("選択した項目を開く"), QStringLiteral("openSelection:"),
        QString(QChar(KeyEquivalent::downArrow)), KeyEquivalent::command);
    // Needs Command as well as Option, because Option+Left alone is already the second key of
    // back; the same holds for the right pane and forward.
    menu->addItem(QStringLiteral("左の画面で開く"), QStringLiteral("openInLeftPane:"),
        QString(QChar(KeyEquivalent::leftArrow)), KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("右の画面で開く"), QStringLiteral("openInRightPane:"),
        QString(QChar(KeyEquivalent::rightArrow)), KeyEquivalent::command | KeyEquivalent::option);
    menu->addSeparator();
    // The letters in this group are in use elsewhere with plain Command, such as H for hidden
    // files, D for duplicate and O for open, so Shift or Option has to stay on each.
    menu->addItem(QStringLiteral("ホーム"), QStringLiteral("goToHome:"), QStringLiteral("h"),
        KeyEquivalent::command | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("デスクトップ"), QStringLiteral("goToDesktop:"),
        QStringLiteral("d"), KeyEquivalent::command | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("書類"), QStringLiteral("goToDocuments:"), QStringLiteral("o"),
        KeyEquivalent::command | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("ダウンロード"), QStringLiteral("goToDownloads:"),
        QStringLiteral("l"), KeyEquivalent::command | KeyEquivalent::option);
    menu->addItem(QStringLiteral("アプリケーション"), QStringLiteral("goToApplications:"),
        QStringLiteral("a"), KeyEquivalent::command | KeyEquivalent::shift);
    menu->addSeparator();
    menu->addItem(QStringLiteral("パスを入力…"), QStringLiteral("editPath:"), QStringLiteral("l"),
        KeyEquivalent::command);
    // Same action as the item above under a second title and key. Code that looks up an item by
    // "editPath:" has to expect two.
    menu->addItem(QStringLiteral("フォルダへ移動…"), QStringLiteral("editPath:"),
        QStringLiteral("g"), KeyEquivalent::command | KeyEquivalent::shift);
    menu->addItem(QStringLiteral("サーバへ接続…"), QStringLiteral("connectToServer:"), QString(),
        KeyEquivalent::command);
}

void windowMenu(const Menu &menu)
{
    menu->addItem(QStringLiteral("しまう"), QStringLiteral("performMiniaturize:"),
        QStringLiteral("m"), KeyEquivalent::command);
    menu->addItem(QStringLiteral("拡大／縮小"), QStringLiteral("performZoom:"), QString(),
        KeyEquivalent::command);
    menu->addSeparator();
    // The tab commands of a window whose tabs are windows. Ctrl+PgUp and Ctrl+PgDn switch tabs
    // on a Linux desktop as well.
    MenuModel::setSecondKeyEquivalent(
        menu->addItem(QStringLiteral("前のタブを表示"), QStringLiteral("selectPreviousTab:"),
            QStringLiteral("\t"), KeyEquivalent::command | KeyEquivalent::shift),
        QString(QChar(KeyEquivalent::pageUp)), KeyEquivalent::command);
    // "\t" is the Tab key. Command+Tab goes forward here, and the item above adds Shift to go
    // back, with Page Down and Page Up as the second keys.
    MenuModel::setSecondKeyEquivalent(
        menu->addItem(QStringLiteral("次のタブを表示"), QStringLiteral("selectNextTab:"),
            QStringLiteral("\t"), KeyEquivalent::command),
        QString(QChar(KeyEquivalent::pageDown)), KeyEquivalent::command);
    menu->addItem(QStringLiteral("タブを新しいウインドウに移動"),
        QStringLiteral("moveTabToNewWindow:"), QString(), KeyEquivalent::command);
    menu->addItem(QStringLiteral("すべてのウインドウを結合"), QStringLiteral("mergeAllWindows:"),
        QString(), KeyEquivalent::command);
    menu->addSeparator();
    menu->addItem(QStringLiteral("すべてを手前に移動"), QStringLiteral("arrangeInFront:"),
        QString(), KeyEquivalent::command);
}
} // namespace

// The caller owns the returned model. A call builds a fresh one, with nothing kept from an earlier
// call.
std::unique_ptr<MenuModel> MainMenu::build()
{
    auto model = std::make_unique<MenuModel>();
    // The calls run in the order in which the menus are added to the model, so moving a line moves
    // its menu.
    appMenu(model->addMenu(QStringLiteral("Tovrel")));
    fileMenu(model->addMenu(QStringLiteral("ファイル")));
    editMenu(model->addMenu(QStringLiteral("編集")));
    viewMenu(model->addMenu(QStringLiteral("表示")));
    goMenu(model->addMenu(QStringLiteral("移動")));
    // No "ヘルプ": it would stay empty here (there is no system help search to put in it).
    windowMenu(model->addMenu(QStringLiteral("ウインドウ"), MenuModel::Menu::Role::windows));
    // Runs after all the menus are filled, since an item added later would not be in the list. The
    // name given to addItem is read back from the item, and the match makes it checkable without
    // setting a check mark.
    for (QAction *item : model->allItems()) {
        const QString action = ActionRouter::actionName(item);
        if (action == QLatin1String("toggleHiddenFiles:") || action == QLatin1String("toggleSplit:")
            || action == QLatin1String("toggleSidebar:"))
            item->setCheckable(true);
    }
    return model;
}
