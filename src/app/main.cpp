#include "app/AppDelegate.h"

#include "platform/InterfaceLanguage.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char *argv[])
{
    // `Tovrel --open PATH...` (what the `tovrel` command runs) hands the paths to the running
    // Tovrel, starting one when none runs, and returns; it needs no display of its own.
    if (argc > 1 && qstrcmp(argv[1], "--open") == 0) {
        QCoreApplication launcher(argc, argv);
        return SingleInstance::handOver(QCoreApplication::arguments().mid(2),
                                        QCoreApplication::applicationFilePath());
    }

    QApplication application(argc, argv);
    // Japanese whatever the user's locale, before any window, text or worker thread exists.
    InterfaceLanguage::install();
    QApplication::setApplicationVersion(QStringLiteral(TOVREL_VERSION));
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationName(QStringLiteral("Tovrel"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));
    // Closing the last window does not quit: the application keeps running until it is quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its arguments to the running Tovrel and ends.
    SingleInstance instance;
    if (!instance.start(QApplication::arguments().mid(1)))
        return 0;

    AppDelegate delegate;
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                     [&delegate](const QStringList &arguments, const QString &workingDirectory) {
                         delegate.openFromAnotherStart(arguments, workingDirectory);
                     });
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    // Paths given to this first start are opened once the launch has run, as from outside.
    const QStringList paths = QApplication::arguments().mid(1);
    if (!paths.isEmpty()) {
        const QString workingDirectory = QDir::currentPath();
        QTimer::singleShot(0, &delegate, [&delegate, paths, workingDirectory] {
            delegate.openFromAnotherStart(paths, workingDirectory);
        });
    }
    return application.exec();
}
