// How the programs of the sanitizer build report what the sanitizers find, however they are
// started: from any folder, with none of the sanitizers' variables set, each stops with a report
// that names where it happened: a leak of its own (also one of the small items GLib makes for it),
// undefined behaviour, and a size given to delete other than the one the item was made with
// (checked in the program's own code); what the libraries keep or lose by themselves does not
// stop it, however its stack is unwound. The G_SLICE the build sets for a program stays its own.
// In an ordinary build there is nothing to check.

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class tst_SanitizerSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void programsReportWhatTheSanitizersFind_data()
    {
        QTest::addColumn<QString>("program"); // "probe", or "preview" for one showing a file
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("withoutVariables"); // none of the sanitizers' variables set
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("report"); // texts of the report, in its order
        QTest::addColumn<QStringList>("setting"); // "NAME=value" for the program, on top
        const QStringList nothing;
        // A text of the program's own, forgotten.
        const QStringList leak{QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"),
                               QStringLiteral("forgetText")};
        QTest::newRow("own leak") << "probe" << "leak" << false << true << leak << nothing;
        QTest::newRow("own leak, no variables")
            << "probe" << "leak" << true << true << leak << nothing;
        // Memory GLib allocated for the program, forgotten, is the program's leak, whatever its
        // size: a text, a block as large as one of GLib's quark tables, a GString's text grown
        // to one.
        const auto leakThroughGLib = [](const char *size, const char *allocator) {
            return QStringList{QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"),
                               QStringLiteral("Direct leak of %1 byte(s)").arg(QLatin1String(size)),
                               QLatin1String(allocator)};
        };
        QTest::newRow("own leak through GLib")
            << "probe" << "glib leak" << true << true << leakThroughGLib("10", "g_malloc")
            << nothing;
        QTest::newRow("own 16 KiB block through GLib")
            << "probe" << "glib block" << true << true << leakThroughGLib("16384", "g_malloc")
            << nothing;
        QTest::newRow("own GString text of 10,010 characters")
            << "probe" << "glib string" << true << true << leakThroughGLib("16384", "g_realloc")
            << nothing;
        // The small items GLib makes for the program in its slice allocator's pages, which stay
        // reachable, are blocks of their own, in a program that loads GLib before its main (as
        // Qt does): a GError, a GList's link.
        QTest::newRow("own GError through GLib")
            << "probe" << "glib error" << true << true << leakThroughGLib("16", "g_malloc")
            << nothing;
        QTest::newRow("own GList link through GLib")
            << "probe" << "glib list" << true << true << leakThroughGLib("24", "g_malloc")
            << nothing;
        // The G_SLICE that makes them so is the program's own: the programs it starts get the
        // one of whoever started it, or none.
        QTest::newRow("a program started without G_SLICE starts others without")
            << "probe" << "child environment" << true << false
            << QStringList{QStringLiteral("child sees G_SLICE=(none)")} << nothing;
        QTest::newRow("the G_SLICE it was given reaches the programs it starts")
            << "probe" << "child environment" << true << false
            << QStringList{QStringLiteral("child sees G_SLICE=always-malloc")}
            << QStringList{QStringLiteral("G_SLICE=always-malloc")};
        // What GIO's Trash loses when it refuses an item is its own; what the program forgets
        // beside it, the error the Trash hands back among it, is not. The probe sends an item
        // to the Trash from a folder it cannot write (as another user when the test runs as
        // root).
        QTest::newRow("a refused Trash, nothing lost")
            << "probe" << "refused trash" << true << false << nothing << nothing;
        QTest::newRow("own leak beside a refused Trash")
            << "probe" << "refused trash, leak" << true << true << leak << nothing;
        QTest::newRow("the error of a refused Trash forgotten")
            << "probe" << "refused trash, error forgotten" << true << true
            << leakThroughGLib("16", "g_malloc") << nothing;
        // Undefined behaviour stops the program with the stack that led there.
        const QStringList overflow{QStringLiteral("runtime error: signed integer overflow"),
                                   QStringLiteral("#0 "), QStringLiteral("#1 ")};
        QTest::newRow("undefined behaviour")
            << "probe" << "overflow" << false << true << overflow << nothing;
        QTest::newRow("undefined behaviour, no variables")
            << "probe" << "overflow" << true << true << overflow << nothing;
        // The size given to delete is checked in the program's own code.
        QTest::newRow("own delete of the wrong size") << "probe" << "mismatch" << false << true
            << QStringList{QStringLiteral("ERROR: AddressSanitizer: new-delete-type-mismatch"),
                           QStringLiteral("deleteWithTheWrongSize")} << nothing;
        // What the preview's page handler forgets is the program's leak, though the web engine
        // calls it; what the engine keeps to the end is the engine's.
        QTest::newRow("own leak while a page is answered")
            << "preview" << "leak" << true << true
            << QStringList{QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"),
                           QStringLiteral("leakWhileAnswering")} << nothing;
        QTest::newRow("a page shown, nothing lost")
            << "preview" << "quiet" << true << false << nothing << nothing;
        // What Qt Multimedia and the media framework under it lose is theirs, a sound played
        // with no sound server to hear it included; what the program forgets meanwhile is not.
        // So with each allocation's stack unwound fast, as the program itself unwinds it, where
        // GLib's allocator is the last frame it finds.
        const QStringList leakWhilePlaying{
            QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"),
            QStringLiteral("leakWhilePlaying")};
        const QStringList fastStacks{QStringLiteral("LSAN_OPTIONS=fast_unwind_on_malloc=1")};
        QTest::newRow("a sound shown, nothing lost")
            << "preview" << "sound" << true << false << nothing << nothing;
        QTest::newRow("own leak while a sound is shown")
            << "preview" << "sound leak" << true << true << leakWhilePlaying << nothing;
        QTest::newRow("sounds and a film shown in turn, stacks unwound fast, nothing lost")
            << "preview" << "media" << true << false << nothing << fastStacks;
        QTest::newRow("own leak while a film is shown, stacks unwound fast")
            << "preview" << "media leak" << true << true << leakWhilePlaying << fastStacks;
        // The tables GLib's quarks outgrow (GStreamer makes more than 2048) are GLib's to drop.
        QTest::newRow("GLib's quark tables")
            << "preview" << "quarks" << true << false << nothing << nothing;
        // What Qt PDF loses for a document it cannot open is its own.
        QTest::newRow("a damaged PDF shown, nothing lost")
            << "preview" << "damaged pdf" << true << false << nothing << nothing;
        // A program that loses nothing ends well.
        QTest::newRow("nothing lost") << "probe" << "quiet" << true << false << nothing << nothing;
    }

    void programsReportWhatTheSanitizersFind()
    {
#ifndef TOVREL_SANITIZER_PROBE
        QSKIP("an ordinary build: no sanitizer to check");
#else
        QFETCH(QString, program);
        QFETCH(QString, what);
        QFETCH(bool, withoutVariables);
        QFETCH(bool, fails);
        QFETCH(QStringList, report);
        QFETCH(QStringList, setting);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        QProcess probe;
        probe.setWorkingDirectory(elsewhere.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (withoutVariables) {
            for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "G_SLICE"})
                environment.remove(QLatin1String(name));
        }
        const QString path = program == QLatin1String("preview")
            ? QStringLiteral(TOVREL_SANITIZER_PREVIEW_PROBE)
            : QStringLiteral(TOVREL_SANITIZER_PROBE);
        QStringList arguments{what};
        QString locked;
        const auto unlock = qScopeGuard([&locked] { // so that the folder can go
            if (!locked.isEmpty())
                QFile::setPermissions(locked,
                                      QFile::permissions(locked) | QFileDevice::WriteOwner);
        });
        if (what.startsWith(QLatin1String("refused trash"))) {
            // An item in a folder nobody may write but root, and a home whose Trash anybody may.
            QDir folder(elsewhere.path());
            QVERIFY(folder.mkdir(QStringLiteral("locked")) && folder.mkdir(QStringLiteral("home")));
            QFile item(folder.filePath(QStringLiteral("locked/item.txt")));
            QVERIFY(item.open(QIODevice::WriteOnly) && item.write("item") == 4);
            item.close();
            const auto readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther;
            const auto writable = readable | QFileDevice::WriteOwner | QFileDevice::WriteGroup
                | QFileDevice::WriteOther;
            QVERIFY(QFile::setPermissions(elsewhere.path(), readable | QFileDevice::WriteOwner));
            locked = folder.filePath(QStringLiteral("locked"));
            QVERIFY(QFile::setPermissions(locked, readable));
            QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("home")), writable));
            environment.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
            environment.insert(QStringLiteral("XDG_DATA_HOME"),
                               folder.filePath(QStringLiteral("home")));
            arguments.append(item.fileName());
        }
        for (const QString &variable : std::as_const(setting))
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        probe.setProcessEnvironment(environment);
        if (arguments.size() > 1 && TestEnvironment::canRunAsNobody()) {
            const QStringList asNobody{QStringLiteral("--reuid=65534"),
                                       QStringLiteral("--regid=65534"),
                                       QStringLiteral("--clear-groups"), path};
            probe.start(QStringLiteral("setpriv"), asNobody + arguments);
        } else {
            probe.start(path, arguments);
        }
        QVERIFY(probe.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2((probe.exitCode() != 0) == fails, qPrintable(errors));
        qsizetype from = 0;
        for (const QString &text : std::as_const(report)) {
            const qsizetype at = errors.indexOf(text, from);
            QVERIFY2(at >= 0, qPrintable(text + QStringLiteral(" not in:\n") + errors));
            from = at + text.size();
        }
#endif
    }
};

TOVREL_TEST_MAIN(tst_SanitizerSetup)

#include "tst_SanitizerSetup.moc"
