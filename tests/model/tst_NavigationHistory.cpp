/*
 * Drives a folder history through visits, back and forward steps, and checks the shown folder and
 * the two stacks after them. Several tests keep a copy of the history and compare the whole value
 * later, so a step that should change nothing, or that should be undone by its opposite, is
 * checked in one go. The paths are only text here; no folder is created on disk.
 */
#include "TestEnvironment.h"

#include "model/NavigationHistory.h"

namespace
{
QUrl folder(const QString &path)
{
    return QUrl::fromLocalFile(path);
}
} // namespace

class tst_NavigationHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void visitingTheShownFolderChangesNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("same") << "/a/b";
        QTest::newRow("trailing slash") << "/a/b/";
        QTest::newRow("dot segment") << "/a/./b";
        QTest::newRow("dot-dot") << "/a/c/../b";
    }

    void visitingTheShownFolderChangesNothing()
    {
        QFETCH(QString, path);
        NavigationHistory history(folder("/a"));
        history.visit(folder("/a/b"));
        history.visit(folder("/a/b/c"));
        // Going back leaves "/a/b" shown and "/a/b/c" on the forward stack. Without that entry, a
        // visit wrongly taken as new would have no forward stack to clear.
        QVERIFY(history.goBack());
        const NavigationHistory before = history;
        history.visit(folder(path));
        QCOMPARE(history, before);
        QCOMPARE(history.forwardStack.size(), 1);
    }

    void backStackKeepsTheLatestHundred()
    {
        NavigationHistory history(folder("/start"));
        // The 101 visits push "/start" and then "/f0" to "/f99", which makes 101 entries, while
        // "/f100" is the shown folder. The limit of 100 therefore drops exactly one, the oldest.
        for (int i = 0; i < 101; ++i)
            history.visit(folder(QStringLiteral("/f%1").arg(i)));
        QCOMPARE(history.backStack.size(), 100);
        QCOMPARE(history.backStack.first(), folder("/f0"));
        QCOMPARE(history.backStack.last(), folder("/f99"));
        QVERIFY(!history.backStack.contains(folder("/start")));
    }

    void backForwardAndNewVisit()
    {
        NavigationHistory history(folder("/a/"));
        // The starting folder is normalised as visited ones are, so the trailing slash is gone.
        QCOMPARE(history.current, folder("/a"));
        history.visit(folder("/b"));
        history.visit(folder("/c"));
        const NavigationHistory atC = history;

        QCOMPARE(history.goBack(), std::optional<QUrl>(folder("/b")));
        QCOMPARE(history.goForward(), std::optional<QUrl>(folder("/c")));
        QCOMPARE(history, atC);

        QVERIFY(history.goBack());
        QVERIFY(history.goBack());
        QCOMPARE(history.current, folder("/a"));
        QCOMPARE(history.forwardStack.size(), 2);
        // A visit from "/a" pushes "/a" and discards the forward entries "/b" and "/c".
        history.visit(folder("/d"));
        QVERIFY(history.forwardStack.isEmpty());
        QCOMPARE(history.backStack, QList<QUrl>{folder("/a")});
    }

    void emptyStacksAnswerNothing()
    {
        NavigationHistory history(folder("/a"));
        const NavigationHistory fresh = history;
        QCOMPARE(history.goBack(), std::nullopt);
        QCOMPARE(history.goForward(), std::nullopt);
        QCOMPARE(history, fresh);
    }
};

TOVREL_TEST_MAIN(tst_NavigationHistory)
#include "tst_NavigationHistory.moc"
