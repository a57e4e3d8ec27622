/*
 * Checks how LegacyMigration::runIfNeeded takes over an earlier application's settings and data
 * folder. Each case lays out the earlier state as real files in a temporary folder, runs the
 * migration on a store of its own and reads back the store and the disk. The flag under
 * migratedKey is kept in that store, so a case that wants the migration to run needs a fresh
 * store, while the check of a second launch must reuse the first one.
 */
#include "TestEnvironment.h"

#include "app/LegacyMigration.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace
{
// WriteOnly empties an existing file, so a second call replaces the earlier settings as a whole.
// The file is flushed when `file` goes out of scope, before the caller starts the migration.
void writeJson(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}
} // namespace

class tst_LegacyMigration : public QObject
{
    Q_OBJECT

    int m_suite = 0;
    // A fresh store for every case, so cases do not see each other's flag.
    DefaultsStore *freshStore()
    {
        // Raised before use, so the stores are migration-1, migration-2 and so on, each data row
        // included.
        return DefaultsStore::suite(QStringLiteral("migration-%1").arg(++m_suite));
    }

private Q_SLOTS:
    void settingsAreTakenOver()
    {
        QTemporaryDir root;
        const QString earlier = root.filePath(QStringLiteral("Quib/standard.json"));
        writeJson(earlier, QJsonObject{
                               {"quib.FileList", "columns"},
                               {"sidebar.quib.quib.order", 3},
                               {"showHiddenFiles", true},
                               {"sortKey", "size"},
                               {"blob", QJsonObject{{"$data", "AAEC"}}},
                           });
        DefaultsStore *defaults = freshStore();
        // Set before the migration runs, so "sortKey" has a value on both sides: "name" here,
        // "size" in the earlier file.
        defaults->setValue(QStringLiteral("sortKey"), QStringLiteral("name"));

        LegacyMigration::runIfNeeded(defaults, root.filePath(QStringLiteral("support")), earlier);

        // Every "quib." becomes "tovrel."; other keys keep their names; this application's own
        // values win; values arrive unchanged, data included.
        QCOMPARE(defaults->stringValue(QStringLiteral("tovrel.FileList")),
                 QStringLiteral("columns"));
        QVERIFY(!defaults->contains(QStringLiteral("quib.FileList")));
        QCOMPARE(defaults->integerValue(QStringLiteral("sidebar.tovrel.tovrel.order")), 3);
        QCOMPARE(defaults->boolValue(QStringLiteral("showHiddenFiles")), true);
        QCOMPARE(defaults->stringValue(QStringLiteral("sortKey")), QStringLiteral("name"));
        // The length is given because the first byte is zero, where a plain C string would end.
        QCOMPARE(defaults->dataValue(QStringLiteral("blob")), QByteArray("\x00\x01\x02", 3));
        QCOMPARE(defaults->boolValue(LegacyMigration::migratedKey), true);

        // A second launch does nothing, even when the earlier settings changed meanwhile.
        writeJson(earlier, QJsonObject{{"later", 1}});
        LegacyMigration::runIfNeeded(defaults, root.filePath(QStringLiteral("support")), earlier);
        QVERIFY(!defaults->contains(QStringLiteral("later")));
    }

    void dataFolder_data()
    {
        QTest::addColumn<bool>("earlierExists");
        QTest::addColumn<bool>("newExists");
        QTest::addColumn<bool>("moved");
        QTest::newRow("earlier only: it becomes Tovrel") << true << false << true;
        QTest::newRow("both: nothing moves") << true << true << false;
        QTest::newRow("earlier absent: nothing moves") << false << false << false;
    }

    // The folder step runs also without earlier settings, and the flag is set whatever happened.
    void dataFolder()
    {
        QFETCH(bool, earlierExists);
        QFETCH(bool, newExists);
        QFETCH(bool, moved);
        QTemporaryDir support;
        const QString earlierTags = support.filePath(QStringLiteral("quib/tags.json"));
        // Writing the file also makes the folder "quib"; without it the earlier folder is absent
        // altogether.
        if (earlierExists)
            writeJson(earlierTags, QJsonObject{{"tags", 1}});
        if (newExists)
            QVERIFY(QDir().mkpath(support.filePath(QStringLiteral("Tovrel"))));

        DefaultsStore *defaults = freshStore();
        LegacyMigration::runIfNeeded(defaults, support.path(),
                                     support.filePath(QStringLiteral("no-such-settings.json")));

        QCOMPARE(QFile::exists(support.filePath(QStringLiteral("Tovrel/tags.json"))), moved);
        // The earlier file is gone only after a move: with both folders present, true && !false
        // expects it still in place.
        QCOMPARE(QFile::exists(earlierTags), earlierExists && !moved);
        QCOMPARE(defaults->boolValue(LegacyMigration::migratedKey), true);
    }
};

TOVREL_TEST_MAIN(tst_LegacyMigration)
#include "tst_LegacyMigration.moc"
