/*
 * Checks how text typed into a path field is expanded, completed and resolved, and which folders
 * are listed beside a given one. Expansion is tested on text alone, while the other lookups run
 * against folders, files and links made in temporary directories. Base and home folders are passed
 * in on each call, so the results do not depend on the user's real home. The last test repeats
 * resolving and completing with file names made of arbitrary bytes and compares the outcome as
 * bytes.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/PathCompletion.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Target = PathCompletion::Target;
using OptionalTarget = std::optional<Target>;

class tst_PathCompletion : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class, which keep apart by asking freshFolder for differently
    // named subfolders.
    QTemporaryDir m_dir;
    QString m_home;
    QString m_base;

    // Folders are made before files because opening a file for writing does not create its parent
    // folder: "home/Doc.txt" needs "home" to be there already. A failed QVERIFY records the
    // failure but returns only from this helper, so the calling test runs on.
    void makeFolders(const QString &root, const QStringList &folders, const QStringList &files = {})
    {
        for (const QString &folder : folders)
            QVERIFY(QDir().mkpath(root + u'/' + folder));
        for (const QString &file : files) {
            QFile f(root + u'/' + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }

    QString freshFolder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        // A test with data rows asks for the same name once per row, so what the previous row left
        // must go first, or its folders would count as candidates in the next.
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void expand_data();
    void expand();
    void complete_data();
    void complete();
    void longestCommonPrefix_data();
    void longestCommonPrefix();
    void resolve();
    void siblingFolders();
    void namesOfAnyBytesAsShown_data();
    void namesOfAnyBytesAsShown();
};

void tst_PathCompletion::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tilde") << "~" << "/base" << "/home/me";
    QTest::newRow("tilde slash") << "~/" << "/base" << "/home/me/";
    QTest::newRow("tilde path") << "~/Documents" << "/base" << "/home/me/Documents";
    // Only "~" alone or followed by a slash means the home folder; any other text starting with
    // "~" is an ordinary relative name.
    QTest::newRow("other user stays relative") << "~bob" << "/base" << "/base/~bob";
    // Expansion only joins text. Dot segments stay in the result, here and in the "relative with
    // dots" row.
    QTest::newRow("absolute") << "/etc/../x" << "/base" << "/etc/../x";
    QTest::newRow("empty") << "" << "/base" << "/base";
    QTest::newRow("empty at root") << "" << "/" << "/";
    // The base "/" already ends in a slash, so joining must not add another and give "//a".
    QTest::newRow("relative at root") << "a" << "/" << "/a";
    QTest::newRow("relative with dots") << "../x y" << "/base" << "/base/../x y";
}

void tst_PathCompletion::expand()
{
    QFETCH(QString, text);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(PathCompletion::expand(text, QUrl::fromLocalFile(base), "/home/me"), expected);
}

void tst_PathCompletion::complete_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tilde alone") << QStringList() << QStringList() << "~" << "~/";
    QTest::newRow("single folder, kept as typed")
        << QStringList{"home/Documents", "home/Downloads"} << QStringList() << "~/Doc"
        << "~/Documents/";
    // "Documents" and "Docker" share just "Doc", which adds nothing to the three letters typed, so
    // the text comes back unchanged. The file "Doc.txt" is no candidate.
    QTest::newRow("common prefix no longer than typed")
        << QStringList{"home/Documents", "home/Docker"} << QStringList{"home/Doc.txt"} << "~/Doc"
        << "~/Doc";
    // Matching ignores case, so "doc" finds both folders. Their common prefix "Documents" is
    // longer than the typed part and replaces it, capital included. No slash follows, since two
    // folders still fit.
    QTest::newRow("common prefix in the entries' case")
        << QStringList{"base/Documents", "base/DocumentsOld"} << QStringList() << "doc"
        << "Documents";
    QTest::newRow("files never complete")
        << QStringList{"base/x"} << QStringList{"base/notes.txt"} << "no" << "no";
    // A typed part that begins with a dot brings hidden folders in. Only ".config" fits, so it is
    // completed in full and gains a slash.
    QTest::newRow("dot considers hidden folders")
        << QStringList{"base/.config", "base/visible"} << QStringList() << "." << ".config/";
    // "alpha" and "beta" have no common first letter, so there is nothing to add. In the next row
    // a single visible folder is left, and it is completed although nothing was typed.
    QTest::newRow("empty text sees visible folders only")
        << QStringList{"base/.config", "base/alpha", "base/beta"} << QStringList() << "" << "";
    QTest::newRow("empty text, one visible folder")
        << QStringList{"base/.config", "base/alpha"} << QStringList() << "" << "alpha/";
    // Only the part after the last slash is matched and replaced. What stands before it is used to
    // find the folder but is returned exactly as typed, dot segments included.
    QTest::newRow("subfolder part kept as typed")
        << QStringList{"base/sub/Projects"} << QStringList() << "sub/../sub/pro"
        << "sub/../sub/Projects/";
    QTest::newRow("missing folder") << QStringList() << QStringList() << "nowhere/x"
                                    << "nowhere/x";
}

void tst_PathCompletion::complete()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString root = freshFolder("complete");
    // Rows without folders still need an existing home and base, so both are made before the row's
    // own entries.
    QDir().mkpath(root + "/home");
    QDir().mkpath(root + "/base");
    makeFolders(root, folders, files);
    QCOMPARE(PathCompletion::complete(text, QUrl::fromLocalFile(root + "/base"), root + "/home"),
             expected);
}

void tst_PathCompletion::longestCommonPrefix_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << "";
    // Letters are compared without regard to case, and the result takes its case from the first
    // text: "AB", not "ab".
    QTest::newRow("case-insensitive") << QStringList{"ABC", "abd"} << "AB";
    QTest::newRow("single") << QStringList{"Single"} << "Single";
    QTest::newRow("with empty") << QStringList{"abc", ""} << "";
    // "ABC" cuts the prefix from six letters to three, and "abcx" then leaves it at "abc".
    QTest::newRow("shorter later") << QStringList{"abcdef", "ABC", "abcx"} << "abc";
    QTest::newRow("Japanese") << QStringList{QStringLiteral("書類A"), QStringLiteral("書類B")}
                              << QStringLiteral("書類");
}

void tst_PathCompletion::longestCommonPrefix()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    QCOMPARE(PathCompletion::longestCommonPrefix(texts), expected);
}

void tst_PathCompletion::resolve()
{
    const QString root = freshFolder("resolve");
    makeFolders(root, {"home/folder"}, {"home/file.txt"});
    QVERIFY(QFile::link(root + "/home/folder", root + "/home/link"));
    // The link itself exists but its target does not. Resolving it must give nothing, just as for
    // a path that is missing altogether.
    QVERIFY(QFile::link(root + "/home/missing-target", root + "/home/dangling"));
    const QUrl base = QUrl::fromLocalFile(root + "/home/folder");
    const QString home = root + "/home";
    const auto at = [&](const QString &relative) { return QUrl::fromLocalFile(home + relative); };

    // Text of nothing but white space gives no target, rather than the base folder that an empty
    // text expands to.
    QCOMPARE(PathCompletion::resolve("   \n", base, home), OptionalTarget());
    QCOMPARE(PathCompletion::resolve("~/missing", base, home), OptionalTarget());
    QCOMPARE(PathCompletion::resolve("~/dangling", base, home), OptionalTarget());
    // White space around the text is dropped, as with a pasted line that ends in a line feed.
    QCOMPARE(PathCompletion::resolve("  ~/file.txt\n", base, home),
             OptionalTarget(Target{at("/file.txt"), false}));
    // A link to a folder counts as a directory, yet the URL stays that of the link and is not
    // replaced by its target's.
    QCOMPARE(PathCompletion::resolve("~/link", base, home),
             OptionalTarget(Target{at("/link"), true}));
    // The base is "home/folder", so ".." leads to "home", and the URL comes back without the dot
    // segments.
    QCOMPARE(PathCompletion::resolve("../file.txt", base, home),
             OptionalTarget(Target{at("/file.txt"), false}));
    QCOMPARE(PathCompletion::resolve("~", base, home), OptionalTarget(Target{at(""), true}));
}

void tst_PathCompletion::siblingFolders()
{
    const QString root = freshFolder("siblings");
    makeFolders(root, {"parent/file9", "parent/file10", "parent/Alpha", "parent/.hidden",
                       "parent/me"},
                {"parent/plain.txt"});
    // A link to a folder is left out of the siblings: "zlink" is missing from each expected list
    // below, as is the file "plain.txt".
    QVERIFY(QFile::link(root + "/parent/Alpha", root + "/parent/zlink"));
    const QUrl me = QUrl::fromLocalFile(root + "/parent/me");
    const auto urls = [&](const QStringList &names) {
        QList<QUrl> result;
        for (const QString &name : names)
            result.append(QUrl::fromLocalFile(root + "/parent/" + name));
        return result;
    };

    // The order is by number within names, so "file9" comes before "file10". The folder asked
    // about is part of its own list.
    QCOMPARE(PathCompletion::siblingFolders(me, false, 300),
             urls({"Alpha", "file9", "file10", "me"}));
    QCOMPARE(PathCompletion::siblingFolders(me, true, 300),
             urls({".hidden", "Alpha", "file9", "file10", "me"}));
    // The limit applies to the sorted list and keeps its first two entries.
    QCOMPARE(PathCompletion::siblingFolders(me, false, 2), urls({"Alpha", "file9"}));
    // The root has no parent to list, and in the next check the parent does not exist. Both give
    // an empty list.
    QCOMPARE(PathCompletion::siblingFolders(QUrl::fromLocalFile("/"), true, 300), QList<QUrl>());
    QCOMPARE(PathCompletion::siblingFolders(QUrl::fromLocalFile(root + "/gone/child"), true, 300),
             QList<QUrl>());
}

// The path field shows undecodable bytes as "\xFF": what it shows completes to what it shows and
// leads to the item itself, not to its twin.
void tst_PathCompletion::namesOfAnyBytesAsShown_data()
{
    ByteNames::addRows();
}

void tst_PathCompletion::namesOfAnyBytesAsShown()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = FileSystem::encodePath(dir.path());
    // Declared after dir, so it is destroyed first, while the temporary folder is still there.
    const ByteNames::Cleanup cleanup{folder};
    // Each name also gets a folder with ".d" added, so both a file and a folder can be looked up
    // by the same shown text.
    for (const ByteNames::Name &each : ByteNames::all())
        QVERIFY(ByteNames::makeFolder(folder + '/' + each.bytes + ".d"));
    QVERIFY(ByteNames::fillFolder(folder));
    const QUrl base = QUrl::fromLocalFile(dir.path());

    const auto file = PathCompletion::resolve(shown, base, dir.path());
    QVERIFY(file);
    QVERIFY(!file->isDirectory);
    // The comparison is made on the encoded bytes, since two different names can look the same as
    // text.
    QCOMPARE(FileSystem::encodePath(file->url.toLocalFile()), folder + '/' + name);

    const QString folderShown = shown + QStringLiteral(".d");
    // The file was looked up relative to the base; this time the shown text is the end of an
    // absolute path.
    const auto subfolder =
        PathCompletion::resolve(dir.path() + u'/' + folderShown, base, dir.path());
    QVERIFY(subfolder);
    QVERIFY(subfolder->isDirectory);
    QCOMPARE(FileSystem::encodePath(subfolder->url.toLocalFile()), folder + '/' + name + ".d");
    // Typing up to the dot must leave one folder only, as the result is its full shown name with a
    // slash.
    QCOMPARE(PathCompletion::complete(shown + u'.', base, dir.path()), folderShown + u'/');
}

TOVREL_TEST_MAIN(tst_PathCompletion)
#include "tst_PathCompletion.moc"
