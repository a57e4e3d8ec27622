// Reading what a file holds, bounded: only regular files (links followed), never more bytes than
// asked for, and "cut" exactly when the file holds more.

#include "TestEnvironment.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class tst_RegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void readsUpToTheLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("cut");
        QTest::newRow("empty") << qsizetype(0) << qint64(10) << false;
        QTest::newRow("shorter than the limit") << qsizetype(9) << qint64(10) << false;
        QTest::newRow("exactly the limit") << qsizetype(10) << qint64(10) << false;
        QTest::newRow("one byte more") << qsizetype(11) << qint64(10) << true;
        QTest::newRow("far more") << qsizetype(300000) << qint64(100000) << true;
    }
    void readsUpToTheLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(qint64, limit);
        QFETCH(bool, cut);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        const QString path = m_dir.filePath(QStringLiteral("f-%1-%2").arg(size).arg(limit));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const std::optional<RegularFile::Contents> contents = RegularFile::read(path, limit);
        QVERIFY(contents);
        QCOMPARE(contents->bytes, bytes.left(limit));
        QCOMPARE(contents->cut, cut);
    }

    // What /proc shows as regular files says it has no size: its contents are read all the same.
    void readsAFileThatStatesNoSize()
    {
        const std::optional<RegularFile::Contents> contents =
            RegularFile::read(QStringLiteral("/proc/self/status"), 1 << 20);
        QVERIFY(contents);
        QVERIFY(contents->bytes.startsWith("Name:"));
        QVERIFY(!contents->cut);
    }

    // Anything but a regular file is refused at once, and nothing is left waiting on a FIFO.
    void refusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to a FIFO") << "link to fifo";
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a missing file") << "missing";
    }
    void refusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
        if (!QFile::exists(fifo))
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString path = m_dir.filePath(kind);
        if (kind == QLatin1String("fifo"))
            path = fifo;
        else if (kind == QLatin1String("link to fifo"))
            QVERIFY(QFile::link(fifo, path));
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else if (kind == QLatin1String("folder"))
            path = m_dir.path();

        const RegularFile opened = RegularFile::open(path);
        QVERIFY(!opened.isOpen());
        QCOMPARE(opened.descriptor(), -1);
        QVERIFY(opened.reopenablePath().isEmpty());
        QVERIFY(!RegularFile::read(path, 100));
    }

    // The path handed to libraries reaches the opened file, whatever has become of its name.
    void reopenablePathNamesTheOpenedFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("kept"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("first");
        file.close();
        const RegularFile opened = RegularFile::open(path);
        QVERIFY(opened.isOpen());
        QCOMPARE(opened.size(), 5);
        QVERIFY(QFile::remove(path));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);

        QFile again(opened.reopenablePath());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("first"));
        QCOMPARE(opened.read(100)->bytes, QByteArray("first"));
    }
};

TOVREL_TEST_MAIN(tst_RegularFile)
#include "tst_RegularFile.moc"
