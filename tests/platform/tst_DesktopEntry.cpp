/*
 * Checks how desktop entries are read from disk, looked up by ID and turned into command lines.
 * The setup builds a private tree with one executable and points PATH and XDG_DATA_DIRS into it,
 * so it has to run before any lookup. The tests then write entry files below share/applications in
 * that tree and pass them to DesktopEntry, by path through load or by ID through find. The tree is
 * shared by all tests, so a file written by one stays for the next unless it is overwritten or
 * removed.
 */
#include "TestEnvironment.h"

#include "HostileStoredFile.h"
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using CommandLines = QList<QStringList>;

class tst_DesktopEntry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_program; // an executable every Exec line below can name

    // The relative path may name subfolders, which are made first: "org/example-nested.desktop"
    // creates share/applications/org. The file is closed when the function returns, so its body is
    // on disk before a caller loads it.
    QString write(const QString &relative, const QByteArray &body)
    {
        const QString path = m_dir.filePath("share/applications/" + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(body);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = m_dir.filePath("bin/tool");
        QDir().mkpath(m_dir.filePath("bin"));
        QFile file(m_program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::ExeOwner);
        // PATH is replaced, not extended, so "tool" resolves to m_program whatever the machine has
        // installed, and names such as "nothing-here" cannot be found through it.
        qputenv("PATH", QFile::encodeName(m_dir.filePath("bin")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath("share")));
    }

    // Qt Test calls this after initTestCase, so m_program is already set when the rows copy it.
    void execExpansion_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<CommandLines>("expected");
        const QString tool = m_program;
        QTest::newRow("file list") << "tool --new %F" << QStringList{"/a b", "/c"}
                                   << CommandLines{{tool, "--new", "/a b", "/c"}};
        // %f takes a single file, so two files give two command lines, where %F above puts both
        // into one.
        QTest::newRow("one start per file") << "tool %f" << QStringList{"/a", "/b"}
                                            << CommandLines{{tool, "/a"}, {tool, "/b"}};
        QTest::newRow("no files drops the code") << "tool %u" << QStringList()
                                                 << CommandLines{{tool}};
        // Without the C++ escaping the value reads tool "--title=a \"b\" \$c". The quotes keep the
        // spaces inside one argument, and each backslash goes while the character after it stays.
        QTest::newRow("quoted argument with escapes")
            << "tool \"--title=a \\\"b\\\" \\$c\"" << QStringList()
            << CommandLines{{tool, "--title=a \"b\" $c"}};
        QTest::newRow("percent and name") << "tool 100%% %c" << QStringList()
                                          << CommandLines{{tool, "100%", "Tool"}};
        QTest::newRow("deprecated codes vanish") << "tool %d %m %F" << QStringList{"/x"}
                                                 << CommandLines{{tool, "/x"}};
        QTest::newRow("shell text stays literal") << "tool ;rm -rf $HOME %F" << QStringList{"/x"}
                                                  << CommandLines{{tool, ";rm", "-rf", "$HOME", "/x"}};
        // An Exec line that cannot be parsed gives an empty list, not a list holding an empty
        // command.
        QTest::newRow("unterminated quote") << "tool \"open" << QStringList() << CommandLines();
        QTest::newRow("absolute program") << m_program + " %F" << QStringList{"/x"}
                                          << CommandLines{{tool, "/x"}};
        QTest::newRow("missing program") << "nothing-here %F" << QStringList{"/x"}
                                         << CommandLines();
    }

    void execExpansion()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, files);
        QFETCH(CommandLines, expected);
        const QString path = write("expand.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec="
                                                         + exec.toUtf8() + "\n");
        const auto entry = DesktopEntry::load(path, "expand.desktop");
        QVERIFY(entry);
        QCOMPARE(entry->commandLines(files), expected);
        // An empty expectation stands for an entry that cannot be started, so isInstalled must
        // agree with commandLines in every row.
        QCOMPARE(entry->isInstalled(), !expected.isEmpty());
    }

    void findByDesktopId()
    {
        write("org-example-nested.desktop", "");
        QFile::remove(m_dir.filePath("share/applications/org-example-nested.desktop"));
        write("org/example-nested.desktop",
              "[Desktop Entry]\nType=Application\nName=Nested\nExec=tool\n");
        // A dash in an ID may stand for a folder separator: here the first one does, giving
        // org/example-nested.desktop, and the second belongs to the file name.
        const auto nested = DesktopEntry::find("org-example-nested.desktop");
        QVERIFY(nested);
        QCOMPARE(nested->name, "Nested");

        write("hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nExec=tool\nHidden=true\n");
        QVERIFY(!DesktopEntry::find("hidden.desktop"));
        write("link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.com\n");
        QVERIFY(!DesktopEntry::find("link.desktop"));
        QVERIFY(!DesktopEntry::find("../applications/link.desktop"));
        QVERIFY(!DesktopEntry::find("missing.desktop"));

        // Exec names a program that exists, so only the absent TryExec can make the entry count as
        // not installed. It is still found.
        write("try.desktop",
              "[Desktop Entry]\nType=Application\nName=T\nTryExec=absent-tool\nExec=tool\n");
        const auto tryExec = DesktopEntry::find("try.desktop");
        QVERIFY(tryExec);
        QVERIFY(!tryExec->isInstalled());
    }

    // What stands in an entry's place and is no regular file of an entry's size is no entry: it
    // is neither opened nor read without end, and it hides nothing behind it that it names.
    void hostileEntryIsNoEntry_data() { HostileStoredFile::addRows(); }

    void hostileEntryIsNoEntry()
    {
        QFETCH(QString, kind);
        // The body is a valid application entry, so a refusal below comes from what stands at the
        // path and not from this text.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Hostile\nExec=tool\n";
        const QString path = m_dir.filePath("share/applications/hostile.desktop");
        QVERIFY(HostileStoredFile::make(kind, path, DesktopEntry::sizeLimit, entry));
        const HostileStoredFile::FifoReaders readers({path});
        QVERIFY(!DesktopEntry::load(path, "hostile.desktop"));
        QVERIFY(!DesktopEntry::find("hostile.desktop"));
        QCOMPARE(readers.count(), 0);
        QVERIFY(HostileStoredFile::isIntact(kind, path, DesktopEntry::sizeLimit));
        // Every row uses the same path, so it is cleared for the next one.
        QFile::remove(path);
    }
};

TOVREL_TEST_MAIN(tst_DesktopEntry)
#include "tst_DesktopEntry.moc"
