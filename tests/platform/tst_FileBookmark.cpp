/*
 * Makes real files and folders in a temporary root, bookmarks them, moves or removes them, and
 * checks what the bookmark then resolves to. A bookmark is a byte array that leads back to an item
 * by its recorded path or, after a move nearby, by its identity. Input that is malformed,
 * ambiguous or about a vanished item must give nullopt instead of a guess. Both the compact form
 * and the older text form are covered. The tests share one root, which is emptied before each of
 * them.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class tst_FileBookmark : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so what one test leaves behind is there for the next until
    // init clears it.
    QTemporaryDir m_root;

    QString at(const QString &relative) const { return m_root.filePath(relative); }

    // Makes an empty file along with its missing parent folders. A failed QVERIFY records the
    // failure but returns from this helper alone, so the calling test runs on.
    static void makeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Makes the target's parent folders before moving. Inside this class the name hides the C
    // function, which is why namesOfAnyBytes writes ::rename.
    static void rename(const QString &from, const QString &to)
    {
        QDir().mkpath(QFileInfo(to).absolutePath());
        QVERIFY(QDir().rename(from, to));
    }

private Q_SLOTS:
    // Qt Test runs this before each test and each data row. Without it a file left by an earlier
    // row could stand at a later row's target or be found in place of the expected item.
    void init()
    {
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
    }

    void nothingToBookmark()
    {
        QCOMPARE(FileBookmark::create(at("missing")), std::nullopt);
        QCOMPARE(FileBookmark::create("relative/path"), std::nullopt);
    }

    void notABookmark_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The length is given because a zero byte would otherwise end the array: 4 + 1 + 4 = 9
        // bytes.
        QTest::newRow("other data") << QByteArray("book\x00mark", 9);
        QTest::newRow("truncated") << QByteArray("tovrel-bookmark 1\n12\n");
        // Complete in its fields, as readsTheTextForm builds them, so the relative path is what
        // gets it refused.
        QTest::newRow("relative path") << QByteArray("tovrel-bookmark 1\n1\n2\n100000\n-\nx/y");
        QTest::newRow("compact, version only") << QByteArray("\x02");
        QTest::newRow("compact, numbers cut short") << QByteArray("\x02\x00\x81", 3);
        QTest::newRow("compact, unknown flag") << QByteArray("\x02\x02\x01\x02\x08/a", 7);
        // The second byte sets the flag for a birth time, but the data ends where that time should
        // begin.
        QTest::newRow("compact, birth time missing") << QByteArray("\x02\x01\x01\x02\x08", 5);
        // At seven bits a byte, these ten bytes would carry 70 bits, more than a 64-bit number
        // holds.
        QTest::newRow("compact, number beyond 64 bits")
            << QByteArray("\x02\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f\x02\x08/a", 16);
        QTest::newRow("compact, relative path") << QByteArray("\x02\x00\x01\x02\x08x/y", 8);
        QTest::newRow("compact, no path") << QByteArray("\x02\x00\x01\x02\x08", 5);
    }

    void notABookmark()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(FileBookmark::resolve(bytes), std::nullopt);
    }

    // Where the item went (relative to the temporary root) and whether it is found there.
    void followsNearbyMoves_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("movedTo");
        QTest::addColumn<bool>("found");
        QTest::newRow("still in place") << "p/a.txt" << "p/a.txt" << true;
        QTest::newRow("renamed in its folder") << "p/a.txt" << "p/b.txt" << true;
        QTest::newRow("into a subfolder") << "p/a.txt" << "p/sub/deeper/a.txt" << true;
        QTest::newRow("to the folder above") << "p/a.txt" << "a.txt" << true;
        QTest::newRow("to a sibling folder") << "p/a.txt" << "q/a.txt" << true;
        QTest::newRow("its folder renamed") << "p/q/a.txt" << "p/r/a.txt" << true;
        QTest::newRow("a folder renamed") << "p/folder" << "p/folder 2" << true;
        // The file lands four folders deep in another branch, beyond what the search covers, so
        // nullopt is the right answer here.
        QTest::newRow("far away") << "p/q/r/a.txt" << "x/y/z/w/a.txt" << false;
    }

    void followsNearbyMoves()
    {
        QFETCH(QString, item);
        QFETCH(QString, movedTo);
        QFETCH(bool, found);
        // The fixture's type is taken from its name, so a new row about a folder must have an item
        // ending in "folder".
        if (item.endsWith("folder"))
            QVERIFY(QDir().mkpath(at(item)));
        else
            makeFile(at(item));
        const auto bookmark = FileBookmark::create(at(item));
        QVERIFY(bookmark);
        if (movedTo != item)
            rename(at(item), at(movedTo));
        QCOMPARE(FileBookmark::resolve(*bookmark),
                 found ? std::optional<QString>(at(movedTo)) : std::nullopt);
    }

    // An item whose name is not UTF-8 is bookmarked as itself (not as its twin) and found again
    // under its exact bytes, where it is and after a rename into another such name.
    void namesOfAnyBytes_data() { ByteNames::addRows(); }

    void namesOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = FileSystem::encodePath(at("bytes"));
        QVERIFY(ByteNames::makeFolder(folder));
        // Set up before the folder is filled, so that the cleanup also runs when a later QVERIFY
        // returns early.
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));
        const auto bookmark = FileBookmark::create(FileSystem::decodePath(folder + '/' + name));
        QVERIFY(bookmark);
        const std::optional<QString> inPlace = FileBookmark::resolve(*bookmark);
        QVERIFY(inPlace);
        // Compared as bytes, because the twin's name may look the same on screen.
        QCOMPARE(FileSystem::encodePath(*inPlace), folder + '/' + name);

        // The byte 0xFD occurs nowhere in UTF-8, so the new name is undecodable even in a row
        // whose own name is valid.
        const QByteArray renamed = folder + "/moved\xfd " + name;
        QCOMPARE(::rename(QByteArray(folder + '/' + name).constData(), renamed.constData()), 0);
        const std::optional<QString> moved = FileBookmark::resolve(*bookmark);
        QVERIFY(moved);
        QCOMPARE(FileSystem::encodePath(*moved), renamed);
    }

    void deletedItemIsNotGuessed()
    {
        makeFile(at("p/a.txt"));
        const auto bookmark = FileBookmark::create(at("p/a.txt"));
        QVERIFY(QFile::remove(at("p/a.txt")));
        // A new file may get the freed inode number; its birth time tells it apart. File
        // systems stamp times from a coarse clock, so let a few ticks pass first (files made in
        // the same tick cannot be told apart, a limit the bookmark's header notes).
        QTest::qSleep(30);
        // Twenty new files in the same folder give the file system ample chance to hand out the
        // freed inode number where the search will look.
        for (int i = 0; i < 20; ++i)
            makeFile(at(QString("p/new%1").arg(i)));
        QCOMPARE(FileBookmark::resolve(*bookmark), std::nullopt);
    }

    // After the rename the recorded path is gone, and both renamed.txt and second-name carry the
    // recorded inode. Nothing tells which is meant, so neither is returned.
    void twoHardLinksAreAmbiguous()
    {
        makeFile(at("p/a.txt"));
        const auto bookmark = FileBookmark::create(at("p/a.txt"));
        QVERIFY(::link(QFile::encodeName(at("p/a.txt")).constData(),
                       QFile::encodeName(at("p/second-name")).constData())
                == 0);
        rename(at("p/a.txt"), at("p/renamed.txt"));
        QCOMPARE(FileBookmark::resolve(*bookmark), std::nullopt);
    }

    // Libraries saved before the compact form hold bookmarks in the text form: they still
    // find their items, and still refuse an item that only reuses the inode.
    void readsTheTextForm()
    {
        makeFile(at("p/a.txt"));
        const QByteArray native = QFile::encodeName(at("p/a.txt"));
        struct statx st;
        // statx is used because plain stat reports no birth time. A symbolic link would be
        // examined itself, not its target.
        QCOMPARE(::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW,
                         STATX_TYPE | STATX_INO | STATX_BTIME, &st),
                 0);
        // One field a line: version, device, inode, file type in octal (100000 for a regular
        // file), birth time, and last the path with no line break after it.
        const auto textForm = [&](const QByteArray &birth) -> QByteArray {
            return "tovrel-bookmark 1\n"
                + QByteArray::number(quint64(makedev(st.stx_dev_major, st.stx_dev_minor))) + '\n'
                + QByteArray::number(quint64(st.stx_ino)) + '\n'
                + QByteArray::number(st.stx_mode & S_IFMT, 8) + '\n' + birth + '\n' + native;
        };
        // The mask tells whether the file system supplied a birth time, and "-" stands for none.
        // Nanoseconds are not padded: 5 s and 7 ns give "5.7".
        const QByteArray birth = (st.stx_mask & STATX_BTIME)
            ? QByteArray::number(qint64(st.stx_btime.tv_sec)) + '.'
                + QByteArray::number(st.stx_btime.tv_nsec)
            : QByteArray("-");
        // With the recorded path empty, the bookmark can succeed only through the identity fields.
        rename(at("p/a.txt"), at("p/b.txt"));
        QCOMPARE(FileBookmark::resolve(textForm(birth)), std::optional<QString>(at("p/b.txt")));
        // A bookmark without a birth time still matches an item that has one, because the missing
        // field is not compared.
        QCOMPARE(FileBookmark::resolve(textForm("-")), std::optional<QString>(at("p/b.txt")));
        if (st.stx_mask & STATX_BTIME)
            QCOMPARE(FileBookmark::resolve(textForm("12.5")), std::nullopt);
    }

    void nameWithLineBreakRoundTrips()
    {
        makeFile(at("p/two\nlines"));
        const auto bookmark = FileBookmark::create(at("p/two\nlines"));
        QVERIFY(bookmark);
        // The trip through Base64 shows that the bytes survive being stored as text, line break
        // included.
        QCOMPARE(FileBookmark::resolve(QByteArray::fromBase64(bookmark->toBase64())),
                 std::optional<QString>(at("p/two\nlines")));
    }
};

TOVREL_TEST_MAIN(tst_FileBookmark)
#include "tst_FileBookmark.moc"
