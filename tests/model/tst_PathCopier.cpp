/*
 * Checks the text put together when paths are copied, in absolute, "~", relative and shell-quoted
 * form. Tables fix the exact output for ordinary names and for the relative form inside a
 * repository. For names with unusual bytes or control characters, the tests create real files,
 * copy their paths, read each copied line back with namedByLine and compare the bytes it names
 * with those of the file. That way the check is on what a line means and not only on how it is
 * spelled.
 */
#include "ByteNames.h"
#include "TestEnvironment.h"

#include "model/PathCopier.h"
#include "platform/Text.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Style = PathCopier::Style;
using OptionalText = std::optional<QString>;

// QTest keeps column values as QVariant, so Style must be known to the meta-type system before it
// is used in addColumn and QFETCH.
Q_DECLARE_METATYPE(PathCopier::Style)

class tst_PathCopier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void forms_data();
    void forms();
    void emptyListGivesNothing();
    void relativeToRepository();
    void namesOfAnyBytes_data();
    void namesOfAnyBytes();
    void onePathIsOneLine_data();
    void onePathIsOneLine();
};

namespace
{
// The bytes a copied line names where it is pasted, for an item of `folder`: a relative line is
// read in the folder, a "~" line in the home folder.
QByteArray namedByLine(QString line, Style style, const QString &folder)
{
    // A line starting with a quote or "$" is a shell word, so the folder is put before it as a
    // quoted word of its own. Adjacent parts join in the shell: '/dir'/'a b' is the one path
    // "/dir/a b". A plain line is simply appended to the folder.
    if (style == Style::relative)
        line = line.startsWith(u'\'') || line.startsWith(u'$')
            ? QStringLiteral("%1/%2").arg(Text::shellQuoted(folder), line)
            : folder + u'/' + line;
    // A quote marks a shell word, which is left as it is. In any other line the first character is
    // taken to be the "~" and replaced by the home path, so this style may only be used for items
    // inside the home folder.
    if (style == Style::tilde && !line.contains(u'\''))
        line.replace(0, 1, QDir::homePath());
    return ByteNames::namedByCopiedText(line);
}
} // namespace

void tst_PathCopier::forms_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<Style>("style");
    QTest::addColumn<OptionalText>("expected");

    // The expected texts are built from the same home path that the "~" form relies on, so the
    // rows hold for any user.
    const QString home = QDir::homePath();
    QTest::newRow("two lines, no final line feed")
        << QStringList{"/a/b", "/c d"} << Style::absolute << OptionalText("/a/b\n/c d");
    // ".." takes "b" away with it, so "/a/./b/../c" becomes "/a/c".
    QTest::newRow("dot-dot removed") << QStringList{"/a/./b/../c"} << Style::absolute
                                     << OptionalText("/a/c");
    QTest::newRow("home itself") << QStringList{home} << Style::tilde << OptionalText("~");
    QTest::newRow("inside home") << QStringList{home + "/notes.txt"} << Style::tilde
                                 << OptionalText("~/notes.txt");
    // This path begins with the same characters as the home path, but the match must end at a
    // slash. Otherwise it would wrongly become "~x/file".
    QTest::newRow("home-like sibling") << QStringList{home + "x/file"} << Style::tilde
                                       << OptionalText(home + "x/file");
    QTest::newRow("elsewhere") << QStringList{"/mnt/disk"} << Style::tilde
                               << OptionalText("/mnt/disk");
    // Dot segments are removed before the path is compared with the home folder. Comparing first
    // would give "~/../x" for an item that lies outside it.
    QTest::newRow("dot-dot out of home")
        << QStringList{home + "/../x"} << Style::tilde
        << OptionalText(QDir::cleanPath(home + "/../x"));
    QTest::newRow("safe characters unquoted")
        << QStringList{"/a-b_c.d+e@f%g~h/0"} << Style::shellQuoted
        << OptionalText("/a-b_c.d+e@f%g~h/0");
    QTest::newRow("space quoted") << QStringList{"/a b"} << Style::shellQuoted
                                  << OptionalText("'/a b'");
    // Letters outside ASCII are quoted too, here and in the "accented" row.
    QTest::newRow("Japanese quoted") << QStringList{QStringLiteral("/書類")} << Style::shellQuoted
                                     << OptionalText(QStringLiteral("'/書類'"));
    QTest::newRow("accented quoted") << QStringList{QStringLiteral("/café")} << Style::shellQuoted
                                     << OptionalText(QStringLiteral("'/café'"));
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped quote
    // is added and a new part is opened: '/a' then \' then 'b'.
    QTest::newRow("single quote") << QStringList{"/a'b"} << Style::shellQuoted
                                  << OptionalText("'/a'\\''b'");
    QTest::newRow("dollar and semicolon") << QStringList{"/x;$(y)"} << Style::shellQuoted
                                          << OptionalText("'/x;$(y)'");
}

void tst_PathCopier::forms()
{
    QFETCH(QStringList, paths);
    QFETCH(Style, style);
    QFETCH(OptionalText, expected);
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    QCOMPARE(PathCopier::text(urls, style), expected);
}

void tst_PathCopier::emptyListGivesNothing()
{
    // With no paths, each style gives an empty optional, which is not the same as an empty text.
    for (Style style : {Style::absolute, Style::tilde, Style::relative, Style::shellQuoted})
        QCOMPARE(PathCopier::text({}, style), OptionalText());
}

void tst_PathCopier::relativeToRepository()
{
    QTemporaryDir dir;
    const QString repo = dir.filePath("repo");
    // An empty ".git" folder is enough for "repo" to be taken as a repository.
    QVERIFY(QDir().mkpath(repo + "/.git"));
    QVERIFY(QDir().mkpath(repo + "/sub"));
    QVERIFY(QDir().mkpath(dir.filePath("outside")));
    const auto url = [&](const QString &relative) {
        return QUrl::fromLocalFile(dir.filePath(relative));
    };

    // The repository's own folder has no path below itself and is written as ".".
    QCOMPARE(PathCopier::text({url("repo")}, Style::relative), OptionalText("."));
    QCOMPARE(PathCopier::text({url("repo/file.txt"), url("repo/sub/x.c")}, Style::relative),
             OptionalText("file.txt\nsub/x.c"));
    QCOMPARE(PathCopier::text({url("repo/sub/../file.txt")}, Style::relative),
             OptionalText("file.txt"));
    // One item outside the repository is enough to withhold the whole text; the paths that could
    // be written are not returned alone.
    QCOMPARE(PathCopier::text({url("repo/file.txt"), url("outside/y")}, Style::relative),
             OptionalText());
}

// Every form names the item itself, among twins that show alike without the escapes: plain text
// where it reads as the same bytes both outside and in the path field, else a shell word.
void tst_PathCopier::namesOfAnyBytes_data()
{
    ByteNames::addRows();
}

void tst_PathCopier::namesOfAnyBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    // Under the private home, so the "~" form applies, and a repository, so the relative one does.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/t-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(".git")));
    const QByteArray folder = FileSystem::encodePath(dir.path());
    const ByteNames::Cleanup cleanup{folder};
    QVERIFY(ByteNames::fillFolder(folder));
    // The bytes pass through decodePath to become a URL, and must come back unchanged from the
    // copied text.
    const QList<QUrl> urls = {QUrl::fromLocalFile(FileSystem::decodePath(folder + '/' + name))};

    for (Style style : {Style::absolute, Style::tilde, Style::relative, Style::shellQuoted}) {
        const std::optional<QString> text = PathCopier::text(urls, style);
        QVERIFY(text);
        // Any spelling passes as long as it leads back to the same bytes.
        QCOMPARE(namedByLine(*text, style, dir.path()), folder + '/' + name);
    }
    // A name that shows as itself is copied as it is.
    if (shown == FileSystem::decodePath(name))
        QCOMPARE(PathCopier::text(urls, Style::absolute), dir.path() + u'/' + shown);
}

// A name holding a line break or another control that breaks the line is copied as the shell
// word that gives its bytes, $'...' as bash writes it: every form keeps one path on one line, and
// names the item.
void tst_PathCopier::onePathIsOneLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("escaped"); // the name inside $'...'
    QTest::newRow("line break") << QStringLiteral("new\nline.txt")
                                << QStringLiteral("new\\nline.txt");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
    // The literal is split because C++ would read "\x1b1b" as one long hex escape. The expected
    // text needs no split: bash takes at most two hex digits after \x, so "1b" remains as plain
    // characters.
    QTest::newRow("escape, then digits") << QStringLiteral("a\x1b" "1b")
                                         << QStringLiteral("a\\x1b1b");
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << QStringLiteral("a\\x7f");
    // Escapes are written per byte of the UTF-8 form: U+0085 is C2 85, and U+2028 in the next row
    // is E2 80 A8.
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QStringLiteral("a\\xc2\\x85b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b")
                                    << QStringLiteral("a\\xe2\\x80\\xa8b");
    // Within $'...' the quote and the backslash have a meaning of their own, so each gets a
    // backslash in front.
    QTest::newRow("line break beside a quote and a backslash")
        << QStringLiteral("it's\n\\") << QStringLiteral("it\\'s\\n\\\\");
    QTest::newRow("line break beside a byte that is not UTF-8")
        << FileSystem::decodePath(QByteArray("a\n\xff")) << QStringLiteral("a\\n\\xff");
}

void tst_PathCopier::onePathIsOneLine()
{
    QFETCH(QString, name);
    QFETCH(QString, escaped);
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/t-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(".git")));
    const QByteArray folder = FileSystem::encodePath(dir.path());
    const ByteNames::Cleanup cleanup{folder};
    const QByteArray bytes = FileSystem::encodePath(name);
    QVERIFY(ByteNames::write(folder + '/' + bytes, "x"));
    // A plain second item shows that an escaped path does not affect the line of its neighbour.
    QVERIFY(ByteNames::write(folder + "/plain.txt", "y"));
    const QList<QUrl> urls = {QUrl::fromLocalFile(FileSystem::decodePath(folder + '/' + bytes)),
                              QUrl::fromLocalFile(dir.filePath("plain.txt"))};

    for (Style style : {Style::absolute, Style::tilde, Style::relative, Style::shellQuoted}) {
        const std::optional<QString> text = PathCopier::text(urls, style);
        QVERIFY(text);
        const QStringList lines = text->split(u'\n');
        // The only line feed is the one between the two paths. A raw line break from the name
        // would give a third line.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(namedByLine(lines.first(), style, dir.path()), folder + '/' + bytes);
        QCOMPARE(namedByLine(lines.last(), style, dir.path()), folder + "/plain.txt");
    }
    // The escaped word spans the entire path and not just the name, so the folder stands inside
    // $'...' as well.
    QCOMPARE(PathCopier::text(urls.mid(0, 1), Style::absolute),
             QStringLiteral("$'%1/%2'").arg(dir.path(), escaped));
}

TOVREL_TEST_MAIN(tst_PathCopier)
#include "tst_PathCopier.moc"
