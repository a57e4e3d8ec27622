// The preview controller over real files: kinds from the MIME database, zoom, the generated
// page in a real (offscreen) web view, watching, links and the scheme that serves the page.

#include "FakeBrowser.h"
#include "FilmFixture.h"
#include "PoolGate.h"
#include "PageScript.h"
#include "PictureFixture.h"
#include "PreviewTestMain.h"
#include "SoundFixture.h"
#include "preview/FilePreviewController.h"
#include "preview/ImagePreview.h"
#include "platform/ElidedLabel.h"
#include "preview/MediaPreview.h"
#include "preview/PreviewScheme.h"
#include "preview/QuickLookView.h"
#include "model/AppDefaults.h"
#include "model/Theme.h"
#include "platform/AlertPresenter.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMediaPlayer>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Opens the FIFO for writing without waiting and closes it again at once: a reader waiting in
// its open is let go (it reads the end of the file). True when there was such a reader.
bool releaseReaders(const QString &fifo)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // ENXIO: nobody has it open for reading
    ::close(fd);
    return true;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page the scheme serves for a preview's Markdown or CSV file; empty before it is made.
QByteArray servedPage(const FilePreviewController &preview)
{
    const QUrl page = preview.pageURL();
    const QUuid token = QUuid::fromString(page.host());
    const std::optional<PreviewScheme::Answer> answer =
        PreviewScheme::answer(token, PreviewScheme::path(token, page));
    return answer ? answer->page : QByteArray();
}

// The files in the folders where earlier versions wrote their pages.
QStringList pageFolderFiles()
{
    const QStringList folders = {
        qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tovrel-preview"),
        qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Tovrel/tovrel-preview")};
    QStringList files;
    for (const QString &folder : folders) {
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            files.append(folder + u'/' + entry);
    }
    return files;
}

// A PDF document of `pages` pages at `path`, each page showing its number (or `text`).
void writePDF(const QString &path, int pages, const QString &text = QString())
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 100, text.isEmpty() ? QString::number(page) : text);
    }
}

// A font file the system has, to be served beside a page.
QString anyFontFile()
{
    QDirIterator fonts(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                       QDir::Files, QDirIterator::Subdirectories);
    return fonts.hasNext() ? fonts.next() : QString();
}

} // namespace

using Kind = FilePreviewController::Kind;
using Viewer = FilePreviewController::Viewer;
Q_DECLARE_METATYPE(std::optional<FilePreviewController::Kind>)

class tst_FilePreviewController : public QObject
{
    Q_OBJECT
    // What the costly functions take, in seconds, on a loaded machine (all their rows): the
    // parts CTest runs are balanced by it (TestEnvironment::exec). The web and the wide-table
    // rows cost most; a function not named here costs about a second.
    Q_CLASSINFO("cost:wideTableIsBuiltOffTheMainThread", "64")
    Q_CLASSINFO("cost:aScriptedPageSendsAnAddressOutOnlyOnceTheUserAgrees", "37")
    Q_CLASSINFO("cost:longFilesAreShownCut", "32")
    Q_CLASSINFO("cost:csvRowCut", "18")
    Q_CLASSINFO("cost:picturesLoadOnlyFromTheFolder", "15")
    Q_CLASSINFO("cost:navigationPolicy", "14")
    Q_CLASSINFO("cost:onlyRegularFilesAreRead", "9")
    Q_CLASSINFO("cost:wheelAndPinchZoomLikeTheCommands", "8")
    Q_CLASSINFO("cost:pdfViewsOutliveTheirPreviews", "7")
    Q_CLASSINFO("cost:header", "6")
    Q_CLASSINFO("cost:scriptsRunOnlyWhenSwitchedOn", "5")
    Q_CLASSINFO("cost:styleSheetsAndFontsOfTheFolderLoad", "4")
    Q_CLASSINFO("cost:pagesFollowTheAppearance", "4")
    Q_CLASSINFO("cost:rewatchIsForTheFileItWasStartedFor", "4")
    Q_CLASSINFO("cost:replacingTheFileReloadsOnceAndStaysWatched", "4")
    Q_CLASSINFO("cost:unreadableCSVSaysSo", "3")
    Q_CLASSINFO("cost:scriptsFollowEachPage", "3")
    Q_CLASSINFO("cost:zoomStoresTheSetting", "3")
    Q_CLASSINFO("cost:previewsLeaveNoPagesBehind", "2")
    Q_CLASSINFO("cost:anEarlierPageIsNeverShownForALaterFile", "2")
    Q_CLASSINFO("cost:writeInPlaceReloadsAtTheSameScroll", "2")
    Q_CLASSINFO("cost:markdownRendersInTheWebView", "2")
    Q_CLASSINFO("cost:whatAPageShowsFromTheWebShows", "2")

private Q_SLOTS:
    void init();
    void kind_data();
    void kind();
    void viewer_data();
    void viewer();
    void zoomSteps_data();
    void zoomSteps();
    void zoomStoresTheSetting();
    void markdownRendersInTheWebView();
    void csvRowCut_data();
    void csvRowCut();
    void unreadableCSVSaysSo();
    void schemeServesOnlyTheFolder_data();
    void schemeServesOnlyTheFolder();
    void writeInPlaceReloadsAtTheSameScroll();
    void replacingTheFileReloadsOnceAndStaysWatched();
    void rewatchIsForTheFileItWasStartedFor();
    void linkPolicy_data();
    void linkPolicy();
    void navigationPolicy_data();
    void navigationPolicy();
    void clickedLinkGoesToThePane();
    void aScriptedPageSendsAnAddressOutOnlyOnceTheUserAgrees_data();
    void aScriptedPageSendsAnAddressOutOnlyOnceTheUserAgrees();
    void scriptsRunOnlyWhenSwitchedOn();
    void scriptButtonSaysWhatAPageLoses_data();
    void scriptButtonSaysWhatAPageLoses();
    void header_data();
    void header();
    void fileItsViewerCannotReadIsShownAsADocument_data();
    void fileItsViewerCannotReadIsShownAsADocument();
    void pdfKeepsItsPageAndZoomResets();
    void pdfViewsOutliveTheirPreviews();
    void mediaKeepsItsPlayerOnReload();
    void stopThenReloadDoesNothing();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void longFilesAreShownCut_data();
    void longFilesAreShownCut();
    void picturesLoadOnlyFromTheFolder_data();
    void picturesLoadOnlyFromTheFolder();
    void whatAPageShowsFromTheWebShows();
    void styleSheetsAndFontsOfTheFolderLoad_data();
    void styleSheetsAndFontsOfTheFolderLoad();
    void scriptsFollowEachPage();
    void wheelAndPinchZoomLikeTheCommands_data();
    void wheelAndPinchZoomLikeTheCommands();
    void newPDFFitsTheWidth();
    void headerTooltipsNameTheKeysPressedHere_data();
    void headerTooltipsNameTheKeysPressedHere();
    void wideTableIsBuiltOffTheMainThread();
    void anEarlierPageIsNeverShownForALaterFile_data();
    void anEarlierPageIsNeverShownForALaterFile();
    void pagesFollowTheAppearance_data();
    void pagesFollowTheAppearance();
    void mediaShowsAPictureOrItsFace_data();
    void mediaShowsAPictureOrItsFace();
    void mediaTimes_data();
    void mediaTimes();
    void headerShortensALongName();
    void viewersAreMadeForTheirFirstFile_data();
    void viewersAreMadeForTheirFirstFile();
    void viewAndPageGoWithTheController();
    void previewsLeaveNoPagesBehind();
    void pagesLeftBehindAreRemoved_data();
    void pagesLeftBehindAreRemoved();

private:
    QString write(const QString &name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FilePreviewController::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    AppDefaults::store()->remove(QStringLiteral("previewZoom"));
}

QString tst_FilePreviewController::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

void tst_FilePreviewController::kind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<Kind>>("kind");

    QTest::newRow("MD in capitals") << "x.MD" << std::optional(Kind::markdown);
    QTest::newRow("markdown") << "a.markdown" << std::optional(Kind::markdown);
    QTest::newRow("mkdn") << "a.mkdn" << std::optional(Kind::markdown);
    QTest::newRow("HTML") << "b.HTML" << std::optional(Kind::html);
    QTest::newRow("xhtml") << "b.xhtml" << std::optional(Kind::html);
    QTest::newRow("tsv") << "c.tsv" << std::optional(Kind::csv);
    QTest::newRow("tab") << "c.tab" << std::optional(Kind::csv);
    for (const char *source : {"d.ts", "d.mts", "d.cts", "d.tsx"})
        QTest::newRow(source) << source << std::optional<Kind>();
    for (const char *visual : {"e.png", "e.JPG", "e.pdf", "e.mp4", "e.mp3", "e.xlsx", "e.docx",
                               "e.doc", "e.pptx", "e.rtf", "e.odp", "e.svg"})
        QTest::newRow(visual) << visual << std::optional(Kind::visual);
    QTest::newRow("plain text") << "f.txt" << std::optional<Kind>();
    QTest::newRow("source code") << "f.cpp" << std::optional<Kind>();
    QTest::newRow("no extension") << "README" << std::optional<Kind>();
    QTest::newRow("unknown extension") << "f.zzqq" << std::optional<Kind>();
    QTest::newRow("archive") << "f.zip" << std::optional<Kind>();
}

void tst_FilePreviewController::kind()
{
    QFETCH(QString, name);
    QTEST(FilePreviewController::kind(QUrl::fromLocalFile(QStringLiteral("/some/") + name)), "kind");
}

void tst_FilePreviewController::viewer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Viewer>("viewer");

    QTest::newRow("pdf") << "a.pdf" << Viewer::pdf;
    QTest::newRow("video") << "a.mp4" << Viewer::media;
    QTest::newRow("audio") << "a.mp3" << Viewer::media;
    QTest::newRow("image") << "a.png" << Viewer::image;
    QTest::newRow("document") << "a.docx" << Viewer::quickLook;
    QTest::newRow("no content type") << "a" << Viewer::quickLook;
}

void tst_FilePreviewController::viewer()
{
    QFETCH(QString, name);
    QTEST(FilePreviewController::viewer(QUrl::fromLocalFile(QStringLiteral("/some/") + name)), "viewer");
}

void tst_FilePreviewController::zoomSteps_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("label");

    const QStringList upFrom100 = {"110%", "125%", "150%", "175%", "200%", "250%", "300%", "400%", "500%", "500%"};
    double value = 1.0;
    for (const QString &label : upFrom100) {
        QTest::addRow("up from %s", qPrintable(FilePreviewController::zoomText(value))) << value << true << label;
        value = FilePreviewController::zoomStep(value, true);
    }
    const QStringList downFrom100 = {"90%", "80%", "75%", "67%", "50%", "33%", "25%", "25%"};
    value = 1.0;
    for (const QString &label : downFrom100) {
        QTest::addRow("down from %s", qPrintable(FilePreviewController::zoomText(value))) << value << false << label;
        value = FilePreviewController::zoomStep(value, false);
    }
    QTest::newRow("up after a pinch to 137") << 1.37 << true << "150%";
    QTest::newRow("down after a pinch to 137") << 1.37 << false << "125%";
    QTest::newRow("106 skips 110") << 1.06 << true << "125%";
    QTest::newRow("beyond the top") << 7.0 << true << "500%";
    QTest::newRow("beyond the bottom") << 0.1 << false << "25%";
}

void tst_FilePreviewController::zoomSteps()
{
    QFETCH(double, from);
    QFETCH(bool, up);
    QTEST(FilePreviewController::zoomText(FilePreviewController::zoomStep(from, up)), "label");
    QCOMPARE(FilePreviewController::zoomText(0.67), QStringLiteral("67%"));
    QCOMPARE(FilePreviewController::zoomText(0.33), QStringLiteral("33%"));
    QCOMPARE(FilePreviewController::zoomText(1.125), QStringLiteral("113%"));
}

void tst_FilePreviewController::zoomStoresTheSetting()
{
    const QString file = write("a.md", "# A\n");
    FilePreviewController preview(nullptr);
    preview.show(QUrl::fromLocalFile(file));
    for (int i = 0; i < 12; ++i)
        preview.stepZoom(true);
    QCOMPARE(AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")), 5.0);
    QCOMPARE(preview.zoomLabelText(), QStringLiteral("500%"));
    preview.stepZoom(false);
    QCOMPARE(AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")), 4.0);
    // The next new file starts at the stored zoom; the reset writes 1.0.
    FilePreviewController other(nullptr);
    other.show(QUrl::fromLocalFile(write("b.md", "b")));
    QCOMPARE(other.zoomLabelText(), QStringLiteral("400%"));
    other.resetZoom();
    QCOMPARE(AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")), 1.0);
    QCOMPARE(other.zoomLabelText(), QStringLiteral("100%"));
}

void tst_FilePreviewController::markdownRendersInTheWebView()
{
    const QString file = write("doc/readme.md", "# Title\n\n[sib](other.md)\n");
    FilePreviewController preview(nullptr);
    preview.view()->resize(600, 400);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(evaluate(preview, "document.querySelector('h1').id").toString(), QStringLiteral("title"));
    // Relative links resolve against the document's folder, in the preview's own scheme.
    const QString href = evaluate(preview, "document.querySelector('a').href").toString();
    QCOMPARE(PreviewScheme::path(QUuid::fromString(QUrl(href).host()), QUrl(href)),
             m_dir->filePath("doc/other.md"));
    QVERIFY(servedPage(preview).contains("<h1 id=\"title\">Title</h1>"));
}

void tst_FilePreviewController::csvRowCut_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("meta");

    QTest::newRow("2000 rows are all shown") << 2000 << "1999 行 × 1 列（区切り：カンマ）</p>";
    QTest::newRow("2001 rows are cut")
        << 2001 << "1999 行 × 1 列（区切り：カンマ）・先頭の 1999 行だけを表示しています</p>";
    QTest::newRow("many more rows are cut")
        << 50000 << "1999 行 × 1 列（区切り：カンマ）・先頭の 1999 行だけを表示しています</p>";
}

void tst_FilePreviewController::csvRowCut()
{
    QFETCH(int, rows);
    QByteArray csv;
    for (int i = 0; i < rows; ++i)
        csv += QByteArray::number(i) + '\n';
    const QString file = write("t.csv", csv);
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    const QString html = QString::fromUtf8(servedPage(preview));
    QFETCH(QString, meta);
    QVERIFY2(html.contains(meta), qPrintable(html.left(2000)));
    QVERIFY(html.contains("<td class=\"rn\">1999</td>"));
    QVERIFY(!html.contains("<td class=\"rn\">2000</td>"));
}

void tst_FilePreviewController::unreadableCSVSaysSo()
{
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("a&<b>\".csv"))));
    QVERIFY(loaded.wait(30000));
    const QByteArray html = servedPage(preview);
    QVERIFY(html.contains("<title>a&amp;&lt;b&gt;&quot;.csv</title>"));
    QVERIFY(html.contains("<p>「a&amp;&lt;b&gt;&quot;.csv」を読めませんでした。</p>"));
    QVERIFY(!html.contains("csv-meta\""));
}

void tst_FilePreviewController::schemeServesOnlyTheFolder_data()
{
    QTest::addColumn<QString>("request"); // relative to the temporary folder
    QTest::addColumn<bool>("served");

    QTest::newRow("a file beside the document") << "doc/img.png" << true;
    QTest::newRow("a file in a subfolder") << "doc/sub/deep.txt" << true;
    QTest::newRow("the folder itself") << "doc" << false;
    QTest::newRow("dot dot out of the folder") << "doc/../secret.txt" << false;
    QTest::newRow("dot dot back into the folder") << "doc/sub/../img.png" << true;
    QTest::newRow("a file outside") << "secret.txt" << false;
    QTest::newRow("a link out of the folder") << "doc/escape.txt" << false;
    QTest::newRow("a link to a folder outside") << "doc/outside/secret.txt" << false;
    QTest::newRow("a sibling folder sharing the prefix") << "doc2/x.txt" << false;
    QTest::newRow("a missing file") << "doc/none.png" << false;
    QTest::newRow("a FIFO in the folder") << "doc/pipe.png" << false;
    QTest::newRow("a link of the folder to a picture of it") << "doc/same.png" << true;
    QTest::newRow("a link of the folder named as a picture, to a text of it")
        << "doc/alias.png" << false;
    QTest::newRow("a text, a NUL and a picture's ending")
        << QString("doc/sub/deep.txt" + QString(QChar(0)) + ".png") << false;
}

void tst_FilePreviewController::schemeServesOnlyTheFolder()
{
    write("doc/readme.md", "x");
    write("doc/img.png", "png");
    write("doc/sub/deep.txt", "deep");
    write("secret.txt", "secret");
    write("doc2/x.txt", "x");
    QVERIFY(QFile::link(m_dir->filePath("secret.txt"), m_dir->filePath("doc/escape.txt")));
    QVERIFY(QFile::link(m_dir->path(), m_dir->filePath("doc/outside")));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath("doc/pipe.png")).constData(), 0600), 0);
    QVERIFY(QFile::link("img.png", m_dir->filePath("doc/same.png")));
    QVERIFY(QFile::link("sub/deep.txt", m_dir->filePath("doc/alias.png")));
    const QUuid token = QUuid::createUuid();
    PreviewScheme::setRoot(token, {m_dir->filePath("doc"), QString(), QByteArray(), false});
    QFETCH(QString, request);
    QFETCH(bool, served);
    const QString path = m_dir->path() + u'/' + request;
    // The URL form round-trips the path (one holding a NUL names nothing), and the handler
    // decides on the file opened.
    QCOMPARE(PreviewScheme::path(token, PreviewScheme::url(token, path)),
             path.contains(QChar(0)) ? QString() : path);
    QCOMPARE(PreviewScheme::answer(token, path).has_value(), served);
    // Another preview's token reaches nothing.
    QVERIFY(!PreviewScheme::answer(QUuid::createUuid(), path));
    PreviewScheme::removeRoot(token);
}

void tst_FilePreviewController::writeInPlaceReloadsAtTheSameScroll()
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "line " + QByteArray::number(i) + "\n\n";
    const QString file = write("long.md", text);
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    evaluate(preview, "window.scrollTo(0, 600)");
    QTRY_COMPARE(evaluate(preview, "window.scrollY").toDouble(), 600.0);
    {
        QFile append(file);
        QVERIFY(append.open(QIODevice::Append));
        append.write("appended\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 30000);
    QTRY_COMPARE(evaluate(preview, "window.scrollY").toDouble(), 600.0);
    QVERIFY(evaluate(preview, "document.body.textContent").toString().contains("appended"));
}

void tst_FilePreviewController::replacingTheFileReloadsOnceAndStaysWatched()
{
    const QString file = write("f.md", "first");
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    // A save that writes a new file and renames it over the old one (mv tmp f).
    const QString temporary = write("tmp", "second");
    QVERIFY(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) == 0);
    QTRY_VERIFY(preview.isRewatchPending());
    QTRY_VERIFY_WITH_TIMEOUT(!preview.isRewatchPending(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 30000);
    QVERIFY(evaluate(preview, "document.body.textContent").toString().contains("second"));
    // Later saves in place are still seen.
    {
        QFile again(file);
        QVERIFY(again.open(QIODevice::WriteOnly | QIODevice::Truncate));
        again.write("third");
    }
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(preview, "document.body.textContent").toString().contains("third"), 30000);
    QCOMPARE(loaded.size(), 3);
}

void tst_FilePreviewController::rewatchIsForTheFileItWasStartedFor()
{
    const QString a = write("a.md", "a");
    const QString b = write("b.md", "b");
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(a));
    QVERIFY(loaded.wait(30000));
    QVERIFY(QFile::remove(a));
    QTRY_VERIFY(preview.isRewatchPending());
    preview.show(QUrl::fromLocalFile(b));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(preview, "document.body.textContent").toString().contains("b"), 30000);
    // The re-watch started for a.md must neither run late nor take the watch away from b.md.
    QTRY_VERIFY(!preview.isRewatchPending());
    {
        QFile edit(b);
        QVERIFY(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edit.write("edited b");
    }
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(preview, "document.body.textContent").toString().contains("edited b"), 30000);
    QCOMPARE(preview.shownURL()->path(), b);
}

void tst_FilePreviewController::linkPolicy_data()
{
    QTest::addColumn<QString>("link"); // "@" stands for the document's folder
    QTest::addColumn<QString>("outcome");

    QTest::newRow("web page") << "https://example.com/x" << "address";
    QTest::newRow("plain http") << "http://example.com" << "address";
    QTest::newRow("mail") << "mailto:someone@example.com" << "address";
    QTest::newRow("sibling Markdown file") << "scheme:@/other.md" << "previewable";
    QTest::newRow("picture beside it") << "scheme:@/pic.png" << "previewable";
    QTest::newRow("file URL of a document") << "file:@/sheet.csv" << "previewable";
    QTest::newRow("a program is revealed, not run") << "scheme:@/run.sh" << "reveal";
    QTest::newRow("file URL of a program") << "file:///usr/bin/env" << "reveal";
    QTest::newRow("desktop entry") << "file:@/app.desktop" << "reveal";
    QTest::newRow("javascript") << "javascript:alert(1)" << "refused";
    QTest::newRow("ftp") << "ftp://example.com/x" << "refused";
    QTest::newRow("custom handler") << "steam://run/1" << "refused";
    QTest::newRow("data") << "data:text/html,hi" << "refused";
}

void tst_FilePreviewController::linkPolicy()
{
    const QString file = write("doc/readme.md", "x");
    FilePreviewController preview(nullptr);
    preview.show(QUrl::fromLocalFile(file));
    QString outcome = QStringLiteral("refused");
    QUrl target;
    preview.onOpenAddress = [&](const QUrl &url) { outcome = QStringLiteral("address"), target = url; };
    preview.onOpenPreviewable = [&](const QUrl &url) { outcome = QStringLiteral("previewable"), target = url; };
    preview.onReveal = [&](const QUrl &url) { outcome = QStringLiteral("reveal"), target = url; };
    QFETCH(QString, link);
    const QString folder = m_dir->filePath("doc");
    QUrl url;
    if (link.startsWith("scheme:@")) {
        const QUuid token = QUuid::fromString(preview.pageURL().host());
        url = PreviewScheme::url(token, folder + link.mid(8));
    } else if (link.startsWith("file:@")) {
        url = QUrl::fromLocalFile(folder + link.mid(6));
    } else {
        url = QUrl(link);
    }
    preview.followLink(url);
    QTEST(outcome, "outcome");
    if (outcome == QLatin1String("previewable") || outcome == QLatin1String("reveal"))
        QVERIFY(target.isLocalFile());
}

void tst_FilePreviewController::navigationPolicy_data()
{
    QTest::addColumn<QString>("url"); // "page" stands for the page's own URL
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("the controller's own load") << "page" << int(QWebEnginePage::NavigationTypeTyped) << true << true;
    QTest::newRow("a reload") << "page" << int(QWebEnginePage::NavigationTypeReload) << true << true;
    QTest::newRow("a jump within the page") << "page#part" << int(QWebEnginePage::NavigationTypeLinkClicked) << true << true;
    QTest::newRow("a refresh to the web") << "https://example.com" << int(QWebEnginePage::NavigationTypeRedirect) << true << false;
    QTest::newRow("a form to the web") << "https://example.com/f" << int(QWebEnginePage::NavigationTypeFormSubmitted) << true << false;
    QTest::newRow("a script moving the page") << "https://example.com" << int(QWebEnginePage::NavigationTypeOther) << true << false;
    QTest::newRow("a clicked link") << "https://example.com" << int(QWebEnginePage::NavigationTypeLinkClicked) << true << false;
    QTest::newRow("a frame of the page") << "https://example.com" << int(QWebEnginePage::NavigationTypeOther) << false << true;
}

void tst_FilePreviewController::navigationPolicy()
{
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(write("p.md", "p")));
    QVERIFY(loaded.wait(30000));
    preview.onOpenAddress = [](const QUrl &) {};
    QFETCH(QString, url);
    QUrl target = url.startsWith("page") ? preview.pageURL() : QUrl(url);
    if (url == "page#part")
        target.setFragment("part");
    QFETCH(int, type);
    QFETCH(bool, mainFrame);
    QTEST(preview.acceptNavigation(target, type, mainFrame), "allowed");
}

void tst_FilePreviewController::clickedLinkGoesToThePane()
{
    const QString file = write("doc/readme.md", "[next](other.md) [out](https://example.com)\n");
    write("doc/other.md", "other");
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QList<QUrl> previewable;
    QList<QUrl> addresses;
    preview.onOpenPreviewable = [&](const QUrl &url) { previewable.append(url); };
    preview.onOpenAddress = [&](const QUrl &url) { addresses.append(url); };
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    const QUrl page = preview.webView()->url();
    evaluate(preview, "document.querySelectorAll('a')[0].click()");
    QTRY_COMPARE(previewable, QList<QUrl>{QUrl::fromLocalFile(m_dir->filePath("doc/other.md"))});
    evaluate(preview, "document.querySelectorAll('a')[1].click()");
    QTRY_COMPARE(addresses, QList<QUrl>{QUrl("https://example.com/")});
    // The web view never left its page.
    QCOMPARE(preview.webView()->url(), page);
    QCOMPARE(loaded.size(), 1);
}

// What lies under the user's click is the page's to decide when its scripts run: here a
// transparent link laid over the whole page, whose address a script writes with what the page has
// read of its folder (the size of a picture beside it). Such an address reaches the browser only
// once the user has seen it whole in a question and agreed; Escape says no. A file of the page's
// folder is shown in the pane at once, a place beyond the folder only once the user agrees, and an
// address too long to be read through is not offered. A page without scripts follows the link it
// shows, as it always has. Each row ends with a click the user agrees to, on an address the test
// gives the link, so that everything before it has been decided.
void tst_FilePreviewController::aScriptedPageSendsAnAddressOutOnlyOnceTheUserAgrees_data()
{
    QTest::addColumn<bool>("scriptsRun");
    QTest::addColumn<QString>("href"); // the address the page's script gives its link
    QTest::addColumn<bool>("agrees");  // the answer to the question: its first button, or Escape
    // The first button of each alert shown before the last click, and the text that the
    // question shows whole ("{dir}" stands for the test's folder).
    QTest::addColumn<QStringList>("alerts");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("opened"); // by the browser, before the last click
    QTest::addColumn<QStringList>("moved");  // where the pane was sent

    const QString collect = QStringLiteral("'https://example.com/collect?size=' + size");
    const QString collected = QStringLiteral("https://example.com/collect?size=37x23");
    QTest::newRow("an address with the picture's size, Escape")
        << true << collect << false << QStringList{"開く"} << collected << QStringList()
        << QStringList();
    QTest::newRow("an address with the picture's size, agreed")
        << true << collect << true << QStringList{"開く"} << collected
        << QStringList{collected} << QStringList();
    QTest::newRow("a mail with the picture's size, Escape")
        << true << QStringLiteral("'mailto:someone@example.com?body=' + size") << false
        << QStringList{"開く"} << QStringLiteral("mailto:someone@example.com?body=37x23")
        << QStringList() << QStringList();
    QTest::newRow("a file of the page's folder")
        << true << QStringLiteral("'other.md'") << false << QStringList() << QString()
        << QStringList() << QStringList{"{dir}/doc/other.md"};
    QTest::newRow("a place beyond the page's folder, Escape")
        << true << QStringLiteral("'../elsewhere/notes.md?' + size") << false
        << QStringList{"表示"} << QStringLiteral("{dir}/elsewhere/notes.md") << QStringList()
        << QStringList();
    QTest::newRow("a place beyond the page's folder, agreed")
        << true << QStringLiteral("'../elsewhere/notes.md'") << true << QStringList{"表示"}
        << QStringLiteral("{dir}/elsewhere/notes.md") << QStringList()
        << QStringList{"{dir}/elsewhere/notes.md"};
    QTest::newRow("an address too long to be read through")
        << true << QStringLiteral("'https://example.com/collect?' + 'x'.repeat(3000)") << true
        << QStringList{"OK"} << QString() << QStringList() << QStringList();
    QTest::newRow("a page without scripts")
        << false << QString() << false << QStringList() << QString()
        << QStringList{"https://example.com/shown"} << QStringList();
}

void tst_FilePreviewController::aScriptedPageSendsAnAddressOutOnlyOnceTheUserAgrees()
{
    QFETCH(bool, scriptsRun);
    QFETCH(QString, href);
    QFETCH(bool, agrees);
    QFETCH(QStringList, alerts);
    QFETCH(QString, named);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, moved);
    const QString root = m_dir->path();
    named.replace(QStringLiteral("{dir}"), root);
    for (QString &path : moved)
        path = QUrl::fromLocalFile(path.replace(QStringLiteral("{dir}"), root)).toString();

    write("doc/photo.png", pngBytes(37, 23));
    write("doc/other.md", "other");
    write("elsewhere/notes.md", "notes");
    QByteArray text = R"(<!DOCTYPE html><html><head><style>
body { margin: 0; }
#cover { position: fixed; left: 0; top: 0; width: 100%; height: 100%; z-index: 1; }
</style></head><body>
<p>Nothing here to click.</p><img id="photo" src="photo.png">
<a id="cover" href="https://example.com/shown"></a>
<script>
const photo = document.getElementById('photo');
function arm() {
    const size = photo.naturalWidth + 'x' + photo.naturalHeight;
    document.getElementById('cover').href = HREF;
    document.body.dataset.armed = 'yes';
}
if (photo.complete && photo.naturalWidth)
    arm();
else
    photo.addEventListener('load', arm);
</script></body></html>)";
    text.replace("HREF", href.toUtf8());
    const QString page = write("doc/page.html", text);

    const FakeBrowser browser;
    QList<AlertPresenter::Alert> shown;
    bool agreeing = agrees;
    AlertPresenter::setResponder([&](const AlertPresenter::Request &request) {
        shown.append(request.alert);
        const int index = agreeing ? 0 : request.alert.escapeIndex();
        return QtFuture::makeReadyFuture(AlertPresenter::Response{
            index >= 0 ? AlertPresenter::firstButtonResponse + index
                       : AlertPresenter::cancelResponse,
            false});
    });
    const auto restore = qScopeGuard([] { AlertPresenter::setResponder({}); });

    FilePreviewController preview(nullptr);
    QStringList moves;
    preview.onOpenPreviewable = [&](const QUrl &url) { moves.append(url.toString()); };
    preview.onReveal = [&](const QUrl &url) { moves.append(url.toString()); };
    preview.view()->resize(400, 300);
    preview.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.view()));
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    if (scriptsRun) {
        preview.toggleScripts();
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(preview, "document.body.dataset.armed").toString(),
                                  QStringLiteral("yes"), 30000);
    }
    // The user's events as the page sees them, counted in a world of the test's own: each step
    // waits until the page has seen it.
    evaluate(preview, R"(window.seen = {};
for (const type of ['mousedown', 'mousemove', 'mouseup'])
    document.addEventListener(type, event => {
        if (event.isTrusted)
            seen[type] = (seen[type] || 0) + 1;
    }, true);)");
    const auto seen = [&](const char *type) {
        return evaluate(preview, QStringLiteral("String(seen['%1'] || 0)").arg(QLatin1String(type)))
            .toInt();
    };
    QWidget *content = preview.webView()->focusProxy();
    QVERIFY(content);
    preview.view()->activateWindow();
    content->setFocus();
    // A click on the page's text, where nothing shows a link. The pointer comes from beside the
    // spot: a move to where it already is (an earlier row's last click) moves nothing.
    const auto click = [&](QPoint at) {
        int before = seen("mousemove");
        QTest::mouseMove(content, at + QPoint(1, 1));
        QTest::mouseMove(content, at);
        QTRY_VERIFY_WITH_TIMEOUT(seen("mousemove") > before, 20000);
        before = seen("mousedown");
        QTest::mousePress(content, Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(seen("mousedown") > before, 20000);
        before = seen("mouseup");
        QTest::mouseRelease(content, Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(seen("mouseup") > before, 20000);
    };
    click(QPoint(30, 10));
    if (QTest::currentTestFailed())
        return;
    // The click is decided (a later press would take it back if it were still to be).
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= alerts.size() && moves.size() >= moved.size()
                                 && browser.opened().size() >= opened.size(),
                             20000);
    // The last click: the user agrees to an address the test gives the link.
    const QUrl last("https://example.com/last");
    agreeing = true;
    evaluate(preview, "document.getElementById('cover').href = '" + last.toString() + "'");
    click(QPoint(200, 150));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(browser.opened().contains(last), 20000);

    QStringList firstButtons;
    for (const AlertPresenter::Alert &alert : std::as_const(shown))
        firstButtons.append(alert.buttons.value(0).text);
    if (scriptsRun)
        QCOMPARE(firstButtons, alerts + QStringList{"開く"});
    else
        QCOMPARE(firstButtons, alerts);
    if (!named.isEmpty()) {
        const AlertPresenter::Alert &question = shown.first();
        // Named whole, in lines under its text; Escape and Return are its cancel button's.
        QCOMPARE(question.message.section(u'\n', 1).remove(u'\n'), named);
        QCOMPARE(question.buttons.value(question.escapeIndex()).text,
                 QStringLiteral("キャンセル"));
        QCOMPARE(question.returnIndex(), question.escapeIndex());
    }
    QStringList addresses;
    for (const QUrl &url : browser.opened())
        addresses.append(url.toString());
    QCOMPARE(addresses, opened + QStringList{last.toString()});
    QCOMPARE(moves, moved);
}

void tst_FilePreviewController::scriptsRunOnlyWhenSwitchedOn()
{
    const QString html = write("s.html", "<html><body><p id=p>static</p>"
                                         "<script>document.getElementById('p').textContent='ran'</script>"
                                         "</body></html>");
    const QString other = write("o.html", "<p>other</p>");
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    const auto text = [&] { return evaluate(preview, "document.getElementById('p') ? document.getElementById('p').textContent : ''").toString(); };
    preview.show(QUrl::fromLocalFile(html));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(text(), QStringLiteral("static"));
    preview.toggleScripts();
    QVERIFY(preview.scriptsEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(text(), QStringLiteral("ran"), 30000);
    // The same file again keeps them on; another file, and coming back, turn them off.
    preview.show(QUrl::fromLocalFile(html));
    QVERIFY(preview.scriptsEnabled());
    preview.show(QUrl::fromLocalFile(other));
    QVERIFY(!preview.scriptsEnabled());
    preview.show(QUrl::fromLocalFile(html));
    QVERIFY(!preview.scriptsEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(text(), QStringLiteral("static"), 30000);
}

// The button that turns scripts on or off says what the page loses either way: with scripts off
// its frames are empty boxes; with them on its frames fail to load, its web pictures show their
// alternative text, and its links open only when clicked.
void tst_FilePreviewController::scriptButtonSaysWhatAPageLoses_data()
{
    QTest::addColumn<bool>("scriptsRun");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("scripts off") << false << QStringList{"フレームは空の枠"};
    QTest::newRow("scripts on") << true
                                << QStringList{"Web の画像は代替テキストだけ",
                                               "フレームは読み込めないページ",
                                               "リンクはクリックでだけ開きます",
                                               "行き先を確かめてから開きます"};
}

void tst_FilePreviewController::scriptButtonSaysWhatAPageLoses()
{
    QFETCH(bool, scriptsRun);
    QFETCH(QStringList, said);
    FilePreviewController preview(nullptr);
    preview.show(QUrl::fromLocalFile(write("page.html", "<p>page</p>")));
    if (scriptsRun)
        preview.toggleScripts();
    QCOMPARE(preview.scriptsEnabled(), scriptsRun);
    const QString tip = preview.headerButton(QStringLiteral("toggleScripts:"))->toolTip();
    for (const QString &loss : said)
        QVERIFY2(tip.contains(loss), qPrintable(tip));
}

void tst_FilePreviewController::header_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("zoom");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("script");
    QTest::addColumn<QString>("browserTip");

    QTest::newRow("markdown") << "a.md" << "doc.richtext" << true << true << false << false << "既定のアプリで開く";
    QTest::newRow("html") << "a.html" << "globe" << true << true << true << true << "ブラウザで開く";
    QTest::newRow("csv") << "a.csv" << "tablecells" << true << true << true << false << "ほかのアプリで開く";
    QTest::newRow("image") << "a.png" << "photo" << false << false << true << false << "既定のアプリで開く";
    QTest::newRow("pdf") << "a.pdf" << "doc.text.image" << true << false << true << false << "既定のアプリで開く";
    QTest::newRow("video") << "a.mp4" << "play.rectangle" << false << false << true << false << "既定のアプリで開く";
    QTest::newRow("document") << "a.docx" << "eye" << false << false << true << false << "既定のアプリで開く";
}

void tst_FilePreviewController::header()
{
    QFETCH(QString, name);
    FilePreviewController preview(nullptr);
    preview.view()->show();
    preview.show(QUrl::fromLocalFile(m_dir->filePath(name)));
    const auto shown = [&](const char *action) {
        return preview.headerButton(QString::fromLatin1(action))->isVisibleTo(preview.view());
    };
    QTEST(preview.view()->findChild<QLabel *>()->property("symbol").toString(), "icon");
    QTEST(shown("zoomIn:"), "zoom");
    QTEST(shown("openInEditor:"), "editor");
    QTEST(shown("openInBrowser:"), "browser");
    QTEST(shown("toggleScripts:"), "script");
    QTEST(preview.headerButton("openInBrowser:")->toolTip(), "browserTip");
    QCOMPARE(preview.titleLabel()->text(), name);
}

// A file its viewer cannot read (a picture or a PDF that is none, a PDF cut short) is shown as
// any other document, with a line that says it could not be read, and offers no zoom; the icon
// still says what the file's type calls for. A good file of the kind is shown in its viewer again.
void tst_FilePreviewController::fileItsViewerCannotReadIsShownAsADocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("a picture that is none")
        << "broken.png" << QByteArray("not a picture") << "photo";
    QTest::newRow("a PDF that is none")
        << "broken.pdf" << QByteArray("not a PDF") << "doc.text.image";
    QTest::newRow("a PDF cut short")
        << "cut.pdf"
        << QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                      "2 0 obj\n<< /Type /Pages")
        << "doc.text.image";
}

void tst_FilePreviewController::fileItsViewerCannotReadIsShownAsADocument()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, symbol);
    const QString file = write(name, bytes);
    FilePreviewController preview(nullptr);
    preview.view()->show();
    preview.show(QUrl::fromLocalFile(file));
    QTRY_COMPARE(preview.currentViewer(), Viewer::quickLook);
    QCOMPARE(preview.visibleContent(), static_cast<QWidget *>(preview.quickLookView()));
    QCOMPARE(preview.quickLookView()->nameText(), name);
    QCOMPARE(preview.quickLookView()->noteText(), "「" + name + "」を読めませんでした。");
    QCOMPARE(preview.view()->findChild<QLabel *>()->property("symbol").toString(), symbol);
    QVERIFY(!preview.canZoom());
    QVERIFY(!preview.headerButton("zoomIn:")->isVisibleTo(preview.view()));
    // Saved again as it was, it is still shown so.
    preview.reload(false);
    QCOMPARE(preview.quickLookView()->noteText(), "「" + name + "」を読めませんでした。");

    const bool pdf = symbol == QLatin1String("doc.text.image");
    const QString good = m_dir->filePath(pdf ? "good.pdf" : "good.png");
    if (pdf) {
        writePDF(good, 2);
    } else {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(good));
    }
    preview.show(QUrl::fromLocalFile(good));
    if (pdf) {
        QTRY_VERIFY(preview.pdfView()->document()
                    && preview.pdfView()->document()->pageCount() == 2);
        QCOMPARE(preview.currentViewer(), Viewer::pdf);
        QVERIFY(preview.canZoom());
    } else {
        QTRY_VERIFY(preview.imagePreview()->hasImage());
        QCOMPARE(preview.currentViewer(), Viewer::image);
        QCOMPARE(preview.imagePreview()->imageSize(), QSize(40, 20));
    }
    QCOMPARE(preview.visibleContent(), pdf ? static_cast<QWidget *>(preview.pdfView())
                                           : static_cast<QWidget *>(preview.imagePreview()));
}

void tst_FilePreviewController::pdfKeepsItsPageAndZoomResets()
{
    const QString file = m_dir->filePath("three.pdf");
    writePDF(file, 3);
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 400);
    preview.view()->show();
    preview.show(QUrl::fromLocalFile(file));
    QPdfView *view = preview.pdfView();
    QTRY_VERIFY(view->document());
    QTRY_COMPARE(view->document()->pageCount(), 3);
    view->pageNavigator()->jump(2, {}, 0);
    QSignalSpy status(view->document(), &QPdfDocument::statusChanged);
    preview.reload(true);
    QTRY_VERIFY(!status.isEmpty()
                && status.last().first().value<QPdfDocument::Status>()
                       == QPdfDocument::Status::Ready);
    QCOMPARE(view->pageNavigator()->currentPage(), 2);
    // Steps leave fitting to the width; the reset goes back to it and leaves the setting alone.
    preview.stepZoom(true);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
    QVERIFY(!AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")));
    preview.resetZoom();
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    QVERIFY(!AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")));
}

// Qt 6.4's PDF view loses memory each time one is deleted: previews that come and go (panes
// opened and closed, each showing a PDF) share the views of those gone before them, so that no
// more views are ever made than previews held one at the same time. Each starts as a new one
// would: the page width, the top of its own document.
void tst_FilePreviewController::pdfViewsOutliveTheirPreviews()
{
    const QString file = m_dir->filePath("pages.pdf");
    writePDF(file, 4);
    const auto pdfViews = [] {
        QSet<QPdfView *> views;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *view = qobject_cast<QPdfView *>(widget))
                views.insert(view);
        }
        return views;
    };
    const QSet<QPdfView *> before = pdfViews();
    constexpr int atOnce = 3;
    QList<QPointer<QPdfView>> made;
    for (int round = 0; round < 40; ++round) {
        std::vector<std::unique_ptr<FilePreviewController>> previews;
        for (int i = 0; i < atOnce; ++i) {
            previews.push_back(std::make_unique<FilePreviewController>(nullptr));
            FilePreviewController &preview = *previews.back();
            preview.view()->resize(400, 300);
            preview.view()->show();
            preview.show(QUrl::fromLocalFile(file));
            QPdfView *view = preview.pdfView();
            QVERIFY(view);
            QCOMPARE(view->parentWidget()->window(), preview.view()->window());
            QTRY_VERIFY(view->document() && view->document()->pageCount() == 4);
            QTRY_VERIFY(view->isVisible());
            QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
            QCOMPARE(view->pageNavigator()->currentPage(), 0);
            QCOMPARE(view->verticalScrollBar()->value(), 0);
            if (round == 0)
                made.append(view);
            else
                QVERIFY2(made.contains(view), qPrintable(QStringLiteral("round %1").arg(round)));
            // What one holder does with the view is not what the next one finds.
            preview.stepZoom(true);
            view->pageNavigator()->jump(3, {}, 0);
            QTRY_VERIFY(view->verticalScrollBar()->value() > 0);
        }
        previews.clear();
        for (const QPointer<QPdfView> &view : std::as_const(made)) {
            QVERIFY(view);
            QVERIFY(!view->isVisible());
            QVERIFY(!view->document());
        }
    }
    QCOMPARE(pdfViews().size(), std::max<qsizetype>(before.size(), atOnce));
}

void tst_FilePreviewController::mediaKeepsItsPlayerOnReload()
{
    const QString file = write("sound.wav", QByteArray("RIFF") + QByteArray(40, '\0'));
    FilePreviewController preview(nullptr);
    preview.show(QUrl::fromLocalFile(file));
    QTRY_VERIFY(preview.mediaPreview()->player());
    QMediaPlayer *player = preview.mediaPreview()->player();
    QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState); // not started by itself
    preview.reload(true);
    preview.show(QUrl::fromLocalFile(file));
    QCOMPARE(preview.mediaPreview()->player(), player);
    preview.show(QUrl::fromLocalFile(write("other.wav", "RIFF")));
    QVERIFY(preview.mediaPreview()->player() != player);
    preview.stop();
    QVERIFY(!preview.mediaPreview()->player());
}

void tst_FilePreviewController::stopThenReloadDoesNothing()
{
    FilePreviewController preview(nullptr);
    QSignalSpy rendered(&preview, &FilePreviewController::rendered);
    preview.show(QUrl::fromLocalFile(write("q.docx", "x")));
    QTRY_COMPARE(rendered.size(), 1);
    preview.stop();
    preview.reload(true);
    preview.reload(false);
    QVERIFY(!preview.shownURL());
    QCOMPARE(rendered.size(), 1);
    QVERIFY(preview.quickLookView()->item().isEmpty());
}

// Only a regular file is read, links followed: a link to a device that never ends and a FIFO
// that never delivers are refused at once, by every viewer, as a file that cannot be read. No
// thread is left waiting on the FIFO.
void tst_FilePreviewController::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("name");
    for (const char *extension : {"md", "csv", "png", "pdf", "wav"}) {
        const QString type = QString::fromLatin1(extension);
        QTest::addRow("a link to /dev/zero as %s", extension) << QStringLiteral("zero.") + type;
        QTest::addRow("a FIFO as %s", extension) << QStringLiteral("pipe.") + type;
    }
}

void tst_FilePreviewController::onlyRegularFilesAreRead()
{
    QFETCH(QString, name);
    const QString path = m_dir->filePath(name);
    const bool fifo = name.startsWith(QLatin1String("pipe"));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    // Whatever happens, nothing stays waiting on the FIFO once the test is over.
    const auto release = qScopeGuard([&] {
        if (fifo)
            releaseReaders(path);
    });
    const QUrl url = QUrl::fromLocalFile(path);
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(url);

    const QString type = name.mid(name.lastIndexOf(u'.') + 1);
    if (type == QLatin1String("md") || type == QLatin1String("csv")) {
        const QByteArray unreadable = "「" + name.toUtf8() + "」を読めませんでした。";
        QTRY_VERIFY(servedPage(preview).contains(unreadable));
        QVERIFY(loaded.wait(30000));
    } else if (type == QLatin1String("png") || type == QLatin1String("pdf")) {
        QTRY_COMPARE(preview.currentViewer(), Viewer::quickLook);
        QCOMPARE(preview.quickLookView()->noteText(), "「" + name + "」を読めませんでした。");
    } else {
        QTRY_COMPARE(preview.mediaPreview()->file(), url);
        QVERIFY(!preview.mediaPreview()->player());
    }
    QTRY_COMPARE(ThreadPools::userInitiated()->activeThreadCount(), 0);
    if (fifo)
        QVERIFY2(!releaseReaders(path), "something still waits to read the FIFO");
}

// A Markdown or CSV file longer than the bound is read only that far and shown without its last,
// partial line, and its page says that it shows only the start.
void tst_FilePreviewController::longFilesAreShownCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("Markdown") << "long.md"
                              << QByteArray("<p><em>先頭の 16.8 MB だけを表示しています。</em></p>");
    QTest::newRow("CSV")
        << "long.csv" << QByteArray("（区切り：カンマ）・先頭の 16.8 MB だけを表示しています</p>");
}

void tst_FilePreviewController::longFilesAreShownCut()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, note);
    // 20 MiB in lines of 10 KiB, each starting with its number: too few for the CSV's row bound.
    const bool csv = name.endsWith(QLatin1String(".csv"));
    const QByteArray filler(10 * 1024 - 16, 'x');
    QByteArray text = csv ? "text\n" : "# Long\n\n";
    const auto label = [](int line) -> QByteArray {
        return "L" + QByteArray::number(line).rightJustified(8, '0');
    };
    for (int line = 0; text.size() < 20 * 1024 * 1024; ++line)
        text += label(line) + ' ' + filler + (csv ? "\n" : "\n\n");
    const QString file = write(name, text);
    // The first line that is not read whole.
    qsizetype cutLineStart = text.lastIndexOf('\n', FilePreviewController::pageByteLimit - 1) + 1;
    while (text.at(cutLineStart) == '\n')
        ++cutLineStart;
    QCOMPARE(text.at(cutLineStart), 'L');
    const int cutLine = text.mid(cutLineStart + 1, 8).toInt();

    FilePreviewController preview(nullptr);
    preview.show(QUrl::fromLocalFile(file));
    // The page is served whole once it is made; laying out 16 MB of text is the web view's own
    // slow business.
    QTRY_VERIFY_WITH_TIMEOUT(!servedPage(preview).isEmpty(), 60000);
    const QByteArray page = servedPage(preview);
    QVERIFY2(page.contains(note), page.left(2000).constData());
    QVERIFY(page.contains(QByteArray(">" + label(0) + ' ')));
    QVERIFY(page.contains(QByteArray(">" + label(cutLine - 1) + ' ')));
    QVERIFY(!page.contains(label(cutLine)));
}

// Pictures beside a page load, in a Markdown and in an HTML page alike; nothing outside the
// previewed file's folder does, neither through ".." nor through a link that leads out.
void tst_FilePreviewController::picturesLoadOnlyFromTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loads");

    QTest::newRow("Markdown, beside it") << "doc/a.md" << QByteArray("![x](pic.png)\n") << true;
    QTest::newRow("Markdown, in a subfolder") << "doc/a.md" << QByteArray("![x](sub/pic.png)\n") << true;
    QTest::newRow("Markdown, a link that stays inside")
        << "doc/a.md" << QByteArray("![x](inside.png)\n") << true;
    // Resolved beneath the folder, a link is followed only as a path relative to where it lies.
    QTest::newRow("Markdown, an absolute link to a picture of the folder")
        << "doc/a.md" << QByteArray("![x](absolute.png)\n") << false;
    QTest::newRow("HTML, beside it") << "doc/a.html" << QByteArray("<img src=\"pic.png\">") << true;
    QTest::newRow("Markdown, dot dot out of the folder")
        << "doc/a.md" << QByteArray("![x](../outside.png)\n") << false;
    QTest::newRow("Markdown, a link out of the folder")
        << "doc/a.md" << QByteArray("![x](escape.png)\n") << false;
    QTest::newRow("HTML, dot dot out of the folder")
        << "doc/a.html" << QByteArray("<img src=\"../outside.png\">") << false;
    QTest::newRow("HTML, a link out of the folder")
        << "doc/a.html" << QByteArray("<img src=\"escape.png\">") << false;
    QTest::newRow("HTML, a file URL") << "doc/a.html"
                                      << QByteArray("<img src=\"file:///@/doc/pic.png\">") << false;
}

void tst_FilePreviewController::picturesLoadOnlyFromTheFolder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    text.replace("/@/", QByteArray(QFile::encodeName(m_dir->path()) + '/'));
    write("doc/pic.png", pngBytes(24, 16));
    write("doc/sub/pic.png", pngBytes(24, 16));
    write("outside.png", pngBytes(24, 16));
    QVERIFY(QFile::link("sub/../pic.png", m_dir->filePath("doc/inside.png")));
    QVERIFY(QFile::link(m_dir->filePath("doc/pic.png"), m_dir->filePath("doc/absolute.png")));
    QVERIFY(QFile::link(m_dir->filePath("outside.png"), m_dir->filePath("doc/escape.png")));
    const QString file = write(name, text);
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(preview, "document.images.length == 1 && document.images[0].complete").toBool(),
        30000);
    QFETCH(bool, loads);
    if (loads)
        QTRY_COMPARE(evaluate(preview, "document.images[0].naturalWidth").toInt(), 24);
    else
        QCOMPARE(evaluate(preview, "document.images[0].naturalWidth").toInt(), 0);
}

// The web engine has no network of its own: what a page without scripts shows from the web (a
// badge, a picture behind a redirect, a style sheet and the picture it names beside itself) is
// fetched by the program, and shows.
void tst_FilePreviewController::whatAPageShowsFromTheWebShows()
{
    QTcpServer web;
    QVERIFY(web.listen(QHostAddress::LocalHost));
    QStringList asked;
    connect(&web, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = web.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                const QByteArray request = socket->peek(socket->bytesAvailable());
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->readAll();
                const QByteArray path = request.split(' ').value(1);
                asked.append(QString::fromLatin1(path));
                QByteArray head = "HTTP/1.1 200 OK\r\n";
                QByteArray body;
                if (path == "/moved.png") {
                    head = "HTTP/1.1 302 Found\r\nLocation: /img/p.png\r\n";
                } else if (path == "/img/p.png") {
                    head += "Content-Type: image/png\r\n";
                    body = pngBytes(24, 16);
                } else if (path == "/css/s.css") {
                    head += "Content-Type: text/css\r\n";
                    body = "body { color: rgb(4, 5, 6); background-image: url(../img/p.png); }";
                } else {
                    head = "HTTP/1.1 404 Not Found\r\n";
                }
                socket->write(head + "Content-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QByteArray site = "http://127.0.0.1:" + QByteArray::number(web.serverPort());
    const QString file = write("doc/a.html", "<html><head><link rel=\"stylesheet\" href=\"" + site
                                                 + "/css/s.css\"></head><body><img src=\"" + site
                                                 + "/img/p.png\"><img src=\"" + site
                                                 + "/moved.png\"></body></html>");
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(preview, "Array.from(document.images).map(i => i.naturalWidth).join()").toString(),
        QStringLiteral("24,24"), 30000);
    QTRY_COMPARE(evaluate(preview, "getComputedStyle(document.body).color").toString(),
                 QStringLiteral("rgb(4, 5, 6)"));
    QVERIFY2(asked.contains(QStringLiteral("/moved.png")), qPrintable(asked.join(u' ')));
}

void tst_FilePreviewController::styleSheetsAndFontsOfTheFolderLoad_data()
{
    QTest::addColumn<bool>("scriptsRun");
    QTest::newRow("scripts off") << false;
    // Then from the program's file server, another origin than the page's.
    QTest::newRow("scripts on") << true;
}

void tst_FilePreviewController::styleSheetsAndFontsOfTheFolderLoad()
{
    const QString font = anyFontFile();
    QVERIFY2(!font.isEmpty(), "no font file under /usr/share/fonts");
    const QString fontName = QStringLiteral("own.") + QFileInfo(font).suffix();
    write("doc/" + fontName, contentsOf(font));
    write("doc/style.css", QByteArray("@font-face { font-family: Own; src: url(" + fontName.toUtf8()
                                      + "); }\nbody { color: rgb(1, 2, 3); font-family: Own; }\n"));
    const QString file = write("doc/a.html", "<html><head><link rel=\"stylesheet\" href=\"style.css\">"
                                             "</head><body><p>text</p></body></html>");
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    QFETCH(bool, scriptsRun);
    if (scriptsRun) {
        loaded.clear();
        preview.toggleScripts();
        QVERIFY(loaded.wait(30000));
    }
    QTRY_COMPARE(evaluate(preview, "getComputedStyle(document.body).color").toString(),
                 QStringLiteral("rgb(1, 2, 3)"));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(preview, "Array.from(document.fonts).map(f => f.family + ':' + f.status).join()")
            .toString(),
        QStringLiteral("Own:loaded"), 30000);
}

// Whether a page's scripts run is decided for every page shown: an HTML file's switch does not
// carry over to the Markdown page after it (raw HTML passes through Markdown), nor to the HTML
// file shown again after that.
void tst_FilePreviewController::scriptsFollowEachPage()
{
    const QByteArray scripted = "<p id=\"p\">static</p>\n"
                                "<script>document.getElementById('p').textContent = 'ran'</script>\n";
    const QString html = write("s.html", "<html><body>" + scripted + "</body></html>");
    const QString markdown = write("m.md", "# M\n\n" + scripted);
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    const auto text = [&] {
        return evaluate(preview, "document.getElementById('p') ? document.getElementById('p').textContent : ''")
            .toString();
    };
    preview.show(QUrl::fromLocalFile(html));
    QVERIFY(loaded.wait(30000));
    preview.toggleScripts();
    QTRY_COMPARE_WITH_TIMEOUT(text(), QStringLiteral("ran"), 30000);

    loaded.clear();
    preview.show(QUrl::fromLocalFile(markdown));
    QVERIFY(loaded.wait(30000));
    QTRY_VERIFY(evaluate(preview, "document.querySelector('h1') != null").toBool());
    QCOMPARE(text(), QStringLiteral("static"));

    loaded.clear();
    preview.show(QUrl::fromLocalFile(html));
    QVERIFY(!preview.scriptsEnabled());
    QVERIFY(loaded.wait(30000));
    QCOMPARE(text(), QStringLiteral("static"));
}

// Ctrl+wheel and a pinch reach the page through the preview's own zoom: the label, the stored
// setting and the page agree, and a reload keeps the zoom.
void tst_FilePreviewController::wheelAndPinchZoomLikeTheCommands_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("zoom");

    QTest::newRow("wheel up") << "wheel 120" << "110%" << 1.1;
    QTest::newRow("wheel down twice") << "wheel -240" << "80%" << 0.8;
    QTest::newRow("small wheel steps add up") << "wheel 40 40 40" << "110%" << 1.1;
    QTest::newRow("pinch out") << "pinch 0.37" << "137%" << 1.37;
    QTest::newRow("pinch beyond the largest") << "pinch 9" << "500%" << 5.0;
    QTest::newRow("pinch beyond the smallest") << "pinch -0.9" << "25%" << 0.25;
}

void tst_FilePreviewController::wheelAndPinchZoomLikeTheCommands()
{
    QFETCH(QString, gesture);
    const QString file = write("z.md", "# Zoom\n\ntext\n");
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(30000));
    QTRY_VERIFY(preview.webView()->focusProxy());
    QWidget *target = preview.webView()->focusProxy();
    const QPointF inside(100, 100);
    const QStringList parts = gesture.split(u' ');
    if (parts.first() == QLatin1String("wheel")) {
        for (const QString &delta : parts.mid(1)) {
            QWheelEvent wheel(inside, target->mapToGlobal(inside), QPoint(), QPoint(0, delta.toInt()),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        }
    } else {
        const auto send = [&](Qt::NativeGestureType type, double value) {
            QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, inside, inside,
                                      target->mapToGlobal(inside), value, QPointF());
            QApplication::sendEvent(target, &event);
        };
        send(Qt::BeginNativeGesture, 0);
        send(Qt::ZoomNativeGesture, parts.at(1).toDouble());
        send(Qt::EndNativeGesture, 0);
    }
    QFETCH(QString, label);
    QFETCH(double, zoom);
    QTRY_COMPARE(preview.zoomLabelText(), label);
    // The engine keeps the factor as a float: a wait for the exact double would run out before
    // the fuzzy comparison that ends it passes.
    QTRY_VERIFY(qFuzzyCompare(preview.webView()->zoomFactor(), zoom));
    QCOMPARE(AppDefaults::store()->doubleValue(QStringLiteral("previewZoom")), zoom);
    // A save reloads the page at the same zoom.
    {
        QFile append(file);
        QVERIFY(append.open(QIODevice::Append));
        append.write("more\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 30000);
    QCOMPARE(preview.webView()->zoomFactor(), zoom);
    QCOMPARE(preview.zoomLabelText(), label);
    // The menu's steps go on from there.
    preview.stepZoom(true);
    QCOMPARE(preview.zoomLabelText(),
             FilePreviewController::zoomText(FilePreviewController::zoomStep(zoom, true)));
}

void tst_FilePreviewController::newPDFFitsTheWidth()
{
    const QString first = m_dir->filePath("a.pdf");
    const QString second = m_dir->filePath("b.pdf");
    writePDF(first, 1, QStringLiteral("a.pdf"));
    writePDF(second, 1, QStringLiteral("b.pdf"));
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 400);
    preview.view()->show();
    preview.show(QUrl::fromLocalFile(first));
    QPdfView *view = preview.pdfView();
    QTRY_VERIFY(view->document() && view->document()->pageCount() == 1);
    preview.stepZoom(true);
    preview.stepZoom(true);
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
    preview.show(QUrl::fromLocalFile(second));
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    // Showing the same file again keeps a manual zoom.
    preview.stepZoom(false);
    preview.show(QUrl::fromLocalFile(second));
    QCOMPARE(view->zoomMode(), QPdfView::ZoomMode::Custom);
}

// The header's shortcut hints read as the menu items of the same commands do.
void tst_FilePreviewController::headerTooltipsNameTheKeysPressedHere_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<QString>("after");

    const uint command = KeyEquivalent::command;
    const uint option = KeyEquivalent::option;
    QTest::newRow("zoom out") << "zoomOut:" << "プレビューを縮小（" << "-" << command << "）";
    QTest::newRow("zoom in") << "zoomIn:" << "プレビューを拡大（" << "+" << command << "）";
    QTest::newRow("reset") << "resetZoom:" << "実際のサイズに戻す（PDF はページの幅に合わせる）（"
                           << "0" << command << "）";
    QTest::newRow("editor") << "openInEditor:" << "このファイルをエディタで開く（" << "e"
                            << (command | option) << "）";
    QTest::newRow("close") << "closePreview:" << "プレビューを閉じる（" << "p" << (command | option)
                           << " で切り替え）";
}

void tst_FilePreviewController::headerTooltipsNameTheKeysPressedHere()
{
    QFETCH(QString, action);
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(uint, modifiers);
    QFETCH(QString, after);
    // The main menu's commands the header's buttons name the keys of, as the application
    // builds them.
    MenuModel mainMenu;
    const auto view = mainMenu.addMenu(QStringLiteral("表示"));
    view->addItem(QStringLiteral("プレビューを拡大"), QStringLiteral("zoomInPreview:"),
                  QStringLiteral("+"), KeyEquivalent::command);
    view->addItem(QStringLiteral("プレビューを縮小"), QStringLiteral("zoomOutPreview:"),
                  QStringLiteral("-"), KeyEquivalent::command);
    view->addItem(QStringLiteral("プレビューを実際のサイズに"),
                  QStringLiteral("resetPreviewZoom:"), QStringLiteral("0"), KeyEquivalent::command);
    view->addItem(QStringLiteral("プレビュー"), QStringLiteral("toggleFilePreview:"),
                  QStringLiteral("p"), KeyEquivalent::command | KeyEquivalent::option);
    view->addItem(QStringLiteral("エディタで開く"), QStringLiteral("openInEditor:"),
                  QStringLiteral("e"), KeyEquivalent::command | KeyEquivalent::option);
    MenuModel::setMainMenu(&mainMenu);
    FilePreviewController preview(nullptr);
    const QString menu = KeyEquivalent::keySequence(key, modifiers).toString(QKeySequence::NativeText);
    QCOMPARE(preview.headerButton(action)->toolTip(), before + menu + after);
    for (const QToolButton *button : preview.view()->findChildren<QToolButton *>()) {
        for (const QChar glyph : {QChar(0x2318), QChar(0x2325), QChar(0x2303), QChar(0x21E7)})
            QVERIFY2(!button->toolTip().contains(glyph), qPrintable(button->toolTip()));
    }
}

// A CSV file with one very wide row among short ones is shown cut, and its page is made and
// written on the pool: the main thread never builds it.
void tst_FilePreviewController::wideTableIsBuiltOffTheMainThread()
{
    QByteArray csv = "a,b\n" + QByteArray(5000, ',') + '\n';
    for (int i = 0; i < 900; ++i)
        csv += QByteArray::number(i) + '\n';
    const QString file = write("wide.csv", csv);
    QList<QThread *> threads;
    FilePreviewController::setPageHookForTesting([&threads] { threads.append(QThread::currentThread()); });
    const auto unhook = qScopeGuard([] { FilePreviewController::setPageHookForTesting(nullptr); });
    FilePreviewController preview(nullptr);
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(file));
    // A page of 100,000 cells: the engine takes its time with it on a loaded machine.
    QVERIFY(loaded.wait(120000));
    QTRY_COMPARE(ThreadPools::userInitiated()->activeThreadCount(), 0);
    QCOMPARE(threads.size(), 1);
    QVERIFY(threads.first() != QThread::currentThread());
    const QByteArray page = servedPage(preview);
    QVERIFY2(page.size() < 8 * 1024 * 1024, QByteArray::number(page.size()).constData());
    QVERIFY(page.contains("901 行 × 5001 列（区切り：カンマ）・先頭の 500 行 × 200 列だけを表示しています</p>"));
}

// A page made or loaded for an earlier selection never shows under a later one: the Markdown
// pages of two files selected one after the other are still being made when a third file is
// shown, and when they are done, they are dropped.
void tst_FilePreviewController::anEarlierPageIsNeverShownForALaterFile_data()
{
    QTest::addColumn<QString>("last");
    QTest::newRow("an HTML file") << "page.html";
    QTest::newRow("a picture") << "pic.png";
}

void tst_FilePreviewController::anEarlierPageIsNeverShownForALaterFile()
{
    QFETCH(QString, last);
    const QString notes = write("notes.md", "# notes\n");
    const QString other = write("other.md", "# other\n");
    write("page.html", "<html><body><p>page</p></body></html>");
    write("pic.png", pngBytes(24, 16));
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    {
        // The HTML file too is read on the pool: it is held with the pages.
        PoolGate gate(ThreadPools::userInitiated());
        preview.show(QUrl::fromLocalFile(notes));
        preview.show(QUrl::fromLocalFile(other));
        preview.show(QUrl::fromLocalFile(m_dir->filePath(last)));
    }
    // The held pages are made now; their results reach the controller with the posted events.
    QTRY_COMPARE(ThreadPools::userInitiated()->activeThreadCount(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(preview.shownURL()->path(), m_dir->filePath(last));
    // Nothing serves the page made for an earlier file any more.
    if (preview.webView()) {
        const auto root = PreviewScheme::rootOf(QUuid::fromString(preview.pageURL().host()));
        QVERIFY(!root || root->page.isEmpty());
    }
    // The HTML file is the one page loaded.
    if (last.endsWith(QLatin1String(".html"))) {
        QVERIFY(loaded.wait(30000) || !loaded.isEmpty());
        QTRY_COMPARE(evaluate(preview, "document.body.textContent").toString(),
                     QStringLiteral("page"));
        QCOMPARE(loaded.size(), 1);
    } else {
        QTRY_VERIFY(preview.imagePreview()->hasImage());
        QCOMPARE(preview.visibleContent(), static_cast<QWidget *>(preview.imagePreview()));
        QCOMPARE(loaded.size(), 0);
    }
}

// Markdown and CSV pages take the colours of the appearance the program shows, and follow it
// when it changes while they are shown.
void tst_FilePreviewController::pagesFollowTheAppearance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("Markdown") << "a.md" << QByteArray("# Title\n\ntext\n");
    QTest::newRow("CSV") << "a.csv" << QByteArray("name,size\nx,1\n");
}

void tst_FilePreviewController::pagesFollowTheAppearance()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    const auto restore = qScopeGuard([] { Theme::shared()->setAppearance(Theme::Appearance::system); });
    Theme::shared()->setAppearance(Theme::Appearance::dark);
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(write(name, text)));
    QVERIFY(loaded.wait(30000));
    // The text of the cells, and the background of the CSV's header row, whatever it is.
    const QString cell = name.endsWith(QLatin1String(".csv")) ? "document.querySelector('tbody td:not(.rn)')"
                                                               : "document.body";
    const auto colours = [&] {
        return evaluate(preview, "try { getComputedStyle(" + cell + ").color + ' on ' + "
                                 "(document.querySelector('thead th') ? "
                                 "getComputedStyle(document.querySelector('thead th')).backgroundColor"
                                 " : 'the pane') } catch (e) { 'no page yet' }")
            .toString();
    };
    const QString dark = name.endsWith(QLatin1String(".csv"))
        ? QStringLiteral("rgb(230, 237, 243) on rgb(18, 18, 18)")
        : QStringLiteral("rgb(230, 237, 243) on the pane");
    const QString light = name.endsWith(QLatin1String(".csv"))
        ? QStringLiteral("rgb(31, 35, 40) on rgb(255, 255, 255)")
        : QStringLiteral("rgb(31, 35, 40) on the pane");
    QCOMPARE(colours(), dark);
    Theme::shared()->setAppearance(Theme::Appearance::light);
    QTRY_COMPARE_WITH_TIMEOUT(colours(), light, 30000);
    Theme::shared()->setAppearance(Theme::Appearance::dark);
    QTRY_COMPARE_WITH_TIMEOUT(colours(), dark, 30000);
}

// A film shows its first picture before it is played; a sound shows the file's icon and name
// above the controls, not an empty picture.
void tst_FilePreviewController::mediaShowsAPictureOrItsFace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("picture");
    QTest::newRow("video") << "film.avi" << aviBytes(5, Qt::red) << true;
    QTest::newRow("audio") << "tone.wav" << wavBytes(1) << false;
}

void tst_FilePreviewController::mediaShowsAPictureOrItsFace()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, picture);
    FilePreviewController preview(nullptr);
    preview.view()->resize(500, 400);
    preview.view()->show();
    preview.show(QUrl::fromLocalFile(write(name, bytes)));
    MediaPreview *media = preview.mediaPreview();
    QTRY_VERIFY(media->player());
    QCOMPARE(preview.visibleContent(), static_cast<QWidget *>(media));
    auto *video = media->findChild<QVideoWidget *>();
    const auto nameShown = [&] {
        const QList<QLabel *> labels = media->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
            return label->text() == name && label->isVisibleTo(preview.view());
        });
    };
    if (picture) {
        QTRY_VERIFY_WITH_TIMEOUT(video->videoSink()->videoFrame().isValid(), 30000);
        QVERIFY(video->isVisibleTo(preview.view()));
        QVERIFY(!nameShown());
        const QImage first = video->videoSink()->videoFrame().toImage();
        QVERIFY(!first.isNull());
        const QColor middle = first.pixelColor(first.width() / 2, first.height() / 2);
        QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(media->player()->mediaStatus(), QMediaPlayer::LoadedMedia, 30000);
        QVERIFY(!video->isVisibleTo(preview.view()));
        QVERIFY(nameShown());
        // A sound's own icon, not a plain document's.
        QVERIFY(media->faceIcon().toImage()
                != QuickLookView::documentIcon(QStringLiteral("notes.txt")).pixmap(96, 96).toImage());
    }
    // Neither starts by itself.
    QVERIFY(media->player()->playbackState() != QMediaPlayer::PlayingState);
    // Both tell how long they last, once the medium has said.
    QTRY_VERIFY_WITH_TIMEOUT(media->player()->duration() > 0, 30000);
    QTRY_COMPARE(media->timeShown(),
                 QStringLiteral("0:00 / ") + MediaPreview::timeText(media->player()->duration()));
    if (!picture) // the tone lasts one second
        QCOMPARE(media->timeShown(), QStringLiteral("0:00 / 0:01"));
}

void tst_FilePreviewController::mediaTimes_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0:00";
    QTest::newRow("under a second") << qint64(999) << "0:00";
    QTest::newRow("a minute and a bit") << qint64(65'400) << "1:05";
    QTest::newRow("just under an hour") << qint64(3'599'999) << "59:59";
    QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
    QTest::newRow("a long film") << qint64(2 * 3'600'000 + 7 * 60'000 + 9'000) << "2:07:09";
}

void tst_FilePreviewController::mediaTimes()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(MediaPreview::timeText(milliseconds), text);
}

// A name longer than the header has room for is shortened in its middle with "…", keeping its
// start and its extension, rather than cut through a letter at the buttons; the label still
// holds the whole name.
void tst_FilePreviewController::headerShortensALongName()
{
    const QString name = QStringLiteral(
        "note: minutes of the long meeting about the next release of everything.md");
    const QString file = write(name, "# note\n");
    FilePreviewController preview(nullptr);
    preview.view()->resize(350, 400);
    preview.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.view()));
    preview.show(QUrl::fromLocalFile(file));
    QLabel *title = preview.titleLabel();
    QCOMPARE(title->text(), name);
    QTRY_VERIFY(title->width() > 0
                && title->width() < title->fontMetrics().horizontalAdvance(name));
    auto *shortened = qobject_cast<ElidedLabel *>(title);
    QVERIFY(shortened);
    const QString shown = shortened->shownText();
    QVERIFY2(shown.startsWith(QStringLiteral("note")) && shown.contains(u'…')
                 && shown.endsWith(QStringLiteral(".md")),
             qPrintable(shown));
    QVERIFY(title->fontMetrics().horizontalAdvance(shown) <= title->contentsRect().width());
    // Wider, it shows more of the name, and all of it once there is room.
    const int before = shown.size();
    preview.view()->resize(1400, 400);
    QTRY_VERIFY(shortened->shownText().size() > before);
    QTRY_COMPARE(shortened->shownText(), name);
}

// A viewer is made when a file of its kind is first shown, and only then: a pane that previews
// no PDF carries no PDF view (each one made leaves a little memory behind in Qt 6.4).
void tst_FilePreviewController::viewersAreMadeForTheirFirstFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("made"); // the one viewer made: pdf, image, media, quickLook or none

    QTest::newRow("Markdown") << "a.md" << QByteArray("# A\n") << "none";
    QTest::newRow("picture") << "a.png" << pngBytes(4, 4) << "image";
    QTest::newRow("PDF") << "a.pdf" << QByteArray("%PDF-1.4\n") << "pdf";
    QTest::newRow("sound") << "a.wav" << QByteArray("RIFF") << "media";
    QTest::newRow("office document") << "a.docx" << QByteArray("x") << "quickLook";
}

void tst_FilePreviewController::viewersAreMadeForTheirFirstFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, made);
    FilePreviewController preview(nullptr);
    const auto viewers = [&preview] {
        QMap<QString, QWidget *> present;
        if (preview.pdfView())
            present.insert("pdf", preview.pdfView());
        if (preview.imagePreview())
            present.insert("image", preview.imagePreview());
        if (preview.mediaPreview())
            present.insert("media", preview.mediaPreview());
        if (preview.quickLookView())
            present.insert("quickLook", preview.quickLookView());
        return present;
    };
    QVERIFY(viewers().isEmpty());

    preview.show(QUrl::fromLocalFile(write(name, bytes)));
    const QMap<QString, QWidget *> present = viewers();
    QCOMPARE(present.keys(), made == "none" ? QStringList() : QStringList{made});
    if (made != "none")
        QCOMPARE(preview.visibleContent(), present.value(made));
}

// The view tree goes with the controller, also one made without a parent widget: no web page
// is left for the end of the application, which takes the shared profile away first.
void tst_FilePreviewController::viewAndPageGoWithTheController()
{
    QPointer<QWidget> view;
    QPointer<QWebEnginePage> page;
    {
        FilePreviewController preview(nullptr);
        QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
        preview.show(QUrl::fromLocalFile(write("a.md", "# A\n")));
        QVERIFY(loaded.wait(30000));
        view = preview.view();
        page = preview.webView()->page();
        QVERIFY(view && page);
    }
    QVERIFY(!view);
    QVERIFY(!page);
}

// A preview writes none of its pages to disk: each is served from memory while it is shown, and
// nothing of it is left once the preview has gone.
void tst_FilePreviewController::previewsLeaveNoPagesBehind()
{
    const QStringList files = {write("a.md", "# A\n"), write("b.csv", "x,y\n1,2\n"),
                               write("c.md", "# C\n")};
    {
        FilePreviewController preview(nullptr);
        QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
        for (const QString &file : files) {
            preview.show(QUrl::fromLocalFile(file));
            QVERIFY(loaded.wait(30000));
            QVERIFY(!servedPage(preview).isEmpty());
            QVERIFY2(pageFolderFiles().isEmpty(), qPrintable(pageFolderFiles().join(u' ')));
        }
    }
    QVERIFY2(pageFolderFiles().isEmpty(), qPrintable(pageFolderFiles().join(u' ')));
}

// What earlier versions left in their page folders goes: their pages ("<UUID>.html"), and the
// folder once it is empty. Anything else stays, and nothing is removed through a link.
void tst_FilePreviewController::pagesLeftBehindAreRemoved_data()
{
    QTest::addColumn<QString>("folder"); // under the test's home
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("in the runtime folder")
        << "runtime/tovrel-preview" << QStringList() << false << QStringList();
    QTest::newRow("in the cache folder, beside other files")
        << "home/.cache/Tovrel/tovrel-preview"
        << QStringList{"notes.txt", "5c3b4a0e-1111-4d2c-9f3e-0123456789ab.html"} << false
        << QStringList{"5c3b4a0e-1111-4d2c-9f3e-0123456789ab.html", "notes.txt"};
    QTest::newRow("a link in place of the folder")
        << "runtime/tovrel-preview" << QStringList() << true << QStringList();
}

void tst_FilePreviewController::pagesLeftBehindAreRemoved()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, others);
    QFETCH(bool, linked);
    QFETCH(QStringList, left);
    const QString path = TestEnvironment::root() + u'/' + folder;
    const auto clean = qScopeGuard([path] {
        QFile::remove(path);
        QDir(path).removeRecursively();
    });
    // Where the pages are: the folder itself, or one the link in its place leads to.
    const QString pages = linked ? m_dir->filePath(QStringLiteral("elsewhere")) : path;
    QVERIFY(QDir().mkpath(pages));
    if (linked)
        QVERIFY(QFile::link(pages, path));
    QStringList written;
    for (int i = 0; i < 2; ++i)
        written.append(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                       + QStringLiteral(".html"));
    for (const QString &name : written + others) {
        QFile file(pages + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    }
    FilePreviewController::removePagesLeftBehind().waitForFinished();
    if (linked) {
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(QDir(pages).entryList(QDir::Files).size(), written.size());
    } else if (left.isEmpty()) {
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QCOMPARE(QDir(path).entryList(QDir::Files, QDir::Name), left);
    }
}

TOVREL_PREVIEW_TEST_MAIN(tst_FilePreviewController)
#include "tst_FilePreviewController.moc"
