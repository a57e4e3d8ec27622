/*
 * Drives the palette through a real application delegate and browser window, then checks what its
 * model lists and where the window's panes end up. Before each test init builds a temporary folder
 * holding top/inner, a folder history database inside it and one window on top/inner; cleanup
 * takes all of it down again. Tests that need sidebar entries go through sidebar(), which swaps a
 * private store into the shared provider. From there runFromThePalette types a text and runs the
 * resulting item, while listed only opens the palette with a query and returns the ids.
 */
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/AppPalette.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaletteProvider.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneWidget.h"
#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "palette/FolderHistory.h"
#include "palette/PaletteController.h"
#include "palette/PaletteModel.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "platform/DefaultsStore.h"
#include "platform/TabGroupWindow.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

// The palette in a real browser window of the application, over real panes and folders.
class tst_AppPalette : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FolderHistory> m_history;
    // Borrowed from openWindow and never deleted here; init sets it anew for each test.
    BrowserWindowController *m_window = nullptr;

    // Stays null until a test calls sidebar(). Cleanup takes null to mean that neither the
    // provider nor the tag library has anything to undo.
    std::unique_ptr<SidebarStore> m_sidebar;

    PaletteController *palette() { return PaletteController::shared(); }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    PaneWidget *activePane() const { return m_window->panes()->active(); }

    // The action toggles, so the palette must be closed on entry. A failed check returns from this
    // helper only: the calling test is marked as failed but still goes on to its own next lines.
    void runFromThePalette(const QString &typed)
    {
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette()->isPanelVisible());
        PaletteTextField *field = palette()->view()->searchField();
        // Focus may arrive only after the event loop has run, so this polls instead of comparing
        // once.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Typed key by key; QTest's key clicks take ASCII only.
        for (const QChar character : typed)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        // The field must hold exactly the typed text, or the search below would answer a different
        // query.
        QCOMPARE(field->text(), typed);
        // Return is pressed only when the search has settled and found something, so that it acts
        // on results for the whole text and not for a part of it.
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QVERIFY(!palette()->model()->items().isEmpty());
        // The spy exists before the key press, so an execution signalled during the press itself
        // is counted too.
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(executed.size(), 1);
    }

    // A sidebar store of this test's own (its own defaults suite, the shared tag library) in
    // place of the shared one.
    SidebarStore *sidebar()
    {
        if (!m_sidebar) {
            // A new UUID for each store, so that entries saved by an earlier test or run are not
            // read back.
            const QString suite =
                QStringLiteral("palette-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_sidebar = std::make_unique<SidebarStore>(DefaultsStore::suite(suite),
                                                       TagStore::shared(), false);
            // static_cast checks nothing at run time: this relies on the shared provider being an
            // AppPalette.
            static_cast<AppPalette *>(PaletteProvider::shared())->setSidebarStore(m_sidebar.get());
        }
        return m_sidebar.get();
    }

    // The ids the palette lists for the text, from a fresh opening.
    QStringList listed(const QString &query)
    {
        // Closing first makes this a new opening even when an earlier call left the palette open.
        // The model is read straight after open, with no wait for a pending search, and the
        // palette stays open on return so that callers can look at the items.
        palette()->close();
        PaletteProvider::shared()->open(m_window, query);
        if (!palette()->model())
            return {};
        QStringList ids;
        for (const PaletteItem &item : palette()->model()->items())
            ids.append(item.id);
        return ids;
    }

    // QUuid writes lower-case hex digits while the palette's ids use upper case, so a tag 6f1c… is
    // looked for as tag:6F1C….
    static QString tagID(const QUuid &tag)
    {
        return QStringLiteral("tag:") + tag.toString(QUuid::WithoutBraces).toUpper();
    }

private Q_SLOTS:
    // The order matters. The history lives inside the temporary folder and is made the shared one
    // before the delegate starts, so folders visited by this window are recorded there. The pane
    // factory is set before the window opens, so that its first pane is already a real file
    // browser.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(path("top/inner")));
        m_history = std::make_unique<FolderHistory>(path("history.sqlite"));
        FolderHistory::setSharedForTesting(m_history.get());
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        m_window = m_delegate->openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(path("top/inner"))));
        // Widgets get the keyboard focus only in an active window, and the tests compare the
        // focused widget.
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
    }

    // Takes things down in an order that keeps each one's needs alive: the palette closes while
    // its window exists, the delegate goes before the pane factory and the shared history are
    // taken back.
    void cleanup()
    {
        palette()->close();
        if (m_sidebar) {
            // The favourites tag stays in the shared tag library: take it off again.
            const QList<SidebarItem> favorites = m_sidebar->favorites();
            // Walks the local list taken above, since removeFavorite changes the store's own
            // favourites during the loop. Entries that are not files, such as a placed tag, are
            // left for the test that placed them.
            for (const SidebarItem &entry : favorites) {
                if (entry.isFileItem())
                    m_sidebar->removeFavorite(entry.url);
            }
            // The provider must let go of the private store before the next line destroys it, or
            // it would keep a dangling pointer.
            static_cast<AppPalette *>(PaletteProvider::shared())->setSidebarStore(nullptr);
            m_sidebar.reset();
        }
        m_delegate.reset();
        PaneWidget::setFactory({});
        FolderHistory::setSharedForTesting(nullptr);
        // The sort commands write to the application's defaults, which outlive the delegate. Left
        // there, they would break the next sort row, which expects to start from the name key.
        AppDefaults::store()->remove(QStringLiteral("sortKey"));
        AppDefaults::store()->remove(QStringLiteral("sortAscending"));
        // The history has written what was queued before the folder it writes into goes.
        m_history.reset();
        m_dir.reset();
    }

    void paletteCommandOpensAndCloses()
    {
        QVERIFY(PaletteProvider::shared());
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette()->isPanelVisible());
        // The palette takes its current folder from the window it was opened in, here the only
        // pane's folder.
        QCOMPARE(palette()->model()->currentFolder(), QUrl::fromLocalFile(path("top/inner")));
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(!palette()->isPanelVisible());
    }

    // The palette has the keyboard, yet a pane command reaches the active pane.
    void paneCommandReachesThePane()
    {
        // The pane starts in top/inner, so one run of the parent command must land in top.
        runFromThePalette(QStringLiteral(">親フォルダ"));
        QTRY_COMPARE(activePane()->currentLocation(), QUrl::fromLocalFile(path("top")));
    }

    // The sort commands read which column from their menu item.
    void sortCommandSorts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::newRow("size") << ">サイズ" << toString(FileSortKey::size);
        QTest::newRow("kind") << ">種類" << toString(FileSortKey::kind);
    }

    void sortCommandSorts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        // Starting from name proves that the command made the change: in the size row the key is
        // name before the run and size after it.
        QCOMPARE(toString(Preferences::sort().key), toString(FileSortKey::name));
        runFromThePalette(typed);
        QTRY_COMPARE(toString(Preferences::sort().key), key);
    }

    void folderOpensAndIsRemembered()
    {
        runFromThePalette(path("top"));
        QTRY_COMPARE(activePane()->currentLocation(), QUrl::fromLocalFile(path("top")));
        // Running the item must hand the keyboard back from the search field to the pane's list.
        QTRY_COMPARE(QApplication::focusWidget(), activePane()->outlineView());
        QStringList remembered;
        // entries() is a coroutine; waitFor spins an event loop until it has finished, so the list
        // is complete before it is searched.
        const QList<FolderHistory::Entry> entries = QCoro::waitFor(m_history->entries());
        for (const FolderHistory::Entry &entry : entries)
            remembered.append(entry.path);
        QVERIFY(remembered.contains(path("top")));
    }

    // Favourites (under their own names), then the volumes; entries placed in a custom section
    // are the sidebar's own and not offered.
    void sidebarEntriesAreOffered()
    {
        QVERIFY(QDir().mkpath(path("top/placed")));
        SidebarStore *store = sidebar();
        const QUrl favorite = QUrl::fromLocalFile(path("top"));
        store->addFavorite(favorite);
        store->renameItem(path("top"), SidebarSection::favorites(), QStringLiteral("Box"));
        const std::optional<SidebarSection> section =
            store->createSection(QStringLiteral("Work"), std::nullopt);
        QVERIFY(section);
        store->placeURL(QUrl::fromLocalFile(path("top/placed")), *section);
        // Volumes are refreshed in the background. The expected list is built only after that
        // ends, or it and the palette could see different volumes.
        QTRY_VERIFY(!store->isRefreshingVolumes());

        // The store starts with the standard folders among its favourites.
        QStringList expected;
        for (const SidebarItem &entry : store->favorites() + store->volumes())
            expected.append(QStringLiteral("folder:") + entry.url.toLocalFile());
        QVERIFY(expected.contains(QStringLiteral("folder:") + path("top")));
        QVERIFY(!store->volumes().isEmpty());
        // Compares just the leading ids, so the palette may list further items after the sidebar's
        // entries.
        QCOMPARE(listed(QStringLiteral("#")).mid(0, expected.size()), expected);
        // The model still belongs to the opening made by listed above. An index into expected is
        // valid here because the comparison has shown the leading ids to be equal.
        const PaletteItem first = palette()->model()->items().at(
            expected.indexOf(QStringLiteral("folder:") + path("top")));
        QCOMPARE(first.title, QStringLiteral("Box"));
        QCOMPARE(first.detail, QStringLiteral("サイドバー"));
        QCOMPARE(first.url, favorite);

        // The folder itself is called top, so box can match only the new name, and does so without
        // regard to case. value(0) gives an empty string for an empty list, which fails the
        // comparison instead of reading out of range.
        QCOMPARE(listed(QStringLiteral("#box")).value(0), QStringLiteral("folder:") + path("top"));
        QVERIFY(!listed(QStringLiteral("#placed")).contains(QStringLiteral("folder:") + path("top/placed")));
    }

    // The palette reads the sidebar as it is when it opens.
    void storeChangesShowAtTheNextOpening()
    {
        SidebarStore *store = sidebar();
        const QString id = QStringLiteral("folder:") + path("top/inner");
        // Absence is checked first, so that finding the id later is due to addFavorite and not to
        // some other source of folders.
        QVERIFY(!listed(QStringLiteral("#inner")).contains(id));
        store->addFavorite(QUrl::fromLocalFile(path("top/inner")));
        QVERIFY(listed(QStringLiteral("#inner")).contains(id));
        store->renameItem(path("top/inner"), SidebarSection::favorites(), QStringLiteral("Desk"));
        QCOMPARE(listed(QStringLiteral("#desk")).value(0), id);
        store->removeFavorite(QUrl::fromLocalFile(path("top/inner")));
        // Both names are tried after the removal, as an entry left behind could still answer to
        // its given name or its folder name.
        QVERIFY(!listed(QStringLiteral("#desk")).contains(id));
        QVERIFY(!listed(QStringLiteral("#inner")).contains(id));
    }

    // A tag placed among the favourites opens the tag's view, like the tag itself.
    void tagEntryOpensTheTagView()
    {
        SidebarStore *store = sidebar();
        const std::optional<Tag> tag = TagStore::shared()->createTag(QStringLiteral("Projects"));
        QVERIFY(tag);
        store->placeTag(tag->id, SidebarSection::favorites());
        store->renameItem(tagID(tag->id), SidebarSection::favorites(), QStringLiteral("Current"));
        const QStringList ids = listed(QStringLiteral("#current"));
        QCOMPARE(ids.value(0), tagID(tag->id));
        // The tag exists in the library and among the favourites, but must be listed once, not
        // once for each.
        QCOMPARE(ids.count(tagID(tag->id)), 1);
        QCOMPARE(palette()->model()->items().first().title, QStringLiteral("Current"));
        // listed leaves the palette open, and the toggle in runFromThePalette would then close it
        // instead of opening it.
        palette()->close();
        runFromThePalette(QStringLiteral("#current"));
        QTRY_COMPARE(activePane()->currentLocation(),
                     QUrl(QStringLiteral("tovrel-tag:///")
                          + tag->id.toString(QUuid::WithoutBraces).toUpper()));
        // Cleanup removes file favourites only and the tag library is shared between tests, so
        // this test takes back both the favourite and the tag.
        store->removeFavoriteTag(tag->id);
        TagStore::shared()->deleteTag(tag->id);
    }

    void otherPaneSplitsOffOnce()
    {
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QTest::keyClicks(palette()->view()->searchField(), path("top"));
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        // Control with Return opens the folder in another pane: the window goes from one pane to
        // two, the first stays in top/inner, and the new one shows top and becomes active.
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(executed.size(), 1);
        const QList<PaneWidget *> panes = m_window->panes()->root()->panes();
        QCOMPARE(panes.size(), 2);
        QCOMPARE(panes.at(0)->currentLocation(), QUrl::fromLocalFile(path("top/inner")));
        QTRY_COMPARE(panes.at(1)->currentLocation(), QUrl::fromLocalFile(path("top")));
        QCOMPARE(activePane(), panes.at(1));
    }
};

TOVREL_TEST_GUI_MAIN(tst_AppPalette)
#include "tst_AppPalette.moc"
