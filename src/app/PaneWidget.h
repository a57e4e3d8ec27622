#pragma once

// What the window shell needs of a browser pane, and nothing more: the pane container and the
// browser window make, arrange, activate, navigate and close panes through this seam without
// knowing the browser pane's insides. The panes made are FileBrowserPanes unless a factory says
// otherwise (tests give the shell stand-ins). Main thread only.

#include "pane/SelectionBaseline.h"
#include "platform/ActionResponder.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PaneWidget;

// How a pane reports to its window controller.
class PaneDelegate
{
public:
    virtual ~PaneDelegate() = default;
    // At the end of every navigation, and when a tag view's title must change.
    virtual void fileBrowserDidNavigateTo(PaneWidget *pane, const QUrl &location) = 0;
    // Once per folder the pane opens in a new tab.
    virtual void fileBrowserOpenFolderInNewTab(PaneWidget *pane, const QUrl &folder) = 0;
};

class PaneWidget : public QWidget, public ActionResponder
{
    Q_OBJECT

public:
    // One selected item, as the window's commands need it.
    struct SelectedItem
    {
        QUrl url;
        bool isFolder = false;
        bool operator==(const SelectedItem &) const = default;
    };

    using Factory = std::function<PaneWidget *(const QUrl &location)>;

    explicit PaneWidget(QWidget *parent = nullptr);
    ~PaneWidget() override;

    // A new pane, not yet shown, for a folder's file URL or a tag view's location.
    static PaneWidget *create(const QUrl &location);
    // Where create() gets its panes; an empty factory makes FileBrowserPanes.
    static void setFactory(Factory factory);

    // Location texts as layouts store them: a file URL's path, any other location's full text.
    static QUrl locationFromText(const QString &text);
    static QString locationText(const QUrl &location);

    // The location shown (state.history.current).
    virtual QUrl currentLocation() const = 0;
    // The pane's observable state object, one for its whole life (the window model names it).
    virtual QObject *state() const = 0;
    // The flags the container writes on the pane's state.
    virtual bool isActivePane() const = 0;
    virtual void setActivePane(bool active) = 0;
    virtual bool isInSplit() const = 0;
    virtual void setInSplit(bool inSplit) = 0;

    // Shows `to`; once its listing has loaded, the items of `selecting` are selected.
    virtual void navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory) = 0;
    // The selected items in the order the list shows them; empty when nothing is selected.
    virtual QList<SelectedItem> selectedItems() const = 0;
    QList<QUrl> selectedURLs() const;
    virtual int selectedCount() const { return int(selectedItems().size()); }
    // Whether `test` holds for every selected item (true when none is selected), asked up to the
    // first item for which it fails: a menu's validation over a long selection reads no more
    // than it must, where the pane can hand its items one at a time.
    virtual bool everySelectedItem(const std::function<bool(const SelectedItem &)> &test) const;
    // After a file operation: selects `selecting` once they appear (for a few seconds) and reloads
    // at once every loaded folder of the pane that holds one of them. `since` is
    // selectionBaseline() as the operation began: a pane whose folder or selection has changed
    // since, or whose rows the user has chosen since, keeps them.
    virtual void refreshAfterChange(const QList<QUrl> &selecting, const SelectionBaseline &since) = 0;
    // The pane's folder, selection and the user's choices as an operation begins; `consumed`
    // are the items the operation takes away (a move's sources).
    virtual SelectionBaseline selectionBaseline(const QList<QUrl> &consumed) const = 0;

    // History and the enclosing folder, as the window's Go commands use them.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // The location is a folder on disk other than "/".
    virtual bool canGoToParent() const = 0;
    virtual void goToParent() = 0;
    // Opens the selected items as a double click does.
    virtual void openSelection() = 0;
    // Turns the pane's path bar into a text field; a pane without one does nothing.
    virtual void beginEditingPath() {}

    // A file the pane's preview shows whatever the selection.
    virtual void setPinnedPreviewURL(const std::optional<QUrl> &) {}
    // The list that takes the keyboard focus for the pane.
    virtual QWidget *outlineView() const = 0;
    // Puts the keyboard focus in the list while the pane is on screen (its tab shown, not set
    // aside in a narrow window) and the active pane of its window; otherwise nothing. Returns
    // whether it did.
    bool focusList();
    // The same once the events waiting now have been handled, judged then.
    void focusListLater();
    virtual void refreshGitStatus() {}
    // Stops watching and previewing; called once, when the pane is closed or its window closes.
    virtual void tearDown() = 0;

    // The list takes the focus once the pane has first appeared (focusListLater()).
    bool focusesOnFirstAppear = false;
    PaneDelegate *delegate = nullptr; // not owned: the window controller outlives its panes
    std::function<void()> onActivate;
    std::function<void()> onSwitchPane;
    std::function<void()> onClosePane;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_appeared = false;
};
