/*
 * Checks how display settings are read from and written to the defaults store, and how the store
 * itself is chosen. Most tests put raw values under their keys and then read them through
 * Preferences, to see which types are accepted and which fall back to a default. Others call the
 * setters and count the notifications posted. Each test starts with a cleared store, since they
 * all share one.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QSignalSpy>

class tst_Preferences : public QObject
{
    Q_OBJECT

    DefaultsStore *store() { return AppDefaults::store(); }

private Q_SLOTS:
    void init()
    {
        // QTest calls this before each test function and each data row, so a value stored by one
        // case cannot hide a missing default in the next.
        for (const QString &key : store()->keys())
            store()->remove(key);
    }

    void storeChoice_data()
    {
        QTest::addColumn<QString>("variable"); // "-" leaves it unset
        QTest::addColumn<QString>("suite");    // empty: the standard suite
        QTest::newRow("unset") << "-" << "";
        QTest::newRow("usable suite") << "com.example.prefs" << "com.example.prefs";
        QTest::newRow("refused suite") << "../outside" << "";
        QTest::newRow("empty suite") << "" << "";
    }

    void storeChoice()
    {
        QFETCH(QString, variable);
        QFETCH(QString, suite);
        // The optional keeps an unset variable apart from one set to an empty text; the table uses
        // "-" for the former because a text column has no unset value.
        std::optional<QString> given; // the variable unset
        if (variable != "-")
            given = variable;
        DefaultsStore *chosen = AppDefaults::chooseStore(given);
        QCOMPARE(chosen->suiteName(), suite);
        // An empty suite name must go with the standard store object itself, which is why the
        // pointers are compared.
        QCOMPARE(chosen == DefaultsStore::standard(), suite.isEmpty());
    }

    void sortReading_data()
    {
        QTest::addColumn<QVariant>("sortKey");
        QTest::addColumn<QVariant>("sortAscending");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("absent") << QVariant() << QVariant() << int(FileSortKey::name) << true;
        QTest::newRow("size descending") << QVariant("size") << QVariant(false) << int(FileSortKey::size) << false;
        // Key names are matched exactly: "Size" is not "size" and falls back to sorting by name,
        // as do unknown texts and numbers.
        QTest::newRow("capital Size") << QVariant("Size") << QVariant() << int(FileSortKey::name) << true;
        QTest::newRow("text date") << QVariant("date") << QVariant() << int(FileSortKey::name) << true;
        QTest::newRow("number") << QVariant(2) << QVariant() << int(FileSortKey::name) << true;
        // Key and direction are judged separately. "kind" is accepted while "NO" is not a real
        // Boolean, so the direction alone falls back to ascending.
        QTest::newRow("ascending as text NO") << QVariant("kind") << QVariant("NO") << int(FileSortKey::kind) << true;
        QTest::newRow("ascending as number 0") << QVariant("tags") << QVariant(0) << int(FileSortKey::tags) << true;
    }

    void sortReading()
    {
        QFETCH(QVariant, sortKey);
        QFETCH(QVariant, sortAscending);
        QFETCH(int, key);
        QFETCH(bool, ascending);
        // In the "absent" row both values are invalid variants, which must lead to the defaults.
        store()->setValue("sortKey", sortKey);
        store()->setValue("sortAscending", sortAscending);
        QCOMPARE(Preferences::sort(), (FileSort{FileSortKey(key), ascending}));
    }

    void sortWritesOnlyChanges()
    {
        // A spy counts only what is emitted after it is created, so both must exist before the
        // first setter call.
        QSignalSpy posted(NotificationHub::shared(), &NotificationHub::tovrelDisplayPreferencesChanged);
        QSignalSpy written(store(), &DefaultsStore::valueChanged);

        Preferences::setSort({FileSortKey::name, true}); // the default: no change
        QCOMPARE(posted.count(), 0);
        QCOMPARE(written.count(), 0);
        QVERIFY(!store()->contains("sortKey"));

        Preferences::setSort({FileSortKey::name, false}); // only the direction changes
        // Changing the direction posts once, though both keys end up in the store: "sortKey" now
        // holds "name", which until then was only the default.
        QCOMPARE(posted.count(), 1);
        QCOMPARE(store()->stringValue("sortKey"), std::optional<QString>("name"));
        QCOMPARE(store()->boolValue("sortAscending"), std::optional<bool>(false));
    }

    void booleanSettersAlwaysPost()
    {
        QSignalSpy posted(NotificationHub::shared(), &NotificationHub::tovrelDisplayPreferencesChanged);
        Preferences::setShowHiddenFiles(false);
        // Setting the same value again posts a second time, unlike setSort, which stays silent
        // when nothing changes.
        Preferences::setShowHiddenFiles(false);
        QCOMPARE(posted.count(), 2);
        Preferences::setFilePreview(false);
        QCOMPARE(posted.count(), 3);
        QCOMPARE(Preferences::filePreview(), false);
        // showHiddenFiles uses the store's Boolean reading: "YES" counts.
        store()->setValue("showHiddenFiles", QStringLiteral("YES"));
        QCOMPARE(Preferences::showHiddenFiles(), true);
    }

    void typedReadings()
    {
        QCOMPARE(Preferences::previewZoom(), 1.0);
        // A number given as text is not converted, so the zoom stays at its default of 1.0. The
        // integer 2 stored next is a number and reads as 2.0.
        store()->setValue("previewZoom", QStringLiteral("2"));
        QCOMPARE(Preferences::previewZoom(), 1.0);
        store()->setValue("previewZoom", 2);
        QCOMPARE(Preferences::previewZoom(), 2.0);
        // filePreviewFraction reads the key "markdownPreviewFraction". The two names differ, and
        // values already stored depend on the key staying as it is.
        store()->setValue("markdownPreviewFraction", 2.0); // no clamping
        QCOMPARE(Preferences::filePreviewFraction(), 2.0);

        QCOMPARE(Preferences::calculateFolderSizes(), true);
        store()->setValue("calculateFolderSizes", 0); // a number is not a Boolean here
        QCOMPARE(Preferences::calculateFolderSizes(), true);
        store()->setValue("calculateFolderSizes", false);
        QCOMPARE(Preferences::calculateFolderSizes(), false);
        // With nothing stored, these settings are on.
        QCOMPARE(Preferences::checkForUpdates(), true);
        QCOMPARE(Preferences::colorFoldersByTag(), true);
        QCOMPARE(Preferences::confirmPaneTransfer(), true);
    }

    void previousFileHandlers()
    {
        QVERIFY(Preferences::previousFileHandlers().isEmpty());
        store()->setValue("previousFileHandlers", QVariantMap{{"text/csv", "libreoffice-calc.desktop"}});
        QCOMPARE(Preferences::previousFileHandlers().value("text/csv"), QString("libreoffice-calc.desktop"));
        // The number 3 is not a text, and that one bad value also costs the valid "text/csv"
        // entry.
        store()->setValue("previousFileHandlers",
                          QVariantMap{{"text/csv", "calc.desktop"}, {"image/png", 3}});
        QVERIFY(Preferences::previousFileHandlers().isEmpty()); // dropped as a whole
    }
};

TOVREL_TEST_MAIN(tst_Preferences)
#include "tst_Preferences.moc"
