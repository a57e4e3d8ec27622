#pragma once

// A top-level window whose tab bar holds several "windows" (pages), as native window tabs do:
// each page belongs to its own controller, the group shows the selected one, and pages can be
// added after a given tab, merged from other groups or moved out into a new group. The tab bar is
// shown from two tabs on. Closing a tab asks the page's owner (pageCloseRequested); the owner
// takes the page out with removePage(). A group left without pages closes itself. A page may
// bring its own tab accessory (its close button): it travels with the page from group to group,
// and the page owns it while the page is in no group. Main thread.

#include "ActionResponder.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QMenuBar;
class QStackedWidget;
class QTabBar;

class TabGroupWindow : public QMainWindow, public ActionResponder
{
    Q_OBJECT

public:
    static inline const QString tabbingIdentifier = QStringLiteral("tovrel.browser");

    explicit TabGroupWindow(QWidget *parent = nullptr);
    ~TabGroupWindow() override;

    // Every new group gets a menu bar from this factory (the one main menu).
    static void setMenuBarFactory(std::function<QMenuBar *(QWidget *window)> factory);
    // The open groups, front (most recently active) first.
    static QList<TabGroupWindow *> groupsFrontToBack();
    static TabGroupWindow *groupOf(const QWidget *page);

    // Inserts `page` right after `after` (at the end when null) and selects it.
    void addPage(QWidget *page, const QString &title, QWidget *after = nullptr);
    void removePage(QWidget *page);
    QList<QWidget *> pages() const;
    QWidget *selectedPage() const;
    void selectPage(QWidget *page);
    void setPageTitle(QWidget *page, const QString &title);
    QString pageTitle(const QWidget *page) const;

    // The widget shown at the right end of the page's tab, in place of the tab bar's own close
    // button, in whichever group the page is now or later. The page's owner makes it.
    static void setTabAccessory(QWidget *page, QWidget *accessory);
    static QWidget *tabAccessory(const QWidget *page);
    // The widget the tab bar shows at the right end of the page's tab (the accessory, or the
    // stock close button of a page without one).
    QWidget *tabButton(const QWidget *page) const;

    // Moves every page of the other groups into this one, after its own.
    void mergeAllWindows();
    // Moves `page` into a new group of its own and returns that group.
    TabGroupWindow *moveTabToNewWindow(QWidget *page);

    // The frame as text, "{{x, y}, {w, h}}", with y counted from the bottom of the primary screen.
    QString frameText() const;
    bool setFrameText(const QString &text);

    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;
    ActionResponder *supplementalTarget(const QString &action) override;

Q_SIGNALS:
    void pageCloseRequested(QWidget *page);
    void selectedPageChanged(QWidget *page);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateChrome();
    void installAccessory(int index);
    void detachAccessory(int index);

    QTabBar *m_tabBar;
    QStackedWidget *m_stack;
    QList<QPointer<QWidget>> m_pages; // in tab order
};
