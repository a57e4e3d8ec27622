// Pasting what another program put on the clipboard, through a real X clipboard between two
// processes: a second process of this test owns the clipboard as a file manager writes it, and
// the pane pastes from it. A cut moves its files, once: the clipboard is emptied, nothing is left
// to paste. A copy is copied and stays the other program's.

#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include "model/FileClipboard.h"
#include "pane/FileBrowserViewController.h"
#include "pane/PaneState.h"
#include "platform/AlertPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace
{

const char ownClipboard[] = "--own-clipboard";

// The other program: puts the formats and payloads of its arguments on the clipboard, says
// "ready", and says "lost" and ends once another program has taken the clipboard or emptied it.
int runOtherProgram(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto *data = new QMimeData;
    for (int i = 2; i + 1 < argc; i += 2)
        data->setData(QString::fromLocal8Bit(argv[i]), QByteArray(argv[i + 1]));
    QClipboard *clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) {
            std::puts("lost");
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });
    clipboard->setMimeData(data, QClipboard::Clipboard);
    std::puts("ready");
    std::fflush(stdout);
    // Never outlives a test gone wrong for long.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}

QStringList names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class tst_PasteFromOtherPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AlertPresenter::setResponder({}); }

    void pasteWhatAnotherProgramPutThere_data()
    {
        QTest::addColumn<QStringList>("formats"); // format, payload, format, payload...; %1 %2
        QTest::addColumn<bool>("moves");          // are the two files' URLs
        QTest::newRow("GNOME's form, cut")
            << QStringList{"x-special/gnome-copied-files", "cut\n%1\n%2"} << true;
        QTest::newRow("KDE's form, cut")
            << QStringList{"text/uri-list", "%1\r\n%2\r\n", "application/x-kde-cutselection", "1"}
            << true;
        QTest::newRow("both forms, cut")
            << QStringList{"text/uri-list", "%1\r\n%2\r\n", "x-special/gnome-copied-files",
                           "cut\n%1\n%2", "application/x-kde-cutselection", "1"}
            << true;
        QTest::newRow("GNOME's form, copy")
            << QStringList{"x-special/gnome-copied-files", "copy\n%1\n%2"} << false;
    }

    void pasteWhatAnotherProgramPutThere()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, moves);
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/paste-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath("src")));
        QVERIFY(QDir().mkpath(dir.filePath("dst")));
        for (const char *name : {"a.txt", "b c.txt"}) {
            QFile file(dir.filePath(QStringLiteral("src/") + QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        const QString a = QString::fromLatin1(
            QUrl::fromLocalFile(dir.filePath("src/a.txt")).toEncoded());
        const QString b = QString::fromLatin1(
            QUrl::fromLocalFile(dir.filePath("src/b c.txt")).toEncoded());
        QStringList arguments{QString::fromLatin1(ownClipboard)};
        for (QString part : std::as_const(formats))
            arguments.append(part.replace(QLatin1String("%1"), a).replace(QLatin1String("%2"), b));

        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), arguments);
        const auto ended = qScopeGuard([&other] {
            if (other.state() != QProcess::NotRunning) {
                other.kill();
                other.waitForFinished();
            }
        });
        QVERIFY(other.waitForReadyRead(30000));
        QCOMPARE(other.readLine().trimmed(), QByteArray("ready"));
        QTRY_COMPARE(FileClipboard::fileURLs().size(), 2);
        QCOMPARE(FileClipboard::holdsCut(), moves);

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *pane = new FileBrowserViewController(QUrl::fromLocalFile(dir.filePath("dst")), {},
                                                   &window);
        layout->addWidget(pane);
        window.resize(700, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!pane->state()->isLoading());
        QVERIFY(pane->validateAction(QStringLiteral("paste:"), nullptr));
        pane->performAction(QStringLiteral("paste:"), nullptr);

        QTRY_COMPARE(names(dir.filePath("dst")), (QStringList{"a.txt", "b c.txt"}));
        QTRY_COMPARE(pane->state()->selectedCount(), 2);
        QCOMPARE(names(dir.filePath("src")),
                 (moves ? QStringList() : QStringList{"a.txt", "b c.txt"}));
        if (moves) {
            // Emptied: nothing is left to paste.
            QTRY_VERIFY(!FileClipboard::hasFiles());
            QVERIFY(!pane->validateAction(QStringLiteral("paste:"), nullptr));
        } else {
            QCOMPARE(other.state(), QProcess::Running);
            QCOMPARE(FileClipboard::fileURLs().size(), 2);
            QVERIFY(pane->validateAction(QStringLiteral("paste:"), nullptr));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], ownClipboard) == 0)
        return runOtherProgram(argc, argv);
    TestEnvironment::setUp();
    VirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_PasteFromOtherPrograms tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PasteFromOtherPrograms.moc"
