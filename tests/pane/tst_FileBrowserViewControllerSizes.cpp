// Folder totals in a pane's size column: asked for once a folder is listed, each written into its
// row, the rows re-sorted while the list is sorted by size, and the setting turned off and on.
// The walk is replaced by one that gives each folder a size of its own and counts the walks.

#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/FileClipboard.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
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

    // The size a row shows follows what changes below its folder, counted by the real walk:
    // while the row is shown, while sizes are off, while the pane shows another folder, and
    // after a drop onto the row.
    void sizesFollowTheDisk_data()
    {
        QTest::addColumn<QString>("when");    // where the pane is while the folder changes
        QTest::addColumn<QString>("command"); // run in sub/ by another program; "drop" drops
        QTest::addColumn<qint64>("after");
        const QString write = QStringLiteral("head -c 5000 /dev/zero > new.bin");
        QTest::newRow("written while shown") << "shown" << write << 5100LL;
        QTest::newRow("written deep below while shown")
            << "shown" << "mkdir -p a/b && head -c 5000 /dev/zero > a/b/new.bin" << 5100LL;
        QTest::newRow("a file removed while shown") << "shown" << "rm old.bin" << 0LL;
        QTest::newRow("written while sizes were off") << "sizes off" << write << 5100LL;
        QTest::newRow("written while the pane was elsewhere") << "elsewhere" << write << 5100LL;
        QTest::newRow("a file dropped onto the row") << "shown" << "drop" << 5100LL;
    }

    void sizesFollowTheDisk()
    {
        QFETCH(QString, when);
        QFETCH(QString, command);
        QFETCH(qint64, after);
        FolderSizeService::shared().setWalkForTesting({});
        setFolderSizes(true);
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/sizes-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath("shown/sub")));
        QVERIFY(QDir().mkpath(dir.filePath("other")));
        const auto writeFile = [](const QString &path, qint64 size) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        };
        writeFile(dir.filePath("shown/sub/old.bin"), 100);
        writeFile(dir.filePath("other/dropped.bin"), 5000);
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.filePath("shown")));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(sizeOf(pane, "sub"), 100);

        if (when == QLatin1String("sizes off")) {
            setFolderSizes(false);
            QTRY_VERIFY(!sizeOf(pane, "sub"));
        } else if (when == QLatin1String("elsewhere")) {
            pane.navigate(QUrl::fromLocalFile(dir.filePath("other")), std::nullopt, true);
            QTRY_VERIFY(rowNamed(pane, "dropped.bin").isValid());
        }
        if (command == QLatin1String("drop")) {
            std::unique_ptr<QMimeData> data(
                FileClipboard::mimeData({QUrl::fromLocalFile(dir.filePath("other/dropped.bin"))}));
            const QPoint onRow =
                pane.outlineView()->visualRect(rowNamed(pane, "sub")).center();
            QDropEvent drop(onRow, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QModelIndex target;
            QCOMPARE(pane.validateDrop(&drop, &target), Qt::CopyAction);
            QCOMPARE(target, rowNamed(pane, "sub"));
            QVERIFY(pane.acceptDrop(&drop, target));
            QTRY_VERIFY(QFile::exists(dir.filePath("shown/sub/dropped.bin")));
        } else {
            QProcess shell;
            shell.setWorkingDirectory(dir.filePath("shown/sub"));
            shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
            QVERIFY(shell.waitForFinished());
            QCOMPARE(shell.exitCode(), 0);
        }

        if (when == QLatin1String("sizes off")) {
            setFolderSizes(true);
        } else if (when == QLatin1String("elsewhere")) {
            pane.goBack();
            QTRY_VERIFY(rowNamed(pane, "sub").isValid());
        }
        QTRY_COMPARE(sizeOf(pane, "sub"), after);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerSizes)
#include "tst_FileBrowserViewControllerSizes.moc"
