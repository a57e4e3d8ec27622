#include "TestEnvironment.h"

#include "model/FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

class tst_FileClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheClipboard_data();
    void readsTheClipboard();
};

void tst_FileClipboard::readsTheClipboard_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<QUrl>>("expected");
    const QList<QUrl> files = {QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/a folder")),
                               QUrl::fromLocalFile(QStringLiteral("/tmp/日本語.md"))};
    QTest::newRow("empty") << QString() << QByteArray() << QList<QUrl>();
    QTest::newRow("plain text") << QStringLiteral("text/plain") << QByteArray("/tmp/b.txt")
                                << QList<QUrl>();
    QTest::newRow("web address") << QStringLiteral("text/uri-list")
                                 << QByteArray("https://example.org/\r\n") << QList<QUrl>();
    QTest::newRow("files in order")
        << QStringLiteral("text/uri-list")
        << QByteArray("file:///tmp/b.txt\r\nhttps://example.org/\r\nfile:///tmp/a%20folder\r\n"
                      "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E.md\r\n")
        << files;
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
    auto *data = new QMimeData;
    if (!format.isEmpty())
        data->setData(format, payload);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QCOMPARE(FileClipboard::fileURLs(), expected);
    QCOMPARE(FileClipboard::hasFiles(), !expected.isEmpty());
}

TOVREL_TEST_GUI_MAIN(tst_FileClipboard)
#include "tst_FileClipboard.moc"
