#pragma once

// The browser pane as the window shell sees it: a PaneWidget that hosts one
// FileBrowserViewController, forwards the shell's calls to it and answers the pane commands of
// the menus (back, forward, enclosing folder, copy path, filter) on its behalf; the browser's own
// commands (files, clipboard, extras) it passes on to the browser.

#include "PaneWidget.h"

#include "pane/FileBrowserDelegate.h"

class FileBrowserViewController;

class FileBrowserPane : public PaneWidget, private FileBrowserDelegate
{
    Q_OBJECT

public:
    explicit FileBrowserPane(const QUrl &location, QWidget *parent = nullptr);
    ~FileBrowserPane() override;

    FileBrowserViewController *browser() const { return m_browser; }

    QUrl currentLocation() const override;
    QObject *state() const override;
    bool isActivePane() const override;
    void setActivePane(bool active) override;
    bool isInSplit() const override;
    void setInSplit(bool inSplit) override;
    void navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory) override;
    void setPinnedPreviewURL(const std::optional<QUrl> &url) override;
    QList<SelectedItem> selectedItems() const override;
    int selectedCount() const override;
    bool everySelectedItem(const std::function<bool(const SelectedItem &)> &test) const override;
    void refreshAfterChange(const QList<QUrl> &selecting, const SelectionBaseline &since) override;
    SelectionBaseline selectionBaseline(const QList<QUrl> &consumed) const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    bool canGoToParent() const override;
    void goToParent() override;
    void openSelection() override;
    void beginEditingPath() override;
    void refreshGitStatus() override;
    QWidget *outlineView() const override;
    void tearDown() override;

    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;
    const QWidget *itemView(const QString &action) const override;

private:
    void fileBrowserDidNavigateTo(FileBrowserViewController *pane, const QUrl &url) override;
    void fileBrowserOpenFolderInNewTab(FileBrowserViewController *pane, const QUrl &folder) override;

    FileBrowserViewController *m_browser;
};
