// A file the program keeps for itself is read whole only when it is a regular file within its
// cap; only a missing one is a fresh start, anything else in its place is unusable (and kept).

#include "TestEnvironment.h"

#include "platform/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Builds, for each table row, the thing its kind names inside a temporary directory, reads it back
// through StoredFile::read and compares both the outcome and the bytes. The directory is a member,
// so the rows share it, and each works at a path named after its own kind. The declaration lets
// the outcome be carried as a table column's value.
Q_DECLARE_METATYPE(StoredFile::Reading::Outcome)

class tst_StoredFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void outcomes_data()
    {
        using Outcome = StoredFile::Reading::Outcome;
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("nothing there") << "missing" << Outcome::missing;
        QTest::newRow("a file within the cap") << "small" << Outcome::read;
        QTest::newRow("a file of exactly the cap") << "cap" << Outcome::read;
        QTest::newRow("a file one byte over the cap") << "over" << Outcome::unusable;
        QTest::newRow("a link to a file") << "link" << Outcome::read;
        QTest::newRow("a dangling link") << "dangling" << Outcome::unusable;
        QTest::newRow("a folder") << "folder" << Outcome::unusable;
    }

    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(StoredFile::Reading::Outcome, outcome);
        constexpr qint64 cap = 10;
        // "missing" matches no branch below, so nothing is ever created at its path.
        const QString path = m_dir.filePath(kind);
        // False on a failed open or a short write; the QFile closes on return, so the bytes are on
        // disk before the read.
        const auto write = [](const QString &to, const QByteArray &bytes) {
            QFile file(to);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        // Stays empty for the missing and unusable rows, so the last comparison also checks that
        // these hand back no bytes.
        QByteArray expected;
        if (kind == QLatin1String("small") || kind == QLatin1String("link")) {
            expected = "{}";
            QVERIFY(write(m_dir.filePath("target"), expected));
            if (kind == QLatin1String("link"))
                QVERIFY(QFile::link(m_dir.filePath("target"), path));
            else
                QVERIFY(write(path, expected));
        } else if (kind == QLatin1String("cap")) {
            // With a cap of 10, these 10 bytes must still be read, while the 11 of "over" must be
            // refused whole, not cut to 10.
            expected = QByteArray(cap, 'x');
            QVERIFY(write(path, expected));
        } else if (kind == QLatin1String("over")) {
            QVERIFY(write(path, QByteArray(cap + 1, 'x')));
        } else if (kind == QLatin1String("dangling")) {
            // Nothing creates "nowhere": the link exists but its target doesn't, which must not
            // pass for a missing file.
            QVERIFY(QFile::link(m_dir.filePath("nowhere"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        }

        const StoredFile::Reading reading = StoredFile::read(path, cap);
        QCOMPARE(reading.outcome, outcome);
        QCOMPARE(reading.bytes, expected);
    }
};

TOVREL_TEST_MAIN(tst_StoredFile)
#include "tst_StoredFile.moc"
