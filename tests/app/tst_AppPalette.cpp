#include "TestEnvironment.h"

#include "app/AppDelegate.h"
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

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The palette in a real browser window of the application, over real panes and folders.
class tst_AppPalette : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FolderHistory> m_history;
    BrowserWindowController *m_window = nullptr;

    PaletteController *palette() { return PaletteController::shared(); }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    PaneWidget *activePane() const { return m_window->panes()->active(); }

    void runFromThePalette(const QString &typed)
    {
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette()->isPanelVisible());
        PaletteTextField *field = palette()->view()->searchField();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Typed key by key; QTest's key clicks take ASCII only.
        for (const QChar character : typed)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        QCOMPARE(field->text(), typed);
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QVERIFY(!palette()->model()->items().isEmpty());
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(executed.size(), 1);
    }

private Q_SLOTS:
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
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
    }

    void cleanup()
    {
        palette()->close();
        m_delegate.reset();
        PaneWidget::setFactory({});
        FolderHistory::setSharedForTesting(nullptr);
        AppDefaults::store()->remove(QStringLiteral("sortKey"));
        AppDefaults::store()->remove(QStringLiteral("sortAscending"));
    }

    void paletteCommandOpensAndCloses()
    {
        QVERIFY(PaletteProvider::shared());
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(palette()->isPanelVisible());
        QCOMPARE(palette()->model()->currentFolder(), QUrl::fromLocalFile(path("top/inner")));
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(!palette()->isPanelVisible());
    }

    // The palette has the keyboard, yet a pane command reaches the active pane.
    void paneCommandReachesThePane()
    {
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
        QCOMPARE(toString(Preferences::sort().key), toString(FileSortKey::name));
        runFromThePalette(typed);
        QTRY_COMPARE(toString(Preferences::sort().key), key);
    }

    void folderOpensAndIsRemembered()
    {
        runFromThePalette(path("top"));
        QTRY_COMPARE(activePane()->currentLocation(), QUrl::fromLocalFile(path("top")));
        QTRY_COMPARE(QApplication::focusWidget(), activePane()->outlineView());
        QStringList remembered;
        for (const FolderHistory::Entry &entry : m_history->entries())
            remembered.append(entry.path);
        QVERIFY(remembered.contains(path("top")));
    }

    void otherPaneSplitsOffOnce()
    {
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QTest::keyClicks(palette()->view()->searchField(), path("top"));
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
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
