#include "ApplicationMain.h"

#include "AppDelegate.h"
#include "ApplicationIcon.h"
#include "CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/InterfaceLanguage.h"
#include "platform/SingleInstance.h"
#include "preview/PreviewScheme.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace
{
// The arguments from `first` on, decoded as file names are: QCoreApplication::arguments() turns
// a byte that is not UTF-8 into another character, and the path would name another item.
QStringList pathArguments(int argc, char *argv[], int first)
{
    QStringList paths;
    for (int i = first; i < argc; ++i)
        paths.append(FileSystem::decodePath(argv[i], qsizetype(qstrlen(argv[i]))));
    return paths;
}

// A display that is named but cannot be reached makes Qt's window-system plugin say so in English
// and abort (exit 134). While the application object is made, Qt's messages are held back; a fatal
// one is said in Japanese and ends the program as a missing display does, and the others are
// passed on once the application stands.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

QList<HeldMessage> &heldMessages()
{
    static QList<HeldMessage> messages;
    return messages;
}

void holdStartupMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        const QByteArray message = CommandLine::unreachableDisplayMessage().toUtf8();
        std::fputs(message.constData(), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages().append({type, QByteArray(context.category), text});
}

// Whether every path names something from this start: a relative one from a working folder that
// was removed names nothing, and each such is said as the `tovrel` command says it; nothing opens
// then, as for a mistyped path there.
bool resolvable(const QStringList &paths)
{
    const QStringList unresolvable
        = CommandLine::unresolvablePaths(paths, FileSystem::currentPath());
    for (const QString &path : unresolvable) {
        const QByteArray message = CommandLine::unresolvablePathMessage(path);
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
    }
    return unresolvable.isEmpty();
}

void passOnHeldMessages(QtMessageHandler handler)
{
    for (const HeldMessage &held : std::as_const(heldMessages())) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (handler)
            handler(held.type, context, held.text);
        else
            std::fprintf(stderr, "%s\n", held.text.toLocal8Bit().constData());
    }
    heldMessages().clear();
}
} // namespace

int ApplicationMain::run(int argc, char *argv[], const QString &version,
                         const std::function<void(AppDelegate &)> &prepare)
{
    // `Tovrel --open PATH...` (what the `tovrel` command runs) hands the paths to the running
    // Tovrel, starting one when none runs, and returns; it needs no display of its own. When the
    // one it starts cannot run, its reason is said here.
    if (argc > 1 && qstrcmp(argv[1], "--open") == 0) {
        const QStringList paths = pathArguments(argc, argv, 2);
        if (!resolvable(paths))
            return 1;
        QCoreApplication launcher(argc, argv);
        const SingleInstance::HandOver handed
            = SingleInstance::handOver(paths, QCoreApplication::applicationFilePath());
        const QByteArray message = CommandLine::handOverFailureMessage(handed);
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        return CommandLine::handOverExitCode(handed);
    }

    // --help and --version answer on the terminal and end, without a display; so does an option
    // that is not ours (nor Qt's), as an error.
    const QStringList given = pathArguments(argc, argv, 0);
    if (const auto answer = CommandLine::immediateAnswer(given, version)) {
        std::fputs(answer->toUtf8().constData(), stdout);
        return 0;
    }
    if (const auto option = CommandLine::unknownOption(given)) {
        std::fputs(CommandLine::unknownOptionMessage(*option).toUtf8().constData(), stderr);
        return 2;
    }
    // Taken before Qt takes its own options out of argv; the paths after "--" are not shown to
    // Qt at all, so that none of them is read as one of its options.
    const QStringList paths = CommandLine::paths(given);
    if (!resolvable(paths))
        return 1;
    // Without a display Qt would abort with a message of its own, in English.
    if (!CommandLine::hasDisplay(given)) {
        std::fputs(CommandLine::noDisplayMessage().toUtf8().constData(), stderr);
        return 1;
    }
    int qtArgc = CommandLine::qtArgumentCount(given);

    // The preview's page scheme and, as root, the web engine's sandbox switch must be set before
    // the application object exists.
    PreviewScheme::prepareApplication();
    const QtMessageHandler qtHandler = qInstallMessageHandler(holdStartupMessage);
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(qtHandler);
    passOnHeldMessages(qtHandler);
    // Japanese whatever the user's locale, before any window, text or worker thread exists.
    InterfaceLanguage::install();
    QApplication::setApplicationVersion(version);
    QApplication::setApplicationName(QStringLiteral("Tovrel"));
    QApplication::setOrganizationName(QStringLiteral("Tovrel"));
    QApplication::setDesktopFileName(QStringLiteral("tovrel"));
    ApplicationIcon::install();
    // Qt's own rule would wait for the settings window and the operations panel too; the
    // delegate quits when the last browser window closes and no operation runs.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its arguments to the running Tovrel and ends, and says so when they
    // did not reach it.
    SingleInstance instance;
    if (const std::optional<SingleInstance::HandOver> handed = instance.start(paths)) {
        const QByteArray message = CommandLine::handOverFailureMessage(*handed);
        std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
        return CommandLine::handOverExitCode(*handed);
    }

    AppDelegate delegate;
    if (prepare)
        prepare(delegate);
    QObject::connect(&application, &QApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationAboutToQuit);
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                     [&delegate](const QStringList &arguments, const QString &workingDirectory) {
                         delegate.openFromAnotherStart(arguments, workingDirectory);
                     });
    // Paths given to this first start are opened by the launch, as from outside.
    if (!paths.isEmpty())
        delegate.setLaunchArguments(paths, FileSystem::currentPath());
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
