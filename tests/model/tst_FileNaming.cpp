/*
 * Checks how names are taken apart, refused, and made unique for a new, copied or linked item.
 * Most tests are tables: Qt Test fills one from the `_data` slot, then runs the slot of the same
 * name once per row, so column names and types must match the QFETCH lines. The search for a free
 * name is checked in two forms: uniqueURL asks a callback whether a name exists, while land has a
 * callback try to take the name and reads the errno value it returns. Tests that need real files
 * make their own temporary folder, so no state passes between them.
 */
#include "TestEnvironment.h"

#include "model/FileNaming.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

class tst_FileNaming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The split falls at the last dot, and that dot belongs to neither part. A dot at the very
    // start or end does not split: the base keeps it and the extension is empty. A folder's name
    // stays whole, so the flag has to be right for names such as "a.b".
    void split_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ext");
        QTest::newRow("file") << "memo.txt" << false << "memo" << "txt";
        QTest::newRow("double extension") << "archive.tar.gz" << false << "archive.tar" << "gz";
        QTest::newRow("dot file") << ".zshrc" << false << ".zshrc" << "";
        QTest::newRow("no extension") << "Makefile" << false << "Makefile" << "";
        QTest::newRow("trailing dot") << "name." << false << "name." << "";
        QTest::newRow("folder never split") << "a.b" << true << "a.b" << "";
    }

    void split()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDirectory);
        QFETCH(QString, base);
        QFETCH(QString, ext);
        QCOMPARE(FileNaming::split(name, isDirectory), (FileNaming::Split{base, ext}));
    }

    // The length limit counts UTF-8 bytes, not characters. U+3042 takes 3 bytes, so 85 of them
    // make 255 and pass, while 86 make 258 and fail.
    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // empty: acceptable
        QTest::newRow("blanks") << "   " << "名前を入力してください。";
        QTest::newRow("empty") << "" << "名前を入力してください。";
        QTest::newRow("line break") << "\n" << "名前を入力してください。";
        QTest::newRow("slash") << " a/b " << "名前に「/」は使えません。";
        QTest::newRow("dot-dot") << ".." << "「..」は名前として使えません。";
        QTest::newRow("dot") << "." << "「.」は名前として使えません。";
        // Blanks around a name are ignored when looking for an empty name but not when looking for
        // a reserved one, so a dot between two blanks is acceptable.
        QTest::newRow("dot with blanks") << " . " << "";
        QTest::newRow("255 bytes of kana") << QString(85, QChar(0x3042)) << "";
        QTest::newRow("258 bytes of kana") << QString(86, QChar(0x3042)) << "名前が長すぎます。";
        QTest::newRow("255 letters") << QString(255, 'a') << "";
        QTest::newRow("256 letters") << QString(256, 'a') << "名前が長すぎます。";
        QTest::newRow("colon and leading dot") << ".a:b" << "";
    }

    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // A good name gives no value at all; value_or turns that into the empty text the table
        // uses for it.
        QCOMPARE(FileNaming::validationError(name).value_or(QString()), message);
    }

    // A suffix counts when a blank comes before it, some base is left in front of it, and nothing
    // but a blank and a number follows it. One is removed per call, so a doubled suffix loses just
    // the last.
    void stripCopySuffix_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("numbered") << "報告 のコピー 12" << "報告";
        QTest::newRow("plain") << "報告 のコピー" << "報告";
        QTest::newRow("no blank") << "報告のコピー" << "報告のコピー";
        QTest::newRow("only the suffix") << " のコピー" << " のコピー";
        QTest::newRow("not at the end") << "報告 のコピー 2 final" << "報告 のコピー 2 final";
        QTest::newRow("one suffix only") << "a のコピー のコピー" << "a のコピー";
        QTest::newRow("full-width digits count") << "a のコピー ２" << "a";
        // The result is composed even when there is no suffix to remove: two code units go in and
        // one comes out. QString compares code units, so the two forms would not count as equal
        // here.
        QTest::newRow("decomposed comes back composed") << QStringLiteral("か\u3099") << QStringLiteral("が");
    }

    void stripCopySuffix()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(FileNaming::stripCopySuffix(base), expected);
    }

    // The style travels as an int and is cast back in the test. The numbered series starts with
    // the wanted name itself and goes on with 2; the copy and link series start with the bare
    // suffix and go on with 2 after it.
    void uniqueURL_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("expected");
        const int numbered = int(FileNaming::Style::numbered);
        const int copy = int(FileNaming::Style::copy);
        QTest::newRow("numbered free") << QStringList{} << "名称未設定.txt" << false << numbered << "名称未設定.txt";
        QTest::newRow("numbered skips taken")
            << QStringList{"名称未設定.txt", "名称未設定 2.txt"} << "名称未設定.txt" << false << numbered
            << "名称未設定 3.txt";
        QTest::newRow("folder with dot") << QStringList{"v1.2"} << "v1.2" << true << numbered << "v1.2 2";
        // The first free name wins even when a later one in the series is taken, so the gap before
        // copy 2 is filled.
        QTest::newRow("copy first") << QStringList{"a.txt", "a のコピー 2.txt"} << "a.txt" << false << copy
                                    << "a のコピー.txt";
        QTest::newRow("copy numbered") << QStringList{"memo.txt", "memo のコピー.txt"} << "memo.txt" << false
                                       << copy << "memo のコピー 2.txt";
        // The old suffix and its number come off before the new one goes on. Copying copy 2
        // therefore starts over at the unnumbered copy instead of piling up suffixes.
        QTest::newRow("copy of a copy restarts")
            << QStringList{"memo のコピー 2.txt"} << "memo のコピー 2.txt" << false << copy << "memo のコピー.txt";
        QTest::newRow("copy never returns the wanted name")
            << QStringList{} << "写真" << true << copy << "写真 のコピー";
        const int link = int(FileNaming::Style::link);
        QTest::newRow("link") << QStringList{} << "report.pdf" << false << link
                              << "report のリンク.pdf";
        QTest::newRow("link numbered") << QStringList{"Photos のリンク"} << "Photos" << true << link
                                       << "Photos のリンク 2";
        // A name already as long as a name may be: the base gives way to what is added.
        const QString a251 = QString(251, u'a');
        // The whole name may have 255 bytes. The suffix is a blank and four kana, 1 + 4 * 3 = 13
        // bytes, and ".txt" takes 4, which leaves 255 - 13 - 4 = 238 for the base.
        QTest::newRow("copy of a name of 255 bytes") << QStringList{} << a251 + ".txt" << false
                                                     << copy << QString(238, u'a') + " のコピー.txt";
        // The blank and the digit cost two more bytes, so the base shrinks from 238 to 236. The
        // length has to be worked out anew for each number tried.
        QTest::newRow("second copy of a name of 255 bytes")
            << QStringList{QString(238, u'a') + " のコピー.txt"} << a251 + ".txt" << false << copy
            << QString(236, u'a') + " のコピー 2.txt";
        // Again 238 bytes are left for the base, but that is no multiple of 3: 79 kana take 237
        // bytes, and an 80th would be cut in the middle of its encoding.
        QTest::newRow("copy of a kana name of 253 bytes")
            << QStringList{} << QString(83, QChar(0x3042)) + ".txt" << false << copy
            << QString(79, QChar(0x3042)) + " のコピー.txt";
        QTest::newRow("link to a name of 255 bytes") << QStringList{} << a251 + ".pdf" << false
                                                     << link << QString(238, u'a') + " のリンク.pdf";
        QTest::newRow("numbered name of 255 bytes") << QStringList{a251 + ".txt"} << a251 + ".txt"
                                                    << false << numbered
                                                    << QString(249, u'a') + " 2.txt";
        // The extension is "zip", so ".txt" is part of the base. The wanted name has 259 bytes and
        // is shortened although nothing is in its way: 251 bytes are left for the base, which here
        // drops just ".txt".
        QTest::newRow("a name too long to be made") << QStringList{} << a251 + ".txt.zip" << false
                                                    << numbered << a251 + ".zip";
        // A letter and its voiced mark go together: the cut never leaves the mark behind.
        const QString ga = QStringLiteral("か\u3099");
        // Each pair takes 6 bytes, so the name has 3 + 42 * 6 = 255. Adding " 2" leaves 253 for
        // the base, room for 41 pairs and a bare letter; that letter without its mark has to go
        // too, which gives 249 + 2 = 251.
        QTest::newRow("decomposed letters are kept whole")
            << QStringList{"aaa" + ga.repeated(42)} << "aaa" + ga.repeated(42) << true << numbered
            << "aaa" + ga.repeated(41) + " 2";
    }

    void uniqueURL()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(bool, isDirectory);
        QFETCH(int, style);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Plain files are made even for the rows about folders, since it is the name being in use
        // that counts.
        for (const QString &name : existing) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto exists = [](const QUrl &url) { return FileSystem::itemExists(url.toLocalFile()); };
        const QUrl result = FileNaming::uniqueURL(QUrl::fromLocalFile(dir.filePath(wanted)), isDirectory,
                                                  FileNaming::Style(style), exists);
        QCOMPARE(result, QUrl::fromLocalFile(dir.filePath(expected)));
    }

    // The column "first" is the place in the series where the tries begin, counted from 1. In the
    // numbered series 1 is the name itself and 2 is "a 2.txt"; in the copy series 1 is the
    // unnumbered copy. The column "tried" lists the expected tries in order, ending with the name
    // that was taken or failed.
    void land_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<int>("style");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("failing"); // a name whose take fails with EACCES
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<int>("error");
        const int numbered = int(FileNaming::Style::numbered);
        const int copy = int(FileNaming::Style::copy);
        QTest::newRow("the name itself, free")
            << "a.txt" << false << numbered << qint64(1) << QStringList() << ""
            << QStringList{"a.txt"} << 0;
        QTest::newRow("the name itself and the next taken")
            << "a.txt" << false << numbered << qint64(1) << QStringList{"a.txt", "a 2.txt"} << ""
            << QStringList{"a.txt", "a 2.txt", "a 3.txt"} << 0;
        // After "keep both" the name itself is not wanted, even when it is free by then.
        QTest::newRow("keep both begins with the second")
            << "a.txt" << false << numbered << qint64(2) << QStringList{"a 2.txt"} << ""
            << QStringList{"a 2.txt", "a 3.txt"} << 0;
        QTest::newRow("a copy's series")
            << "a.txt" << false << copy << qint64(1) << QStringList{"a のコピー.txt"} << ""
            << QStringList{"a のコピー.txt", "a のコピー 2.txt"} << 0;
        QTest::newRow("a copy of a copy")
            << "a のコピー 3.txt" << false << copy << qint64(1) << QStringList{"a のコピー.txt"}
            << "" << QStringList{"a のコピー.txt", "a のコピー 2.txt"} << 0;
        QTest::newRow("a folder keeps its dot")
            << "v1.2" << true << numbered << qint64(1) << QStringList{"v1.2"} << ""
            << QStringList{"v1.2", "v1.2 2"} << 0;
        // "a.txt" gives EEXIST, so the series moves on; "a 2.txt" gives EACCES, which is no matter
        // of the name, so "a 3.txt" must not be tried.
        QTest::newRow("another error ends the tries")
            << "a.txt" << false << numbered << qint64(1) << QStringList{"a.txt"} << "a 2.txt"
            << QStringList{"a.txt", "a 2.txt"} << EACCES;
    }

    // Each name is tried by taking it, in the series' order, until one is taken or a take fails
    // for another reason than a name in use.
    void land()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDirectory);
        QFETCH(int, style);
        QFETCH(qint64, first);
        QFETCH(QStringList, taken);
        QFETCH(QString, failing);
        QFETCH(QStringList, tried);
        QFETCH(int, error);
        QStringList seen;
        const FileNaming::Landing landing = FileNaming::land(
            {name, isDirectory, FileNaming::Style(style), first}, [&](const QString &each) {
                seen.append(each);
                // Plays the part of a real take: 0 for success, otherwise an errno value. The
                // failing name is looked at first, so it would give EACCES even if it were also
                // listed as taken.
                return each == failing ? EACCES : taken.contains(each) ? EEXIST : 0;
            });
        // The order of the tries is compared first. A row needs at least one expected try, because
        // last() below may not be called on an empty list.
        QCOMPARE(seen, tried);
        QCOMPARE(landing.name, tried.last());
        QCOMPARE(landing.error, error);
    }

    // A folder where every name is in use ends the tries, telling so.
    void landingWhereEveryNameIsTakenEnds()
    {
        // The callback refuses whatever it is given, so this test would not return if the series
        // had no end. The options after the name keep their defaults.
        const FileNaming::Landing landing =
            FileNaming::land({QStringLiteral("a.txt")}, [](const QString &) { return EEXIST; });
        QCOMPARE(landing.error, EEXIST);
    }

    // A link whose target is missing still occupies its name in the folder. QFile::exists follows
    // links and would call "x.txt" free, so the lookup goes through FileSystem::itemExists, which
    // has to see the link itself.
    void danglingLinkTakesTheName()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("x.txt")));
        const auto exists = [](const QUrl &url) { return FileSystem::itemExists(url.toLocalFile()); };
        QCOMPARE(FileNaming::uniqueURL(QUrl::fromLocalFile(dir.filePath("x.txt")), false,
                                       FileNaming::Style::numbered, exists),
                 QUrl::fromLocalFile(dir.filePath("x 2.txt")));
    }
};

TOVREL_TEST_MAIN(tst_FileNaming)
#include "tst_FileNaming.moc"
