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
// scrolling the rows it cannot hold.
//
// While the application waits for the runs before it quits, the panel says so above its rows,
// with a button that takes the quit back; Escape does the same when no widget of the panel or of
// a browser window takes it for itself. The application decides whether it quits: the panel only
// shows what it was told and reports the user's answer (quitWithdrawn()). Main thread only.

#include <QObject>
#include <QPointer>

class FileOperation;
class QEvent;
class QLabel;
class QPushButton;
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
    // waits for the runs it lists before it quits. It is a tool window of `over`, or else of the
    // key window; shown already, it becomes one again when the window it belonged to has closed.
    void showPanel(QWidget *over = nullptr);
    // Stops every listed run as its row's cancel button does: only the flag is raised, and each
    // run cleans up after itself and then finishes its row.
    void cancelAll();

    // Whether the panel says that the application quits once the listed runs end. Shown, it
    // offers quitWithdrawn() to the user; it says nothing more than it is told.
    void setQuitNotice(bool shown);
    bool isQuitNoticeShown() const { return m_quitNoticeShown; }
    // The notice's bar (its text and its button) once the panel is built, else null.
    QWidget *quitNotice() const { return m_quitNotice; }
    static QString quitNoticeText();
    static QString keepRunningTitle();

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

Q_SIGNALS:
    // The user takes back the quit the notice announced: its button, or Escape.
    void quitWithdrawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OperationsPanelController(QObject *parent);
    QWidget *panel();
    // The panel as tall as its rows, up to the screen's free area (then they scroll), and
    // moved back onto that area where it has grown past it.
    void fitToRows();
    static void keepOnScreen(QWidget *window, const QRect &free);
    // Whether `key` is an Escape that no widget took for itself and that reached the panel or a
    // browser window as a whole.
    bool isUnclaimedEscape(QObject *watched, QEvent *event) const;

    OperationsStore *m_store;
    QPointer<QWidget> m_panel;
    QPointer<OperationsView> m_view;
    QPointer<QWidget> m_quitNotice;
    bool m_quitNoticeShown = false;
    int m_showDelay = 500;
    bool m_placed = false;
};
