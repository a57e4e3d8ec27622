#include "TestEnvironment.h"

#include "settings/SettingsNavigation.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "tags/TagEditorView.h"
#include "tags/TagManagerView.h"
#include "tags/TagStore.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTabWidget>

class tst_SettingsWindowController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheWindowOnTheTabAsked()
    {
        SettingsWindowController &controller = SettingsWindowController::shared();
        QCOMPARE(&controller, &SettingsWindowController::shared());
        QVERIFY(!controller.window()); // made on first use

        controller.show(SettingsTab::tags);
        QWidget *window = controller.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("設定"));
        SettingsView *view = controller.view();
        QCOMPARE(view->count(), 6);
        const QStringList titles{"一般", "連携", "サイドバー", "タグ", "ショートカット", "履歴"};
        for (int i = 0; i < view->count(); ++i)
            QCOMPARE(view->tabText(i), titles.at(i));
        QCOMPARE(view->currentIndex(), 3);
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        QVERIFY(qobject_cast<TagManagerView *>(view->currentWidget()));

        // The user picks another tab; show(tags) goes back to the Tags tab.
        view->setCurrentIndex(0);
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::general);
        controller.show(SettingsTab::history);
        QCOMPARE(view->currentIndex(), 5);

        // Closing keeps the window: showing again shows the same one.
        window->close();
        QVERIFY(!window->isVisible());
        QTest::qWait(0);
        controller.show(SettingsTab::tags);
        QCOMPARE(controller.window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(view->currentIndex(), 3);
    }

    void tagManagerOfTheTagsTabUsesTheSharedStore()
    {
        SettingsWindowController::shared().show(SettingsTab::tags);
        auto *manager = qobject_cast<TagManagerView *>(
            SettingsWindowController::shared().view()->page(SettingsTab::tags));
        QVERIFY(manager);
        const qsizetype before = manager->rows().size();
        TagStore::shared()->createTag(QStringLiteral("from the store"));
        QCOMPARE(manager->rows().size(), before + 1);
    }

    // "タグを管理…" of the editor reaches the window through the hook the settings library installs.
    void tagEditorOpensTheTagsTab()
    {
        SettingsWindowController::installHooks();
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.show(SettingsTab::general);
        controller.window()->close();

        QWidget host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QPointer<TagEditorView> editor = TagEditorView::popUp(
            {QUrl::fromLocalFile(TestEnvironment::root())}, TagStore::shared(), &host,
            TagEditorView::Anchor{QRect(0, 0, 10, 10), Qt::BottomEdge});
        QTest::mouseClick(editor->findChild<QAbstractButton *>("manageButton"), Qt::LeftButton);
        QTRY_VERIFY(editor.isNull());
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        QCOMPARE(controller.view()->currentIndex(), 3);
    }
};

TOVREL_TEST_GUI_MAIN(tst_SettingsWindowController)
#include "tst_SettingsWindowController.moc"
