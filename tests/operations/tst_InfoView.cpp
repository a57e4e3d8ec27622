/*
 * Drives InfoView through real files in a temporary folder and compares the texts it shows with
 * expected Japanese strings. Most tests build an item on disk, show a view for it, wait for
 * isLoaded() and then read the rows, name, path and kind. A folder's size and item count come
 * later from a worker thread, so those tests wait for itemCount() too, and some hold the worker at
 * a semaphore to see the state in between. The formatting helpers for locations and permissions
 * are called directly, with no view. Time zone and default locale are process-wide and set once
 * before the first test.
 */
#include "TestEnvironment.h"

#include "model/ColorText.h"
#include "operations/InfoView.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Row = InfoView::Row;

namespace
{

// Gives the file its size by resizing it, not by writing data, so 1,234,567 bytes cost no buffer
// and a size of 0 leaves an empty file. An existing file is cut to nothing when it is opened.
bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.resize(size);
}

// 2024-01-05 15:04:05 UTC; the tests run with TZ=UTC.
const QDateTime knownTime(QDate(2024, 1, 5), QTime(15, 4, 5), Qt::UTC);
const QString knownTimeText = QStringLiteral("2024年1月5日 15:04:05");

// Sets the access and modification times of the item itself. AT_SYMLINK_NOFOLLOW matters for the
// link fixtures: without it the call would change the target, and would fail for a broken link.
bool setModified(const QString &path, const QDateTime &time)
{
    struct timespec times[2];
    times[0].tv_sec = time.toSecsSinceEpoch();
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                       AT_SYMLINK_NOFOLLOW) == 0;
}

// Built from the effective user and group, which the items made by these tests are expected to
// carry. Both ids need an entry in the system's databases, because the results are dereferenced at
// once.
QString ownerText()
{
    return QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name) + QStringLiteral(" / ")
        + QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name);
}

// Returns the value of the first row with this label, or an empty string if there is none. A
// missing row therefore compares equal to "", which rowsOfItems() uses to expect no link row.
QString valueOf(const QList<Row> &rows, const QString &label)
{
    for (const Row &row : rows) {
        if (row.label == label)
            return row.value;
    }
    return {};
}

// Keeps the order of the rows, so comparing the result with a list checks order, missing rows and
// extra rows in one step.
QStringList labelsOf(const QList<Row> &rows)
{
    QStringList labels;
    for (const Row &row : rows)
        labels.append(row.label);
    return labels;
}

// The rows in display order for an item that is neither a folder nor a link; a vanished item has
// the same ones.
const QStringList plainLabels = {
    QStringLiteral("サイズ"), QStringLiteral("場所"), QStringLiteral("作成日"),
    QStringLiteral("変更日"), QStringLiteral("アクセス権"), QStringLiteral("所有者"),
};
// A folder adds its item count directly after the size. That row exists only once the total has
// arrived.
const QStringList folderLabels = {
    QStringLiteral("サイズ"), QStringLiteral("項目数"), QStringLiteral("場所"),
    QStringLiteral("作成日"), QStringLiteral("変更日"), QStringLiteral("アクセス権"),
    QStringLiteral("所有者"),
};
// Built from plainLabels, so it has to stay below it: constants in one source file are initialised
// in the order they are written.
const QStringList linkLabels = plainLabels + QStringList{QStringLiteral("リンク先")};

} // namespace

class tst_InfoView : public QObject
{
    Q_OBJECT

private:
    // Made anew by init() and removed by cleanup(), which Qt Test runs around every data row, so
    // rows can reuse file names without meeting each other's items.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Showing the view starts its reads, as a panel does.
    static std::unique_ptr<InfoView> shown(const QUrl &url)
    {
        // The caller owns the view. It comes back before its reads are done, so callers wait for
        // isLoaded() before they look at the rows.
        auto view = std::make_unique<InfoView>(url);
        view->show();
        return view;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The C library takes up the new zone only after tzset(). With UTC in force, knownTimeText
        // matches knownTime on a machine in any zone.
        qputenv("TZ", "UTC");
        ::tzset();
        // An English default locale changes none of the texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // The order counts: the test's own totals function is dropped first, then both pools run
        // dry, and only then does the folder go, so no worker is still reading it while it is
        // deleted.
        InfoView::setFolderTotalsForTesting({});
        ThreadPools::utility()->waitForDone();
        ThreadPools::userInitiated()->waitForDone();
        m_dir.reset();
    }

    // The quieter texts (the kind, the names of the details, the whole path) read on the panel in
    // a light palette whose colour for disabled text is a pale grey, and in dark ones; a change
    // of the palette while the panel is open is followed.
    void secondaryTextsRead_data()
    {
        QTest::addColumn<QPalette>("first");
        QTest::addColumn<QPalette>("then");
        // setColor() without a group sets a role for all groups, including the disabled one. The
        // disabled colour must therefore be set after it, or it would be overwritten by the normal
        // text colour.
        const auto palette = [](QColor window, QColor text, QColor disabled) {
            QPalette made(window);
            made.setColor(QPalette::Window, window);
            made.setColor(QPalette::Base, window);
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
                made.setColor(role, text);
                made.setColor(QPalette::Disabled, role, disabled);
            }
            return made;
        };
        // The disabled colours are chosen to fail the check below. By the WCAG formula, 0xBE grey
        // on 0xEF is about 1.6:1 and 0x7F on 0x35 about 3.1:1, so a view that simply used the
        // disabled colour would not reach 4.5:1.
        const QPalette light = palette(QColor(0xEF, 0xEF, 0xEF), Qt::black, QColor(0xBE, 0xBE, 0xBE));
        const QPalette dark = palette(QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x7F, 0x7F, 0x7F));
        const QPalette blueDark
            = palette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1), QColor(0x4D, 0x52, 0x57));
        QTest::newRow("light") << light << light;
        QTest::newRow("dark") << dark << dark;
        // Where the two palettes differ, the view is created in the first and judged in the
        // second, so colours worked out once at construction would fail.
        QTest::newRow("light, then dark") << light << dark;
        QTest::newRow("dark, then light") << dark << light;
        QTest::newRow("a dark blue-grey one") << blueDark << blueDark;
    }

    void secondaryTextsRead()
    {
        QFETCH(QPalette, first);
        QFETCH(QPalette, then);
        const QPalette before = QGuiApplication::palette();
        QApplication::setPalette(first);
        const QString item = path("report.txt");
        QVERIFY(writeFile(item, 10));
        auto view = shown(QUrl::fromLocalFile(item));
        QTRY_VERIFY(view->isLoaded());
        QApplication::setPalette(then);
        // The new palette may reach the view only after events have run, so the colours are read
        // once its window colour has changed.
        QTRY_COMPARE(view->palette().color(QPalette::Window), then.color(QPalette::Window));
        const QColor background = then.color(QPalette::Window);
        // A failed QVERIFY2 returns from this lambda only. The failure is still recorded, and the
        // loops go on to the remaining texts.
        const auto reads = [&background](const QColor &colour, const QString &what) {
            const double ratio = contrastRatio(colour, background);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                                  .arg(what, colour.name(), background.name())
                                                  .arg(ratio, 0, 'f', 2)));
        };
        // Counts the texts that were checked: the path, the kind and two row labels make 4.
        // Without the count, a text that was not found would pass unnoticed.
        int seen = 0;
        for (QTextEdit *text : view->findChildren<QTextEdit *>()) {
            if (text->toPlainText() == item) {
                reads(text->palette().color(QPalette::Text), QStringLiteral("path"));
                ++seen;
            }
        }
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->text() == view->kindText() || label->text() == QStringLiteral("サイズ")
                || label->text() == QStringLiteral("アクセス権")) {
                reads(label->palette().color(QPalette::WindowText), label->text());
                ++seen;
            }
        }
        QCOMPARE(seen, 4);
        QApplication::setPalette(before);
    }

    void rowsOfItems_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("kindOf"); // the name whose MIME comment is the kind, or a marker

        // Sizes use decimal units: 1,234,567 / 1,000,000 gives 1.2 MB.
        QTest::newRow("file") << "file" << "report.txt" << plainLabels
                              << "1.2 MB（1,234,567 バイト）" << "rw-r--r--（644）" << ""
                              << "report.txt";
        QTest::newRow("empty file") << "empty" << "notes.md" << plainLabels
                                    << "ゼロ KB（0 バイト）" << "rw-r--r--（644）" << ""
                                    << "notes.md";
        QTest::newRow("hidden file") << "hidden" << ".secret" << plainLabels
                                     << "5 バイト（5 バイト）" << "rw-------（600）" << ""
                                     << ".secret";
        // The size covers the whole tree, hidden files included: 100 + 7 + 1000 = 1,107 bytes,
        // shown as 1 KB without decimals.
        QTest::newRow("folder") << "folder" << "Projects" << folderLabels
                                << "1 KB（1,107 バイト）" << "rwxr-x---（750）" << ""
                                << "<folder>";
        // A link is described by itself, not by its target: its size is the length of the stored
        // destination. "report.txt" has 10 characters, while the file it points to has 3 bytes.
        QTest::newRow("relative link") << "link" << "alias.txt" << linkLabels
                                       << "10 バイト（10 バイト）" << "rwxrwxrwx（777）"
                                       << "report.txt" << "alias.txt";
        // The kind is the exception: a link to a folder shows the folder kind, though its size is
        // the 7 characters of "target/".
        QTest::newRow("link to a folder")
            << "folderLink" << "shortcut" << linkLabels << "7 バイト（7 バイト）"
            << "rwxrwxrwx（777）" << "target/" << "<folder>";
        QTest::newRow("broken link") << "brokenLink" << "dangling" << linkLabels
                                     << "14 バイト（14 バイト）" << "rwxrwxrwx（777）"
                                     << "missing/target" << "dangling";
        // Nothing read is no size, not a size of zero.
        QTest::newRow("vanished item") << "none" << "gone.txt" << plainLabels << "--" << "--"
                                       << "" << "";
    }

    void rowsOfItems()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QStringList, labels);
        QFETCH(QString, size);
        QFETCH(QString, permissions);
        QFETCH(QString, link);
        QFETCH(QString, kindOf);

        const QString item = path(name);
        const QByteArray native = QFile::encodeName(item);
        if (fixture == "file") {
            QVERIFY(writeFile(item, 1234567));
            // Set explicitly, because the mode of a new file depends on the umask of whoever runs
            // the tests.
            QCOMPARE(::chmod(native.constData(), 0644), 0);
        } else if (fixture == "empty") {
            QVERIFY(writeFile(item, 0));
            QCOMPARE(::chmod(native.constData(), 0644), 0);
        } else if (fixture == "hidden") {
            QVERIFY(writeFile(item, 5));
            QCOMPARE(::chmod(native.constData(), 0600), 0);
        } else if (fixture == "folder") {
            // mkpath() creates the folder itself along with "sub".
            QVERIFY(QDir().mkpath(item + "/sub"));
            QVERIFY(writeFile(item + "/a.txt", 100));
            QVERIFY(writeFile(item + "/.hidden", 7));
            QVERIFY(writeFile(item + "/sub/b.bin", 1000));
            QCOMPARE(::chmod(native.constData(), 0750), 0);
        } else if (fixture == "link") {
            QVERIFY(writeFile(path("report.txt"), 3));
            QCOMPARE(::symlink("report.txt", native.constData()), 0);
        } else if (fixture == "folderLink") {
            QVERIFY(QDir().mkpath(path("target")));
            QCOMPARE(::symlink("target/", native.constData()), 0);
        } else if (fixture == "brokenLink") {
            QCOMPARE(::symlink("missing/target", native.constData()), 0);
        }
        // Has to follow the building of the fixture, since adding entries to a folder or writing
        // to a file would move the modification time again.
        if (fixture != "none")
            QVERIFY(setModified(item, knownTime));

        auto view = shown(QUrl::fromLocalFile(item));
        QTRY_VERIFY(view->isLoaded());
        // isLoaded() covers the details but not the folder's total. Without this wait the count
        // row could still be missing and the size not yet known.
        if (fixture == "folder")
            QTRY_VERIFY(view->itemCount().has_value());

        const QList<Row> rows = view->rows();
        QCOMPARE(labelsOf(rows), labels);
        QCOMPARE(valueOf(rows, "サイズ"), size);
        QCOMPARE(valueOf(rows, "場所"), m_dir->path());
        QCOMPARE(valueOf(rows, "アクセス権"), permissions);
        QCOMPARE(valueOf(rows, "リンク先"), link);
        QCOMPARE(view->nameText(), name);
        QCOMPARE(view->pathText(), item);

        if (fixture == "none") {
            QCOMPARE(valueOf(rows, "作成日"), "--");
            QCOMPARE(valueOf(rows, "変更日"), "--");
            QCOMPARE(valueOf(rows, "所有者"), "--");
            QCOMPARE(view->kindText(), QString());
            return;
        }
        QCOMPARE(valueOf(rows, "変更日"), knownTimeText);
        // Only checked for being filled in: the value is either a date or "--", depending on the
        // file system.
        QVERIFY(!valueOf(rows, "作成日").isEmpty());
        QCOMPARE(valueOf(rows, "所有者"), ownerText());
        // Only direct children count: a.txt, .hidden and sub make 3. The file inside sub adds to
        // the size but not to this number.
        if (fixture == "folder")
            QCOMPARE(valueOf(rows, "項目数"), "3 項目");
        // MIME comments vary with the system's language and database, so the expected kind is
        // looked up here. MatchExtension goes by the name alone, which also works for a link whose
        // target is missing.
        const QString kind = kindOf == "<folder>"
            ? QMimeDatabase().mimeTypeForName("inode/directory").comment()
            : QMimeDatabase().mimeTypeForFile(kindOf, QMimeDatabase::MatchExtension).comment();
        QCOMPARE(view->kindText(), kind);
    }

    void creationDateWhereTheFileSystemKeepsIt()
    {
        const QString item = path("born.txt");
        QVERIFY(writeFile(item, 1));
        const QDateTime birth = QFileInfo(item).birthTime();
        // Not every file system records a birth time, and without one there is no date to compare.
        if (!birth.isValid())
            QSKIP("this file system keeps no creation time");
        auto view = shown(QUrl::fromLocalFile(item));
        QTRY_VERIFY(view->isLoaded());
        const QString text = valueOf(view->rows(), "作成日");
        QVERIFY(text != "--");
        // The year is taken in UTC to agree with the zone set in initTestCase(). The full format
        // is already checked through the modification date.
        QVERIFY2(text.contains(QString::number(birth.toUTC().date().year())), qPrintable(text));
    }

    void folderSizeArrivesLater_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty folder") << 0 << "ゼロ KB（0 バイト）" << "0 項目";
        // 2 files of 2,048 bytes make 4,096 bytes, which is 4 KB in decimal units.
        QTest::newRow("two files") << 2 << "4 KB（4,096 バイト）" << "2 項目";
    }

    void folderSizeArrivesLater()
    {
        QFETCH(int, files);
        QFETCH(QString, size);
        QFETCH(QString, count);
        const QString folder = path("Folder");
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < files; ++i)
            QVERIFY(writeFile(folder + QStringLiteral("/f%1").arg(i), 2048));

        // The semaphore starts empty, so the reader blocks until release() and the state before
        // the total can be checked without racing it. The lambda holds a shared pointer, which
        // keeps the semaphore alive for as long as a worker may use it.
        auto gate = std::make_shared<QSemaphore>();
        InfoView::setFolderTotalsForTesting([gate](const QString &p) {
            gate->acquire();
            return InfoView::readFolderTotals(p);
        });
        // The URL ends in "/" on purpose, for the name and path checks at the end.
        auto view = shown(QUrl::fromLocalFile(folder + "/"));
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(valueOf(view->rows(), "サイズ"), "計算中…");
        QVERIFY(!labelsOf(view->rows()).contains("項目数"));
        QVERIFY(!view->folderSize());

        // Created after loading and before the release, so it hears only the change that brings
        // the total. Size and count must arrive together in one signal, not in two.
        QSignalSpy changed(view.get(), &InfoView::contentChanged);
        gate->release();
        QTRY_VERIFY(view->itemCount().has_value());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(labelsOf(view->rows()), folderLabels);
        QCOMPARE(valueOf(view->rows(), "サイズ"), size);
        QCOMPARE(valueOf(view->rows(), "項目数"), count);
        // The trailing "/" of the URL is not part of the item's path or name.
        QCOMPARE(view->nameText(), "Folder");
        QCOMPARE(view->pathText(), folder);
    }

    // Passes if nothing crashes: the result of a finished count must not touch a view that has
    // been destroyed.
    void viewGoneBeforeTheTotalArrives()
    {
        const QString folder = path("Folder");
        QVERIFY(QDir().mkpath(folder));
        auto gate = std::make_shared<QSemaphore>();
        InfoView::setFolderTotalsForTesting([gate](const QString &p) {
            gate->acquire();
            return InfoView::readFolderTotals(p);
        });
        auto view = shown(QUrl::fromLocalFile(folder));
        QTRY_VERIFY(view->isLoaded());
        // The view is destroyed while its count is still held at the gate. The release has to come
        // before waitForDone(), which would otherwise wait for a worker that can never finish.
        view.reset();
        gate->release();
        ThreadPools::utility()->waitForDone();
        QCoreApplication::processEvents(); // the result comes back to a view that is gone
        QCoreApplication::processEvents();
    }

    void folderThatVanishesWhileCounting()
    {
        const QString folder = path("Folder");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + "/x", 10));
        auto gate = std::make_shared<QSemaphore>();
        InfoView::setFolderTotalsForTesting([gate](const QString &p) {
            gate->acquire();
            return InfoView::readFolderTotals(p);
        });
        auto view = shown(QUrl::fromLocalFile(folder));
        QTRY_VERIFY(view->isLoaded());
        // Removed after the details were read but before the count may start, so the rows hold
        // values that are out of date by the time the total comes back.
        QVERIFY(QDir(folder).removeRecursively());
        gate->release();
        // The count does get a value, 0, instead of staying unset: a folder that is gone still
        // ends the counting state.
        QTRY_VERIFY(view->itemCount().has_value());
        QCOMPARE(*view->itemCount(), 0);
        // What is left of it is what the panel now shows: nothing to read.
        QCOMPARE(valueOf(view->rows(), "サイズ"), "--");
        QCOMPARE(valueOf(view->rows(), "アクセス権"), "--");
        QCOMPARE(valueOf(view->rows(), "所有者"), "--");
    }

    void locationText_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("location");
        QTest::newRow("in the home folder") << "/home/ann/a.txt" << "/home/ann" << "~";
        QTest::newRow("in Documents") << "/home/ann/Documents/a.txt" << "/home/ann"
                                      << "~/Documents";
        QTest::newRow("elsewhere") << "/usr/share/applications/x.desktop" << "/home/ann"
                                   << "/usr/share/applications";
        // "/home/anna" begins with "/home/ann" as text, so comparing prefixes without regard to
        // the separator would wrongly give "~na".
        QTest::newRow("name that extends the home's")
            << "/home/anna/a.txt" << "/home/ann" << "/home/anna";
        // The location is the folder that holds the item, so the home folder itself shows "/home"
        // and not "~".
        QTest::newRow("the home folder itself") << "/home/ann" << "/home/ann" << "/home";
        QTest::newRow("at the root") << "/etc" << "/home/ann" << "/";
        QTest::newRow("the root") << "/" << "/home/ann" << "/";
    }

    void locationText()
    {
        QFETCH(QString, item);
        QFETCH(QString, home);
        QFETCH(QString, location);
        // Works on the strings alone: the home folder is passed in, and none of these paths has to
        // exist.
        QCOMPARE(InfoView::locationText(item, home), location);
    }

    // Checks that the view passes the user's actual home folder on to the location text, which the
    // rows above cannot show because they supply their own.
    void itemInTheRealHomeFolder()
    {
        const QString item = QDir::homePath() + "/info-home.txt";
        QVERIFY(writeFile(item, 1));
        auto view = shown(QUrl::fromLocalFile(item));
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(valueOf(view->rows(), "場所"), "~");
        // The file lies outside the temporary folder, so cleanup() would not remove it.
        QVERIFY(QFile::remove(item));
    }

    void permissionsText_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("mode"); // -1: attributes without access bits
        QTest::addColumn<QString>("text");
        QTest::newRow("755") << true << 0755 << "rwxr-xr-x（755）";
        QTest::newRow("644") << true << 0644 << "rw-r--r--（644）";
        QTest::newRow("none") << true << 0 << "---------（0）";
        // Bits above 0777 appear only in the number: 04755 keeps the letters of 0755 but shows
        // 4755.
        QTest::newRow("set-user-id") << true << 04755 << "rwxr-xr-x（4755）";
        QTest::newRow("sticky") << true << 01777 << "rwxrwxrwx（1777）";
        // Each class has a different single bit, 4, 2 and 1, so mixing up owner, group and others
        // would change the text.
        QTest::newRow("odd bits") << true << 0421 << "r---w---x（421）";
        QTest::newRow("no access bits") << true << -1 << "--";
        QTest::newRow("no attributes") << false << 0 << "--";
    }

    void permissionsText()
    {
        QFETCH(bool, present);
        QFETCH(int, mode);
        QFETCH(QString, text);
        std::optional<ItemAttributes> attributes;
        if (present) {
            // Attributes that exist but carry no permissions are a separate case from no
            // attributes at all, and from a mode of 0, which is a real value shown as nine dashes
            // and 0.
            attributes = ItemAttributes();
            if (mode >= 0)
                attributes->permissions = uint(mode);
        }
        QCOMPARE(InfoView::permissionsText(attributes), text);
    }

    void copyPathPutsThePathOnTheClipboard()
    {
        const QString item = path("with space.txt");
        QVERIFY(writeFile(item, 1));
        // A known text first, so a path left on the clipboard from elsewhere cannot make the final
        // comparison pass.
        QGuiApplication::clipboard()->setText("before");
        auto view = shown(QUrl::fromLocalFile(item));
        auto *button = view->findChild<QPushButton *>();
        QVERIFY(button);
        QCOMPARE(button->text(), "パスをコピー");
        // Clicked without waiting for isLoaded(): copying must work even while the details are
        // still being read.
        button->click();
        // The item is looked for first, off the main thread.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), item);
    }
};

TOVREL_TEST_GUI_MAIN(tst_InfoView)
#include "tst_InfoView.moc"
