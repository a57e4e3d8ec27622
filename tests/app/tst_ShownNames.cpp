/*
 * Puts awkward names, such as ones with tags, ampersands or a byte that is not UTF-8, through the
 * widgets that show them and checks what the user would see. One table, names_data, feeds every
 * test through its own forwarding data function, pairing the bytes on disk with the text expected
 * on screen. Before each row init makes a fresh folder, and after it cleanup lets background work
 * finish before removing that folder. The checks read surfaces through ShownOnScreen or the native
 * window, because a widget's stored text can differ from what it draws.
 */
#include "ByteNames.h"
#include "PaneRows.h"
#include "ShownOnScreen.h"
#include "TestEnvironment.h"

#include "operations/InfoPanels.h"
#include "operations/InfoView.h"
#include "pane/BreadcrumbButton.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/SiblingFolderMenu.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/ThreadPools.h"
#include "preview/QuickLookView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWindow>

#include <memory>

namespace
{

// The label of `parent` that holds `text`; null when none does.
const QLabel *labelHolding(const QWidget &parent, const QString &text)
{
    // The search covers nested children and compares the stored text exactly, so a label given an
    // escaped form of the name is not found and the caller's QVERIFY fails.
    const QList<QLabel *> labels = parent.findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Answers one command with a title that names an item, as the sidebar's rows do.
class NamingResponder final : public ActionResponder
{
public:
    explicit NamingResponder(const QString &name)
        : m_name(name)
    {
    }

    bool respondsToAction(const QString &action) const override
    {
        // Must match the action given to the menu item in menuBarShowsATitleNamingAnItem, or the
        // responder is not a target for it.
        return action == QLatin1String("moveToTrash:");
    }
    bool validateAction(const QString &, QAction *item) override
    {
        // The name goes in raw, with no ampersand doubled. The test expects the menu to show it
        // whole all the same.
        item->setText(QStringLiteral("「") + m_name + QStringLiteral("」から外す"));
        return true;
    }
    void performAction(const QString &, QAction *) override {}

private:
    QString m_name;
};

} // namespace

// Names from outside, which Qt's widgets would read as markup, as mnemonic markers or as a
// window title's placeholder, reach the user as they are on each surface that shows them.
class tst_ShownNames : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so it is also destroyed first: its path lies inside that directory.
    std::unique_ptr<ByteNames::Cleanup> m_items;

    // Usable only between init and cleanup, since m_items is null outside them.
    QByteArray folder() const { return m_items->path; }

    static QUrl urlOf(const QByteArray &path)
    {
        // Goes through decodePath rather than a plain UTF-8 conversion, which would replace a byte
        // such as 0xFF and lose the name on disk.
        return QUrl::fromLocalFile(FileSystem::decodePath(path));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_items = std::make_unique<ByteNames::Cleanup>();
        m_items->path = FileSystem::encodePath(m_dir->filePath(QStringLiteral("items")));
        QVERIFY(ByteNames::makeFolder(folder()));
    }

    void cleanup()
    {
        // The order matters: close what is on screen, wait for both pools, then handle the events
        // their work may have queued, and only then drop the folder. Removing it earlier could
        // pull files from under a running task.
        QToolTip::hideText();
        InfoPanels::resetForTesting();
        ThreadPools::userInitiated()->waitForDone();
        ThreadPools::utility()->waitForDone();
        QCoreApplication::processEvents();
        m_items.reset();
        m_dir.reset();
    }

    // Qt Test does not run a slot ending in _data as a test, so this serves only as the shared
    // table.
    void names_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        const auto add = [](const char *row, const QByteArray &name, const QString &shown) {
            QTest::newRow(row) << name << shown;
        };
        // A name holds no "/": its tag is left open, as markup lets it.
        add("markup", "<b>bold.txt", QStringLiteral("<b>bold.txt"));
        add("picture", "<img src=\"x\">.txt", QStringLiteral("<img src=\"x\">.txt"));
        // Read as markup, the two entities would turn into angle brackets.
        add("entity", "&lt;b&gt;.txt", QStringLiteral("&lt;b&gt;.txt"));
        // Read as a mnemonic, this would show as "ab.txt" with B as its shortcut key, and the next
        // row as a single ampersand.
        add("ampersand", "a&b.txt", QStringLiteral("a&b.txt"));
        add("two ampersands", "&&", QStringLiteral("&&"));
        add("placeholder", "a[*]b.txt", QStringLiteral("a[*]b.txt"));
        // The one row whose two columns differ: the single byte 0xFF is expected as the four
        // characters \xFF.
        add("invalid byte", "report\xff.txt", QStringLiteral("report\\xFF.txt"));
    }

    void quickLookShowsTheName_data() { names_data(); }
    void quickLookShowsTheName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray path = folder() + '/' + name;
        QVERIFY(ByteNames::write(path, "x"));
        QuickLookView view;
        view.setItem(urlOf(path));
        const QLabel *label = labelHolding(view, shown);
        QVERIFY(label);
        // Finding the label proves only what it stores; a label that takes the same string as rich
        // text would draw something else.
        QCOMPARE(ShownOnScreen::label(label), shown);
    }

    void infoPanelShowsTheName_data() { names_data(); }
    void infoPanelShowsTheName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray path = folder() + '/' + name;
        QVERIFY(ByteNames::write(path, "x"));
        InfoPanels::show({urlOf(path)});
        QWidget *panel = InfoPanels::panels().value(InfoView::pathOf(urlOf(path)));
        QVERIFY(panel);
        const QLabel *label = labelHolding(*InfoPanels::view(panel), shown);
        QVERIFY(label);
        QCOMPARE(ShownOnScreen::label(label), shown);
        // The title is read from the native window because QWidget::windowTitle still returns
        // "[*]" as it was set, while the placeholder is resolved on the way to the window.
        QVERIFY(panel->windowHandle());
        QCOMPARE(panel->windowHandle()->title(), shown + QStringLiteral(" の情報"));
    }

    // The pane's row: its tooltip (the whole path) and its menu's title for it.
    void paneRowShowsTheName_data() { names_data(); }
    void paneRowShowsTheName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray path = folder() + '/' + name;
        QVERIFY(ByteNames::write(path, "x"));
        FileBrowserViewController pane(urlOf(folder()));
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Polls with the event loop running, as the rows may arrive after the pane is shown. The
        // lookup uses the decoded name, not the text expected on screen.
        QTRY_VERIFY(rowNamed(pane, FileSystem::decodePath(name)).isValid());
        const QModelIndex row = rowNamed(pane, FileSystem::decodePath(name));
        // visualRect is in viewport coordinates, so the tooltip is asked of the viewport at this
        // point.
        const QPoint at = pane.outlineView()->visualRect(row).center();

        QCOMPARE(ShownOnScreen::toolTipOf(pane.outlineView()->viewport(), at),
                 FileSystem::displayName(FileSystem::decodePath(path)));

        // The item is picked by its action, not its title, since the title is what is being
        // tested.
        QMenu *menu = pane.prepareContextMenu(at);
        QAction *compress = nullptr;
        for (QAction *item : menu->actions()) {
            if (ActionRouter::actionName(item) == QLatin1String("compress:"))
                compress = item;
        }
        QVERIFY(compress);
        QCOMPARE(ShownOnScreen::mnemonicText(compress->text()),
                 QStringLiteral("「") + shown + QStringLiteral("」を圧縮"));
        // An empty key sequence shows that no ampersand in the name became a shortcut.
        QCOMPARE(ShownOnScreen::mnemonicKey(compress->text()), QKeySequence());
    }

    // The path bar: the folder's crumb and its tooltip, and the menu of the folders beside it.
    void pathBarShowsTheName_data() { names_data(); }
    void pathBarShowsTheName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray named = folder() + '/' + name;
        QVERIFY(ByteNames::makeFolder(named + "/inner"));
        QVERIFY(ByteNames::makeFolder(folder() + "/beside"));
        PaneState state(urlOf(named + "/inner"));
        PathBarView bar(&state, {});
        bar.resize(1200, 30);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const QList<BreadcrumbButton *> crumbs = bar.crumbs();
        QVERIFY(crumbs.size() >= 2);
        // The bar stands at "inner", so the last crumb is that folder and the one before it
        // carries the name under test.
        BreadcrumbButton *crumb = crumbs.at(crumbs.size() - 2);
        QCOMPARE(ShownOnScreen::mnemonicText(crumb->text()), shown);
        QCOMPARE(crumb->shortcut(), QKeySequence());
        QCOMPARE(ShownOnScreen::toolTipOf(crumb, crumb->rect().center()),
                 FileSystem::displayName(FileSystem::decodePath(named))
                     + QStringLiteral(" へ移動（右クリックで同じ階層のフォルダ）"));

        QMenu menu;
        // Filled from the neighbour's side, so the tested folder has to appear as a sibling. The
        // two entries expected below are the two folders made above.
        SiblingFolderMenu::fill(&menu, urlOf(folder() + "/beside"), nullptr);
        QStringList listed;
        for (const QAction *item : menu.actions()) {
            QCOMPARE(ShownOnScreen::mnemonicKey(item->text()), QKeySequence());
            listed.append(ShownOnScreen::mnemonicText(item->text()));
        }
        QCOMPARE(listed.size(), 2);
        QVERIFY2(listed.contains(shown), qPrintable(listed.join(u'|')));
    }

    // A window's tab, its tooltip and the window's title, and the window list of the menu bar.
    void tabShowsTheTitle_data() { names_data(); }
    void tabShowsTheTitle()
    {
        QFETCH(QString, shown);
        QPointer<TabGroupWindow> group = new TabGroupWindow;
        // Runs on a failed check too, since those return early. If the group is already gone, the
        // QPointer is null and the delete does nothing.
        const auto closing = qScopeGuard([&] { delete group.data(); });
        auto *named = new QWidget;
        group->addPage(named, shown);
        group->setPageTitle(named, shown);
        group->addPage(new QWidget, QStringLiteral("other"));
        // Selected again after the second page is added, so that the window's title is taken from
        // this page.
        group->selectPage(named);
        group->resize(500, 300);
        group->show();
        QVERIFY(QTest::qWaitForWindowExposed(group));

        QCOMPARE(group->pageTitle(named), shown);
        QCOMPARE(group->windowHandle()->title(), shown);
        auto *tabs = group->findChild<QTabBar *>();
        QVERIFY(tabs);
        QCOMPARE(ShownOnScreen::mnemonicText(tabs->tabText(0)), shown);
        QCOMPARE(ShownOnScreen::mnemonicKey(tabs->tabText(0)), QKeySequence());
        QCOMPARE(ShownOnScreen::toolTipOf(tabs, tabs->tabRect(0).center()), shown);

        MenuModel model;
        model.addMenu(QStringLiteral("ウインドウ"), MenuModel::Menu::Role::windows);
        QWidget host;
        QMenu *windows = model.createMenuBar(&host)->actions().first()->menu();
        // The menu is not opened; emitting the signal by hand runs whatever fills it on opening
        // before its actions are read.
        Q_EMIT windows->aboutToShow();
        QStringList listed;
        for (const QAction *item : windows->actions()) {
            if (item->isSeparator())
                continue;
            QCOMPARE(ShownOnScreen::mnemonicKey(item->text()), QKeySequence());
            listed.append(ShownOnScreen::mnemonicText(item->text()));
        }
        // With separators skipped, the list must be exactly the two titles in the order the pages
        // were added.
        QCOMPARE(listed, (QStringList{shown, QStringLiteral("other")}));
    }

    // A menu bar item whose target titles it after an item shows that title.
    void menuBarShowsATitleNamingAnItem_data() { names_data(); }
    void menuBarShowsATitleNamingAnItem()
    {
        QFETCH(QString, shown);
        NamingResponder responder(shown);
        ActionRouter::setApplicationResponders({&responder});
        // Declared after the responder, so it runs first on leaving and the router does not keep a
        // pointer to a dead object.
        const auto reset = qScopeGuard([] { ActionRouter::setApplicationResponders({}); });
        MenuModel model;
        model.addMenu(QStringLiteral("編集"))
            ->addItem(QStringLiteral("ゴミ箱に入れる"), QStringLiteral("moveToTrash:"), QString(),
                      std::nullopt);
        QWidget host;
        QMenu *edit = model.createMenuBar(&host)->actions().first()->menu();
        Q_EMIT edit->aboutToShow();
        const QAction *item = edit->actions().first();
        // The model's own title is different, so this passes only if validateAction has retitled
        // the item.
        QCOMPARE(ShownOnScreen::mnemonicText(item->text()),
                 QStringLiteral("「") + shown + QStringLiteral("」から外す"));
        QCOMPARE(ShownOnScreen::mnemonicKey(item->text()), QKeySequence());
    }
};

TOVREL_TEST_GUI_MAIN(tst_ShownNames)

#include "tst_ShownNames.moc"
