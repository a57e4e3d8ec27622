// Reading what a file holds, bounded: only regular files (links followed), never more bytes than
// asked for, and "cut" exactly when the file holds more; a file that must lie inside a folder
// opened beneath it, whatever its names turn into meanwhile.

#include "SwappingNames.h"
#include "TestEnvironment.h"

#include "platform/Beneath.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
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
        QTest::newRow("a file's name, a NUL and more") << "nul";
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
        else if (kind == QLatin1String("nul")) {
            // The kernel would read the name only up to the NUL: another name than the one asked.
            QFile named(path);
            QVERIFY(named.open(QIODevice::WriteOnly));
            named.write("text");
            path += QChar(0) + QStringLiteral(".png");
        }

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

    // What a name inside a folder leads to, with the kernel's help and walked one name at a time
    // as where the kernel has no openat2 (which follows no link at all).
    void opensOnlyBeneathTheFolder_data()
    {
        QTest::addColumn<QString>("name");          // inside "folder"
        QTest::addColumn<QByteArray>("withKernel"); // what is read; empty: refused
        QTest::addColumn<QByteArray>("stepByStep");
        QTest::addColumn<QString>("opened"); // the opened file's own path in the folder
        const QByteArray plain = "PLAIN";
        QTest::newRow("a file") << "plain.txt" << plain << plain << "plain.txt";
        QTest::newRow("a file in a subfolder") << "sub/deep.txt" << QByteArray("DEEP")
                                               << QByteArray("DEEP") << "sub/deep.txt";
        QTest::newRow("dot dot back into the folder")
            << "sub/../plain.txt" << plain << plain << "plain.txt";
        QTest::newRow("a link to a file of the folder")
            << "same.txt" << plain << QByteArray() << "plain.txt";
        QTest::newRow("a link up to a file of the folder")
            << "sub/up.txt" << plain << QByteArray() << "plain.txt";
        QTest::newRow("dot dot out of the folder")
            << "../outside.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("a link out of the folder")
            << "out.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("an absolute link, even to a file of the folder")
            << "absolute.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("through a link to a folder outside")
            << "outdir/outside.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("an absolute path") << "/etc/hostname" << QByteArray() << QByteArray() << "";
        QTest::newRow("a FIFO") << "pipe.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("a link to a device") << "zero.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("a subfolder") << "sub" << QByteArray() << QByteArray() << "";
        QTest::newRow("the folder itself") << "." << QByteArray() << QByteArray() << "";
        QTest::newRow("a missing file") << "none.txt" << QByteArray() << QByteArray() << "";
        QTest::newRow("a file's name, a NUL and more")
            << QString(QStringLiteral("plain.txt") + QChar(0) + QStringLiteral(".png"))
            << QByteArray() << QByteArray() << "";
    }
    void opensOnlyBeneathTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, withKernel);
        QFETCH(QByteArray, stepByStep);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        const auto write = [&](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(dir.filePath(path)).path());
            QFile file(dir.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(QStringLiteral("folder/plain.txt"), "PLAIN");
        write(QStringLiteral("folder/sub/deep.txt"), "DEEP");
        write(QStringLiteral("outside.txt"), "OUTSIDE");
        QVERIFY(QFile::link(QStringLiteral("plain.txt"), folder + QStringLiteral("/same.txt")));
        QVERIFY(QFile::link(QStringLiteral("../plain.txt"),
                            folder + QStringLiteral("/sub/up.txt")));
        QVERIFY(QFile::link(QStringLiteral("../outside.txt"), folder + QStringLiteral("/out.txt")));
        QVERIFY(QFile::link(folder + QStringLiteral("/plain.txt"),
                            folder + QStringLiteral("/absolute.txt")));
        QVERIFY(QFile::link(QStringLiteral(".."), folder + QStringLiteral("/outdir")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.txt")).constData(),
                          0600),
                 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.txt")));

        const QString real = QFileInfo(folder).canonicalFilePath();
        const auto restore = qScopeGuard([] { Beneath::setStepByStepForTesting(false); });
        for (const bool walked : {false, true}) {
            const QByteArray expected = walked ? stepByStep : withKernel;
            Beneath::setStepByStepForTesting(walked);
            const RegularFile file = RegularFile::openBeneath(folder, name);
            QVERIFY2(file.isOpen() == !expected.isEmpty(), walked ? "step by step" : "kernel");
            const std::optional<RegularFile::Contents> contents = file.read(100);
            QCOMPARE(contents ? contents->bytes : QByteArray(), expected);
            if (file.isOpen())
                QCOMPARE(file.openedPath(), real + u'/' + opened);
        }
    }

    // A name of the folder that stands in turn for a file of the folder and for a link to a file
    // outside (exchanged atomically, in a loop) never gives the outside file, however often it is
    // opened, in either way of opening. (Whether a try meets the inside file is the machine's
    // timing: an open that sees the name change between its two steps refuses it.)
    void aSwappedNameNeverReadsOutside()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        QFile inside(folder + QStringLiteral("/swap.txt"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("INSIDE");
        inside.close();
        QFile outside(dir.filePath(QStringLiteral("outside.txt")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("OUTSIDE");
        outside.close();
        QVERIFY(QFile::link(QStringLiteral("../outside.txt"),
                            folder + QStringLiteral("/link.txt")));

        const auto restore = qScopeGuard([] { Beneath::setStepByStepForTesting(false); });
        for (const bool stepByStep : {false, true}) {
            Beneath::setStepByStepForTesting(stepByStep);
            const SwappingNames swapping(folder + QStringLiteral("/swap.txt"),
                                         folder + QStringLiteral("/link.txt"));
            for (int attempt = 0; attempt < 2000; ++attempt) {
                const std::optional<RegularFile::Contents> contents =
                    RegularFile::openBeneath(folder, QStringLiteral("swap.txt")).read(100);
                if (contents)
                    QCOMPARE(contents->bytes, QByteArray("INSIDE"));
            }
        }
    }
};

TOVREL_TEST_MAIN(tst_RegularFile)
#include "tst_RegularFile.moc"
