#include "app/AppDelegate.h"
#include "app/CommandLine.h"

#include "platform/SingleInstance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // `Tovrel --open PATH...` (what the `tovrel` command runs) hands the paths to the running
    // Tovrel, starting one when none runs, and returns; it needs no display of its own.
    if (argc > 1 && qstrcmp(argv[1], "--open") == 0) {
        QCoreApplication launcher(argc, argv);
        return SingleInstance::handOver(QCoreApplication::arguments().mid(2),
                                        QCoreApplication::applicationFilePath());
    }

    // --help and --version answer on the terminal and end, without a display.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    if (const auto answer = CommandLine::immediateAnswer(given, QStringLiteral(TOVREL_VERSION))) {
        std::fputs(answer->toUtf8().constData(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TOVREL_VERSION));
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationName(QStringLiteral("Tovrel"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));
    // Qt's own rule would wait for the settings window and the operations panel too; the
    // delegate quits when the last browser window closes and no operation runs.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its arguments to the running Tovrel and ends.
    const QStringList paths = CommandLine::paths(QApplication::arguments());
    SingleInstance instance;
    if (!instance.start(paths))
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
    if (!paths.isEmpty()) {
        const QString workingDirectory = QDir::currentPath();
        QTimer::singleShot(0, &delegate, [&delegate, paths, workingDirectory] {
            delegate.openFromAnotherStart(paths, workingDirectory);
        });
    }
    return application.exec();
}
