#include "TestEnvironment.h"

#include "HostileStoredFile.h"
#include "platform/FileKinds.h"

#include <QDir>
#include <QLocale>
#include <QMimeDatabase>
#include <QTemporaryDir>

// The kinds come from the shared MIME database's files (globs2, each type's description), which
// are read whole: what stands in their place and is no regular file within the cap is passed over
// as if absent, and the data folders after it still count. The table is read once per process,
// so the hostile folders come first in $XDG_DATA_DIRS before anything asks for a kind.
class tst_FileKinds : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_fifos;

    // One data folder whose database files are `kind`.
    QString hostileFolder(const QString &kind)
    {
        const QString folder = m_dir.filePath(QString(kind).replace(u'/', u'_'));
        // Read, the oversized one would name a type of its own for "*.tovrelprobe".
        const QByteArray globs = "50:text/x-tovrel-probe:*.tovrelprobe\n";
        for (const QString &file : {QStringLiteral("/mime/globs2"),
                                    QStringLiteral("/mime/text/plain.xml")}) {
            if (!HostileStoredFile::make(kind, folder + file, FileKinds::databaseFileSizeLimit,
                                         globs))
                return QString();
            if (kind == HostileStoredFile::fifo)
                m_fifos.append(folder + file);
        }
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStringList folders;
        for (const QString &kind : {HostileStoredFile::fifo, HostileStoredFile::endless,
                                    HostileStoredFile::oversized}) {
            const QString folder = hostileFolder(kind);
            QVERIFY(!folder.isEmpty());
            folders.append(folder);
        }
        const QString system = qEnvironmentVariable("XDG_DATA_DIRS");
        folders += (system.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : system)
                       .split(u':', Qt::SkipEmptyParts);
        qputenv("XDG_DATA_DIRS", QFile::encodeName(folders.join(u':')));
        // The descriptions in Japanese are checked against each type's file of the database.
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    }

    void hostileDatabaseFilesArePassedOver()
    {
        const HostileStoredFile::FifoReaders readers(m_fifos);
        QCOMPARE(FileKinds::mimeTypeForFileName(QStringLiteral("notes.txt")),
                 QStringLiteral("text/plain"));
        QCOMPARE(FileKinds::mimeTypeForFileName(QStringLiteral("x.tovrelprobe")),
                 QStringLiteral("application/octet-stream"));
        QCOMPARE(FileKinds::kindForFileName(QStringLiteral("notes.txt")),
                 QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment());
        QCOMPARE(readers.count(), 0);
        for (const QString &fifo : std::as_const(m_fifos))
            QVERIFY(HostileStoredFile::isIntact(HostileStoredFile::fifo, fifo));
    }
};

TOVREL_TEST_MAIN(tst_FileKinds)
#include "tst_FileKinds.moc"
