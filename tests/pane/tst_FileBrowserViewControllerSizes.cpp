// Folder totals in a pane's size column: asked for once a folder is listed, each written into its
// row, the rows re-sorted while the list is sorted by size, and the setting turned off and on.
// The walk is replaced by one that gives each folder a size of its own and counts the walks.

#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QDir>
#include <QTemporaryDir>

namespace
{

// Folder name → the total its walk reports.
const QHash<QString, qint64> totals{{"big", 300}, {"small", 100}, {"middle", 200}, {"inner", 50}};

QStringList namesBelow(const FileBrowserViewController &pane, const QModelIndex &parent = {})
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->node(model->index(row, 0, parent))->entry.name);
    return names;
}

std::optional<qint64> sizeOf(const FileBrowserViewController &pane, const QString &name,
                             const QModelIndex &parent = {})
{
    const QModelIndex index = rowNamed(pane, name, parent);
    if (!index.isValid())
        return std::nullopt;
    return pane.outlineModel()->node(index)->entry.size;
}

void setFolderSizes(bool on)
{
    AppDefaults::store()->setBool(QStringLiteral("calculateFolderSizes"), on);
    Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();
}

} // namespace

class tst_FileBrowserViewControllerSizes : public QObject
{
    Q_OBJECT

    int m_walks = 0;

private Q_SLOTS:
    void init()
    {
        m_walks = 0;
        FolderSizeService::shared().setWalkForTesting(
            [this](QUrl url) -> QCoro::Task<std::optional<qint64>> {
                ++m_walks;
                co_return totals.value(url.fileName(), 1);
            });
        Preferences::setSort(FileSort{});
        AppDefaults::store()->remove(QStringLiteral("calculateFolderSizes"));
    }

    void cleanup()
    {
        FolderSizeService::shared().setWalkForTesting({});
        Preferences::setSort(FileSort{});
        AppDefaults::store()->remove(QStringLiteral("calculateFolderSizes"));
    }

    // A long listing, prepared in the background, has its folders counted and only them.
    void longListingCountsItsFolders()
    {
        QTemporaryDir folder;
        for (int i = 0; i < 2100; ++i) { // beyond the pane's threshold for sorting in the background
            QFile file(folder.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const char *name : {"big", "small", "middle"})
            QVERIFY(QDir(folder.path()).mkdir(name));
        setFolderSizes(true);
        FileBrowserViewController pane(QUrl::fromLocalFile(folder.path()));
        QTRY_COMPARE(sizeOf(pane, "big"), std::optional<qint64>(300));
        QTRY_COMPARE(sizeOf(pane, "small"), std::optional<qint64>(100));
        QTRY_COMPARE(sizeOf(pane, "middle"), std::optional<qint64>(200));
        QCOMPARE(m_walks, 3);
        QCOMPARE(sizeOf(pane, "f0000"), std::optional<qint64>(0));
    }

    // Sorted by name the rows keep their order as totals arrive; sorted by size they follow the
    // totals and the selected row stays selected; with sizes off nothing is counted at all.
    void sizesArriveIntoTheirRows_data()
    {
        QTest::addColumn<bool>("sizesOn");
        QTest::addColumn<FileSortKey>("key");
        QTest::addColumn<QStringList>("order");

        QTest::newRow("sorted by name") << true << FileSortKey::name
                                        << QStringList{"big", "middle", "small"};
        QTest::newRow("sorted by size") << true << FileSortKey::size
                                        << QStringList{"small", "middle", "big"};
        QTest::newRow("sizes off") << false << FileSortKey::size
                                   << QStringList{"big", "middle", "small"};
    }

    void sizesArriveIntoTheirRows()
    {
        QFETCH(bool, sizesOn);
        QFETCH(FileSortKey, key);
        QFETCH(QStringList, order);
        AppDefaults::store()->setBool(QStringLiteral("calculateFolderSizes"), sizesOn);
        Preferences::setSort(FileSort{key, true});
        QTemporaryDir dir;
        for (const char *name : {"big", "small", "middle"})
            QVERIFY(QDir().mkpath(dir.filePath(name)));
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane).size(), 3);
        pane.select({QUrl::fromLocalFile(dir.filePath("middle"))});

        if (sizesOn) {
            QTRY_COMPARE(sizeOf(pane, "big"), 300);
            QTRY_COMPARE(sizeOf(pane, "small"), 100);
            QTRY_COMPARE(sizeOf(pane, "middle"), 200);
        }
        QTRY_COMPARE(namesBelow(pane), order);
        QCOMPARE(pane.selectedNodes().size(), 1);
        QCOMPARE(pane.selectedNodes().first()->entry.name, QStringLiteral("middle"));
        if (!sizesOn) {
            QCOMPARE(m_walks, 0);
            QVERIFY(!sizeOf(pane, "big"));
        }
    }

    // Turning sizes off clears them from the rows; turning them on again fills every loaded
    // folder, expanded ones included, without counting again what is already known.
    void turningFolderSizesOffAndOn()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("big/inner")));
        QVERIFY(QDir().mkpath(dir.filePath("small")));
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"big", "small"}));
        pane.outlineView()->expand(rowNamed(pane, "big"));
        QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "big")), QStringList{"inner"});
        QTRY_COMPARE(sizeOf(pane, "inner", rowNamed(pane, "big")), 50);
        QTRY_COMPARE(sizeOf(pane, "big"), 300);
        const int walks = m_walks;

        setFolderSizes(false);
        QTRY_VERIFY(!sizeOf(pane, "big"));
        QTRY_VERIFY(!sizeOf(pane, "inner", rowNamed(pane, "big")));

        setFolderSizes(true);
        QTRY_COMPARE(sizeOf(pane, "big"), 300);
        QCOMPARE(sizeOf(pane, "small"), 100);
        QTRY_COMPARE(sizeOf(pane, "inner", rowNamed(pane, "big")), 50);
        QCOMPARE(m_walks, walks);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerSizes)
#include "tst_FileBrowserViewControllerSizes.moc"
