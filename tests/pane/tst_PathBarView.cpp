#include "TestEnvironment.h"

#include "pane/BreadcrumbButton.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/TagLocation.h"
#include "tags/TagStore.h"

#include <QStorageInfo>
#include <QToolButton>

class tst_PathBarView : public QObject
{
    Q_OBJECT

    static QStringList paths(const QList<QUrl> &urls)
    {
        QStringList result;
        for (const QUrl &url : urls)
            result.append(url.path());
        return result;
    }

private Q_SLOTS:
    void components_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("root") << "/" << QStringList{"/"};
        QTest::newRow("deep") << "/home/user/a/b"
                              << QStringList{"/", "/home", "/home/user", "/home/user/a", "/home/user/a/b"};
        QTest::newRow("trailing slash") << "/media/disk/" << QStringList{"/", "/media", "/media/disk"};
    }

    void components()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        QCOMPARE(paths(PathBarView::components(QUrl::fromLocalFile(path))), expected);
    }

    void crumbsOfTheRootAndOfADeepFolder()
    {
        PaneState state(QUrl::fromLocalFile("/"));
        QList<QUrl> navigated;
        int editing = 0;
        PathBarActions actions;
        actions.navigate = [&](const QUrl &url) { navigated.append(url); };
        actions.beginEditing = [&] { ++editing; };
        PathBarView bar(&state, actions);
        QCOMPARE(bar.face(), PathBarView::Face::breadcrumbs);
        QList<BreadcrumbButton *> crumbs = bar.crumbs();
        QCOMPARE(crumbs.size(), 1);
        QVERIFY(crumbs.first()->isCurrent());
        const QString volume = QStorageInfo::root().displayName();
        QCOMPARE(crumbs.first()->text(), volume.isEmpty() ? QString("/") : volume);
        crumbs.first()->click(); // the last crumb begins path entry
        QCOMPARE(editing, 1);

        state.setHistory(NavigationHistory(QUrl::fromLocalFile("/usr/share/doc")));
        QTRY_COMPARE(bar.crumbs().size(), 4);
        crumbs = bar.crumbs();
        QStringList titles;
        for (BreadcrumbButton *crumb : crumbs)
            titles.append(crumb->text());
        QCOMPARE(titles.mid(1), (QStringList{"usr", "share", "doc"}));
        QVERIFY(!crumbs.at(1)->isCurrent() && crumbs.at(3)->isCurrent());
        crumbs.at(1)->click();
        QCOMPARE(navigated, QList<QUrl>{QUrl::fromLocalFile("/usr")});
        QCOMPARE(editing, 1);
    }

    void tagViewShowsAChip_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested tag") << false << "Work › Reports";
        QTest::newRow("deleted tag") << true << "（削除されたタグ）";
    }

    void tagViewShowsAChip()
    {
        QFETCH(bool, deleted);
        QFETCH(QString, expected);
        const auto tag = TagStore::shared()->createTag("Work/Reports");
        QVERIFY(tag);
        if (deleted)
            TagStore::shared()->deleteTag(tag->id);
        PaneState state(TagLocation::url(tag->id));
        PathBarView bar(&state, {});
        QCOMPARE(bar.face(), PathBarView::Face::tagChip);
        QCOMPARE(bar.tagChipText(), expected);
        QVERIFY(bar.crumbs().isEmpty());
    }

    void tagSchemeWithoutAnIdentifierShowsCrumbs()
    {
        PaneState state(QUrl("tovrel-tag:///not-a-uuid"));
        PathBarView bar(&state, {});
        QCOMPARE(bar.face(), PathBarView::Face::breadcrumbs);
        QCOMPARE(bar.crumbs().size(), 2);
    }

    void splitLookAndCloseButton()
    {
        PaneState state(QUrl::fromLocalFile("/tmp"));
        PathBarView bar(&state, {});
        bar.resize(400, 30);
        bar.show();
        QVERIFY(bar.closeButton()->isHidden());
        state.setIsInSplit(true);
        QVERIFY(!bar.closeButton()->isHidden());
        state.setIsEditingPath(true);
        QCOMPARE(bar.face(), PathBarView::Face::pathField);
        QVERIFY(bar.closeButton()->isHidden());
    }
};

TOVREL_TEST_GUI_MAIN(tst_PathBarView)

#include "tst_PathBarView.moc"
