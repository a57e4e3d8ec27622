/*
 * Lists and describes items in real temporary folders and compares the results with fixed values,
 * with single-item lookups and with the raw directory. initTestCase() fills m_dir once, and
 * several tests depend on the exact names, sizes and links it makes; tests that need other
 * contents build a folder of their own. The program has a second mode: started with --list it
 * reads one folder and exits with the error code, and the permission test runs a copy of the
 * program that way as another user.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/DirectoryReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

// m_dir is shared by the tests and removed with this object. A test that adds or removes something
// at its top level breaks the name lists and the count of five that others expect.
class tst_DirectoryReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Creates the file, or empties an existing one, then writes the bytes. The QFile closes on
    // return, so the content is on disk for the next step. QVERIFY leaves just this helper when it
    // fails; the caller carries on with the failure recorded.
    static void touch(const QString &path, const QByteArray &bytes = {})
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QStringList names(const QList<FileEntry> &entries)
    {
        QStringList result;
        for (const FileEntry &e : entries)
            result.append(e.name);
        // Sorting makes the result independent of directory order, so it can be compared with
        // lists written in sorted order, where ".hidden" comes first because '.' sorts before
        // letters.
        result.sort();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // mkpath() makes both levels. "inside" is in no expected list, which shows that a listing
        // does not descend into subfolders.
        QDir().mkpath(path("folder/inside"));
        touch(path("file.txt"), "hello");
        // .DS_Store and .localized are missing from both expected lists of hiddenNames_data():
        // they are dropped even when hidden names are included, unlike .hidden.
        touch(path(".DS_Store"));
        touch(path(".localized"));
        touch(path(".hidden"));
        // The links hold absolute paths, and describesItems_data() computes their sizes from
        // those. A link can be made to a target that does not exist, which gives the dangling
        // case.
        QVERIFY(QFile::link(path("folder"), path("link-to-folder")));
        QVERIFY(QFile::link(path("missing-target"), path("dangling")));
        QVERIFY(QFile::link(path("file.txt"), path("link-to-file")));
    }

    void hiddenNames_data()
    {
        QTest::addColumn<bool>("includeHidden");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("with hidden") << true
                                     << QStringList{".hidden", "dangling", "file.txt", "folder",
                                                    "link-to-file", "link-to-folder"};
        QTest::newRow("without hidden")
            << false << QStringList{"dangling", "file.txt", "folder", "link-to-file", "link-to-folder"};
    }

    void hiddenNames()
    {
        QFETCH(bool, includeHidden);
        QFETCH(QStringList, expected);
        QCOMPARE(names(DirectoryReader::read(QUrl::fromLocalFile(m_dir.path()), includeHidden)), expected);
    }

    void describesItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("isSymbolicLink");
        QTest::addColumn<qint64>("size"); // -1: absent
        // The five bytes of "hello" written by initTestCase().
        QTest::newRow("file") << "file.txt" << false << false << qint64(5);
        QTest::newRow("folder") << "folder" << true << false << qint64(-1);
        // A link to a folder counts as a folder and as a link at once, and has no size, just as
        // the folder itself has none.
        QTest::newRow("link to folder") << "link-to-folder" << true << true << qint64(-1);
        // A symbolic link's size is the byte length of the path it holds: with the folder at
        // /tmp/x, "/tmp/x/missing-target" gives 21. The path is encoded first because the size
        // counts bytes, not QChars.
        QTest::newRow("dangling link: its own size")
            << "dangling" << false << true << qint64(QFile::encodeName(m_dir.filePath("missing-target")).size());
        QTest::newRow("link to file: its own size")
            << "link-to-file" << false << true << qint64(QFile::encodeName(m_dir.filePath("file.txt")).size());
    }

    void describesItems()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        QFETCH(bool, isSymbolicLink);
        QFETCH(qint64, size);
        const QList<FileEntry> entries = DirectoryReader::read(QUrl::fromLocalFile(m_dir.path()), true);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const FileEntry &e) { return e.name == name; });
        // Must come before the checks below, which dereference the iterator.
        QVERIFY(it != entries.end());
        // A listing and a lookup of the same item have to agree in full, so code may mix entries
        // from both sources.
        QCOMPARE(*it, DirectoryReader::entry(QUrl::fromLocalFile(path(name))));
        QCOMPARE(it->isFolder, isFolder);
        QCOMPARE(it->isSymbolicLink, isSymbolicLink);
        QCOMPARE(it->isPackage, false);
        QCOMPARE(it->size.value_or(-1), size);
        QVERIFY(it->dateModified.has_value());
        QVERIFY(!it->kind.isEmpty());
        // Reading leaves the tag key unset; filledInEntriesDiffer() shows that setting it later
        // makes the entry unequal.
        QVERIFY(!it->tagSortKey);
        QCOMPARE(it->url, QUrl::fromLocalFile(path(name)));
    }

    void entryOfRootAndOfAVanishedItem()
    {
        // The root path has nothing after its last slash, so a name taken from there would be
        // empty; "/" is expected instead.
        QCOMPARE(DirectoryReader::entry(QUrl::fromLocalFile("/")).name, QString("/"));
        QVERIFY(DirectoryReader::entry(QUrl::fromLocalFile("/")).isFolder);

        // Unlike read(), entry() does not fail on a missing item. The name and the hidden flag
        // still follow from the path; the flags are false, the optionals are unset and the kind is
        // empty.
        const FileEntry gone = DirectoryReader::entry(QUrl::fromLocalFile(path(".gone")));
        QCOMPARE(gone.name, QString(".gone"));
        QVERIFY(gone.isHidden);
        QVERIFY(!gone.isFolder && !gone.isSymbolicLink && !gone.isPackage);
        QVERIFY(!gone.size && !gone.dateModified);
        QVERIFY(gone.kind.isEmpty());
    }

    // Equality has to cover the optional fields. If it ignored them, an entry whose size or tag
    // key was filled in later would look unchanged.
    void filledInEntriesDiffer()
    {
        const FileEntry plain = DirectoryReader::entry(QUrl::fromLocalFile(path("folder")));
        FileEntry sized = plain;
        sized.size = 10;
        FileEntry keyed = plain;
        keyed.tagSortKey = QStringLiteral("00000");
        QVERIFY(plain != sized);
        QVERIFY(plain != keyed);
        // Two separate reads of an untouched folder are equal, so the differences above come from
        // the changed fields alone.
        QCOMPARE(plain, DirectoryReader::entry(QUrl::fromLocalFile(path("folder"))));
    }

    // Both rows expect an error that is not about permission; that case needs another user and has
    // its own test.
    void failures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("permission");
        QTest::newRow("missing") << "nowhere" << false;
        QTest::newRow("not a folder") << "file.txt" << false;
    }

    void failures()
    {
        QFETCH(QString, target);
        QFETCH(bool, permission);
        const QUrl url = QUrl::fromLocalFile(path(target));
        try {
            DirectoryReader::read(url, true);
            // Reached when read() returns normally, so a listing that wrongly succeeds cannot
            // pass.
            QFAIL("listing should fail");
        } catch (const FileError &error) {
            QCOMPARE(error.isPermissionDenied(), permission);
            QCOMPARE(error.path, path(target));
        }
        // The same failure by the other route: the background read hands it back inside the
        // result, where the direct call throws.
        auto future = DirectoryReader::readInBackground(url, true);
        future.waitForFinished();
        const auto result = future.result();
        QVERIFY(!result.isOk());
        QCOMPARE(result.error().isPermissionDenied(), permission);
    }

    // Run as an unprivileged user: a folder without read permission fails with EACCES.
    void unreadableFolderGivesThePermissionError()
    {
        // QTemporaryDir gives access to its owner alone, so the folder is opened to 0755.
        // Otherwise the other user would be stopped at this parent and the test would say nothing
        // about "locked", which stays at 0700.
        QTemporaryDir shared(QStringLiteral("/tmp/tovrel-perm-XXXXXX"));
        QVERIFY(shared.isValid());
        ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
        QDir().mkpath(shared.filePath("locked"));
        ::chmod(QFile::encodeName(shared.filePath("locked")).constData(), 0700);
        if (!TestEnvironment::canRunAsNobody())
            QSKIP("needs root to drop to another user");
        // The build folder may not be reachable by another user: run a copy of this program.
        const QString program = shared.filePath("reader");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        ::chmod(QFile::encodeName(program).constData(), 0755);
        QByteArray output;
        const int code = TestEnvironment::runAsNobody(program, {"--list", shared.filePath("locked")}, &output);
        QCOMPARE(code, 13); // EACCES
        // The control run: the same program and user can list the parent, so the 13 above comes
        // from the mode of "locked" and not from a program that could not start.
        QCOMPARE(TestEnvironment::runAsNobody(program, {"--list", shared.path()}, &output), 0);
    }

    void backgroundReadAndFreeSpace()
    {
        auto read = DirectoryReader::readInBackground(QUrl::fromLocalFile(m_dir.path()), false);
        read.waitForFinished();
        const auto result = read.result();
        QVERIFY(result.isOk());
        // The five names of the "without hidden" row in hiddenNames_data().
        QCOMPARE(result.value().size(), 5);
        const auto free = DirectoryReader::availableCapacity(QUrl::fromLocalFile(m_dir.path())).result();
        QVERIFY(free.has_value() && *free > 0);
        QVERIFY(!DirectoryReader::availableCapacity(QUrl::fromLocalFile(path("nowhere/x"))).result());
    }

    void largeFolderListsEveryEntry()
    {
        QTemporaryDir big;
        for (int i = 0; i < 6000; ++i)
            touch(big.filePath(QStringLiteral("f%1").arg(i)));
        const QList<FileEntry> entries = DirectoryReader::read(QUrl::fromLocalFile(big.path()), false);
        QCOMPARE(entries.size(), 6000);
        QSet<QString> seen;
        for (const FileEntry &e : entries) {
            // An unset optional does not equal 0, so this also demands that a size is present.
            QVERIFY(e.size == 0);
            seen.insert(e.name);
        }
        // The count alone would miss one entry lost and another listed twice; 6000 distinct names
        // rule that out.
        QCOMPARE(seen.size(), 6000);
    }

    void listedEntriesAreTheItemsDescribedOneByOne_data()
    {
        QTest::addColumn<int>("fillers");
        QTest::addColumn<bool>("includeHidden");
        QTest::newRow("small folder, hidden names shown") << 0 << true;
        QTest::newRow("small folder, hidden names left out") << 0 << false;
        // More names than one thread examines on its own: the read is split over the pool.
        QTest::newRow("large folder, hidden names shown") << 6000 << true;
        QTest::newRow("large folder, hidden names left out") << 6000 << false;
    }

    // Each listed entry, in readdir's order, is what entry() and status() say of that item alone,
    // whatever its name's bytes, its kind and its type.
    void listedEntriesAreTheItemsDescribedOneByOne()
    {
        QFETCH(int, fillers);
        QFETCH(bool, includeHidden);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = FileSystem::encodePath(dir.path());
        // Declared after dir, so it is destroyed first and does its work before QTemporaryDir
        // removes the folder.
        const ByteNames::Cleanup cleanup{folder}; // QTemporaryDir cannot remove undecodable names

        // "..." and "..x" start like the special entries "." and ".." but are ordinary names. The
        // byte order mark literal is split in two because the 'b' of "byte" would otherwise be
        // read as another hex digit of \xbf.
        QList<QByteArray> files = {".hidden", ".DS_Store", ".localized", "...", "..x", ".\xff",
                                   "\xef\xbb\xbf" "byte order mark.txt", "Makefile", "README",
                                   "archive.tar.gz", "SCAN.PDF", "notes~", "no kind.zzqx"};
        for (const ByteNames::Name &name : ByteNames::all())
            files.append(name.bytes);
        // The suffix cycles with i: "0.txt", "1.jpg", "2", "3.txt", so neighbouring entries differ
        // in kind and a mix-up between them shows.
        for (int i = 0; i < fillers; ++i)
            files.append(QByteArray::number(i) + (i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".jpg" : ""));
        for (const QByteArray &name : files)
            QVERIFY(ByteNames::writeFile(folder + '/' + name, name));
        QVERIFY(ByteNames::makeFolder(folder + "/folder"));
        // The targets are relative and are resolved from the folder that holds the link. symlink()
        // returns 0 on success.
        const auto link = [&folder](const char *target, const char *name) {
            return ::symlink(target, QByteArray(folder + '/' + name).constData());
        };
        QCOMPARE(link("folder", "link to folder"), 0);
        QCOMPARE(link("missing", "dangling"), 0);
        QCOMPARE(link("README", "link to file"), 0);
        QCOMPARE(link("folder", ".hidden link"), 0);

        const QList<FileEntry> entries =
            DirectoryReader::read(QUrl::fromLocalFile(dir.path()), includeHidden);

        // Built from the raw directory in its own order and left unsorted, so the comparison also
        // fails if a split read joins its parts in the wrong order.
        QList<QByteArray> expected;
        for (const QByteArray &name : ByteNames::namesInReaddirOrder(folder)) {
            if (name == ".DS_Store" || name == ".localized")
                continue;
            if (!includeHidden && name.startsWith('.'))
                continue;
            expected.append(name);
        }
        // Names are turned back into bytes, which shows that decoding them lost nothing, even for
        // bytes that are not valid text.
        QList<QByteArray> listed;
        for (const FileEntry &e : entries)
            listed.append(FileSystem::encodePath(e.name));
        QCOMPARE(listed, expected);

        for (const FileEntry &e : entries) {
            const QString itemPath = ByteNames::path(dir.path(), FileSystem::encodePath(e.name));
            QCOMPARE(e.url.toLocalFile(), itemPath);
            QCOMPARE(e, DirectoryReader::entry(QUrl::fromLocalFile(itemPath)));
            const std::optional<FileSystem::ItemStatus> status = FileSystem::status(itemPath);
            QVERIFY(status.has_value());
            QCOMPARE(e.isSymbolicLink, status->isSymbolicLink);
            QCOMPARE(e.isHidden, e.name.startsWith(u'.'));
            // Folders, and links to them, have no size; other items, dangling links included, have
            // the one status() gives.
            QCOMPARE(e.size, e.isFolder ? std::optional<qint64>() : status->size);
            // Nanoseconds are cut down to whole milliseconds: 12 s and 345678901 ns give 12345.
            QCOMPARE(e.dateModified->toMSecsSinceEpoch(),
                     status->modifiedSeconds * 1000 + status->modifiedNanoseconds / 1000000);
        }
    }
};

// `--list DIR` lets the permission test read a folder as another user: exits with the errno.
int main(int argc, char **argv)
{
    // Handled before the test setup and the application object, so this mode does nothing but the
    // read. Other arguments go on to Qt Test.
    if (argc == 3 && qstrcmp(argv[1], "--list") == 0) {
        try {
            DirectoryReader::read(QUrl::fromLocalFile(QFile::decodeName(argv[2])), true);
            return 0;
        } catch (const FileError &error) {
            // An exit status keeps the low eight bits, which is enough for the 13 the permission
            // test expects.
            return error.code;
        }
    }
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    tst_DirectoryReader tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_DirectoryReader.moc"
