// What a screen reader meets in Tovrel's windows: every control it can act on has a name.

#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "palette/PaletteController.h"
#include "platform/TabGroupWindow.h"
#include "settings/SettingsTab.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

// Walks the accessibility tree of the real windows the way a screen reader does and collects the
// controls that have no name. Each test gets a fresh delegate and browser window on a temporary
// folder from init(), and cleanup() takes them down again. The browser and settings tests pass
// when the collected list is empty, and otherwise fail with the list as their message. The tab
// test instead follows one tab's accessible node down to its close button and presses it.
class tst_ScreenReaderView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDelegate> m_delegate;
    // Not owned: openWindow() hands it out in init(), and it is not used once cleanup() has reset
    // the delegate.
    BrowserWindowController *m_window = nullptr;

    // The controls under `node` that a screen reader can act on and that have no name, each as
    // its role and where it sits. A list's cells are its data (an item without tags has an empty
    // tags cell), not controls.
    static void unnamedControls(QAccessibleInterface *node, QStringList &found,
                                const QString &path = QString(), int depth = 0)
    {
        // The depth limit ends the walk even if a tree leads back into itself.
        if (!node || depth > 60)
            return;
        static const QList<QAccessible::Role> controls = {
            QAccessible::Button,       QAccessible::CheckBox, QAccessible::RadioButton,
            QAccessible::EditableText, QAccessible::Tree,     QAccessible::List,
            QAccessible::Table,        QAccessible::PageTab,  QAccessible::PageTabList,
            QAccessible::ComboBox,     QAccessible::SpinBox,  QAccessible::Slider,
            QAccessible::ListItem};
        const QAccessible::State state = node->state();
        // Leaves out the whole subtree, not just this node, so controls under a hidden parent are
        // not reported.
        if (state.invisible)
            return;
        // Roles are written in hexadecimal and joined from the root down: a button (0x2b) directly
        // in a window (0x9) gives "/9/2b".
        const QString here = path + u'/' + QString::number(int(node->role()), 16);
        // A name of spaces only counts as no name. Nodes without a QObject behind them, as item
        // view cells can be, are listed as "(item)".
        if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
            found.append(here + u' ' + (node->object() ? node->object()->metaObject()->className()
                                                      : "(item)")
                         + u' ' + node->text(QAccessible::Description));
        for (int i = 0; i < node->childCount(); ++i)
            unnamedControls(node->child(i), found, here, depth + 1);
    }

    static QStringList unnamedIn(QWidget *window)
    {
        QStringList found;
        unnamedControls(QAccessible::queryAccessibleInterface(window), found);
        return found;
    }

    static QAccessibleInterface *findNamed(QAccessibleInterface *node, QAccessible::Role role,
                                           const QString &name, int depth = 0)
    {
        if (!node || depth > 60)
            return nullptr;
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface *found = findNamed(node->child(i), role, name, depth + 1))
                return found;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_dir->filePath("top/inner")));
        QFile file(m_dir->filePath("top/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        m_window = m_delegate->openWindow(
            AppDelegate::onePathLayout(QUrl::fromLocalFile(m_dir->filePath("top"))));
        // The palette test waits for a focus widget, which Qt reports only while one of the
        // application's windows is active.
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
    }

    void cleanup()
    {
        // The palette and the settings window are shared objects that outlive the delegate. Left
        // visible, they would be among the top-level widgets the next browser test walks.
        PaletteController::shared()->close();
        if (QWidget *settings = SettingsWindowController::shared().window())
            settings->hide();
        m_delegate.reset();
        PaneWidget::setFactory({});
    }

    // The browser window with two tabs, the filter field and the palette open.
    void theBrowserWindowNamesEveryControl()
    {
        m_delegate->openTab(QUrl::fromLocalFile(m_dir->filePath("top/inner")), m_window);
        TabGroupWindow *group = m_window->tabGroup();
        // Selected before the two actions, which are sent to this window and not to the tab just
        // opened.
        group->selectPage(m_window->window());
        m_window->performAction(QStringLiteral("beginFilter:"), nullptr);
        m_window->performAction(QStringLiteral("togglePalette:"), nullptr);
        QVERIFY(PaletteController::shared()->isPanelVisible());
        QTRY_VERIFY(QApplication::focusWidget());

        QStringList unnamed = unnamedIn(group);
        // A panel that is a top-level window of its own is not reached from the group, so each
        // other visible window is walked too.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != group && window->isVisible())
                unnamed += unnamedIn(window);
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // Each tab holds its close button, pressable as a click closes the tab.
    void eachTabHoldsItsCloseButton()
    {
        m_delegate->openTab(QUrl::fromLocalFile(m_dir->filePath("top/inner")), m_window);
        TabGroupWindow *group = m_window->tabGroup();
        QCOMPARE(group->tabBar()->count(), 2);
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(group->tabBar());
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::PageTabList);
        QAccessibleInterface *second = bar->child(1);
        QVERIFY(second);
        QCOMPARE(second->role(), QAccessible::PageTab);
        QCOMPARE(second->text(QAccessible::Name), QStringLiteral("inner"));
        QCOMPARE(second->childCount(), 1);
        QAccessibleInterface *close = second->child(0);
        QCOMPARE(close->role(), QAccessible::Button);
        QCOMPARE(close->text(QAccessible::Name), QStringLiteral("タブを閉じる"));
        // Parent and index must agree with child(), since a screen reader moves through the tree
        // in both directions.
        QCOMPARE(close->parent(), second);
        QCOMPARE(second->indexOfChild(close), 0);
        QCOMPARE(bar->indexOfChild(second), 1);

        // Pressed through the accessible action, with no mouse event. The tab may go later, hence
        // the retrying compare, and the title left shows that the right one closed.
        close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(group->tabBar()->count(), 1);
        QCOMPARE(group->tabBar()->tabText(0), QStringLiteral("top"));
    }

    // Every page of the settings window.
    void theSettingsNameEveryControl_data()
    {
        QTest::addColumn<SettingsTab>("tab");
        const QStringList names = {"general", "integration", "sidebar", "tags", "shortcuts", "history"};
        // The enum's value picks the row's label, so value 2 runs as "sidebar". The label only
        // names the row; the tab itself is the data.
        for (const SettingsTab tab : allSettingsTabs())
            QTest::newRow(qPrintable(names.value(int(tab)))) << tab;
    }

    void theSettingsNameEveryControl()
    {
        QFETCH(SettingsTab, tab);
        SettingsWindowController::shared().show(tab);
        QWidget *window = SettingsWindowController::shared().window();
        // Exposure is enough here: the walk needs the window on screen, not the keyboard focus.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList unnamed = unnamedIn(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included here, after
// the class.
TOVREL_TEST_GUI_MAIN(tst_ScreenReaderView)
#include "tst_ScreenReaderView.moc"
