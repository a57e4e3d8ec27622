#include "app/AppDelegate.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationName(QStringLiteral("Tovrel"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));
    // Closing the last window does not quit: the application keeps running until it is quit.
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate delegate;
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
