// A program of the sanitizer build that shows one web page in a preview, as the program does, and,
// when told, forgets a text of its own while the preview's page handler answers the page: the
// handler's leak must be reported as the program's, while what the web engine itself keeps to the
// end is not.

#include "TestEnvironment.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace
{
[[gnu::noinline]] void leakWhileAnswering()
{
    char *text = new char[24];
    std::strcpy(text, "forgotten by a handler");
    std::printf("%zu\n", std::strlen(text));
}
} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    PreviewScheme::prepareApplication();
    QApplication application(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("leak")) {
        PreviewScheme::setAnswerHookForTesting([] {
            static bool once = false;
            if (!once) {
                once = true;
                leakWhileAnswering();
            }
        });
    } else if (what != QLatin1String("quiet")) {
        return 2;
    }
    QTemporaryDir folder;
    QFile page(QDir(folder.path()).filePath(QStringLiteral("page.html")));
    if (!folder.isValid() || !page.open(QIODevice::WriteOnly))
        return 3;
    page.write("<html><body><p>page</p></body></html>");
    page.close();
    int status = 4;
    {
        FilePreviewController preview(nullptr);
        preview.view()->resize(400, 300);
        preview.view()->show();
        QObject::connect(&preview, &FilePreviewController::pageLoaded, &application,
                         [&status](bool ok) {
                             status = ok ? 0 : 5;
                             QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                         });
        QTimer::singleShot(120000, &application, &QCoreApplication::quit);
        preview.show(QUrl::fromLocalFile(page.fileName()));
        application.exec();
    }
    PreviewScheme::setAnswerHookForTesting(nullptr);
    return status;
}
