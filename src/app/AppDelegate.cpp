#include "AppDelegate.h"

#include "model/Theme.h"
#include "platform/Beep.h"
#include "platform/TestHarness.h"

#include <QApplication>
#include <QMainWindow>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate()
{
    delete m_window;
}

void AppDelegate::applicationDidFinishLaunching()
{
    Beep::setHandler([] { QApplication::beep(); });
    Theme::shared()->apply();
    if (TestHarness::isActive())
        return;
    openWindow();
}

void AppDelegate::applicationWillTerminate()
{
    m_terminating = true;
}

void AppDelegate::openWindow()
{
    if (!m_window) {
        m_window = new QMainWindow;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setWindowTitle(QStringLiteral("Tovrel"));
        m_window->resize(1000, 640);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
