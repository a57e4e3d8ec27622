#pragma once

// The command palette: at most one at a time, over one browser window. Opening reads the live
// menu into commands, makes a fresh PaletteModel over the active pane's folder, the folder
// history and the sidebar's entries, and shows the panel 90 points below the window's top
// edge. Running the highlighted row closes the palette first; then a command is sent along the
// window's action chain with its menu item (as a click would), and a location opens by the
// modifiers held: none in the active pane, Ctrl in the other pane (splitting a single pane),
// Alt in a new tab, Ctrl+Shift in the terminal. The palette closes on Esc, on its command, and
// when another window takes the keyboard.
//
// Threading: main thread only. Whether a chosen item is a folder, and Tab completion of a typed
// path, are looked up on the user-initiated pool; the action follows when the answer is back.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <memory>

class PaletteHost;
class PaletteModel;
class PalettePanel;
class PaletteView;
struct PaletteItem;

class PaletteController : public QObject
{
    Q_OBJECT

public:
    static PaletteController *shared();
    ~PaletteController() override;

    // Closes any open palette and opens one over the host's window with `query` typed in.
    void open(PaletteHost *host, const QString &query);
    void close();
    // Runs the highlighted row with the modifiers held (beeps when there is nothing to run).
    void execute(Qt::KeyboardModifiers modifiers);

    bool isPanelVisible() const;
    PalettePanel *panel() const;
    PaletteView *view() const;
    // The model of the last palette opened; kept after closing until the next opening.
    PaletteModel *model() const { return m_model.get(); }

Q_SIGNALS:
    // A chosen item has been acted on (a command sent, a location opened); for tests.
    void itemExecuted();

private:
    PaletteController() = default;

    void completePath();
    QCoro::Task<> completeTypedPath(QString query);
    void click(int row);
    void run(const PaletteItem &item, Qt::KeyboardModifiers modifiers);
    QCoro::Task<> openLocation(QUrl url, unsigned modifiers, QPointer<PaletteHost> host);
    void open(const QUrl &url, bool isFolder, unsigned modifiers, PaletteHost *host);
    void openTag(const QUuid &tag, unsigned modifiers, PaletteHost *host);

    QPointer<PalettePanel> m_panel;
    QPointer<PaletteView> m_view;
    std::unique_ptr<PaletteModel> m_model;
    QPointer<PaletteHost> m_host;
    QMetaObject::Connection m_waitingForResults;
};
