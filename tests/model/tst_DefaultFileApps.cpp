/*
 * Switches file types and folders to tovrel.desktop and back, then checks the outcome three ways:
 * the default that gio and xdg-mime report, the text of the user's list, and the saved record of
 * previous handlers. init() rebuilds the same three applications and system lists before each test
 * function and each data row, so a test states just how it differs from that start. Document kinds
 * go through switchKind(), which waits for the coroutine and returns its error as text; the folder
 * viewer is switched by direct calls. The saved record links the steps: switching on fills it,
 * switching off uses it and clears what was handed back, and openOutside() can take a handler from
 * it.
 */
#include "TestEnvironment.h"

#include "MimeFixture.h"
#include "model/AppDefaults.h"
#include "model/DefaultFileApps.h"
#include "model/Preferences.h"
#include "model/PreviewFileKind.h"
#include "model/SystemFileViewer.h"
#include "platform/ContentTypes.h"
#include "platform/DefaultsStore.h"
#include "platform/Workspace.h"
#include "platform/WorkspaceError.h"

#include <QtTest>

using Handlers = QMap<QString, QString>;

// Document kinds, default applications and the folder viewer over a private set of applications:
// "viewer" (a system application for every previewed type), "mine" (the user's own), this
// application's tovrel.desktop (a system entry), each running a recorder.
class tst_DefaultFileApps : public QObject
{
    Q_OBJECT

private:
    MimeFixture m_fixture;
    // This path and the two after it are the desktop entry files returned by addApplication(). The
    // record of previous handlers holds such full paths, while the MIME lists hold bare names such
    // as mine.desktop, so expected values differ in form between the two.
    QString m_tovrel;
    QString m_viewer;
    QString m_mine;
    // Scratch documents live here, apart from the application directories, so a file called
    // tovrel.desktop can exist that is not an installed entry.
    QTemporaryDir m_files;

    // Flattens kind to identifiers to MIME types. One identifier may yield several types, and
    // duplicates are not filtered out.
    static QStringList previewTypes()
    {
        QStringList types;
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            for (const QString &identifier : typeIdentifiers(kind))
                types += ContentTypes::mimeTypes(identifier);
        }
        return types;
    }

    // Switches a kind and waits; the error text when it failed.
    static std::optional<QString> switchKind(bool on, PreviewFileKind kind)
    {
        // The coroutine writes to this local through a reference capture. That holds because
        // waitFor() blocks until the task ends, while the lambda and both parameters are still
        // alive.
        std::optional<QString> error;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await DefaultFileApps::setOpensFiles(on, kind);
            } catch (const WorkspaceError &failure) {
                // Turning the exception into a value lets a test compare with std::nullopt for
                // success, or read the message after a failure.
                error = failure.description;
            }
        }());
        return error;
    }

    // Keys are type identifiers such as public.html, not MIME types, and values are desktop entry
    // paths.
    static Handlers handlers() { return Preferences::previousFileHandlers(); }

    // The content is a single "x" whatever the extension, so tests using these files depend on the
    // name and path, not on real document data.
    QString fileNamed(const QString &name)
    {
        const QString path = m_files.filePath(name);
        MimeFixture::writeFile(path, "x");
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row, so rows cannot
    // see each other's lists or records.
    void init()
    {
        m_fixture.reset();
        // Some tests end with handlers still recorded, for example public.html after another
        // choice was left alone. Without this removal the next test's exact comparison of the
        // record would fail.
        AppDefaults::store()->remove("previousFileHandlers");
        // Folders are added to the types so that the same three applications can also compete for
        // the folder viewer.
        const QStringList types = previewTypes() << "inode/directory";
        m_tovrel = m_fixture.addApplication(m_fixture.systemApplications(), "tovrel.desktop", types);
        m_viewer = m_fixture.addApplication(m_fixture.systemApplications(), "viewer.desktop", types);
        m_mine = m_fixture.addApplication(MimeFixture::userApplications(), "mine.desktop", types);
        // Just the user's directory is indexed here. The system directory's cache is written by
        // hand below, because the order of the applications in it matters.
        MimeFixture::index(MimeFixture::userApplications());
        // The distribution's choice: the system's viewer opens everything.
        QByteArray cache = "[MIME Cache]\n";
        // Each type gets a line such as application/pdf=viewer.desktop;tovrel.desktop; and the
        // first installed name wins, so tovrel.desktop is available everywhere but is not the
        // default until a test switches it on.
        for (const QString &type : types)
            cache += type.toUtf8() + "=viewer.desktop;tovrel.desktop;\n";
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeinfo.cache", cache);
        // The same lines serve under the other group header, so the cache and the system's default
        // list agree on the viewer.
        cache.replace("[MIME Cache]", "[Default Applications]");
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeapps.list", cache);
    }

    void kinds()
    {
        QStringList raw;
        for (const PreviewFileKind kind : allPreviewFileKinds()) {
            raw.append(toString(kind));
            // The lookup returns an optional, and an empty one compares unequal to any kind, so a
            // name that does not parse back fails here without being dereferenced.
            QVERIFY(previewFileKindFromString(toString(kind)) == kind);
            // Every identifier stands for a MIME type the system knows.
            for (const QString &identifier : typeIdentifiers(kind))
                QVERIFY2(!ContentTypes::mimeTypes(identifier).isEmpty(), qPrintable(identifier));
        }
        // The comparison covers order as well as spelling: reordering the kinds breaks it just as
        // renaming one does.
        QCOMPARE(raw, (QStringList{"pdf", "markdown", "html", "csv", "image", "video", "audio"}));
        // Parsing is case sensitive and has no fallback kind: "PDF" and the empty string both give
        // no value.
        QVERIFY(!previewFileKindFromString("PDF"));
        QVERIFY(!previewFileKindFromString(""));
        QCOMPARE(typeIdentifiers(PreviewFileKind::image).size(), 8);
        QCOMPARE(typeIdentifiers(PreviewFileKind::csv),
                 (QStringList{"public.comma-separated-values-text",
                              "public.tab-separated-values-text"}));
        // The two directions are not exact inverses. public.heic expands to image/heif, yet
        // image/heic also maps back to public.heic, so several MIME types can share one
        // identifier.
        QCOMPARE(ContentTypes::mimeTypes("public.heic"), QStringList{"image/heif"});
        QCOMPARE(ContentTypes::identifier("image/heic"), QString("public.heic"));
    }

    void switchOnAndOffGivesTypesBack()
    {
        // Only one of the two CSV types gets a user choice. The pair then covers both sources of a
        // previous handler: the user's list for text/csv and the system's choice for tab-separated
        // values.
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/csv=mine.desktop;\n");
        QCOMPARE(switchKind(true, PreviewFileKind::csv), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("text/csv"), QString("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("text/tab-separated-values"), QString("tovrel.desktop"));
        // Each type keeps its own previous handler, so one kind can hand its types back to
        // different applications.
        QCOMPARE(handlers(), (Handlers{{"public.comma-separated-values-text", m_mine},
                                       {"public.tab-separated-values-text", m_viewer}}));
        QVERIFY(DefaultFileApps::opensFiles(PreviewFileKind::csv));

        // Switching on again keeps the first recorded handlers.
        QCOMPARE(switchKind(true, PreviewFileKind::csv), std::nullopt);
        // By the second call the current default is tovrel.desktop itself. Recording that would
        // overwrite m_mine, and switching off would have nothing else to hand the type back to.
        QCOMPARE(handlers().value("public.comma-separated-values-text"), m_mine);

        QCOMPARE(switchKind(false, PreviewFileKind::csv), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("text/csv"), QString("mine.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("text/tab-separated-values"), QString("viewer.desktop"));
        // Handing a type back also drops its entry, so a later switch on records afresh whatever
        // is the default then.
        QCOMPARE(handlers(), Handlers());
        QVERIFY(!DefaultFileApps::opensFiles(PreviewFileKind::csv));
    }

    void switchingOnRecordsNoHandlerWhenThereIsNone()
    {
        // The system's list still names viewer.desktop, but its entry is gone, as is the user's.
        // That leaves tovrel.desktop as the one installed application for the type, and it must
        // not be recorded as its own predecessor.
        QFile::remove(m_fixture.systemApplications() + "/mimeinfo.cache");
        QFile::remove(m_viewer);
        QFile::remove(m_mine);
        QCOMPARE(switchKind(true, PreviewFileKind::pdf), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("application/pdf"), QString("tovrel.desktop"));
        QCOMPARE(handlers(), Handlers());
        // An empty map from handlers() cannot tell an empty record from a missing key, so the
        // store is asked directly.
        QVERIFY(AppDefaults::store()->contains("previousFileHandlers")); // written all the same
    }

    void switchingOffLeavesAnotherChoiceAlone()
    {
        QCOMPARE(switchKind(true, PreviewFileKind::html), std::nullopt);
        // The user picks another application elsewhere.
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\ntext/html=mine.desktop;\n");
        QCOMPARE(switchKind(false, PreviewFileKind::html), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("text/html"), QString("mine.desktop"));
        // The entry for public.html stays because the type was not handed back: its default was no
        // longer tovrel.desktop when the switch went off.
        QCOMPARE(handlers(), (Handlers{{"public.html", m_viewer}}));
    }

    // Switched off, each type goes back to what the user had set for it, the user's list as it
    // was; where the user had set nothing, to the system's choice, with no application written
    // for it (neither a default nor an association) that nobody chose.
    void switchingOffHandsBackWhatTheUserHadSet_data()
    {
        QTest::addColumn<QByteArray>("before"); // the user's list; "<none>": no list
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("textEditorOnly"); // nothing but a text editor opens the type
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("expected"); // what gio names afterwards
        QTest::newRow("nothing set: the system's choice")
            << QByteArray("<none>") << "pdf" << false << QByteArray("") << "viewer.desktop";
        // Markdown is a subtype of plain text, so gio falls back to an application for text/plain.
        // The editor is therefore the expected default although no entry lists the markdown type,
        // and it must not be written to the user's list.
        QTest::newRow("nothing set, a parent type's editor: no association added")
            << QByteArray("<none>") << "markdown" << true << QByteArray("") << "editor.desktop";
        QTest::newRow("the user's default")
            << QByteArray("[Default Applications]\napplication/pdf=mine.desktop;\n") << "pdf"
            << false << QByteArray("[Default Applications]\napplication/pdf=mine.desktop;\n")
            << "mine.desktop";
        // gone.desktop has no entry, so gio passes over it and names mine.desktop. It must still
        // come back in its old place, since the list is compared byte for byte.
        QTest::newRow("the user's defaults, one no longer installed")
            << QByteArray("[Default Applications]\napplication/pdf=gone.desktop;mine.desktop;\n")
            << "pdf" << false
            << QByteArray("[Default Applications]\napplication/pdf=gone.desktop;mine.desktop;\n")
            << "mine.desktop";
        // The comment, the blank line and the unrelated groups must all survive. The added
        // association offers mine.desktop for image/png without making it the default, so the
        // viewer is expected.
        const QByteArray others = "# kept\n[Default Applications]\ntext/plain=mine.desktop;\n\n"
                                  "[Added Associations]\nimage/png=mine.desktop;\n";
        QTest::newRow("the user's other settings, nothing set for the kind")
            << others << "image" << false << others << "viewer.desktop";
    }

    void switchingOffHandsBackWhatTheUserHadSet()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, kind);
        QFETCH(bool, textEditorOnly);
        QFETCH(QByteArray, after);
        QFETCH(QString, expected);
        // The optional is dereferenced unchecked, so the kind column must hold a name that
        // previewFileKindFromString() accepts.
        const PreviewFileKind which = *previewFileKindFromString(kind);
        // The readers are asked about the first MIME type of the first identifier, while the
        // comparison of the whole list covers the kind's other types.
        const QString type = ContentTypes::mimeTypes(typeIdentifiers(which).first()).first();
        if (textEditorOnly) {
            // As the build installs it, this application's entry lists no type.
            for (const char *name : {"viewer.desktop", "mimeinfo.cache", "mimeapps.list"})
                QFile::remove(m_fixture.systemApplications() + '/' + QLatin1String(name));
            // The user's application goes too, and both directories are indexed after the last
            // change. A stale cache would still offer removed entries for the type.
            QFile::remove(m_mine);
            m_fixture.addApplication(m_fixture.systemApplications(), "tovrel.desktop", {});
            m_fixture.addApplication(m_fixture.systemApplications(), "editor.desktop",
                                     {"text/plain"});
            MimeFixture::index(m_fixture.systemApplications());
            MimeFixture::index(MimeFixture::userApplications());
        }
        // A marker stands for "no list" so that a row could also describe a list that exists but
        // is empty.
        if (before != "<none>")
            MimeFixture::writeFile(MimeFixture::userList(), before);

        QCOMPARE(switchKind(true, which), std::nullopt);
        // gio and xdg-mime resolve defaults with separate code, so the switch has to satisfy both.
        QCOMPARE(MimeFixture::gioDefault(type), QString("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault(type), QString("tovrel.desktop"));
        QCOMPARE(switchKind(false, which), std::nullopt);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), after);
        QCOMPARE(MimeFixture::gioDefault(type), expected);
        QVERIFY(!DefaultFileApps::opensFiles(which));
        QCOMPARE(handlers(), Handlers());
    }

    // A type given back to the system follows what the system chooses later: a viewer installed
    // afterwards becomes its default.
    void aViewerInstalledLaterBecomesTheDefault()
    {
        QCOMPARE(switchKind(true, PreviewFileKind::pdf), std::nullopt);
        QCOMPARE(switchKind(false, PreviewFileKind::pdf), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("application/pdf"), QString("viewer.desktop"));

        const QString later = m_fixture.addApplication(m_fixture.systemApplications(),
                                                       "later.desktop", {"application/pdf"});
        // The user's list ranks above this one. Had switching off written viewer.desktop there as
        // an explicit default, later.desktop would not be picked up.
        MimeFixture::writeFile(m_fixture.systemApplications() + "/mimeapps.list",
                               "[Default Applications]\napplication/pdf=later.desktop;\n");
        QCOMPARE(MimeFixture::xdgMimeDefault("application/pdf"), QString("later.desktop"));
        QCOMPARE(MimeFixture::gioDefault("application/pdf"), QString("later.desktop"));
        // Workspace answers with the entry's full path, where the two tools give its bare name.
        QCOMPARE(Workspace::defaultApplicationForType("application/pdf"), later);
    }

    void failurePartWayRecordsWhatWasSwitched()
    {
        // A desktop-specific choice the user's list cannot override: the third image type fails.
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        // The file name is the lower-cased desktop name plus -mimeapps.list, and it is read before
        // the plain mimeapps.list in the same directory. Writing image/gif=tovrel.desktop to the
        // user's list therefore has no effect on the default.
        MimeFixture::writeFile(MimeFixture::configHome() + "/x-test-mimeapps.list",
                               "[Default Applications]\nimage/gif=mine.desktop;\n");
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Default Applications]\nimage/png=mine.desktop;\n");
        // A record for another kind is already present, to show that a failing switch merges its
        // entries into the map and does not replace it.
        AppDefaults::store()->setValue("previousFileHandlers", QVariantMap{{"com.adobe.pdf", m_mine}});

        const std::optional<QString> error = switchKind(true, PreviewFileKind::image);
        QVERIFY(error);
        QVERIFY2(error->contains("mine.desktop"), qPrintable(*error));
        // Types are switched in order with no rollback: PNG and JPEG are done, GIF fails, and WebP
        // after it is not reached, so it still opens with the viewer.
        QCOMPARE(MimeFixture::xdgMimeDefault("image/png"), QString("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("image/jpeg"), QString("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("image/gif"), QString("mine.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("image/webp"), QString("viewer.desktop"));
        // The record matches exactly what was switched: PNG came from the user's choice, JPEG from
        // the system's, and GIF has no entry because it did not change hands.
        QCOMPARE(handlers(), (Handlers{{"com.adobe.pdf", m_mine},
                                       {"public.png", m_mine},
                                       {"public.jpeg", m_viewer}}));

        // So switching off can still give those two back.
        QCOMPARE(switchKind(false, PreviewFileKind::image), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("image/png"), QString("mine.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("image/jpeg"), QString("viewer.desktop"));
        // Switching images off clears the two image entries and leaves the PDF one, which belongs
        // to another kind.
        QCOMPARE(handlers(), (Handlers{{"com.adobe.pdf", m_mine}}));
    }

    void switchingOnWithoutTheDesktopEntryFails()
    {
        // With its entry deleted, tovrel.desktop cannot become a default, so the switch must
        // report an error and leave the type with the viewer.
        QFile::remove(m_tovrel);
        QVERIFY(switchKind(true, PreviewFileKind::audio));
        QCOMPARE(MimeFixture::xdgMimeDefault("audio/mpeg"), QString("viewer.desktop"));
    }

    void opensFilesReadsTheFirstTypeOnly()
    {
        QCOMPARE(switchKind(true, PreviewFileKind::image), std::nullopt);
        // The edit is a plain text replacement, so it depends on the switch having written the
        // line exactly as image/jpeg=tovrel.desktop; with the final semicolon.
        MimeFixture::writeFile(MimeFixture::userList(),
                               MimeFixture::readFile(MimeFixture::userList())
                                   .replace("image/jpeg=tovrel.desktop;", "image/jpeg=mine.desktop;"));
        QVERIFY(DefaultFileApps::opensFiles(PreviewFileKind::image));
        // Now the roles are swapped: PNG, the first type, belongs to mine.desktop and JPEG is back
        // with tovrel.desktop. The answer turns false although a later type still matches.
        MimeFixture::writeFile(MimeFixture::userList(),
                               MimeFixture::readFile(MimeFixture::userList())
                                   .replace("image/png=tovrel.desktop;", "image/png=mine.desktop;")
                                   .replace("image/jpeg=mine.desktop;", "image/jpeg=tovrel.desktop;"));
        QVERIFY(!DefaultFileApps::opensFiles(PreviewFileKind::image));
    }

    void isTovrel_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no URL") << "none" << false;
        QTest::newRow("a folder") << "folder" << false;
        // This row uses a file called tovrel.desktop in the scratch directory, holding just "x",
        // so the file name alone must not be enough.
        QTest::newRow("not a desktop entry") << "text" << false;
        QTest::newRow("another application") << "viewer" << false;
        QTest::newRow("this application") << "tovrel" << true;
        QTest::newRow("a copy under another name") << "copy" << false;
    }

    void isTovrel()
    {
        QFETCH(QString, which);
        QFETCH(bool, expected);
        // The "none" row matches no branch below and passes the empty optional on, which must give
        // false.
        std::optional<QUrl> url;
        if (which == "folder")
            url = QUrl::fromLocalFile(m_fixture.systemApplications());
        else if (which == "text")
            url = QUrl::fromLocalFile(fileNamed("tovrel.desktop"));
        else if (which == "viewer")
            url = QUrl::fromLocalFile(m_viewer);
        else if (which == "tovrel")
            url = QUrl::fromLocalFile(m_tovrel);
        else if (which == "copy") {
            // The copy has the same content and sits in the same directory as the real entry,
            // which leaves the file name as the one difference that makes the answer false.
            QFile::copy(m_tovrel, m_fixture.systemApplications() + "/copy.desktop");
            url = QUrl::fromLocalFile(m_fixture.systemApplications() + "/copy.desktop");
        }
        QCOMPARE(DefaultFileApps::isTovrel(url), expected);
    }

    void openOutside_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("recordMine");
        QTest::addColumn<QStringList>("removed"); // applications uninstalled first
        QTest::addColumn<QString>("expected");    // the recorder that receives the file
        // The rows run down the order of preference: a default other than tovrel.desktop, then the
        // recorded handler, then a system application ahead of the user's own, and finally
        // tovrel.desktop when nothing else is installed.
        QTest::newRow("another default application")
            << QByteArray("application/pdf=mine.desktop;") << false << QStringList() << "mine";
        QTest::newRow("recorded handler")
            << QByteArray("application/pdf=tovrel.desktop;") << true << QStringList() << "mine";
        QTest::newRow("a system application first")
            << QByteArray("application/pdf=tovrel.desktop;") << false << QStringList() << "viewer";
        QTest::newRow("the web browser ranks with system applications")
            << QByteArray("application/pdf=tovrel.desktop;\nx-scheme-handler/https=mine.desktop;")
            << false << QStringList{"viewer"} << "mine";
        QTest::newRow("no other application: opened normally")
            << QByteArray("application/pdf=tovrel.desktop;") << false
            << QStringList{"viewer", "mine"} << "tovrel";
    }

    void openOutside()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, recordMine);
        QFETCH(QStringList, removed);
        QFETCH(QString, expected);
        for (const QString &name : removed)
            QFile::remove(name == "viewer" ? m_viewer : m_mine);
        // The cache written by init() names viewer.desktop for every type, so it has to go
        // together with the entry.
        if (removed.contains("viewer"))
            QFile::remove(m_fixture.systemApplications() + "/mimeinfo.cache");
        // The browser row is recognised by its list text. mine.desktop is then added again with
        // the https scheme among its types and indexed, so that it really qualifies as the handler
        // the list names.
        if (list.contains("x-scheme-handler")) {
            m_fixture.addApplication(MimeFixture::userApplications(), "mine.desktop",
                                     previewTypes() << "x-scheme-handler/https");
            MimeFixture::index(MimeFixture::userApplications());
        }
        MimeFixture::writeFile(MimeFixture::userList(), "[Default Applications]\n" + list + '\n');
        // The record is set directly, without switching the kind on, so each row controls the
        // default and the recorded handler separately.
        if (recordMine)
            AppDefaults::store()->setValue("previousFileHandlers",
                                           QVariantMap{{"com.adobe.pdf", m_mine}});
        const QString file = fileNamed("report.pdf");
        DefaultFileApps::openOutside(QUrl::fromLocalFile(file));
        // The application runs as a separate process and reports when it gets there, hence the
        // polling for up to 30 seconds. Comparing with a one-element list also rejects a file
        // delivered twice.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.recorded(expected), QStringList{file}, 30000);
        // The other recorders are checked after the expected one has reported, when the launch is
        // known to have happened.
        for (const QString other : {"tovrel", "viewer", "mine"}) {
            if (other != expected)
                QVERIFY2(m_fixture.recorded(other).isEmpty(), qPrintable(other));
        }
    }

    // The folder viewer is switched as the document kinds are: on puts Tovrel first on the
    // user's folder line, the user's own application kept behind it; off gives the line back.
    // Each row: the user's list before (none: no list), after switching on, after switching
    // off, and what gio then opens folders with.
    void folderViewerKeepsTheUsersOwn_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("on");
        QTest::addColumn<QByteArray>("off");
        QTest::addColumn<QString>("afterwards");
        // A null array means that no list exists. The leftover after switching off is empty text,
        // with no group header remaining.
        QTest::newRow("nothing set: the system's choice")
            << QByteArray() << QByteArray("[Default Applications]\ninode/directory=tovrel.desktop;\n")
            << QByteArray("") << "viewer.desktop";
        QTest::newRow("the user's folder application")
            << QByteArray("[Default Applications]\ninode/directory=mine.desktop;\n")
            << QByteArray("[Default Applications]\ninode/directory=tovrel.desktop;mine.desktop;\n")
            << QByteArray("[Default Applications]\ninode/directory=mine.desktop;\n")
            << "mine.desktop";
        // The same list as the readers take it, written with the separator after every entry.
        QTest::newRow("the user's folder application, no final semicolon")
            << QByteArray("[Default Applications]\ninode/directory=mine.desktop\n")
            << QByteArray("[Default Applications]\ninode/directory=tovrel.desktop;mine.desktop;\n")
            << QByteArray("[Default Applications]\ninode/directory=mine.desktop;\n")
            << "mine.desktop";
        QTest::newRow("several, one no longer installed")
            << QByteArray("[Default Applications]\ninode/directory=gone.desktop;mine.desktop;\n")
            << QByteArray("[Default Applications]\n"
                          "inode/directory=tovrel.desktop;gone.desktop;mine.desktop;\n")
            << QByteArray("[Default Applications]\ninode/directory=gone.desktop;mine.desktop;\n")
            << "mine.desktop";
        // The new line goes at the end of the existing group, before the blank line, and
        // disappears again without trace. The added association for folders does not make
        // mine.desktop the default, so the viewer is expected.
        const QByteArray others = "# kept\n[Default Applications]\ntext/plain=mine.desktop;\n\n"
                                  "[Added Associations]\ninode/directory=mine.desktop;\n";
        QTest::newRow("the user's other settings")
            << others
            << QByteArray("# kept\n[Default Applications]\ntext/plain=mine.desktop;\n"
                          "inode/directory=tovrel.desktop;\n\n"
                          "[Added Associations]\ninode/directory=mine.desktop;\n")
            << others << "viewer.desktop";
    }

    void folderViewerKeepsTheUsersOwn()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, on);
        QFETCH(QByteArray, off);
        QFETCH(QString, afterwards);
        // isNull() and not isEmpty(), since an empty array would describe a list that exists with
        // no content.
        if (!before.isNull())
            MimeFixture::writeFile(MimeFixture::userList(), before);
        QVERIFY(!SystemFileViewer::revealsFiles());

        SystemFileViewer::setRevealsFiles(true);
        // Comparing the raw text catches lost comments, reordered entries and changed blank lines,
        // which the reported default would not show.
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), on);
        QVERIFY(SystemFileViewer::revealsFiles());
        QCOMPARE(MimeFixture::gioDefault("inode/directory"), QString("tovrel.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault("inode/directory"), QString("tovrel.desktop"));

        SystemFileViewer::setRevealsFiles(false);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), off);
        QVERIFY(!SystemFileViewer::revealsFiles());
        QCOMPARE(MimeFixture::gioDefault("inode/directory"), afterwards);
        // Switching off again changes nothing.
        SystemFileViewer::setRevealsFiles(false);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), off);
    }

    // A folder application the user picks elsewhere while Tovrel is the folder viewer stays
    // when the switch goes off, as a document kind's does.
    void folderViewerOffLeavesAnotherChoiceAlone()
    {
        QCOMPARE(SystemFileViewer::setRevealsFiles(true), std::nullopt);
        const QByteArray chosen = "[Default Applications]\ninode/directory=mine.desktop;\n";
        MimeFixture::writeFile(MimeFixture::userList(), chosen);
        // The state is read from the current default and not from a remembered switch, so an
        // outside change to the list shows at once.
        QVERIFY(!SystemFileViewer::revealsFiles());
        // Finding another application in place counts as success: there is nothing to take back,
        // so no error is returned.
        QCOMPARE(SystemFileViewer::setRevealsFiles(false), std::nullopt);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), chosen);
        QCOMPARE(MimeFixture::gioDefault("inode/directory"), QString("mine.desktop"));
    }

    // Where the desktop's own list names another folder application, switching on fails with
    // the reason a document kind gives, and writes nothing.
    void folderViewerRefusedByTheDesktopsList()
    {
        // This name selects x-test-mimeapps.list below, which outranks the user's list, so a line
        // written there could not make tovrel.desktop the folder default.
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        MimeFixture::writeFile(MimeFixture::configHome() + "/x-test-mimeapps.list",
                               "[Default Applications]\ninode/directory=mine.desktop;\n");
        // The folder viewer returns its error as a value, where a document kind's switch throws
        // it, so switchKind() is not needed here.
        const std::optional<WorkspaceError> error = SystemFileViewer::setRevealsFiles(true);
        QVERIFY(error);
        // The message names both the application that holds the default and the type concerned,
        // and the whole text is compared, so rewording it means changing this test.
        QCOMPARE(error->description,
                 QString("デスクトップ環境の設定で mine.desktop が inode/directory の既定のアプリになっています"));
        QVERIFY(!QFile::exists(MimeFixture::userList()));
        QVERIFY(!SystemFileViewer::revealsFiles());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included after
// it for the meta-object code to see the full definition.
TOVREL_TEST_MAIN(tst_DefaultFileApps)
#include "tst_DefaultFileApps.moc"
