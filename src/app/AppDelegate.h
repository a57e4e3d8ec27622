#pragma once

// The application's delegate: runs the launch steps once the event loop has started and owns the
// browser windows. Main thread only.

#include <QObject>
#include <QPointer>

class QMainWindow;

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Called once, from the first turn of the event loop.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    bool isTerminating() const { return m_terminating; }

private:
    void openWindow();

    bool m_terminating = false;
    QPointer<QMainWindow> m_window;
};
