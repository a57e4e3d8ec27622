// A program of the sanitizer build that shows one file in a preview, as the program does, and
// ends once the preview shows it. Told to, it forgets a text of its own meanwhile: that must be
// reported as the program's, while what the libraries under the preview keep or lose is not.
// It plays sounds and films offscreen, as the preview controller's tests do, and like them unwinds
// each allocation's stack in full.
//
//   quiet, leak        a web page; the leak made while the preview's page handler answers
//   sound, sound leak  a sound, played by no sound server here; the leak made from the event loop
//                      once the player has loaded it, as the preview takes the player's news
//   media, media leak  two sounds and a film in turn, each shown once the last has loaded, as
//                      the user arrows through them; the leak made once the film has loaded
//   damaged pdf        a PDF document cut short
//   quarks             no preview: more quarks than GLib's first two tables hold

#include "../preview/FilmFixture.h"
#include "../preview/SoundFixture.h"
#include "TestEnvironment.h"
#include "preview/FilePreviewController.h"
#include "preview/MediaPreview.h"
#include "preview/PreviewScheme.h"
#include "preview/QuickLookView.h"

#include <QApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <glib.h>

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

[[gnu::noinline]] void leakWhilePlaying()
{
    char *text = new char[24];
    std::strcpy(text, "forgotten while playing");
    std::printf("%zu\n", std::strlen(text));
}

// GLib drops each of its quark tables as it outgrows it, 2048 quarks at a time.
[[gnu::noinline]] void makeManyQuarks()
{
    for (int i = 0; i < 5000; ++i)
        g_quark_from_string(QByteArray("quark-" + QByteArray::number(i)).constData());
}

// Two seconds of silence in MPEG audio: frames of 128 kbit/s, 44.1 kHz, mono, that hold nothing.
QByteArray silentMP3()
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    return frame.repeated(77);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    PreviewScheme::prepareApplication();
    QApplication application(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (what == QLatin1String("quarks")) {
        makeManyQuarks();
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
        return application.exec();
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        return 3;
    // The files shown in turn, each with its contents.
    QList<std::pair<QString, QByteArray>> files;
    if (what == QLatin1String("quiet") || what == QLatin1String("leak")) {
        files = {{QStringLiteral("page.html"), "<html><body><p>page</p></body></html>"}};
    } else if (what == QLatin1String("sound") || what == QLatin1String("sound leak")) {
        files = {{QStringLiteral("silence.mp3"), silentMP3()}};
    } else if (what == QLatin1String("media") || what == QLatin1String("media leak")) {
        files = {{QStringLiteral("silence.mp3"), silentMP3()},
                 {QStringLiteral("tone.wav"), wavBytes(2)},
                 {QStringLiteral("film.avi"), aviBytes(10, Qt::red)}};
    } else if (what == QLatin1String("damaged pdf")) {
        files = {{QStringLiteral("cut.pdf"),
                  "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                  "2 0 obj\n<< /Type /Pages"}};
    } else {
        return 2;
    }
    QList<QUrl> shown;
    for (const auto &[name, bytes] : std::as_const(files)) {
        if (!write(folder.filePath(name), bytes))
            return 3;
        shown.append(QUrl::fromLocalFile(folder.filePath(name)));
    }
    if (what == QLatin1String("leak")) {
        PreviewScheme::setAnswerHookForTesting([] {
            static bool once = false;
            if (!once) {
                once = true;
                leakWhileAnswering();
            }
        });
    }

    int status = 4;
    {
        FilePreviewController preview(nullptr);
        preview.view()->resize(400, 300);
        preview.view()->show();
        const auto end = [&status](int with) {
            status = with;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        };
        QObject::connect(&preview, &FilePreviewController::pageLoaded, &application,
                         [&end](bool ok) { end(ok ? 0 : 5); });
        // The viewers other than the page say nothing when they show a file: the probe looks.
        // Each player that has loaded its file lets the next file be shown.
        QTimer look;
        QPointer<const QMediaPlayer> loaded; // not a new player made where an old one was
        QObject::connect(&look, &QTimer::timeout, &application, [&] {
            const QMediaPlayer *player =
                preview.mediaPreview() ? preview.mediaPreview()->player() : nullptr;
            const QPdfDocument *document =
                preview.pdfView() ? preview.pdfView()->document() : nullptr;
            if (player && player != loaded && player->mediaStatus() == QMediaPlayer::LoadedMedia) {
                loaded = player;
                if (!shown.isEmpty()) {
                    preview.show(shown.takeFirst());
                    return;
                }
                if (what.endsWith(QLatin1String(" leak")))
                    leakWhilePlaying();
                look.stop();
                end(0);
            } else if (player && player->mediaStatus() == QMediaPlayer::InvalidMedia) {
                look.stop();
                end(6);
            } else if ((document && document->status() == QPdfDocument::Status::Error)
                       || (preview.quickLookView()
                           && !preview.quickLookView()->noteText().isEmpty())) {
                // The document could not be read, which the preview says in its place.
                look.stop();
                end(0);
            }
        });
        look.start(20);
        QTimer::singleShot(120000, &application, &QCoreApplication::quit);
        preview.show(shown.takeFirst());
        application.exec();
    }
    PreviewScheme::setAnswerHookForTesting(nullptr);
    return status;
}
