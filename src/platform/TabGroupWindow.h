#pragma once

// A top-level window whose tab bar holds several "windows" (pages), as native window tabs do:
// each page belongs to its own controller, the group shows the selected one, and pages can be
// added after a given tab, merged from other groups or moved out into a new group. The tab bar is
// shown from two tabs on, with a "+" at its end that asks the selected page's owner for a new tab
// (the action newWindowForTab:). A tab dragged out of the bar and let go becomes a group of its
// own there; let go over another group's tab bar, it joins that group at that place. Closing a
// tab asks the page's owner (pageCloseRequested); the owner takes the page out with removePage(),
// or lets it go for good with discardPage(). A group left without pages closes itself. A page
// may bring its own tab accessory (its close button): it travels with the page from group to
// group, and the page owns it while the page is in no group. The group answers the window
// menu's tab commands (previous and next tab, move the tab to a new window, merge all windows) on
// the action chain. Main thread.

#include "ActionResponder.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractButton;
class QMenuBar;
class QStackedWidget;
class QTabBar;
class QToolButton;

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
    // Inserts `page` at tab `index` (clamped) and selects it.
    void insertPage(int index, QWidget *page, const QString &title);
    // Takes `page` out of the group and out of its window; the caller keeps it.
    void removePage(QWidget *page);
    // Takes `page`'s tab out at once, with its accessory, and deletes the page where it stands,
    // hidden, later from the event loop (or with the group, should that go first): its owner
    // holds it through a QPointer from now on. A page taken out of its window walks every widget
    // the window still holds (Qt's focus chain), which a group closing whole would do once for
    // each of its tabs.
    void discardPage(QWidget *page);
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

    // Shows the group in front of the others and makes it the active window; a minimised group
    // comes back as it was before (maximised stays maximised).
    void bringToFront();

    // Moves every page of the other groups into this one, after its own.
    void mergeAllWindows();
    // Moves `page` into a new group of its own and returns that group: its frame's top left at
    // `topLeft` when given, else a step down and right from this one; whole on a screen either way
    // (WindowPlacement).
    TabGroupWindow *moveTabToNewWindow(QWidget *page,
                                       const std::optional<QPoint> &topLeft = std::nullopt);

    // Where this group takes tabs dropped on it, in global coordinates: the top of the window
    // from its title bar down to its tab bar, or with one tab (the bar hidden) down to where the
    // bar would be.
    QRect tabDropArea() const;
    // What a tab of this group let go at `globalPos` after a drag becomes: it joins the front
    // group whose drop area is there, at that place among its tabs; near its own bar it stays;
    // anywhere else it becomes a group of its own there. Returns the group that shows it now.
    TabGroupWindow *dropTab(QWidget *page, const QPoint &globalPos);

    QTabBar *tabBar() const { return m_tabBar; }
    // The "+" at the end of the tab bar.
    QAbstractButton *newTabButton() const;

    // The frame as text, "{{x, y}, {w, h}}", with y counted from the bottom of the primary screen.
    QString frameText() const;
    // Takes the frame a text gives, placed whole on a screen; false when the text is no frame.
    bool setFrameText(const QString &text);
    // The window's geometry a frame text gives, as it was (not placed); none when it is no frame.
    static std::optional<QRect> frameFromText(const QString &text);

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeOut(QWidget *page, bool discard);
    void updateChrome();
    // Selects the tab `step` places on, going round from the last tab to the first.
    void selectNeighbourTab(int step);
    void installAccessory(int index);
    void detachAccessory(int index);
    // Whether a tab let go at `globalPos` leaves this group's bar.
    bool isOutsideTabBar(const QPoint &globalPos) const;
    void showDragImage(const QPoint &globalPos);
    void endTabDrag();

    QTabBar *m_tabBar;
    QWidget *m_tabStrip; // the bar and its "+"
    QToolButton *m_newTabButton;
    QAction *m_newTabAction;
    QStackedWidget *m_stack;
    QList<QPointer<QWidget>> m_pages; // in tab order
    bool m_closingAll = false; // the group is closing its tabs: the tab strip stays hidden

    // The tab being dragged with the mouse, and a picture of its page once it leaves the bar.
    QPointer<QWidget> m_draggedPage;
    QPointer<QWidget> m_dragImage;
};
