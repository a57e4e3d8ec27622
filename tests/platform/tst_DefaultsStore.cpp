/*
 * Checks a settings store kept as a JSON file from both sides: through the typed readers and
 * signals of the store, and by parsing its file directly. Before each test the settings folder is
 * deleted and the stores are reset, so a test begins without the values of the one before. Several
 * tests then follow one path: set values through a store, change the file behind its back with
 * plain file calls or a second process, write once more, and compare the file with the expected
 * JSON. Others place an unreadable file first, reset the store so that it meets that file, and
 * look for the copy set aside.
 */
#include "TestEnvironment.h"

#include "HostileStoredFile.h"

#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class tst_DefaultsStore : public QObject
{
    Q_OBJECT

private:
    // Makes the folder first, because init() has removed it. QVERIFY returns only from the
    // function it stands in, so after a failed open the calling test is marked as failed but still
    // runs on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Reads the disk, not the memory of the store, so a comparison with it proves that a value was
    // written. A missing file, broken JSON and a top-level array all come back as an empty object.
    static QJsonObject readFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private Q_SLOTS:
    // QtTest runs this before each test function and again before each data row, so rows cannot
    // see each other's values.
    void init()
    {
        QDir(QFileInfo(DefaultsStore::standard()->filePath()).absolutePath()).removeRecursively();
        // Deleting the file is not enough: the store would still answer from what it read earlier.
        DefaultsStore::resetForTesting();
    }

    void suiteNames_data()
    {
        // The string literals in the rows are stored as QString by the row's stream operator,
        // which is why the column has that type.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "com.example.tests" << true;
        QTest::newRow("japanese") << "テスト" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot-dot") << ".." << false;
        QTest::newRow("slash") << "/" << false;
        QTest::newRow("path") << "a/b" << false;
        QTest::newRow("escape") << "../escape" << false;
    }

    void suiteNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // A refused name gives a null pointer, so the checks that use the store run only for valid
        // names.
        QCOMPARE(DefaultsStore::suite(name) != nullptr, valid);
        if (valid) {
            // A suite lives inside the configuration folder, apart from the standard suite.
            QVERIFY(DefaultsStore::suite(name)->filePath().startsWith(
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Tovrel/"));
            QVERIFY(DefaultsStore::suite(name) != DefaultsStore::standard());
            // Asking twice for a name must give the same object; two objects for one file would
            // each have their own memory and their own signals.
            QCOMPARE(DefaultsStore::suite(name), DefaultsStore::suite(name));
        }
    }

    // The typed readers are strict: an absent key and a value of another type both give nullopt,
    // never a converted guess. Only a whole number passes as a double, 2 as 2.0; 0.25 is no
    // integer, and the text "2" is no number.
    void typedReadsTellAbsentAndWrongType()
    {
        DefaultsStore *store = DefaultsStore::standard();
        store->setValue("flag", true);
        store->setValue("number", 2);
        store->setValue("fraction", 0.25);
        store->setValue("text", QStringLiteral("2"));
        // The length is given because the first byte is zero: without it the array would end there
        // and be empty. The byte FF cannot stand in UTF-8 text, so the value also shows that bytes
        // survive a JSON store.
        store->setValue("bytes", QByteArray("\x00\x01\xFF", 3));
        store->setValue("list", QStringList{"a", "b"});
        store->setValue("map", QVariantMap{{"k", "v"}});

        QCOMPARE(store->boolValue("flag"), std::optional<bool>(true));
        // The number 2 is no boolean here, while boolForKey(), tested below, takes it as true.
        QCOMPARE(store->boolValue("number"), std::nullopt);
        QCOMPARE(store->boolValue("absent"), std::nullopt);
        QCOMPARE(store->integerValue("number"), std::optional<qint64>(2));
        QCOMPARE(store->integerValue("fraction"), std::nullopt);
        QCOMPARE(store->doubleValue("number"), std::optional<double>(2.0));
        QCOMPARE(store->doubleValue("text"), std::nullopt);
        QCOMPARE(store->stringValue("text"), std::optional<QString>("2"));
        QCOMPARE(store->stringValue("number"), std::nullopt);
        QCOMPARE(store->dataValue("bytes"), std::optional<QByteArray>(QByteArray("\x00\x01\xFF", 3)));
        QCOMPARE(store->dataValue("text"), std::nullopt);
        QCOMPARE(store->stringArrayValue("list"), std::optional<QStringList>({"a", "b"}));
        QCOMPARE(store->arrayValue("map"), std::nullopt);
        QCOMPARE(store->dictionaryValue("map")->value("k").toString(), QString("v"));
        // Data is not mistaken for a dictionary.
        QCOMPARE(store->dictionaryValue("bytes"), std::nullopt);
    }

    // The lenient reader, which always answers: numbers count as true unless zero, texts by their
    // word or their leading integer, and whatever is left is false.
    void booleanReading_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("non-zero number") << QVariant(2) << true;
        // Turning the number into an integer first would make 0.5 a 0, and so false.
        QTest::newRow("fractional number") << QVariant(0.5) << true;
        QTest::newRow("zero") << QVariant(0) << false;
        QTest::newRow("YES") << QVariant("YES") << true;
        QTest::newRow("yes") << QVariant("yes") << true;
        QTest::newRow("true text") << QVariant("True") << true;
        QTest::newRow("NO") << QVariant("NO") << false;
        QTest::newRow("one") << QVariant("1") << true;
        // The space is skipped, the digits give 12, the letters after them are ignored, and 12 is
        // not zero.
        QTest::newRow("leading integer") << QVariant(" 12abc") << true;
        QTest::newRow("zero text") << QVariant("0") << false;
        QTest::newRow("other text") << QVariant("maybe") << false;
        // A list is not opened to look at its only element, although that text alone would be
        // true.
        QTest::newRow("list") << QVariant(QStringList{"YES"}) << false;
        QTest::newRow("absent") << QVariant() << false;
    }

    void booleanReading()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        DefaultsStore *store = DefaultsStore::standard();
        store->setValue("key", value);
        QCOMPARE(store->boolForKey("key"), expected);
    }

    void writesThroughAndSignalsPerKey()
    {
        DefaultsStore *store = DefaultsStore::suite("writes");
        QSignalSpy spy(store, &DefaultsStore::valueChanged);
        store->setValue("sortKey", QStringLiteral("size"));
        // Read right after the call, with no event loop run between: the write has to be finished
        // when setValue() returns.
        QCOMPARE(readFile(store->filePath()).value("sortKey").toString(), QString("size"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("sortKey"));

        store->setValue("sortKey", QStringLiteral("size")); // same value: nothing to do
        QCOMPARE(spy.count(), 1);

        store->remove("sortKey");
        QVERIFY(!readFile(store->filePath()).contains("sortKey"));
        // One signal for the first write, none for the repeated value, one for the removal.
        QCOMPARE(spy.count(), 2);

        // Another process start reads back what was written.
        store->setValue("kept", 7);
        // The reset drops what the store holds in memory but must leave the object alive, as the
        // same pointer is used on the next line. The 7 can then only come from the file.
        DefaultsStore::resetForTesting();
        QCOMPARE(store->integerValue("kept"), std::optional<qint64>(7));
    }

    // Another process (a second Tovrel) writes the same file: a write here changes its own key
    // and keeps every other key as that process left it, never the values read before.
    void writesKeepWhatAnotherProcessWrote_data()
    {
        QTest::addColumn<QByteArray>("elsewhere"); // the file as the other process leaves it
        QTest::addColumn<QString>("change");       // "set b" or "remove a"
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("a key added elsewhere")
            << QByteArray(R"({"a": 1, "c": 3, "sortAscending": false})") << "set b"
            << QByteArray(R"({"a": 1, "b": 2, "c": 3, "sortAscending": false})");
        // The store last saw a as 1. Writing out its whole memory would put that 1 back over the
        // 5.
        QTest::newRow("a key changed elsewhere")
            << QByteArray(R"({"a": 5, "c": 3})") << "set b"
            << QByteArray(R"({"a": 5, "b": 2, "c": 3})");
        // The store still remembers c as 3 from its own write; setting b must not bring it back.
        QTest::newRow("a key removed elsewhere")
            << QByteArray(R"({"a": 1})") << "set b" << QByteArray(R"({"a": 1, "b": 2})");
        QTest::newRow("a removal here keeps a key added elsewhere")
            << QByteArray(R"({"a": 1, "c": 3, "x": 9})") << "remove a"
            << QByteArray(R"({"c": 3, "x": 9})");
        // The store does not know b yet, but the file already holds the 2 it is about to write, so
        // the contents stay the same.
        QTest::newRow("the value elsewhere is the one written here")
            << QByteArray(R"({"a": 1, "b": 2})") << "set b" << QByteArray(R"({"a": 1, "b": 2})");
    }

    void writesKeepWhatAnotherProcessWrote()
    {
        QFETCH(QByteArray, elsewhere);
        QFETCH(QString, change);
        QFETCH(QByteArray, expected);

        DefaultsStore *store = DefaultsStore::suite("shared");
        store->setValue("a", 1);
        store->setValue("c", 3);
        // QSaveFile writes a temporary file and renames it over the old one, so the file's inode
        // changes as well. The next test covers a rewrite in place, where it does not.
        QSaveFile other(store->filePath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(elsewhere);
        QVERIFY(other.commit());

        if (change == QLatin1String("set b"))
            store->setValue("b", 2);
        else
            store->remove("a");
        // JSON objects compare by key and value, so neither key order nor spacing in the file
        // matters.
        QCOMPARE(readFile(store->filePath()), QJsonDocument::fromJson(expected).object());
        // The store must also have taken the other process's keys into memory, not merely left
        // them in the file.
        for (const QString &key : QJsonDocument::fromJson(expected).object().keys())
            QVERIFY2(store->contains(key), qPrintable(key));
    }

    // Another program rewrites the file in place and keeps its status: the same device, inode
    // and size, and its time put back (as tools that keep times do). Only the contents show the
    // change, and a write here still keeps it.
    void aRewriteThatKeepsTheFileStatusIsTakenIn_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to"); // as long as `from`
        QTest::addColumn<QByteArray>("expected");
        // Both texts are six bytes long, so the size stays. The file goes from a 1, c 3 to a 5, c
        // 3, and setting b then adds only the 2.
        QTest::newRow("a value changed") << QByteArray(R"("a": 1)") << QByteArray(R"("a": 5)")
                                         << QByteArray(R"({"a": 5, "b": 2, "c": 3})");
        QTest::newRow("a key replaced by another") << QByteArray(R"("c": 3)")
                                                   << QByteArray(R"("x": 9)")
                                                   << QByteArray(R"({"a": 1, "b": 2, "x": 9})");
    }

    void aRewriteThatKeepsTheFileStatusIsTakenIn()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, expected);
        DefaultsStore *store = DefaultsStore::suite("shared");
        store->setValue("a", 1);
        store->setValue("c", 3);
        const QByteArray native = QFile::encodeName(store->filePath());
        struct stat before;
        QCOMPARE(::stat(native.constData(), &before), 0);
        QFile file(store->filePath());
        // ReadWrite does not truncate or replace the file, so it keeps its inode.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The search text contains the space after the colon, so it depends on how the store
        // formats its JSON. If that changes, the test stops here instead of passing without having
        // changed anything.
        QVERIFY(bytes.contains(from));
        bytes.replace(from, to);
        // Reading left the position at the end; without the seek the new text would be appended.
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        // Closed before the times are put back, since closing flushes buffered bytes and that
        // would set a new modification time.
        file.close();
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        struct stat after;
        QCOMPARE(::stat(native.constData(), &after), 0);
        // These comparisons guard the premise of the test: if the status differed, a store that
        // looks only at the status would pass too.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        store->setValue("b", 2);
        QCOMPARE(readFile(store->filePath()), QJsonDocument::fromJson(expected).object());
    }

    // Two programs write their own keys into the file, one after the other as fast as they can:
    // none of the keys is lost.
    void twoWritersLoseNoKey()
    {
        constexpr int keysEach = 300;
        const QString file = DefaultsStore::suite("shared")->filePath();
        QList<pid_t> writers;
        // A forked child inherits unflushed output and could print it a second time.
        std::fflush(nullptr);
        for (const char *prefix : {"first", "second"}) {
            const pid_t pid = ::fork();
            // The child starts from a reset store and has to leave through _exit(); returning from
            // here would make it run the remaining tests as a second test program.
            if (pid == 0) {
                DefaultsStore::resetForTesting();
                DefaultsStore *store = DefaultsStore::suite("shared");
                // Each call is a write of its own, so the two processes have 600 chances to fall
                // between each other's reading and writing.
                for (int i = 0; i < keysEach; ++i)
                    store->setValue(QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i), i);
                ::_exit(0);
            }
            QVERIFY(pid > 0);
            writers.append(pid);
        }
        // The file is read only after both writers have ended, and a writer that crashed fails the
        // test by its status before any key is counted.
        for (const pid_t pid : std::as_const(writers)) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QJsonObject values = readFile(file);
        QStringList missing;
        for (const char *prefix : {"first", "second"}) {
            for (int i = 0; i < keysEach; ++i) {
                const QString key = QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i);
                // An absent key gives an undefined value, which differs from every number, so even
                // the key whose value is 0 is noticed when lost.
                if (values.value(key) != QJsonValue(i))
                    missing.append(key);
            }
        }
        QCOMPARE(missing, QStringList());
    }

    void corruptFileIsMovedAsideNotOverwritten()
    {
        DefaultsStore *store = DefaultsStore::standard();
        const QByteArray garbage = "{ this is not json";
        writeFile(store->filePath(), garbage);
        // Without the reset the store could answer from memory and never meet the broken file.
        DefaultsStore::resetForTesting();

        QVERIFY(!store->contains("anything"));
        QCOMPARE(store->boolForKey("anything"), false);

        store->setValue("fresh", true);
        const QDir folder(QFileInfo(store->filePath()).absolutePath());
        const QStringList aside = folder.entryList({"standard.json.unreadable-*"}, QDir::Files);
        // Exactly one copy: the file was moved once, not once for the reads and again for the
        // write.
        QCOMPARE(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        QCOMPARE(readFile(store->filePath()).value("fresh").toBool(), true);
    }

    // A settings file that is a FIFO, a link to /dev/zero or far too large is not read (a read
    // would never end); it reads as empty, and the next write keeps it aside as it is.
    void aFileThatIsNoSettingsIsSetAsideUnread_data() { HostileStoredFile::addRows(); }

    void aFileThatIsNoSettingsIsSetAsideUnread()
    {
        QFETCH(QString, kind);
        DefaultsStore *store = DefaultsStore::standard();
        // The limit comes from the store itself, so the oversized file stays too large if the
        // limit is changed.
        const qint64 limit = DefaultsStore::fileSizeLimit;
        QVERIFY(HostileStoredFile::make(kind, store->filePath(), limit, "{\"kept\": true}"));
        DefaultsStore::resetForTesting();

        QVERIFY(!store->contains(QStringLiteral("kept")));
        // Reading the same path directly, without a store object, has to refuse the file as well.
        QVERIFY(!DefaultsStore::persistentDomain(store->filePath()));
        store->setValue(QStringLiteral("fresh"), true);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(readFile(store->filePath()), (QJsonObject{{"fresh", true}}));
        const QDir folder(QFileInfo(store->filePath()).absolutePath());
        // A FIFO or a link to a device is not a regular file; QDir lists it only with the System
        // filter.
        const QStringList aside =
            folder.entryList({"standard.json.unreadable-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(HostileStoredFile::isIntact(kind, folder.filePath(aside.first()), limit));
    }

    // A file set aside earlier keeps its place: the next one takes a name of its own.
    void aSecondUnreadableFileKeepsTheFirst()
    {
        DefaultsStore *store = DefaultsStore::standard();
        const QDateTime now = QDateTime::currentDateTime();
        // Whichever second the write falls in, its plain name is taken.
        for (int second = -2; second <= 10; ++second)
            writeFile(store->filePath() + QStringLiteral(".unreadable-")
                          + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss")),
                      "earlier");
        writeFile(store->filePath(), "{ not json");
        DefaultsStore::resetForTesting();

        store->setValue("fresh", true);
        QCOMPARE(readFile(store->filePath()).value("fresh").toBool(), true);
        const QDir folder(QFileInfo(store->filePath()).absolutePath());
        // The earlier files end in a six-digit time, so this pattern finds only the name with the
        // added number.
        const QStringList aside = folder.entryList({"standard.json.unreadable-*-2"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{ not json"));
        // The thirteen earlier files plus the one set aside now.
        QCOMPARE(folder.entryList({"standard.json.unreadable-*"}, QDir::Files).size(), 14);
    }

    // A value a reader could use only in part is kept under a key of its own, once.
    void valueSetAside()
    {
        DefaultsStore *store = DefaultsStore::suite("aside");
        QVERIFY(!store->setAside("absent"));
        // A null element and a nested map, the kinds of content a careless copy would drop or
        // flatten.
        const QVariantList value{1, QVariant(), QVariantMap{{"a", "b"}}};
        store->setValue("list", value);
        QSignalSpy changed(store, &DefaultsStore::valueChanged);

        const std::optional<QString> key = store->setAside("list");
        QVERIFY(key);
        QVERIFY2(QRegularExpression("^list\\.unreadable-\\d{8}-\\d{6}$").match(*key).hasMatch(),
                 qPrintable(*key));
        // Only the copy's key is signalled; the original value stays in place under its own key.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), *key);
        QCOMPARE(readFile(store->filePath()).value(*key), readFile(store->filePath()).value("list"));
        // Asked again for the same value: the copy there is the answer, nothing is written.
        QCOMPARE(store->setAside("list"), key);
        QCOMPARE(changed.size(), 1);

        // Another value gets a copy of its own beside the first.
        store->setValue("list", QVariantList{2});
        const std::optional<QString> second = store->setAside("list");
        // Both copies can be made within the same second, so the time stamp alone may not tell
        // them apart.
        QVERIFY(second && *second != *key);
        QCOMPARE(store->object(*second), QVariant(QVariantList{2}));
        // The first copy still has its three elements, the null one included.
        QCOMPARE(store->object(*key).toList().size(), 3);
    }

    void failedWriteKeepsMemoryAndDiskInStep()
    {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        DefaultsStore *store = DefaultsStore::suite("readonly");
        store->setValue("a", 1);
        const QString folder = QFileInfo(store->filePath()).absolutePath();
        // Without write permission on the folder, no file can be created in it or renamed into
        // place, although the settings file keeps its own permissions.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        store->setValue("a", 2);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave a folder that the next init() cannot empty.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The refused 2 must not stay in memory, or the store would report a value that is lost at
        // the next start.
        QCOMPARE(store->integerValue("a"), std::optional<qint64>(1));
    }
};

// Q_OBJECT in a source file needs the moc include below, placed after the class it describes.
TOVREL_TEST_MAIN(tst_DefaultsStore)
#include "tst_DefaultsStore.moc"
