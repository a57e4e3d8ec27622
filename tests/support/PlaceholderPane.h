#pragma once

// A stand-in browser pane that shows the folder it is on, for the shell's tests: windows, tabs
// and pane layouts are arranged, navigated and closed without listing a folder. It keeps a back
// and forward history, a selection that tests set, answers "copyPath:" and shows its close
// button while in a split. Tests make the shell use it with
// PaneWidget::setFactory(PlaceholderPane::factory()).

#include "app/PaneWidget.h"

#include <QPointer>

class QLabel;
class QToolButton;

class PlaceholderPaneState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QUrl current;
    QList<QUrl> backStack;    // most recent last
    QList<QUrl> forwardStack; // most recent last
    bool isActive = true;
    bool isInSplit = false;

Q_SIGNALS:
    void changed();
};

class PlaceholderPane : public PaneWidget
{
    Q_OBJECT

public:
    explicit PlaceholderPane(const QUrl &location, QWidget *parent = nullptr);
    ~PlaceholderPane() override;

    // Makes placeholders, for PaneWidget::setFactory().
    static PaneWidget::Factory factory();

    QUrl currentLocation() const override;
    QObject *state() const override;
    bool isActivePane() const override;
    void setActivePane(bool active) override;
    bool isInSplit() const override;
    void setInSplit(bool inSplit) override;
    void navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory) override;
    QList<SelectedItem> selectedItems() const override;
    void refreshAfterChange(const QList<QUrl> &selecting, const SelectionBaseline &since) override;
    SelectionBaseline selectionBaseline(const QList<QUrl> &) const override { return {}; }
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    bool canGoToParent() const override;
    void goToParent() override;
    void openSelection() override;
    QWidget *outlineView() const override;
    void tearDown() override;

    bool isTornDown() const { return m_tornDown; }
    // The selection; a placeholder has no rows to select, so it is set (tests).
    void setSelectedItems(const QList<SelectedItem> &items) { m_selection = items; }
    // What the last navigation asked to select, and every refresh asked of the pane.
    QList<QUrl> lastSelecting() const { return m_lastSelecting; }
    QList<QList<QUrl>> refreshes() const { return m_refreshes; }

    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, QAction *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    PlaceholderPaneState *m_state;
    QLabel *m_header;
    QToolButton *m_closeButton;
    QWidget *m_list;
    QList<SelectedItem> m_selection;
    QList<QUrl> m_lastSelecting;
    QList<QList<QUrl>> m_refreshes;
    bool m_tornDown = false;
};
