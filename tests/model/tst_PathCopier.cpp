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
};

void tst_PathCopier::forms_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<Style>("style");
    QTest::addColumn<OptionalText>("expected");

    const QString home = QDir::homePath();
    QTest::newRow("two lines, no final line feed")
        << QStringList{"/a/b", "/c d"} << Style::absolute << OptionalText("/a/b\n/c d");
    QTest::newRow("dot-dot removed") << QStringList{"/a/./b/../c"} << Style::absolute
                                     << OptionalText("/a/c");
    QTest::newRow("home itself") << QStringList{home} << Style::tilde << OptionalText("~");
    QTest::newRow("inside home") << QStringList{home + "/notes.txt"} << Style::tilde
                                 << OptionalText("~/notes.txt");
    QTest::newRow("home-like sibling") << QStringList{home + "x/file"} << Style::tilde
                                       << OptionalText(home + "x/file");
    QTest::newRow("elsewhere") << QStringList{"/mnt/disk"} << Style::tilde
                               << OptionalText("/mnt/disk");
    QTest::newRow("dot-dot out of home")
        << QStringList{home + "/../x"} << Style::tilde
        << OptionalText(QDir::cleanPath(home + "/../x"));
    QTest::newRow("safe characters unquoted")
        << QStringList{"/a-b_c.d+e@f%g~h/0"} << Style::shellQuoted
        << OptionalText("/a-b_c.d+e@f%g~h/0");
    QTest::newRow("space quoted") << QStringList{"/a b"} << Style::shellQuoted
                                  << OptionalText("'/a b'");
    QTest::newRow("Japanese quoted") << QStringList{QStringLiteral("/書類")} << Style::shellQuoted
                                     << OptionalText(QStringLiteral("'/書類'"));
    QTest::newRow("accented quoted") << QStringList{QStringLiteral("/café")} << Style::shellQuoted
                                     << OptionalText(QStringLiteral("'/café'"));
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
    for (Style style : {Style::absolute, Style::tilde, Style::relative, Style::shellQuoted})
        QCOMPARE(PathCopier::text({}, style), OptionalText());
}

void tst_PathCopier::relativeToRepository()
{
    QTemporaryDir dir;
    const QString repo = dir.filePath("repo");
    QVERIFY(QDir().mkpath(repo + "/.git"));
    QVERIFY(QDir().mkpath(repo + "/sub"));
    QVERIFY(QDir().mkpath(dir.filePath("outside")));
    const auto url = [&](const QString &relative) {
        return QUrl::fromLocalFile(dir.filePath(relative));
    };

    QCOMPARE(PathCopier::text({url("repo")}, Style::relative), OptionalText("."));
    QCOMPARE(PathCopier::text({url("repo/file.txt"), url("repo/sub/x.c")}, Style::relative),
             OptionalText("file.txt\nsub/x.c"));
    QCOMPARE(PathCopier::text({url("repo/sub/../file.txt")}, Style::relative),
             OptionalText("file.txt"));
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
    const QList<QUrl> urls = {QUrl::fromLocalFile(FileSystem::decodePath(folder + '/' + name))};

    for (Style style : {Style::absolute, Style::tilde, Style::relative, Style::shellQuoted}) {
        const std::optional<QString> text = PathCopier::text(urls, style);
        QVERIFY(text);
        QString copied = *text;
        if (style == Style::relative)
            copied = copied.startsWith(u'\'') || copied.startsWith(u'$')
                ? QStringLiteral("%1/%2").arg(Text::shellQuoted(dir.path()), copied)
                : dir.path() + u'/' + copied;
        if (style == Style::tilde && !copied.contains(u'\''))
            copied.replace(0, 1, QDir::homePath());
        QCOMPARE(ByteNames::namedByCopiedText(copied), folder + '/' + name);
    }
    // A name that shows as itself is copied as it is.
    if (shown == FileSystem::decodePath(name))
        QCOMPARE(PathCopier::text(urls, Style::absolute), dir.path() + u'/' + shown);
}

TOVREL_TEST_MAIN(tst_PathCopier)
#include "tst_PathCopier.moc"
