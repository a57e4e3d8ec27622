#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "platform/AlertPresenter.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsWindowController.h"
#include "tags/TagEditorView.h"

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
};

TOVREL_TEST_GUI_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
