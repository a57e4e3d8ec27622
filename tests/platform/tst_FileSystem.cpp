#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileSystem.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// File names are bytes: what the file system lists must reach the same item again.
class tst_FileSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesRoundTripByteForByte_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("ascii") << QByteArray("report.txt");
        QTest::newRow("utf-8") << QByteArray("\xE5\xA0\xB1\xE5\x91\x8A.txt");
        QTest::newRow("nfd") << QByteArray("e\xCC\x81t\xC3\xA9");
        QTest::newRow("emoji") << QByteArray("\xF0\x9F\x93\x81 folder");
        QTest::newRow("invalid 0xff") << QByteArray("report\xFF.txt");
        QTest::newRow("invalid 0xfe") << QByteArray("\xFE");
        QTest::newRow("real U+FFFD") << QByteArray("report\xEF\xBF\xBD.txt");
        QTest::newRow("shift_jis") << QByteArray("\x83\x65\x83\x58\x83\x67.txt");
        QTest::newRow("latin-1") << QByteArray("caf\xE9");
        QTest::newRow("truncated sequence") << QByteArray("a\xE3\x81");
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xB3\xBF");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "a");
        QTest::newRow("mark after a bad byte") << QByteArray("\xFF\xEF\xBB\xBF" "a");
        QTest::newRow("path") << QByteArray("/tmp/\xFF/\xE3\x81\x82/\x80x");
    }

    void namesRoundTripByteForByte()
    {
        QFETCH(QByteArray, native);
        const QString decoded = FileSystem::decodePath(native);
        QCOMPARE(FileSystem::encodePath(decoded), native);
        QCOMPARE(FileSystem::hasUndecodableBytes(decoded), !native.isValidUtf8());
        if (native.isValidUtf8() && !native.startsWith("\xEF\xBB\xBF"))
            QCOMPARE(decoded, QString::fromUtf8(native));
    }

    void differentBytesNeverDecodeAlike()
    {
        // The name with a bad byte and its twin holding a real U+FFFD stay two names.
        const QString bad = FileSystem::decodePath(QByteArray("report\xFF.txt"));
        const QString twin = FileSystem::decodePath(QByteArray("report\xEF\xBF\xBD.txt"));
        QVERIFY(bad != twin);
        QCOMPARE(twin, QStringLiteral("report\uFFFD.txt"));
    }

    void undecodableBytesAreShownEscaped_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("a\\b.txt") << QStringLiteral("a\\b.txt");
        QTest::newRow("one byte") << QByteArray("report\xFF.txt") << QStringLiteral("report\\xFF.txt");
        QTest::newRow("shift_jis") << QByteArray("\x83\x65\x83\x58") << QStringLiteral("\\x83e\\x83X");
        QTest::newRow("mixed") << QByteArray("\xE3\x81\x82\x80") << QStringLiteral("\u3042\\x80");
    }

    void undecodableBytesAreShownEscaped()
    {
        QFETCH(QByteArray, native);
        QFETCH(QString, shown);
        QCOMPARE(FileSystem::displayName(FileSystem::decodePath(native)), shown);
    }

    void fileUrlsCarryTheBytes_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("plain") << QByteArray("/tmp/a b") << QByteArray("file:///tmp/a%20b");
        QTest::newRow("percent") << QByteArray("/tmp/pct%41") << QByteArray("file:///tmp/pct%2541");
        QTest::newRow("hash and query") << QByteArray("/tmp/#?x") << QByteArray("file:///tmp/%23%3Fx");
        QTest::newRow("bad byte") << QByteArray("/tmp/r\xFF") << QByteArray("file:///tmp/r%FF");
        QTest::newRow("utf-8") << QByteArray("/\xE3\x81\x82") << QByteArray("file:///%E3%81%82");
        QTest::newRow("line break") << QByteArray("/a\nb") << QByteArray("file:///a%0Ab");
    }

    void fileUrlsCarryTheBytes()
    {
        QFETCH(QByteArray, native);
        QFETCH(QByteArray, url);
        const QString path = FileSystem::decodePath(native);
        QCOMPARE(FileSystem::encodedFileUrl(path), url);
        QCOMPARE(FileSystem::pathFromEncodedFileUrl(url), path);
    }

    void foreignFileUrlsAreRead_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("localhost") << QByteArray("file://localhost/tmp/x") << QByteArray("/tmp/x");
        QTest::newRow("single slash") << QByteArray("file:/tmp/x") << QByteArray("/tmp/x");
        QTest::newRow("other host") << QByteArray("file://server/tmp/x") << QByteArray();
        QTest::newRow("http") << QByteArray("http://example.org/x") << QByteArray();
    }

    void foreignFileUrlsAreRead()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, native);
        QCOMPARE(FileSystem::encodePath(FileSystem::pathFromEncodedFileUrl(url)), native);
    }

    void listingReachesEachItemByItsOwnName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path());
        const ByteNames::Cleanup cleanup{folder}; // QTemporaryDir cannot remove these names
        const QList<QByteArray> names = {"report\xFF.txt", "report\xEF\xBF\xBD.txt",
                                         "\x83\x65\x83\x58\x83\x67.txt", "plain"};
        for (const QByteArray &name : names) {
            const QByteArray path = folder + '/' + name;
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, name.constData(), size_t(name.size())), ssize_t(name.size()));
            ::close(fd);
        }

        const QList<FileSystem::ListedItem> listed = FileSystem::list(dir.path());
        QCOMPARE(listed.size(), names.size());
        QSet<QByteArray> seen;
        for (const FileSystem::ListedItem &item : listed) {
            QVERIFY(item.status.has_value());
            const QByteArray native = FileSystem::encodePath(item.name);
            seen.insert(native);
            // Each status is the item's own: its size is the length of its own name.
            QCOMPARE(item.status->size, qint64(native.size()));
            const auto again = FileSystem::status(dir.path() + u'/' + item.name);
            QVERIFY(again.has_value());
            QCOMPARE(again->inode, item.status->inode);
        }
        QCOMPARE(seen, QSet<QByteArray>(names.cbegin(), names.cend()));
    }
};

QTEST_GUILESS_MAIN(tst_FileSystem)
#include "tst_FileSystem.moc"
