// A pane whose folder cannot be watched, because the system's inotify instances or watches are
// used up: it says so in one line, and reads what it shows again each time it is shown, so that
// what the user sees is never older than that; once watching works again it follows the disk as
// before. The limits are reached through the watcher's allowance for tests.

#include "PaneRows.h"
#include "TestEnvironment.h"

#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneNoticeView.h"
#include "platform/DirectoryWatcher.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace
{

void makeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList namesBelow(const FileBrowserViewController &pane, const QModelIndex &parent = {})
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->node(model->index(row, 0, parent))->entry.name);
    return names;
}

void liftLimits()
{
    DirectoryWatcher::setRemainingInstancesForTesting(-1);
    DirectoryWatcher::setRemainingWatchesForTesting(-1);
}

} // namespace

class tst_FileBrowserWatchLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { liftLimits(); }

    void aPaneThatCannotWatchSaysSoAndReadsAgainWhenShown_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("inSubfolder"); // the limit is hit by an expanded subfolder
        QTest::newRow("no inotify instance") << "instances" << false;
        QTest::newRow("no watch for the folder") << "watches" << false;
        QTest::newRow("no watch for an expanded subfolder") << "watches" << true;
    }

    void aPaneThatCannotWatchSaysSoAndReadsAgainWhenShown()
    {
        QFETCH(QString, limit);
        QFETCH(bool, inSubfolder);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        makeFile(dir.filePath("a.txt"));
        makeFile(dir.filePath("sub/x.txt"));
        const auto useUp = [&limit] {
            if (limit == QLatin1String("instances"))
                DirectoryWatcher::setRemainingInstancesForTesting(0);
            else
                DirectoryWatcher::setRemainingWatchesForTesting(0);
        };
        if (!inSubfolder)
            useUp();

        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"a.txt", "sub"}));
        const auto *notice = pane.findChild<PaneNoticeView *>();
        QVERIFY(notice);
        if (inSubfolder) {
            QVERIFY(pane.state()->isFollowingChanges());
            QVERIFY(!notice->isVisible());
            useUp();
            pane.outlineView()->expand(rowNamed(pane, "sub"));
            QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "sub")), QStringList{"x.txt"});
        }
        QTRY_VERIFY(!pane.state()->isFollowingChanges());
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), PaneNoticeView::notFollowingText());

        // Changed on disk while not followed: shown again, the pane has read it all again.
        makeFile(dir.filePath("b.txt"));
        makeFile(dir.filePath("sub/y.txt"));
        pane.hide();
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"a.txt", "b.txt", "sub"}));
        if (inSubfolder)
            QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "sub")), (QStringList{"x.txt", "y.txt"}));
        // Watched anew, it runs into the limit again.
        QTRY_VERIFY(!pane.state()->isFollowingChanges());
        QVERIFY(notice->isVisible());

        // A navigation reads the folder, whatever the watcher can do.
        makeFile(dir.filePath("c.txt"));
        pane.navigate(QUrl::fromLocalFile(dir.path()), std::nullopt, false);
        QTRY_COMPARE(namesBelow(pane), (QStringList{"a.txt", "b.txt", "c.txt", "sub"}));
        QTRY_VERIFY(!pane.state()->isFollowingChanges());

        // The limit lifted, the next showing watches again, and changes reach the pane by
        // themselves.
        liftLimits();
        pane.hide();
        pane.show();
        QTRY_VERIFY(pane.state()->isFollowingChanges());
        QVERIFY(!notice->isVisible());
        makeFile(dir.filePath("d.txt"));
        QTRY_COMPARE(namesBelow(pane), (QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "sub"}));
    }

    // Panes, tabs and windows share the process's one inotify instance: with a single one to be
    // had, forty panes with expanded rows all follow the disk.
    void panesShareOneInotifyInstance()
    {
        DirectoryWatcher::setRemainingInstancesForTesting(1);
        QTemporaryDir dir;
        std::vector<std::unique_ptr<FileBrowserViewController>> panes;
        for (int i = 0; i < 40; ++i) {
            const QString folder = dir.filePath(QStringLiteral("f%1").arg(i % 10));
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
            auto pane = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(folder));
            pane->resize(400, 300);
            pane->show();
            QTRY_COMPARE(namesBelow(*pane), QStringList{"sub"});
            pane->outlineView()->expand(rowNamed(*pane, "sub"));
            QTRY_VERIFY(pane->outlineModel()->rowCount(rowNamed(*pane, "sub")) == 0
                        && pane->outlineView()->isExpanded(rowNamed(*pane, "sub")));
            panes.push_back(std::move(pane));
        }
        for (int i = 0; i < 10; ++i) {
            makeFile(dir.filePath(QStringLiteral("f%1/new.txt").arg(i)));
            makeFile(dir.filePath(QStringLiteral("f%1/sub/inner.txt").arg(i)));
        }
        for (const auto &pane : panes) {
            QVERIFY(pane->state()->isFollowingChanges());
            QTRY_COMPARE(namesBelow(*pane), (QStringList{"new.txt", "sub"}));
            QTRY_COMPARE(namesBelow(*pane, rowNamed(*pane, "sub")), QStringList{"inner.txt"});
        }
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserWatchLimit)
#include "tst_FileBrowserWatchLimit.moc"
