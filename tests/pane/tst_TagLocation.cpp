// Locations as the session stores them and windows title them: tag views by their tag, every
// other text as a path, and a "tovrel-tag" URL without a tag identifier like any path.

#include "TestEnvironment.h"

#include "pane/TagLocation.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class tst_TagLocation : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Taken anew by init() for each test. m_kept names a tag that is still in the store, m_deleted
    // one that was created and then removed, so both are real identifiers and differ only in
    // whether a tag stands behind them.
    QUuid m_kept;
    QUuid m_deleted;

private Q_SLOTS:
    void init()
    {
        // The variable points into this test's own directory before the store is reset and first
        // used, so whichever of these steps reads the path finds the new one.
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath("folder"));
        qputenv("TOVREL_TAGS_PATH", QFile::encodeName(m_dir->filePath(".tags.json")));
        TagStore::resetSharedForTesting();
        m_kept = TagStore::shared()->createTag("Work/Reports")->id;
        m_deleted = TagStore::shared()->createTag("Gone")->id;
        TagStore::shared()->deleteTag(m_deleted);
    }

    // The directory stays on disk here. It goes when the next init() assigns a new one to m_dir,
    // or with the test object.
    void cleanup()
    {
        TagStore::resetSharedForTesting();
        qunsetenv("TOVREL_TAGS_PATH");
    }

    void locationFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QUrl>("expected");
        // Written out rather than taken from init(), so the row expects a tag URL whether or not a
        // tag has this identifier.
        const QString id = "6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87";
        QTest::newRow("tag view") << "tovrel-tag:///" + id << QUrl("tovrel-tag:///" + id);
        QTest::newRow("path") << "/usr/share" << QUrl::fromLocalFile("/usr/share");
        QTest::newRow("tilde kept") << "~/notes" << QUrl::fromLocalFile("~/notes");
        // The bracket opens an IPv6 host that is never closed, so QUrl cannot parse the text, and
        // the expected location is the home folder.
        QTest::newRow("no URL: home") << "tovrel-tag://[broken" << QUrl::fromLocalFile(QDir::homePath());
    }

    void locationFromText()
    {
        QFETCH(QString, text);
        QFETCH(QUrl, expected);
        QCOMPARE(TagLocation::location(text), expected);
    }

    // What the session restore keeps, and the title each location gets.
    void existsAndDisplayName_data()
    {
        // These are keywords, not stored texts: QtTest calls a _data function before init(), when
        // this run's directory and tags do not exist yet. The test body builds the real text from
        // them.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("title");
        QTest::newRow("tag") << "kept" << true << "タグ: Work/Reports";
        QTest::newRow("deleted tag") << "deleted" << false << "タグ: （削除済み）";
        QTest::newRow("folder") << "folder" << true << "folder";
        QTest::newRow("missing folder") << "missing" << false << "missing";
        QTest::newRow("tag scheme, folder path") << "tovrel-tag:folder" << true << "folder";
        QTest::newRow("tag scheme, missing path") << "tovrel-tag:missing" << false << "missing";
    }

    void existsAndDisplayName()
    {
        QFETCH(QString, text);
        QFETCH(bool, exists);
        QFETCH(QString, title);
        QString stored;
        if (text == "kept" || text == "deleted") {
            stored = TagLocation::url(text == "kept" ? m_kept : m_deleted).toString();
        } else if (text.startsWith("tovrel-tag:")) {
            // The prefix "tovrel-tag:" is 11 characters long, so mid(11) leaves "folder" or
            // "missing", which becomes a full path behind the tag scheme.
            stored = "tovrel-tag://" + m_dir->filePath(text.mid(11));
        } else {
            stored = m_dir->filePath(text);
        }
        const QUrl url = TagLocation::location(stored);
        // A deleted tag still yields an identifier; only exists() and the title tell it from a
        // kept one.
        QCOMPARE(TagLocation::tagID(url).has_value(), text == "kept" || text == "deleted");
        QCOMPARE(TagLocation::exists(stored), exists);
        QCOMPARE(TagLocation::displayName(url), title);
    }
};

TOVREL_TEST_MAIN(tst_TagLocation)
#include "tst_TagLocation.moc"
