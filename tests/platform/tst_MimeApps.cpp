#include "TestEnvironment.h"

#include "HostileStoredFile.h"
#include "MimeFixture.h"
#include "platform/DesktopEntry.h"
#include "platform/MimeApps.h"
#include "platform/Workspace.h"

#include <QScopeGuard>
#include <QtTest>

using Files = QMap<QString, QByteArray>; // relative to the fixture's folders, see place()

// Reading and writing the MIME associations, checked against xdg-mime reading the same files.
class tst_MimeApps : public QObject
{
    Q_OBJECT

private:
    MimeFixture m_fixture;

    // "config/x" → $XDG_CONFIG_HOME/x, "etc/x" → $XDG_CONFIG_DIRS/x, "system/x" → the system
    // applications folder, "user/x" → the user's applications folder, "data/x" →
    // $XDG_DATA_HOME/x.
    QString place(const QString &name) const
    {
        const QString folder = name.section(u'/', 0, 0);
        const QString rest = name.section(u'/', 1);
        if (folder == QLatin1String("config"))
            return MimeFixture::configHome() + u'/' + rest;
        if (folder == QLatin1String("data"))
            return qEnvironmentVariable("XDG_DATA_HOME") + u'/' + rest;
        if (folder == QLatin1String("etc"))
            return qEnvironmentVariable("XDG_CONFIG_DIRS") + u'/' + rest;
        if (folder == QLatin1String("system"))
            return m_fixture.systemApplications() + u'/' + rest;
        return MimeFixture::userApplications() + u'/' + rest;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture.reset();
        // Three system viewers of PNG files and one application that does not declare it, indexed
        // as a package install leaves them.
        m_fixture.addApplication(m_fixture.systemApplications(), "a.desktop", {"image/png"});
        m_fixture.addApplication(m_fixture.systemApplications(), "b.desktop", {"image/png"});
        m_fixture.addApplication(m_fixture.systemApplications(), "c.desktop", {"text/plain"});
        m_fixture.addApplication(m_fixture.systemApplications(), "vendor/d.desktop", {"image/png"});
        MimeFixture::index(m_fixture.systemApplications());
    }

    // Each row is checked against gio and xdg-mime reading the same files. Where they differ,
    // the answer is gio's: xdg-open hands files to gio on most desktops, and xdg-mime's generic
    // reader tries only the first entry of a default line and knows no added or removed
    // associations (nor, where no cache names the type, anything but a scan of every entry).
    void defaultApplication_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<bool>("xdgMimeAgrees");

        const QByteArray mine = "[Desktop Entry]\nType=Application\nName=mine\nExec=true\n"
                                "MimeType=image/png;\n";
        QTest::newRow("mimeinfo.cache order")
            << Files{{"system/mimeinfo.cache", "[MIME Cache]\nimage/png=b.desktop;a.desktop;\n"}}
            << "" << "b.desktop" << true;
        QTest::newRow("no cache, no association")
            << Files{{"system/mimeinfo.cache", "[MIME Cache]\n"}} << "" << "" << false;
        QTest::newRow("an entry of a folder without a cache is no fallback")
            << Files{{"user/mine.desktop", mine}} << "" << "a.desktop" << true;
        QTest::newRow("the user's indexed entries come first")
            << Files{{"user/mine.desktop", mine},
                     {"user/mimeinfo.cache", "[MIME Cache]\nimage/png=mine.desktop;\n"}}
            << "" << "mine.desktop" << true;
        QTest::newRow("distribution default")
            << Files{{"system/mimeapps.list", "[Default Applications]\nimage/png=b.desktop\n"}}
            << "" << "b.desktop" << true;
        QTest::newRow("user list before the system's")
            << Files{{"system/mimeapps.list", "[Default Applications]\nimage/png=b.desktop\n"},
                     {"config/mimeapps.list", "[Default Applications]\nimage/png=vendor-d.desktop;\n"}}
            << "" << "vendor-d.desktop" << true;
        QTest::newRow("config dirs before data dirs")
            << Files{{"system/mimeapps.list", "[Default Applications]\nimage/png=b.desktop\n"},
                     {"etc/mimeapps.list", "[Default Applications]\nimage/png=a.desktop\n"}}
            << "" << "a.desktop" << true;
        QTest::newRow("uninstalled entries are passed over")
            << Files{{"config/mimeapps.list",
                      "[Default Applications]\nimage/png=gone.desktop;b.desktop;\n"}}
            << "" << "b.desktop" << false;
        QTest::newRow("an entry whose program is missing is passed over")
            << Files{{"system/nobin.desktop", "[Desktop Entry]\nType=Application\nName=n\n"
                                              "Exec=/nonexistent/program %F\nMimeType=image/png;\n"},
                     {"config/mimeapps.list",
                      "[Default Applications]\nimage/png=nobin.desktop;b.desktop;\n"}}
            << "" << "b.desktop" << false;
        QTest::newRow("desktop-specific list first")
            << Files{{"config/mimeapps.list", "[Default Applications]\nimage/png=a.desktop\n"},
                     {"config/x-test-mimeapps.list", "[Default Applications]\nimage/png=b.desktop\n"}}
            << "X-Test" << "b.desktop" << true;
        QTest::newRow("other desktop's list ignored")
            << Files{{"config/mimeapps.list", "[Default Applications]\nimage/png=a.desktop\n"},
                     {"config/kde-mimeapps.list", "[Default Applications]\nimage/png=b.desktop\n"}}
            << "X-Test" << "a.desktop" << true;
        QTest::newRow("a listed default counts though its association is removed")
            << Files{{"config/mimeapps.list", "[Default Applications]\nimage/png=a.desktop;b.desktop;\n"
                                              "[Removed Associations]\nimage/png=a.desktop;\n"}}
            << "" << "a.desktop" << true;
        QTest::newRow("a removed association is no fallback")
            << Files{{"config/mimeapps.list", "[Removed Associations]\nimage/png=a.desktop;\n"}}
            << "" << "b.desktop" << false;
        QTest::newRow("an added association is the first fallback")
            << Files{{"config/mimeapps.list", "[Added Associations]\nimage/png=c.desktop;\n"}}
            << "" << "c.desktop" << false;
        QTest::newRow("added association and default")
            << Files{{"config/mimeapps.list", "[Added Associations]\nimage/png=c.desktop;\n"
                                              "[Default Applications]\nimage/png=c.desktop\n"}}
            << "" << "c.desktop" << true;
        QTest::newRow("a listed default need not declare the type")
            << Files{{"config/mimeapps.list", "[Default Applications]\nimage/png=c.desktop;\n"}}
            << "" << "c.desktop" << true;
        QTest::newRow("a hidden user entry hides the system one")
            << Files{{"user/a.desktop", "[Desktop Entry]\nType=Application\nName=a\nHidden=true\n"},
                     {"system/mimeinfo.cache", "[MIME Cache]\nimage/png=a.desktop;b.desktop;\n"}}
            << "" << "b.desktop" << false;
        QTest::newRow("comments, other groups, blanks around the equals sign")
            << Files{{"config/mimeapps.list", "# image/png=a.desktop\n[Other]\nimage/png=a.desktop\n"
                                              "[Default Applications]\n  # note\nimage/png = b.desktop;\n"}}
            << "" << "b.desktop" << false;
        QTest::newRow("a blank inside the list is part of the id")
            << Files{{"config/mimeapps.list", "[Default Applications]\nimage/png=b.desktop ;\n"}}
            << "" << "a.desktop" << true;
        QTest::newRow("the last of a repeated key counts")
            << Files{{"config/mimeapps.list",
                      "[Default Applications]\nimage/png=b.desktop;\nimage/png=vendor-d.desktop;\n"}}
            << "" << "vendor-d.desktop" << false;
    }

    void defaultApplication()
    {
        QFETCH(Files, files);
        QFETCH(QString, desktop);
        QFETCH(QString, expected);
        QFETCH(bool, xdgMimeAgrees);
        for (auto it = files.begin(); it != files.end(); ++it)
            MimeFixture::writeFile(place(it.key()), it.value());
        if (!desktop.isEmpty())
            qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());

        QCOMPARE(MimeApps::defaultApplication("image/png").value_or(QString()), expected);
        QCOMPARE(MimeFixture::gioDefault("image/png"), expected);
        if (xdgMimeAgrees)
            QCOMPARE(MimeFixture::xdgMimeDefault("image/png"), expected);
        if (!expected.isEmpty())
            QCOMPARE(MimeApps::applications("image/png").value(0), expected);
    }

    void applicationsInPreferenceOrder()
    {
        m_fixture.addApplication(MimeFixture::userApplications(), "mine.desktop", {"image/png"});
        MimeFixture::index(MimeFixture::userApplications());
        MimeFixture::writeFile(place("system/mimeinfo.cache"),
                               "[MIME Cache]\nimage/png=b.desktop;a.desktop;vendor-d.desktop;\n");
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Added Associations]\nimage/png=c.desktop;\n"
                               "[Removed Associations]\nimage/png=a.desktop;\n"
                               "[Default Applications]\nimage/png=vendor-d.desktop\n");
        const QStringList expected = {"vendor-d.desktop", "c.desktop", "mine.desktop", "b.desktop"};
        QCOMPARE(MimeApps::applications("image/png"), expected);
        QCOMPARE(MimeApps::associatedApplications("image/png"),
                 (QStringList{"c.desktop", "mine.desktop", "b.desktop", "vendor-d.desktop"}));

        const QStringList paths = Workspace::applicationsForType("image/png");
        QCOMPARE(paths.size(), 4);
        QCOMPARE(paths.first(), m_fixture.systemApplications() + "/vendor/d.desktop");
        QVERIFY(Workspace::isSystemApplication(paths.at(0)));
        QVERIFY(!Workspace::isSystemApplication(paths.at(2))); // the user's own
    }

    void parentTypesComeLast()
    {
        // A Markdown file is also text: a text editor opens it when nothing opens Markdown.
        QCOMPARE(MimeApps::defaultApplication("text/markdown"), QString("c.desktop"));
        QCOMPARE(MimeFixture::gioDefault("text/markdown"), QString("c.desktop"));
        m_fixture.addApplication(m_fixture.systemApplications(), "md.desktop", {"text/markdown"});
        MimeFixture::index(m_fixture.systemApplications());
        QCOMPARE(MimeApps::defaultApplication("text/markdown"), QString("md.desktop"));
        QCOMPARE(MimeFixture::gioDefault("text/markdown"), QString("md.desktop"));
        QCOMPARE(MimeApps::applications("text/markdown"),
                 (QStringList{"md.desktop", "c.desktop"}));
        // Nothing falls back to application/octet-stream unless the type says it is one.
        m_fixture.addApplication(m_fixture.systemApplications(), "hex.desktop",
                                 {"application/octet-stream"});
        MimeFixture::index(m_fixture.systemApplications());
        QCOMPARE(MimeApps::defaultApplication("image/webp"), std::nullopt);
        QCOMPARE(MimeFixture::gioDefault("image/webp"), QString());
    }

    void settingKeepsTheRestOfTheFile()
    {
        const QByteArray before = "# my associations\n"
                                  "[Default Applications]\n"
                                  "text/plain=c.desktop;\n"
                                  "image/png=a.desktop;\n"
                                  "\n"
                                  "[Added Associations]\n"
                                  "image/png=b.desktop;\n"
                                  "\n"
                                  "[Something Else]\n"
                                  "key=value # kept\n";
        MimeFixture::writeFile(MimeFixture::userList(), before);
        QCOMPARE(MimeApps::setDefaultApplication("image/png", "b.desktop"), std::nullopt);
        QByteArray expected = before;
        expected.replace("image/png=a.desktop;", "image/png=b.desktop;");
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), expected);
        QCOMPARE(MimeFixture::xdgMimeDefault("image/png"), QString("b.desktop"));

        // A new type goes after the group's last entry; a missing group is appended.
        QCOMPARE(MimeApps::setDefaultApplication("image/jpeg", "c.desktop"), std::nullopt);
        const QByteArray after = MimeFixture::readFile(MimeFixture::userList());
        QVERIFY2(after.startsWith("# my associations\n[Default Applications]\ntext/plain=c.desktop;\n"
                                  "image/png=b.desktop;\nimage/jpeg=c.desktop;\n\n[Added Associations]\n"
                                  "image/png=b.desktop;\nimage/jpeg=c.desktop;\n\n[Something Else]\n"),
                 after.constData());
        QCOMPARE(MimeFixture::xdgMimeDefault("image/jpeg"), QString("c.desktop"));
        QCOMPARE(MimeApps::defaultApplication("image/jpeg"), QString("c.desktop"));
    }

    void settingMakesTheAssociation()
    {
        MimeFixture::writeFile(MimeFixture::userList(),
                               "[Removed Associations]\nimage/png=b.desktop;a.desktop;\n");
        QCOMPARE(MimeApps::setDefaultApplication("image/png", "a.desktop"), std::nullopt);
        // The entry lists the type: taking back the user's removal is all the association needs.
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()),
                 QByteArray("[Removed Associations]\nimage/png=b.desktop;\n\n"
                            "[Default Applications]\nimage/png=a.desktop;\n"));
        QCOMPARE(MimeApps::defaultApplication("image/png"), QString("a.desktop"));
        QVERIFY(!MimeApps::applications("image/png").contains("b.desktop"));

        // An alias is written under the canonical name, where every reader looks.
        QCOMPARE(MimeApps::setDefaultApplication("audio/x-m4a", "a.desktop"), std::nullopt);
        QCOMPARE(MimeFixture::xdgMimeDefault("audio/mp4"), QString("a.desktop"));
        QCOMPARE(MimeFixture::gioDefault("audio/mp4"), QString("a.desktop"));
        QCOMPARE(MimeApps::defaultApplication("audio/mp4"), QString("a.desktop"));
        // An entry that does not list the type is associated with it.
        QVERIFY(MimeFixture::readFile(MimeFixture::userList())
                    .endsWith("[Added Associations]\naudio/mp4=a.desktop;\n"));
    }

    // A change is judged by the default it leaves, whichever way it goes: making an application
    // the default and taking it out again fail alike where another list decides the type, and
    // leave the user's list as it was.
    void refusalsChangeNothing_data()
    {
        QTest::addColumn<QString>("change"); // "set" or "withdraw"
        QTest::addColumn<QString>("application");
        QTest::addColumn<QByteArray>("before"); // the user's list
        QTest::addColumn<Files>("others");      // the lists that decide
        QTest::addColumn<QString>("reason"); // in the interface's language
        const QByteArray bPng = "[Default Applications]\nimage/png=b.desktop;\n";
        QTest::newRow("set: not installed")
            << "set" << "gone.desktop" << bPng << Files()
            << "gone.desktop はインストールされていません";
        QTest::newRow("set: desktop-specific default wins")
            << "set" << "a.desktop" << bPng
            << Files{{"config/x-test-mimeapps.list",
                      "[Default Applications]\nimage/png=vendor-d.desktop\n"}}
            << "デスクトップ環境の設定で vendor-d.desktop が image/png の既定のアプリになっています";
        const QByteArray cPng = "[Default Applications]\nimage/png=c.desktop;b.desktop;\n";
        QTest::newRow("withdraw: the desktop-specific list names it")
            << "withdraw" << "c.desktop" << cPng
            << Files{{"config/x-test-mimeapps.list",
                      "[Default Applications]\nimage/png=c.desktop\n"}}
            << "デスクトップ環境の設定で c.desktop が image/png の既定のアプリになっています";
        QTest::newRow("withdraw: the system's list names it")
            << "withdraw" << "c.desktop"
            << QByteArray("[Default Applications]\nimage/png=c.desktop;\n")
            << Files{{"etc/mimeapps.list", "[Default Applications]\nimage/png=c.desktop\n"}}
            << "image/png の既定のアプリは c.desktop のままです";
    }

    void refusalsChangeNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, application);
        QFETCH(QByteArray, before);
        QFETCH(Files, others);
        QFETCH(QString, reason);
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        MimeFixture::writeFile(MimeFixture::userList(), before);
        for (auto it = others.begin(); it != others.end(); ++it)
            MimeFixture::writeFile(place(it.key()), it.value());
        const QString defaultBefore = MimeFixture::gioDefault("image/png");
        const std::optional<WorkspaceError> error = change == QLatin1String("set")
            ? MimeApps::setDefaultApplication("image/png", application)
            : MimeApps::withdrawApplication("image/png", application);
        QVERIFY(error);
        QCOMPARE(error->description, reason);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), before);
        QCOMPARE(MimeFixture::gioDefault("image/png"), defaultBefore);
    }

    void unwritableListFails()
    {
        QDir().mkpath(MimeFixture::userList()); // a folder where the file should be
        const std::optional<WorkspaceError> error = MimeApps::setDefaultApplication("image/png", "a.desktop");
        QVERIFY(error);
        QVERIFY2(error->description.startsWith(QStringLiteral("「") + MimeFixture::userList()
                                               + QStringLiteral("」を読めませんでした。")),
                 qPrintable(error->description));
        QVERIFY(QFileInfo(MimeFixture::userList()).isDir());
    }

    void linkedListStaysLinked()
    {
        const QString target = MimeFixture::configHome() + "/dotfiles/mimeapps.list";
        MimeFixture::writeFile(target, "[Default Applications]\n");
        QVERIFY(QFile::link(target, MimeFixture::userList()));
        QCOMPARE(MimeApps::setDefaultApplication("image/png", "b.desktop"), std::nullopt);
        QVERIFY(QFileInfo(MimeFixture::userList()).isSymLink());
        QCOMPARE(MimeFixture::readFile(target),
                 QByteArray("[Default Applications]\nimage/png=b.desktop;\n"));
        QFile::remove(MimeFixture::userList());
        QDir(MimeFixture::configHome() + "/dotfiles").removeRecursively();
    }

    void removingTakesOnlyThatEntry()
    {
        const QByteArray before = "[Default Applications]\nimage/png=b.desktop;\n"
                                  "image/heic=a.desktop\n# c\ntext/plain=c.desktop;\n"
                                  "[Added Associations]\nimage/png=b.desktop;\n";
        MimeFixture::writeFile(MimeFixture::userList(), before);
        QCOMPARE(MimeApps::removeDefaultApplication("image/png"), std::nullopt);
        QCOMPARE(MimeApps::removeDefaultApplication("image/heif"), std::nullopt); // and its alias
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()),
                 QByteArray("[Default Applications]\n# c\ntext/plain=c.desktop;\n"
                            "[Added Associations]\nimage/png=b.desktop;\n"));
        // Nothing to remove: the file is not even rewritten.
        QCOMPARE(MimeApps::removeDefaultApplication("image/gif"), std::nullopt);
        QCOMPARE(MimeApps::removeDefaultApplication("image/png"), std::nullopt);
    }

    // An association file, an entry or a file of the MIME database that is no regular file within
    // its cap counts as absent: a FIFO is never opened (a plain open waits for a writer for good),
    // a link to /dev/zero is not read without end, and what an oversized file says is not taken.
    void hostileFilesCountAsAbsent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("hostile");  // the place of the file made hostile
        QTest::addColumn<QByteArray>("document"); // what it would say, read
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<Files>("files");       // the others, as they are
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");

        const QByteArray cOpensPng = "[Default Applications]\nimage/png=c.desktop;\n";
        const Files cache{
            {"system/mimeinfo.cache", "[MIME Cache]\nimage/png=b.desktop;a.desktop;\n"}};
        const qint64 listLimit = MimeApps::fileSizeLimit;
        for (const QString &kind : {HostileStoredFile::fifo, HostileStoredFile::endless,
                                    HostileStoredFile::oversized}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", name, qPrintable(kind)) << kind;
            };
            row("the user's list") << "config/mimeapps.list" << cOpensPng << listLimit << cache
                                   << "image/png" << "b.desktop";
            row("the system's list") << "system/mimeapps.list" << cOpensPng << listLimit << cache
                                     << "image/png" << "b.desktop";
            row("a desktop-specific list") << "config/x-test-mimeapps.list" << cOpensPng
                                           << listLimit << cache << "image/png" << "b.desktop";
            row("the cache") << "system/mimeinfo.cache"
                             << QByteArray("[MIME Cache]\nimage/png=c.desktop;\n") << listLimit
                             << Files() << "image/png" << "";
            // The first entry found for an id decides, as an unusable one does.
            row("the user's entry of the default")
                << "user/a.desktop"
                << QByteArray("[Desktop Entry]\nType=Application\nName=a\nExec=true\n")
                << DesktopEntry::sizeLimit
                << Files{{"config/mimeapps.list",
                          "[Default Applications]\nimage/png=a.desktop;b.desktop;\n"}}
                << "image/png" << "b.desktop";
            // Read, it would make text/markdown an image.
            row("the user's MIME subclasses")
                << "data/mime/subclasses" << QByteArray("text/markdown image/png\n") << listLimit
                << Files{{"system/mimeinfo.cache",
                          "[MIME Cache]\nimage/png=b.desktop;a.desktop;\ntext/plain=c.desktop;\n"}}
                << "text/markdown" << "c.desktop";
        }
    }

    void hostileFilesCountAsAbsent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, hostile);
        QFETCH(QByteArray, document);
        QFETCH(qint64, limit);
        QFETCH(Files, files);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        qputenv("XDG_CURRENT_DESKTOP", "X-Test");
        QFile::remove(place("system/mimeinfo.cache"));
        for (auto it = files.begin(); it != files.end(); ++it)
            MimeFixture::writeFile(place(it.key()), it.value());
        const QString path = place(hostile);
        QVERIFY(HostileStoredFile::make(kind, path, limit, document));
        const auto cleanUp = qScopeGuard([&path] { QFile::remove(path); });
        const HostileStoredFile::FifoReaders readers({path});

        QCOMPARE(MimeApps::defaultApplication(type).value_or(QString()), expected);
        QCOMPARE(MimeApps::applications(type).value(0), expected);
        QCOMPARE(readers.count(), 0);
        QVERIFY(HostileStoredFile::isIntact(kind, path, limit));
    }

    // A user's list that is no regular file within the cap is not read, not replaced and not
    // written through: every change fails, saying so, and leaves it as it is.
    void hostileUserListIsLeftAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        for (const QString &kind : {HostileStoredFile::fifo, HostileStoredFile::endless,
                                    HostileStoredFile::oversized}) {
            for (const char *change : {"set", "prefer", "withdraw", "remove"})
                QTest::addRow("%s: %s", change, qPrintable(kind)) << kind << QString(change);
        }
    }

    void hostileUserListIsLeftAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        const QString path = MimeFixture::userList();
        QVERIFY(HostileStoredFile::make(kind, path, MimeApps::fileSizeLimit,
                                        "[Default Applications]\nimage/png=a.desktop;\n"));
        const HostileStoredFile::FifoReaders readers({path});
        std::optional<WorkspaceError> error;
        if (change == QLatin1String("set"))
            error = MimeApps::setDefaultApplication("image/png", "a.desktop");
        else if (change == QLatin1String("prefer"))
            error = MimeApps::preferApplication("image/png", "a.desktop");
        else if (change == QLatin1String("withdraw"))
            error = MimeApps::withdrawApplication("image/png", "a.desktop");
        else
            error = MimeApps::removeDefaultApplication("image/png");
        QVERIFY(error);
        QVERIFY2(error->description.startsWith(QStringLiteral("「") + path
                                               + QStringLiteral("」を読めませんでした。")),
                 qPrintable(error->description));
        QCOMPARE(readers.count(), 0);
        QVERIFY(HostileStoredFile::isIntact(kind, path, MimeApps::fileSizeLimit));
    }

    // An application put ahead of what the user had set for a type is the default while it is
    // there; taken out again, the user's list is what it was, byte for byte, and the type goes
    // to what the user had set, or, where nothing was set, to the system's choice. No other
    // application is written meanwhile.
    void preferringAndWithdrawingKeepTheUsersChoice_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>": no list
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("after");  // "<none>": none, as before
        QTest::addColumn<QString>("expected");  // the default after
        QTest::newRow("nothing set: the system chooses")
            << QByteArray("<none>") << "image/png" << QByteArray("") << "b.desktop";
        QTest::newRow("the user's default")
            << QByteArray("[Default Applications]\nimage/png=a.desktop;\n") << "image/png"
            << QByteArray("[Default Applications]\nimage/png=a.desktop;\n") << "a.desktop";
        QTest::newRow("a list of defaults, one no longer installed")
            << QByteArray("[Default Applications]\nimage/png=gone.desktop;a.desktop;\n")
            << "image/png"
            << QByteArray("[Default Applications]\nimage/png=gone.desktop;a.desktop;\n")
            << "a.desktop";
        const QByteArray others = "# mine\n[Default Applications]\ntext/plain=c.desktop;\n\n"
                                  "[Added Associations]\nimage/png=vendor-d.desktop;\n\n"
                                  "[Removed Associations]\nimage/png=b.desktop;\n";
        QTest::newRow("the user's other settings") << others << "image/png" << others
                                                   << "vendor-d.desktop";
        QTest::newRow("an alias, kept under the canonical name")
            << QByteArray("[Default Applications]\naudio/x-m4a=a.desktop;\n") << "audio/mp4"
            << QByteArray("[Default Applications]\naudio/mp4=a.desktop;\n") << "a.desktop";
    }

    void preferringAndWithdrawingKeepTheUsersChoice()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, type);
        QFETCH(QByteArray, after);
        QFETCH(QString, expected);
        MimeFixture::writeFile(place("system/mimeinfo.cache"),
                               "[MIME Cache]\nimage/png=b.desktop;a.desktop;vendor-d.desktop;\n");
        if (before != "<none>")
            MimeFixture::writeFile(MimeFixture::userList(), before);

        // c.desktop does not list the type: it is associated with it while it is the default.
        QCOMPARE(MimeApps::preferApplication(type, "c.desktop"), std::nullopt);
        QCOMPARE(MimeApps::defaultApplication(type), QString("c.desktop"));
        QCOMPARE(MimeFixture::gioDefault(type), QString("c.desktop"));
        QCOMPARE(MimeFixture::xdgMimeDefault(type), QString("c.desktop"));
        // Preferring it again changes nothing.
        const QByteArray preferred = MimeFixture::readFile(MimeFixture::userList());
        QCOMPARE(MimeApps::preferApplication(type, "c.desktop"), std::nullopt);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), preferred);

        QCOMPARE(MimeApps::withdrawApplication(type, "c.desktop"), std::nullopt);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), after);
        QCOMPARE(MimeApps::defaultApplication(type), expected);
        QCOMPARE(MimeFixture::gioDefault(type), expected);
        // Withdrawn again: nothing to take out, nothing written.
        QCOMPARE(MimeApps::withdrawApplication(type, "c.desktop"), std::nullopt);
        QCOMPARE(MimeFixture::readFile(MimeFixture::userList()), after);
    }
};

TOVREL_TEST_MAIN(tst_MimeApps)
#include "tst_MimeApps.moc"
