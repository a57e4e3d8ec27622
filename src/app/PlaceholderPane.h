#pragma once

// A stand-in browser pane that shows the folder it is on: enough for the shell to be used and
// tested before the real pane is plugged in behind PaneWidget. It keeps a back-and-forth free
// history of one location, answers "copyPath:" and shows its close button while in a split.

#include "PaneWidget.h"

#include <QPointer>

class QLabel;
class QToolButton;

class PlaceholderPaneState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QUrl current;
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

    QUrl currentLocation() const override;
    QObject *state() const override;
    bool isActivePane() const override;
    void setActivePane(bool active) override;
    bool isInSplit() const override;
    void setInSplit(bool inSplit) override;
    void navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory) override;
    QWidget *outlineView() const override;
    void tearDown() override;

    bool isTornDown() const { return m_tornDown; }

    bool respondsToAction(const QString &action) const override;
    void performAction(const QString &action, QAction *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    PlaceholderPaneState *m_state;
    QLabel *m_header;
    QToolButton *m_closeButton;
    QWidget *m_list;
    bool m_tornDown = false;
    bool m_appeared = false;
};
