#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "platform/AlertPresenter.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutStore.h"
#include "tags/TagEditorView.h"

#include "platform/ActionRouter.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

class tst_AppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lower layers reach the settings window and the alerts through hooks installed at launch.
    void launchInstallsTheHooks()
    {
        QVERIFY(!AlertPresenter::hasHandler());
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(AlertPresenter::hasHandler());

        QVERIFY(TagEditorView::openTagManager());
        QWidget *window = SettingsWindowController::shared().window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        window->close();
    }

    // The user's shortcuts are on the main menu as soon as it is installed, and later changes
    // reach that same menu.
    void launchAppliesStoredShortcuts()
    {
        AppDefaults::store()->setValue(
            QStringLiteral("shortcutOverrides"),
            QByteArray(R"({"togglePalette:|コマンドパレット…":{"key":"p","modifiers":1179648}})"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *palette = delegate.mainMenu()->item(QStringLiteral("togglePalette:"));
        QVERIFY(palette);
        QCOMPARE(palette->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        QCOMPARE(ShortcutStore::mainMenu(), delegate.mainMenu());

        ShortcutStore::set(KeyCombo{}, QStringLiteral("togglePalette:|コマンドパレット…"));
        QVERIFY(palette->shortcut().isEmpty());
    }

    void applicationCommandsAreAlwaysEnabled_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *action :
             {"newWindow:", "checkForUpdates:", "showSettings:", "installCommandLineTool:"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void applicationCommandsAreAlwaysEnabled()
    {
        QFETCH(QString, action);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *item = delegate.mainMenu()->item(action);
        QVERIFY(item);
        QCOMPARE(ActionRouter::target(action), static_cast<ActionResponder *>(&delegate));
        QVERIFY(ActionRouter::validate(item));
    }

    // The settings command shows the window on whatever tab was chosen last.
    void showSettingsKeepsTheSelectedTab()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        SettingsNavigation::shared()->setSelectedTab(SettingsTab::history);
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("showSettings:"))));
        QWidget *window = SettingsWindowController::shared().window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::history);
        window->close();
    }

    // The about item shows Tovrel's own name and version, once, however often it is chosen.
    void aboutPanelNamesTheApplication()
    {
        QApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *about = delegate.mainMenu()->item(QStringLiteral("orderFrontStandardAboutPanel:"));
        QVERIFY(ActionRouter::send(about));
        QVERIFY(ActionRouter::send(about));
        QList<QMessageBox *> panels;
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
                panels.append(box);
        }
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first()->windowTitle(), QStringLiteral("Tovrel について"));
        QCOMPARE(panels.first()->informativeText(), QStringLiteral("バージョン 1.2.3"));
        panels.first()->close();
        QApplication::setApplicationVersion(QString());
    }
};

TOVREL_TEST_GUI_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
