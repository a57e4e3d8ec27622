// The row menu's "open with" submenu against a private world of applications: desktop entries in
// a temporary XDG tree, a mimeapps.list default, and recorders that note what they were started
// with.

#include "ByteNames.h"
#include "HostileStoredFile.h"
#include "MimeFixture.h"
#include "PaneRows.h"
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace
{

// Titles in order; a separator is "-"; a disabled item is marked "(off)".
QStringList menuTitles(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *item : menu->actions()) {
        if (item->isSeparator())
            titles.append(QStringLiteral("-"));
        else
            titles.append(item->text() + (item->isEnabled() ? QString() : QStringLiteral("(off)")));
    }
    return titles;
}

// Compares the whole text, so the default application is not found by its bare name: its title
// carries the suffix （デフォルト）. Null means there is no such item.
QAction *menuItem(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

} // namespace

// The tests share one course: add applications to the fixture, write mimeinfo.cache for the order
// and the user's list for the default, put a document in a folder, and then show a pane on it. The
// files have to be in place before the menu is asked for or the document opened, since that is
// when they are looked up. The outcome is read from the menu's titles, from the recorders, or from
// the pane's pinned preview.
class tst_FileBrowserOpenWith : public QObject
{
    Q_OBJECT

    MimeFixture m_fixture;
    // Not renewed between rows, so documents of earlier tests stay listed beside the current one.
    // The tests therefore find their row by name and not by position.
    QTemporaryDir m_dir;

    // The "open with" submenu of the named file's row menu.
    QMenu *submenu(FileBrowserViewController &pane, const QString &name)
    {
        // Null is returned when the row, the item or its submenu is missing, or when the lookup
        // takes longer than 30 seconds. The row itself is not waited for, so callers let the
        // listing come in first.
        const QModelIndex row = rowNamed(pane, name);
        if (!row.isValid())
            return nullptr;
        FileOutlineView *list = pane.outlineView();
        // The menu is asked for by a point in the list, as a click would do it, so the pane has to
        // be shown and sized for the row to have a place.
        QMenu *menu = pane.prepareContextMenu(list->visualRect(row).center());
        QAction *item = menuItem(menu, QStringLiteral("このアプリケーションで開く"));
        if (!item || !item->menu())
            return nullptr;
        // Filled once the applications have been looked up.
        QMenu *applications = item->menu();
        // Until the lookup ends the submenu holds one disabled item saying that applications are
        // being looked for. menuTitles() adds "(off)" to it, so the text compared here carries
        // that mark too.
        const auto looked = [applications] {
            return !menuTitles(applications)
                        .contains(QStringLiteral("アプリケーションを探しています…(off)"));
        };
        return QTest::qWaitFor(looked, 30000) ? applications : nullptr;
    }

private Q_SLOTS:
    void init() { m_fixture.reset(); }

    void applicationsOfTheDocument_data()
    {
        QTest::addColumn<QStringList>("applications"); // each takes text/csv
        QTest::addColumn<QString>("cache");            // the order the system lists them in
        QTest::addColumn<QString>("defaultApplication");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("titles");

        const QStringList three{"alpha.desktop", "beta.desktop", "gamma.desktop"};
        const QString all = "alpha.desktop;beta.desktop;gamma.desktop;";
        // gamma stands last in the cache but is the default, so it moves to the top and is not
        // repeated below the separator. The others keep the cache's order.
        QTest::newRow("default also listed, first once")
            << three << all << "gamma.desktop" << "table.csv"
            << QStringList{"gamma.desktop（デフォルト）", "-", "alpha.desktop", "beta.desktop"};
        // The default comes from the user's list alone, so it is offered although the cache does
        // not name it.
        QTest::newRow("default not listed by the cache")
            << three << "alpha.desktop;beta.desktop;" << "gamma.desktop" << "table.csv"
            << QStringList{"gamma.desktop（デフォルト）", "-", "alpha.desktop", "beta.desktop"};
        // A separator would have nothing below it here.
        QTest::newRow("default alone, no separator")
            << QStringList{"solo.desktop"} << "solo.desktop;" << "solo.desktop" << "table.csv"
            << QStringList{"solo.desktop（デフォルト）"};
        // The three applications claim text/csv only, so they are not offered for this file, and
        // neither is gamma, whose default is for that type. A single disabled item says that
        // nothing can open it.
        QTest::newRow("a kind no application claims")
            << three << all << "gamma.desktop" << "picture.xcf"
            << QStringList{"開けるアプリケーションがありません(off)"};
    }

    void applicationsOfTheDocument()
    {
        QFETCH(QStringList, applications);
        QFETCH(QString, cache);
        QFETCH(QString, defaultApplication);
        QFETCH(QString, file);
        QFETCH(QStringList, titles);
        for (const QString &id : applications)
            QVERIFY(!m_fixture.addApplication(m_fixture.systemApplications(), id, {"text/csv"}).isEmpty());
        // With the first row's values this reads
        // text/csv=alpha.desktop;beta.desktop;gamma.desktop; and the user's list below names
        // gamma.desktop for the same type.
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache",
                               "[MIME Cache]\ntext/csv=" + cache.toUtf8() + "\n");
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/csv=" + defaultApplication.toUtf8() + "\n");
        MimeFixture::writeFile(m_dir.filePath(file), "a,b\n");

        FileBrowserViewController pane(QUrl::fromLocalFile(m_dir.path()));
        pane.resize(800, 400);
        pane.show();
        // The listing arrives through the event loop, and submenu() needs the row to be there.
        QTRY_VERIFY(rowNamed(pane, file).isValid());
        QMenu *menu = submenu(pane, file);
        QVERIFY(menu);
        QCOMPARE(menuTitles(menu), titles);
    }

    // The chosen application is started with the document, and only that one.
    void chosenApplicationOpensTheDocument()
    {
        for (const char *id : {"alpha.desktop", "beta.desktop", "gamma.desktop"})
            QVERIFY(!m_fixture.addApplication(m_fixture.systemApplications(), id, {"text/csv"}).isEmpty());
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache",
                               "[MIME Cache]\ntext/csv=alpha.desktop;beta.desktop;gamma.desktop;\n");
        MimeFixture::writeFile(MimeFixture::userList(), "[Default Applications]\ntext/csv=gamma.desktop\n");
        // A shell would split this name at the spaces and the semicolon and run what stands in
        // $(x). The recorder has to receive it as one unchanged argument.
        const QString document = m_dir.filePath("a name with spaces; $(x).csv");
        MimeFixture::writeFile(document, "a,b\n");

        FileBrowserViewController pane(QUrl::fromLocalFile(m_dir.path()));
        pane.resize(800, 400);
        pane.show();
        QTRY_VERIFY(rowNamed(pane, "a name with spaces; $(x).csv").isValid());
        QMenu *menu = submenu(pane, "a name with spaces; $(x).csv");
        QVERIFY(menu);
        // beta is neither the default nor the first in the cache, so starting one of those instead
        // of the chosen one would show.
        QAction *beta = menuItem(menu, "beta.desktop");
        QVERIFY(beta);
        QVERIFY(beta->isEnabled());
        beta->trigger();
        // The application is a process of its own, hence the long wait. The other two recorders
        // are looked at after beta's record has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.recorded("beta"), QStringList{document}, 30000);
        QCOMPARE(m_fixture.recorded("alpha"), QStringList());
        QCOMPARE(m_fixture.recorded("gamma"), QStringList());
    }

    // Opening a document hands its name's exact bytes to its default application, among twins
    // that a re-encoding of the name would confuse.
    void openingHandsOverTheExactName_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The byte FF occurs nowhere in valid UTF-8, so this name cannot pass through a plain
        // UTF-8 conversion unchanged.
        QTest::newRow("a byte that is not UTF-8") << QByteArray("a\xFF.txt");
        // The doubled backslash makes this an ordinary name holding a backslash, an x and two
        // letters F.
        QTest::newRow("its escape written as text") << QByteArray("a\\xFF.txt");
        // EF BF BD is U+FFFD, the character a lossy decoder puts in place of a bad byte. The first
        // name would turn into this one that way.
        QTest::newRow("a real U+FFFD") << QByteArray("a\xEF\xBF\xBD.txt");
        // ED B3 BF are the bits of U+DCFF, a lone surrogate of the kind used to carry the
        // undecodable byte FF inside a string. Writing such a string out as it stands would turn
        // the first name into this one.
        QTest::newRow("the UTF-8 of an escaped byte") << QByteArray("a\xED\xB3\xBF.txt");
    }

    void openingHandsOverTheExactName()
    {
        QFETCH(QByteArray, name);
        QVERIFY(!m_fixture.addApplication(m_fixture.systemApplications(), "reader.desktop",
                                          {"text/plain"}).isEmpty());
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache",
                               "[MIME Cache]\ntext/plain=reader.desktop;\n");
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/plain=reader.desktop\n");
        QTemporaryDir dir;
        const QByteArray folder = FileSystem::encodePath(dir.path());
        // Declared after dir and so destroyed before it, while the folder still exists.
        const ByteNames::Cleanup cleanup{folder};
        // All four files exist in each row, so a name encoded wrongly would reach a real twin and
        // be recorded as the wrong document, not just fail to open.
        for (const char *each : {"a\xFF.txt", "a\\xFF.txt", "a\xEF\xBF\xBD.txt", "a\xED\xB3\xBF.txt"})
            QVERIFY(ByteNames::write(folder + '/' + each, "text"));

        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(800, 400);
        pane.show();
        // The row is found by the decoded name, which works only if the four byte names decode to
        // four different strings.
        QTRY_VERIFY(rowNamed(pane, FileSystem::decodePath(name)).isValid());
        const QModelIndex row = rowNamed(pane, FileSystem::decodePath(name));
        pane.open({pane.outlineModel()->node(row)});
        // The comparison is made on bytes, because decoding the record first could hide the very
        // difference the test is after.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.recordedBytes("reader"),
                                  QList<QByteArray>{folder + '/' + name}, 30000);
    }

    // The lookups wait on the pool, not in the window: while the pool is held (as a mount that
    // does not answer would hold it), the row menu comes at once with its submenu still looking,
    // and opening a document this application opens returns before it is decided; both finish
    // when the pool goes on.
    void lookupsWaitOnThePoolNotInTheWindow()
    {
        // tovrel.desktop stands for this application itself and is made the default below, so
        // opening the document should end in the pane and not in another process.
        for (const char *id : {"tovrel.desktop", "alpha.desktop"}) {
            QVERIFY(!m_fixture.addApplication(m_fixture.systemApplications(), id, {"text/csv"})
                         .isEmpty());
        }
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache",
                               "[MIME Cache]\ntext/csv=alpha.desktop;tovrel.desktop;\n");
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/csv=tovrel.desktop\n");
        QTemporaryDir dir;
        const QString document = dir.filePath("table.csv");
        MimeFixture::writeFile(document, "a,b\n");
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(800, 400);
        pane.show();
        // The listing has to be in before the pool is held, as the row is needed while the gate is
        // closed.
        QTRY_VERIFY(rowNamed(pane, "table.csv").isValid());

        // Held by a pointer so that the pool can be let go in the middle of the test, by reset(),
        // and not at the end of the scope.
        auto gate = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        FileOutlineView *list = pane.outlineView();
        const QModelIndex row = rowNamed(pane, "table.csv");
        QMenu *menu = pane.prepareContextMenu(list->visualRect(row).center());
        QAction *item = menuItem(menu, QStringLiteral("このアプリケーションで開く"));
        QVERIFY(item && item->menu());
        // Compared at once, without a wait: the menu was returned while its lookup could not yet
        // run.
        QCOMPARE(menuTitles(item->menu()),
                 QStringList{QStringLiteral("アプリケーションを探しています…(off)")});
        pane.open({pane.outlineModel()->node(row)});
        // open() has returned, but which application takes the document is still undecided, so
        // nothing is pinned yet.
        QVERIFY(!pane.pinnedPreviewURL());

        gate.reset();
        QTRY_COMPARE_WITH_TIMEOUT(menuTitles(item->menu()),
                                  (QStringList{"tovrel.desktop（デフォルト）", "-", "alpha.desktop"}),
                                  30000);
        // The default is this application, so the document ends up as the pane's pinned preview.
        // The empty recorder below shows that no second process was started for it.
        QTRY_COMPARE_WITH_TIMEOUT(pane.pinnedPreviewURL(),
                                  std::optional<QUrl>(QUrl::fromLocalFile(document)), 30000);
        QCOMPARE(m_fixture.recorded("tovrel"), QStringList());
    }

    // Opening a document and its row menu read the desktop's association files and entries off
    // the window's thread, and never open a FIFO standing in one's place (a plain open waits for
    // a writer for good): the user's list, or the user's copy of the default application's entry,
    // is passed over as absent.
    void hostileDesktopFilesAreNoObstacle_data()
    {
        QTest::addColumn<QString>("which");    // "list" or "entry"
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // the application the document goes to
        // Two kinds in two places give four rows. Without the user's list no default is named and
        // reader, first in the cache, takes its place. With a bad user's copy of reader.desktop
        // the system's copy does not step in, and the document goes to other.
        for (const QString &kind : {HostileStoredFile::fifo, HostileStoredFile::endless}) {
            QTest::addRow("the user's list: %s", qPrintable(kind)) << "list" << kind << "reader";
            QTest::addRow("the default's entry: %s", qPrintable(kind))
                << "entry" << kind << "other";
        }
    }

    void hostileDesktopFilesAreNoObstacle()
    {
        QFETCH(QString, which);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        for (const char *id : {"reader.desktop", "other.desktop"}) {
            QVERIFY(!m_fixture.addApplication(m_fixture.systemApplications(), id, {"text/plain"})
                         .isEmpty());
        }
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache",
                               "[MIME Cache]\ntext/plain=reader.desktop;other.desktop;\n");
        // A proper list comes first. In the "entry" rows it stays and names reader as the default;
        // in the "list" rows the hostile file takes its place.
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/plain=reader.desktop;\n");
        const QString hostile = which == QLatin1String("list")
            ? MimeFixture::userList()
            : MimeFixture::userApplications() + "/reader.desktop";
        QVERIFY(HostileStoredFile::make(kind, hostile));
        // Runs on an early return from a failed check as well, so the hostile file does not stay
        // behind for later rows. It is declared after the path it refers to and so runs while that
        // still exists.
        const auto cleanUp = qScopeGuard([&hostile] { QFile::remove(hostile); });
        // Set up before the pane exists, so that the lookups for the menu and for the opening both
        // fall under its count.
        const HostileStoredFile::FifoReaders readers({hostile});
        const QString document = m_dir.filePath("notes.txt");
        MimeFixture::writeFile(document, "text\n");

        FileBrowserViewController pane(QUrl::fromLocalFile(m_dir.path()));
        pane.resize(800, 400);
        pane.show();
        QTRY_VERIFY(rowNamed(pane, "notes.txt").isValid());
        QMenu *menu = submenu(pane, "notes.txt");
        QVERIFY(menu);
        // value(0) gives an empty string for an empty menu, so the comparison fails cleanly where
        // at(0) would stop the program.
        QCOMPARE(menuTitles(menu).value(0), expected + ".desktop（デフォルト）");
        pane.open({pane.outlineModel()->node(rowNamed(pane, "notes.txt"))});
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.recorded(expected), QStringList{document}, 30000);
        // Checked after the menu has been filled and the document has reached its application,
        // when both ways of reading the files are done.
        QCOMPARE(readers.count(), 0);
        // Passing over the file must not replace or rewrite it either.
        QVERIFY(HostileStoredFile::isIntact(kind, hostile));
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserOpenWith)
#include "tst_FileBrowserOpenWith.moc"
