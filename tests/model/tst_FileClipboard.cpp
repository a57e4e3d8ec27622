/*
 * Checks how file lists are written to and read from the clipboard, and how a pending cut is
 * tracked. The tests play another program by putting raw formats on the QClipboard, and this
 * program by calling setFileURLs(). A paste of a cut is modelled as noting the change count,
 * possibly writing something else, then calling finishCut() with the noted count, which empties
 * the clipboard only if nothing was written since. The clipboard is shared by the tests, so each
 * one writes its own contents before reading.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

// Qt Test pairs a slot with the one of the same name ending in _data, which supplies its rows, so
// the two must be renamed together.
class tst_FileClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheClipboard_data();
    void readsTheClipboard();
    void namesOfAnyBytesFromOtherPrograms_data();
    void namesOfAnyBytesFromOtherPrograms();
    void namesOfAnyBytesSurviveTheClipboard_data();
    void namesOfAnyBytesSurviveTheClipboard();
    void pastedCutLeavesWhatCameLater_data();
    void pastedCutLeavesWhatCameLater();
    void cutsOfOtherPrograms_data();
    void cutsOfOtherPrograms();
};

void tst_FileClipboard::readsTheClipboard_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<QUrl>>("expected");
    // Not in alphabetical order, so the rows using this list also show that the order on the
    // clipboard is kept.
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/a folder")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/日本語.md"))};
    // With no format name, readsTheClipboard() sets no data and the clipboard gets an empty
    // QMimeData.
    QTest::newRow("empty") << QString() << QByteArray() << QList<QUrl>();
    QTest::newRow("plain text") << QStringLiteral("text/plain") << QByteArray("/tmp/b.txt")
                                << QList<QUrl>();
    // A valid list without a file in it counts as no files.
    QTest::newRow("web address") << QStringLiteral("text/uri-list")
                                 << QByteArray("https://example.org/\r\n") << QList<QUrl>();
    // The web address in the middle is skipped without ending the list. Escapes are decoded as
    // UTF-8 bytes, so "a%20folder" becomes "a folder".
    QTest::newRow("files in order")
        << QStringLiteral("text/uri-list")
        << QByteArray("file:///tmp/b.txt\r\nhttps://example.org/\r\nfile:///tmp/a%20folder\r\n"
                      "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E.md\r\n")
        << files;
    // The first line is the action word and not a URL. The lines end in a bare newline, with none
    // after the last.
    QTest::newRow("another file manager's format")
        << QStringLiteral("x-special/gnome-copied-files")
        << QByteArray("copy\nfile:///tmp/b.txt\nfile:///tmp/a%20folder\n"
                      "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E.md")
        << files;
}

void tst_FileClipboard::readsTheClipboard()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, payload);
    QFETCH(QList<QUrl>, expected);
    // The clipboard takes ownership of the object in setMimeData(), so it is not deleted here and
    // a new one is made for each write.
    auto *data = new QMimeData;
    if (!format.isEmpty())
        data->setData(format, payload);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QCOMPARE(FileClipboard::fileURLs(), expected);
    QCOMPARE(FileClipboard::hasFiles(), !expected.isEmpty());
}

namespace
{
// A file URL as other programs put it on the clipboard: the path's bytes percent-encoded.
QByteArray fileUrl(const QByteArray &path)
{
    return "file://" + path.toPercentEncoding("/");
}
} // namespace

// What other programs write reads as the bytes they named, in both formats.
void tst_FileClipboard::namesOfAnyBytesFromOtherPrograms_data()
{
    ByteNames::addRows();
}

void tst_FileClipboard::namesOfAnyBytesFromOtherPrograms()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = FileSystem::encodePath(dir.path());
    // Destroyed before dir, so it does its work before QTemporaryDir removes the folder.
    const ByteNames::Cleanup cleanup{folder};
    QVERIFY(ByteNames::fillFolder(folder));
    const QByteArray path = folder + '/' + name;
    for (const QString &format :
         {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files")}) {
        auto *data = new QMimeData;
        // The format beginning with 'x' needs the action line in front; the plain list ends its
        // line in CRLF instead.
        const QByteArray payload = format.startsWith(u'x') ? QByteArray("copy\n" + fileUrl(path))
                                                           : QByteArray(fileUrl(path) + "\r\n");
        data->setData(format, payload);
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        const QList<QUrl> read = FileClipboard::fileURLs();
        QCOMPARE(read.size(), 1);
        // Compared as bytes, because two different names could look alike once turned into text.
        QCOMPARE(FileSystem::encodePath(read.first().toLocalFile()), path);
    }
    // The folder still holds as many files as there are names, so none was lost on the way.
    QCOMPARE(ByteNames::namesOnDisk(folder).size(), ByteNames::all().size());
}

// What this program writes is what others read as the same bytes, and reads back as them.
void tst_FileClipboard::namesOfAnyBytesSurviveTheClipboard_data()
{
    ByteNames::addRows();
}

void tst_FileClipboard::namesOfAnyBytesSurviveTheClipboard()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = FileSystem::encodePath(dir.path());
    const ByteNames::Cleanup cleanup{folder};
    QVERIFY(ByteNames::fillFolder(folder));
    const QByteArray path = folder + '/' + name;

    FileClipboard::setFileURLs({QUrl::fromLocalFile(FileSystem::decodePath(path))}, true);
    // The object belongs to the clipboard and may go away when the contents change, so both
    // formats are checked before anything else is written.
    const QMimeData *written = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(written);
    // The two formats end differently: the list closes its line with CRLF, the other one has the
    // word "cut" first and no final newline.
    QCOMPARE(written->data(QStringLiteral("text/uri-list")), fileUrl(path) + "\r\n");
    QCOMPARE(written->data(QStringLiteral("x-special/gnome-copied-files")),
             "cut\n" + fileUrl(path));
    const QList<QUrl> read = FileClipboard::fileURLs();
    QCOMPARE(read.size(), 1);
    QCOMPARE(FileSystem::encodePath(read.first().toLocalFile()), path);
    QCOMPARE(ByteNames::namesOnDisk(folder).size(), ByteNames::all().size());
}

// A pasted cut empties the clipboard only while it still holds that cut: whatever this or another
// program wrote after it stays, and a newer cut stays pending.
void tst_FileClipboard::pastedCutLeavesWhatCameLater_data()
{
    // Chooses what is written between the cut and the end of its paste; empty means nothing.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("cutAfterwards");     // holdsCut() once the paste has finished
    QTest::addColumn<QString>("clipboardFiles"); // the file names the clipboard ends with
    QTest::addColumn<QString>("clipboardText");
    QTest::newRow("nothing: emptied") << QString() << false << QString() << QString();
    // The expected text shows that writing files also offers their paths as plain text.
    QTest::newRow("a copy: kept") << "copy" << false << "b.txt" << "/tmp/b.txt";
    QTest::newRow("another program's text: kept") << "text" << false << QString() << "hello";
    QTest::newRow("a newer cut: kept and still a cut") << "cut" << true << "b.txt" << "/tmp/b.txt";
}

void tst_FileClipboard::pastedCutLeavesWhatCameLater()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, cutAfterwards);
    QFETCH(QString, clipboardFiles);
    QFETCH(QString, clipboardText);
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"));
    QClipboard *clipboard = QGuiApplication::clipboard();

    FileClipboard::setFileURLs({a}, true);
    QVERIFY(FileClipboard::holdsCut());
    // Taken before anything else is written, so it identifies the cut of a.txt and not whatever
    // comes after it.
    const std::optional<quint64> marker = FileClipboard::cutChangeCount();
    QVERIFY(marker);
    if (meanwhile == QLatin1String("copy")) {
        FileClipboard::setFileURLs({b}, false);
        QVERIFY(!FileClipboard::holdsCut());
    } else if (meanwhile == QLatin1String("cut")) {
        FileClipboard::setFileURLs({b}, true);
    } else if (meanwhile == QLatin1String("text")) {
        clipboard->setText(QStringLiteral("hello"), QClipboard::Clipboard);
        QVERIFY(!FileClipboard::holdsCut());
    }

    // In the "cut" row the clipboard holds a cut again, but of b.txt and with a newer count.
    // Checking just whether some cut is pending would empty it and lose b.txt.
    FileClipboard::finishCut(*marker);
    QStringList names;
    for (const QUrl &file : FileClipboard::fileURLs())
        names.append(file.fileName());
    QCOMPARE(names.join(u','), clipboardFiles);
    QCOMPARE(clipboard->text(QClipboard::Clipboard), clipboardText);
    QCOMPARE(FileClipboard::holdsCut(), cutAfterwards);
    // The count is there exactly when a cut is pending, so callers can use either as the test.
    QCOMPARE(FileClipboard::cutChangeCount().has_value(), cutAfterwards);
}

// Another file manager's cut, in the forms they write it, is a cut: once pasted the clipboard is
// emptied, so that its items move once; unless something was written there meanwhile.
void tst_FileClipboard::cutsOfOtherPrograms_data()
{
    QTest::addColumn<QByteArray>("gnome");   // x-special/gnome-copied-files, when written
    QTest::addColumn<QByteArray>("kde");     // application/x-kde-cutselection, when written
    QTest::addColumn<QByteArray>("uriList"); // text/uri-list, when written
    QTest::addColumn<bool>("cut");
    const QByteArray url = "file:///tmp/a.txt";
    QTest::newRow("GNOME's form, cut") << "cut\n" + url << QByteArray() << QByteArray() << true;
    // Splitting at newlines leaves "cut\r" as the first line, so the carriage return has to be
    // dropped before the word is compared.
    QTest::newRow("GNOME's form, cut, lines ending in CRLF, no uri-list")
        << "cut\r\n" + url + "\r\n" << QByteArray() << QByteArray() << true;
    QTest::newRow("GNOME's form beside a uri-list, cut")
        << "cut\n" + url << QByteArray() << url + "\r\n" << true;
    QTest::newRow("GNOME's form, copy") << "copy\n" + url << QByteArray() << QByteArray() << false;
    // This format holds just a flag, "1" for a cut and "0" for a copy; the files come from the
    // uri-list beside it.
    QTest::newRow("KDE's form, cut") << QByteArray() << QByteArray("1") << url + "\r\n" << true;
    QTest::newRow("KDE's form, copy") << QByteArray() << QByteArray("0") << url + "\r\n" << false;
    QTest::newRow("both forms, cut") << "cut\n" + url << QByteArray("1") << url + "\r\n" << true;
    // The action word says cut, but the web address is no file, so there is nothing to move and no
    // cut is held.
    QTest::newRow("a cut of no file")
        << QByteArray("cut\nhttps://example.org/") << QByteArray() << QByteArray() << false;
    // The whole first line has to match: "cutting" begins with "cut" but is not one.
    QTest::newRow("a word that only begins like it")
        << "cutting\n" + url << QByteArray() << QByteArray() << false;
}

void tst_FileClipboard::cutsOfOtherPrograms()
{
    QFETCH(QByteArray, gnome);
    QFETCH(QByteArray, kde);
    QFETCH(QByteArray, uriList);
    QFETCH(bool, cut);
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Makes a new object on each call, as the clipboard owns the one before. Formats left empty in
    // the row are not set at all, so they are absent and not merely blank.
    const auto write = [&] {
        auto *data = new QMimeData;
        if (!gnome.isEmpty())
            data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
        if (!kde.isEmpty())
            data->setData(QStringLiteral("application/x-kde-cutselection"), kde);
        if (!uriList.isEmpty())
            data->setData(QStringLiteral("text/uri-list"), uriList);
        clipboard->setMimeData(data, QClipboard::Clipboard);
    };
    // This program's own cut came before: the other program's data is what counts now.
    FileClipboard::setFileURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/own.txt"))}, true);
    // Replaces the own cut just made. In the copy rows holdsCut() must now be false, so a
    // remembered cut may not outlive the data it belonged to.
    write();
    QCOMPARE(FileClipboard::holdsCut(), cut);
    // The rest is about finishing a cut, which the copy rows do not have.
    if (!cut)
        return;
    QCOMPARE(FileClipboard::fileURLs(), QList<QUrl>{QUrl::fromLocalFile("/tmp/a.txt")});

    // Pasted: emptied.
    FileClipboard::finishCut(FileClipboard::changeCount());
    // The count passed was the current one, so the clipboard is emptied although another program
    // wrote the cut; a second paste finds nothing to move.
    QVERIFY(FileClipboard::fileURLs().isEmpty());
    QVERIFY(!FileClipboard::holdsCut());
    QVERIFY(!FileClipboard::cutChangeCount());

    // Written again, and then text over it while the paste ran: the text stays.
    write();
    // Noted after the cut is written and before the text. The text changes the count, so
    // finishCut() is given an outdated one and leaves the clipboard as it is.
    const quint64 pasteBegan = FileClipboard::changeCount();
    QVERIFY(FileClipboard::holdsCut());
    clipboard->setText(QStringLiteral("later"), QClipboard::Clipboard);
    FileClipboard::finishCut(pasteBegan);
    QCOMPARE(clipboard->text(QClipboard::Clipboard), QStringLiteral("later"));
}

TOVREL_TEST_GUI_MAIN(tst_FileClipboard)
#include "tst_FileClipboard.moc"
