#pragma once

// The "ファイル操作" panel and the list of running file operations behind it. A run hands its
// operation to start() before its background work begins and to finish() when it ends, whatever
// the outcome. The panel comes up only when an operation still runs half a second after its
// start, so short runs never flash a window, and hides when the last one finishes. The user may
// close it; the runs go on.
//
// The panel is an ordinary tool window, not one that stays above every window: it comes up
// beside the key window as that window's tool window, and a question the run is waiting for (a
// name conflict) stays in front of it. It grows with its rows but stays whole on its screen,
// scrolling the rows it cannot hold. Main thread only.

#include <QObject>
#include <QPointer>

class FileOperation;
class QEvent;
class OperationsStore;
class OperationsView;
class QPoint;
class QRect;
class QSize;
class QWidget;

class OperationsPanelController final : public QObject
{
    Q_OBJECT

public:
    // Made on first use and kept for the life of the application object.
    static OperationsPanelController *shared();
    ~OperationsPanelController() override;

    OperationsStore *store() const { return m_store; }

    // Lists the operation and, when it still runs after the show delay, brings the panel to the
    // front without taking the keyboard focus.
    void start(FileOperation *operation);
    // Marks the operation finished and unlists it; hides the panel when nothing is left.
    void finish(FileOperation *operation);
    // Brings the panel to the front at once, without taking the keyboard focus: the application
    // waits for the runs it lists before it quits.
    void showPanel();
    // Stops every listed run as its row's cancel button does: only the flag is raised, and each
    // run cleans up after itself and then finishes its row.
    void cancelAll();

    // The panel when it has been built, else null (it is built on first need).
    QWidget *existingPanel() const;
    OperationsView *view() const;

    // Where the panel of `panelSize` first comes up: beside the key window's frame on that
    // window's screen (right, else left), else inside the screen at the window's bottom right
    // corner, away from the middle where the window's questions appear.
    static QPoint placement(const QRect &keyFrame, const QSize &panelSize, const QRect &screenArea);

    // Half a second in the application; tests shorten it.
    int showDelay() const { return m_showDelay; }
    void setShowDelayForTesting(int milliseconds) { m_showDelay = milliseconds; }
    // The next showing places the panel again, as the first one did.
    void forgetPlacementForTesting() { m_placed = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OperationsPanelController(QObject *parent);
    QWidget *panel();
    // The panel as tall as its rows, up to the screen's free area (then they scroll), and
    // moved back onto that area where it has grown past it.
    void fitToRows();
    static void keepOnScreen(QWidget *window, const QRect &free);

    OperationsStore *m_store;
    QPointer<QWidget> m_panel;
    QPointer<OperationsView> m_view;
    int m_showDelay = 500;
    bool m_placed = false;
};
