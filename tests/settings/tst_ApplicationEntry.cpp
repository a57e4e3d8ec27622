#include "TestEnvironment.h"

#include "HostileStoredFile.h"

#include "model/PreviewFileKind.h"
#include "platform/ContentTypes.h"
#include "platform/DesktopEntry.h"
#include "settings/ApplicationEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// desktop-file-validate's complaints, empty when the entry is valid.
QString validate(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("desktop-file-validate"), {path});
    if (!process.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not finish");
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
        + (process.exitCode() == 0 ? QString() : QStringLiteral(" (failed)"));
}
} // namespace

class tst_ApplicationEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(ApplicationEntry::userPath()); }

    // What the build installs and what the running program writes pass the validator, and the
    // Exec line brings the exact program back, whatever characters its path holds.
    void entriesAreValid_data()
    {
        QTest::addColumn<QString>("folder"); // where the program lies; empty: the build's entry
        QTest::newRow("the build's entry") << QString();
        QTest::newRow("plain path") << QStringLiteral("tovrel");
        QTest::newRow("spaces, quotes, dollar, percent")
            << QStringLiteral("my apps/it's \"new\" $HOME 100%");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
    }

    void entriesAreValid()
    {
        QFETCH(QString, folder);
        QTemporaryDir root;
        QString program;
        QString path = QStringLiteral(TOVREL_BUILD_DESKTOP_ENTRY);
        if (!folder.isEmpty()) {
            program = root.filePath(folder) + QStringLiteral("/Tovrel");
            QVERIFY(QDir().mkpath(root.filePath(folder)));
            QFile executable(program);
            QVERIFY(executable.open(QIODevice::WriteOnly));
            executable.close();
            QVERIFY(executable.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(ApplicationEntry::install(program));
            path = ApplicationEntry::userPath();
        }
        QCOMPARE(validate(path), QString());
        const std::optional<DesktopEntry> entry
            = DesktopEntry::load(path, QStringLiteral("tovrel.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Tovrel"));
        if (!program.isEmpty()) {
            const QList<QStringList> lines = entry->commandLines({QStringLiteral("/x/a b")});
            QCOMPARE(lines, (QList<QStringList>{{program, QStringLiteral("/x/a b")}}));
        }
    }

    // The entry claims every type the preview's kinds stand for, and folders.
    void claimsThePreviewTypes()
    {
        QStringList expected{QStringLiteral("inode/directory")};
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            for (const QString &identifier : typeIdentifiers(kind))
                expected += ContentTypes::mimeTypes(identifier);
        }
        const std::optional<DesktopEntry> entry = DesktopEntry::load(
            QStringLiteral(TOVREL_BUILD_DESKTOP_ENTRY), QStringLiteral("tovrel.desktop"));
        QVERIFY(entry);
        QStringList missing;
        for (const QString &type : std::as_const(expected)) {
            if (!entry->mimeTypes.contains(type))
                missing.append(type);
        }
        QStringList extra;
        for (const QString &type : entry->mimeTypes) {
            if (!expected.contains(type))
                extra.append(type);
        }
        QCOMPARE(missing, QStringList());
        QCOMPARE(extra, QStringList());
    }

    // Written once; a moved program rewrites it; refresh makes none where there was none.
    void installAndRefresh()
    {
        ApplicationEntry::refresh();
        QVERIFY(!QFile::exists(ApplicationEntry::userPath()));
        QVERIFY(ApplicationEntry::install(QStringLiteral("/old/Tovrel")));
        QVERIFY(readAll(ApplicationEntry::userPath()).contains(u"Exec=/old/Tovrel %U\n"));
        ApplicationEntry::refresh(); // the running program is elsewhere: it names itself now
        QVERIFY(readAll(ApplicationEntry::userPath())
                    .contains(QStringLiteral("Exec=") + QCoreApplication::applicationFilePath()));
    }

    // What stands in the entry's place is not read when it is no regular file (the program's
    // start refreshes the entry on a pool, which a FIFO or /dev/zero would hold for good), nor
    // written through: it is kept aside as it is, and the entry is written in its place.
    void anEntryThatIsNoFileIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << HostileStoredFile::fifo;
        QTest::newRow("link to /dev/zero") << HostileStoredFile::endless;
    }

    void anEntryThatIsNoFileIsReplaced()
    {
        QFETCH(QString, kind);
        QVERIFY(HostileStoredFile::make(kind, ApplicationEntry::userPath()));
        QVERIFY(ApplicationEntry::install(QStringLiteral("/opt/Tovrel")));
        QVERIFY(QFileInfo(ApplicationEntry::userPath()).isFile());
        QVERIFY(!QFileInfo(ApplicationEntry::userPath()).isSymLink());
        QVERIFY(readAll(ApplicationEntry::userPath()).contains(u"Exec=/opt/Tovrel %U\n"));
        const QDir folder = QFileInfo(ApplicationEntry::userPath()).absoluteDir();
        const QStringList aside = folder.entryList({QStringLiteral("tovrel.desktop.unreadable-*")},
                                                   QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(HostileStoredFile::isIntact(kind, folder.filePath(aside.first())));
        QVERIFY(QFile::remove(folder.filePath(aside.first())));
    }

    void failureChangesNothing()
    {
        // The applications folder cannot be made below a file.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QTemporaryDir root;
        const QString blocker = root.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", data.toUtf8()); });
        QVERIFY(!ApplicationEntry::install(QStringLiteral("/opt/Tovrel")));
        QCOMPARE(readAll(blocker), QString());
    }
};

TOVREL_TEST_GUI_MAIN(tst_ApplicationEntry)
#include "tst_ApplicationEntry.moc"
