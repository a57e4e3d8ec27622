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
        QTest::addColumn<QStringList>("types");
        QTest::newRow("the build's entry") << QString() << QStringList();
        QTest::newRow("plain path") << QStringLiteral("tovrel") << QStringList();
        QTest::newRow("spaces, quotes, dollar, percent")
            << QStringLiteral("my apps/it's \"new\" $HOME 100%") << QStringList();
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringList();
        QTest::newRow("offered for folders and PDF")
            << QStringLiteral("tovrel") << QStringList{"inode/directory", "application/pdf"};
    }

    void entriesAreValid()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, types);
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
            QVERIFY(ApplicationEntry::write(program, types));
            path = ApplicationEntry::userPath();
        }
        QCOMPARE(validate(path), QString());
        const std::optional<DesktopEntry> entry
            = DesktopEntry::load(path, QStringLiteral("tovrel.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Tovrel"));
        QCOMPARE(entry->mimeTypes, types);
        if (!program.isEmpty()) {
            const QList<QStringList> lines = entry->commandLines({QStringLiteral("/x/a b")});
            QCOMPARE(lines, (QList<QStringList>{{program, QStringLiteral("/x/a b")}}));
        }
    }

    // What the entry can offer Tovrel for: every type the preview's kinds stand for, and folders.
    void offerableTypesAreThePreviewTypes()
    {
        QStringList expected{QStringLiteral("inode/directory")};
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            for (const QString &identifier : typeIdentifiers(kind))
                expected += ContentTypes::mimeTypes(identifier);
        }
        expected.removeDuplicates(); // two identifiers may stand for one type
        QCOMPARE(ApplicationEntry::offerableTypes(), expected);
    }

    // The entry offers Tovrel for the types it opens by the user's choice, and those being
    // switched to it while the switch runs; an entry written by an earlier version, offered for
    // every type, is mended at the next launch.
    void offersWhatTovrelOpens()
    {
        const QString list = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list");
        const auto cleanUp = qScopeGuard([&] { QFile::remove(list); });
        const auto offered = [] {
            const std::optional<DesktopEntry> entry
                = DesktopEntry::load(ApplicationEntry::userPath(), QStringLiteral("tovrel.desktop"));
            return entry ? entry->mimeTypes : QStringList{QStringLiteral("<no entry>")};
        };
        QVERIFY(ApplicationEntry::write(QStringLiteral("/old/Tovrel"),
                                        ApplicationEntry::offerableTypes()));
        ApplicationEntry::refresh();
        QCOMPARE(offered(), QStringList());

        QVERIFY(ApplicationEntry::claim({QStringLiteral("application/pdf")}));
        QCOMPARE(offered(), QStringList{QStringLiteral("application/pdf")});
        ApplicationEntry::refresh(); // another change ending meanwhile keeps the claim
        QCOMPARE(offered(), QStringList{QStringLiteral("application/pdf")});
        {
            QFile file(list);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Default Applications]\napplication/pdf=tovrel.desktop\n"
                       "inode/directory=tovrel.desktop\n");
        }
        ApplicationEntry::release({QStringLiteral("application/pdf")});
        QCOMPARE(offered(), (QStringList{"inode/directory", "application/pdf"}));

        QVERIFY(QFile::remove(list));
        ApplicationEntry::refresh();
        QCOMPARE(offered(), QStringList());
    }

    // Written once; a moved program rewrites it; refresh makes none where there was none.
    void installAndRefresh()
    {
        ApplicationEntry::refresh();
        QVERIFY(!QFile::exists(ApplicationEntry::userPath()));
        QVERIFY(ApplicationEntry::write(QStringLiteral("/old/Tovrel"), {}));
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
        QVERIFY(ApplicationEntry::write(QStringLiteral("/opt/Tovrel"), {}));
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
        QVERIFY(!ApplicationEntry::write(QStringLiteral("/opt/Tovrel"), {}));
        QCOMPARE(readAll(blocker), QString());
    }
};

TOVREL_TEST_GUI_MAIN(tst_ApplicationEntry)
#include "tst_ApplicationEntry.moc"
