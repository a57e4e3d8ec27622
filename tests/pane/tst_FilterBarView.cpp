#include "ByteNames.h"
#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/DirectoryReader.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "pane/StatusBarView.h"
#include "platform/Text.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace
{

QStringList topNames(const FileBrowserViewController &pane)
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->data(model->index(row, 0)).toString());
    return names;
}

QStringList selectedNames(const FileBrowserViewController &pane)
{
    QStringList names;
    for (FileNode *node : pane.selectedNodes())
        names.append(node->entry.name);
    return names;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

bool makeFile(const QString &path)
{
    return ByteNames::writeFile(FileSystem::encodePath(path), QByteArray());
}

// Types `text` a character at a time, as a keyboard or an input method hands it over (QTest's own
// typing knows Latin-1 only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QString &character : Text::graphemes(text)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
    }
}

// A pane in a shown, active window, as the user meets it.
struct Window
{
    QWidget host;
    FileBrowserViewController *pane = nullptr;
};

} // namespace

// The name filter as the user drives it: "/" or the command opens the bar, each typed letter
// narrows the top level, and Return, Tab, Down, Escape or the close button leave or end it.
class tst_FilterBarView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ByteNames::Cleanup m_bytes; // before m_dir goes
    int m_folders = 0;

    // A fresh folder holding an empty file for each name (bytes: any name the system allows).
    QString folderWith(const QList<QByteArray> &names)
    {
        const QString folder = m_dir.filePath(QStringLiteral("f%1").arg(++m_folders));
        if (!ByteNames::makeFolder(FileSystem::encodePath(folder)))
            return {};
        for (const QByteArray &name : names) {
            if (!ByteNames::writeFile(ByteNames::nativePath(folder, name), QByteArray()))
                return {};
        }
        return folder;
    }

    std::unique_ptr<Window> show(const QString &folder,
                                 FileBrowserViewController::FolderReader reader = {})
    {
        auto window = std::make_unique<Window>();
        window->pane = new FileBrowserViewController(QUrl::fromLocalFile(folder), std::move(reader));
        auto *layout = new QVBoxLayout(&window->host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(window->pane);
        window->host.resize(800, 500);
        window->host.show();
        window->host.activateWindow();
        if (!QTest::qWaitForWindowActive(&window->host))
            return nullptr;
        return window;
    }

    static bool waitForRows(const FileBrowserViewController &pane, int rows)
    {
        return QTest::qWaitFor([&] { return pane.outlineModel()->rowCount() == rows; });
    }

    // "/" in the list, then `text` typed into the field a key at a time.
    static bool typeFilter(FileBrowserViewController &pane, const QString &text)
    {
        FileOutlineView *list = pane.outlineView();
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_Slash, Qt::NoModifier);
        QLineEdit *field = pane.filterBar()->field();
        if (!pane.state()->isFiltering() || !pane.filterBar()->isVisible()
            || !QTest::qWaitFor([&] { return field->hasFocus(); }))
            return false;
        typeText(field, text);
        return field->text() == text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_bytes.path = FileSystem::encodePath(m_dir.path());
    }

    void init()
    {
        Preferences::setSort(FileSort{});
    }

    // What passes the filter: case, width and diacritics are set aside, kana voicing marks too
    // (they are diacritics to Unicode); nothing else is folded, and there is no fuzzy or romaji
    // matching.
    void matching_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");

        const QList<QByteArray> read{"README.md", "ReadMe.txt", "notes-read.txt", "thread", "other.txt"};
        QTest::newRow("case: lower case finds any case, at the start, middle and end")
            << read << "read" << QStringList{"README.md", "ReadMe.txt", "notes-read.txt", "thread"};
        QTest::newRow("case: upper case finds lower case")
            << read << "READ" << QStringList{"README.md", "ReadMe.txt", "notes-read.txt", "thread"};

        const QList<QByteArray> widths{"Report2024.pdf", "ＡＢＣ資料.txt", "memo.txt"};
        QTest::newRow("width: full-width letters and digits find half-width ones")
            << widths << "ｒｅｐｏｒｔ２０２" << QStringList{"Report2024.pdf"};
        QTest::newRow("width: half-width letters find full-width ones")
            << widths << "abc資" << QStringList{"ＡＢＣ資料.txt"};

        const QList<QByteArray> accents{"Café menu.txt", "cafeteria.txt", "Cafe\xcc\x81 decomposed.txt",
                                        "coffee.txt"};
        const QStringList cafes{"Café menu.txt", "cafeteria.txt", "Cafe\u0301 decomposed.txt"};
        QTest::newRow("accents: a plain text finds accented names") << accents << "cafe" << cafes;
        QTest::newRow("accents: an accented text finds plain names") << accents << "CAFÉ" << cafes;
        QTest::newRow("accents: a decomposed text finds composed names")
            << accents << "cafe\u0301" << cafes;

        const QList<QByteArray> kana{"カタログ.pdf", "ｶﾀﾛｸﾞ一覧.txt", "かたろぐ.txt", "カメラ.txt"};
        QTest::newRow("half-width kana: finds full-width kana")
            << kana << "ｶﾀﾛｸﾞ" << QStringList{"カタログ.pdf", "ｶﾀﾛｸﾞ一覧.txt"};
        QTest::newRow("half-width kana: found by full-width kana")
            << kana << "タログ" << QStringList{"カタログ.pdf", "ｶﾀﾛｸﾞ一覧.txt"};
        QTest::newRow("half-width kana: hiragana and katakana stay apart")
            << kana << "かた" << QStringList{"かたろぐ.txt"};

        const QList<QByteArray> voicing{"ガイド.txt", "カイト.txt", "サイト.txt", "パン.txt",
                                        "バン.txt", "ハンコ.txt", "ホン.txt"};
        QTest::newRow("kana voicing: a voiced kana finds the unvoiced one and itself")
            << voicing << "ガイ" << QStringList{"ガイド.txt", "カイト.txt"};
        QTest::newRow("kana voicing: an unvoiced kana finds the voiced one")
            << voicing << "カイト" << QStringList{"ガイド.txt", "カイト.txt"};
        QTest::newRow("kana voicing: semi-voiced, voiced and plain are one")
            << voicing << "パン" << QStringList{"パン.txt", "バン.txt", "ハンコ.txt"};
        QTest::newRow("kana voicing: half-width voicing marks too")
            << voicing << "ﾊﾞﾝ" << QStringList{"パン.txt", "バン.txt", "ハンコ.txt"};

        QTest::newRow("accents: marks that write a vowel in other scripts are kept")
            << QList<QByteArray>{"ที่นี่.txt", "ทาง.txt"} << "ที" << QStringList{"ที่นี่.txt"};

        QTest::newRow("no fuzzy or romaji matching")
            << QList<QByteArray>{"日本語.txt", "n-i-h.txt", "notes.txt"} << "nih" << QStringList{};
        QTest::newRow("no match: an empty list")
            << QList<QByteArray>{"a.txt", "b.txt"} << "zz" << QStringList{};
        QTest::newRow("a name that is not UTF-8 is matched as it is shown")
            << QList<QByteArray>{ByteNames::ffName, ByteNames::twinName, "plain.txt"} << "\\xff"
            << QStringList{"report\\xFF.txt"};
    }

    void matching()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        const QString folder = folderWith(names);
        QVERIFY(!folder.isEmpty());
        const auto window = show(folder);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, int(names.size())));
        // Everything selected before: what the filter hides is no longer selected.
        pane.outlineView()->selectAll();

        QVERIFY(typeFilter(pane, typed));
        QCOMPARE(pane.state()->filterText(), typed);
        QTRY_COMPARE(sorted(topNames(pane)), sorted(shown));
        QCOMPARE(pane.state()->visibleCount(), shown.size());
        QCOMPARE(pane.state()->selectedCount(), shown.isEmpty() ? 0 : 1);
        const QString count = QString::number(shown.size()) + QStringLiteral(" / ")
            + QString::number(names.size()) + QStringLiteral(" 項目");
        QCOMPARE(pane.filterBar()->countText(), count);
        QVERIFY2(pane.statusBar()->text().startsWith(count + QStringLiteral("（絞り込み中）")),
                 qPrintable(pane.statusBar()->text()));
        // A change of the matches selects the first row; no match selects nothing.
        QCOMPARE(selectedNames(pane).size(), shown.isEmpty() ? 0 : 1);
    }

    // How the field is left: Return, Tab and Down go to the list and keep a filter with a text;
    // an empty text, Escape and the close button end it. The list has the focus afterwards.
    void leavingTheField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key"); // 0: the close button
        QTest::addColumn<bool>("stillFiltering");

        QTest::newRow("Return with a text keeps the filter") << "b" << int(Qt::Key_Return) << true;
        QTest::newRow("Enter with a text keeps the filter") << "b" << int(Qt::Key_Enter) << true;
        QTest::newRow("Tab with a text keeps the filter") << "b" << int(Qt::Key_Tab) << true;
        QTest::newRow("Down with a text keeps the filter") << "b" << int(Qt::Key_Down) << true;
        QTest::newRow("Return with no text ends the filter") << "" << int(Qt::Key_Return) << false;
        QTest::newRow("Tab with no text ends the filter") << "" << int(Qt::Key_Tab) << false;
        QTest::newRow("Escape ends the filter") << "b" << int(Qt::Key_Escape) << false;
        QTest::newRow("the close button ends the filter") << "b" << 0 << false;
    }

    void leavingTheField()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(bool, stillFiltering);
        const auto window = show(folderWith({"abc.txt", "bcd.txt", "cde.txt"}));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 3));
        QVERIFY(typeFilter(pane, typed));
        QLineEdit *field = pane.filterBar()->field();

        if (key)
            QTest::keyClick(field, Qt::Key(key));
        else
            QTest::mouseClick(pane.filterBar()->closeButton(), Qt::LeftButton);

        QTRY_VERIFY(pane.outlineView()->hasFocus());
        QCOMPARE(pane.state()->isFiltering(), stillFiltering);
        QCOMPARE(pane.filterBar()->isVisible(), stillFiltering);
        if (stillFiltering) {
            QCOMPARE(pane.state()->filterText(), typed);
            QCOMPARE(topNames(pane), (QStringList{"abc.txt", "bcd.txt"}));
            QCOMPARE(selectedNames(pane), QStringList{"abc.txt"}); // the first row, for the keys
        } else {
            QCOMPARE(pane.state()->filterText(), QString());
            QCOMPARE(field->text(), QString());
            QCOMPARE(topNames(pane), (QStringList{"abc.txt", "bcd.txt", "cde.txt"}));
            QCOMPARE(pane.state()->visibleCount(), 3);
        }
    }

    // Escape in the list ends the filter; the items selected while filtering stay selected in the
    // whole list, and the list keeps the focus. The command while the list has the focus gives
    // the field the focus back, with its text.
    void escapeInTheListKeepsTheSelection()
    {
        const auto window = show(folderWith({"a1.txt", "b.txt", "a2.txt", "c.txt", "a3.txt"}));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 5));
        QVERIFY(typeFilter(pane, "a"));
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Return);
        QTRY_VERIFY(pane.outlineView()->hasFocus());
        QCOMPARE(topNames(pane), (QStringList{"a1.txt", "a2.txt", "a3.txt"}));

        pane.beginFilter();
        QTRY_VERIFY(pane.filterBar()->field()->hasFocus());
        QCOMPARE(pane.filterBar()->field()->text(), QStringLiteral("a"));
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Tab);
        QTRY_VERIFY(pane.outlineView()->hasFocus());

        QItemSelectionModel *selection = pane.outlineView()->selectionModel();
        selection->select(rowNamed(pane, "a2.txt"),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(rowNamed(pane, "a3.txt"),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(selectedNames(pane), (QStringList{"a1.txt", "a2.txt", "a3.txt"}));

        QTest::keyClick(pane.outlineView(), Qt::Key_Escape);
        QVERIFY(!pane.state()->isFiltering());
        QVERIFY(!pane.filterBar()->isVisible());
        QCOMPARE(topNames(pane), (QStringList{"a1.txt", "a2.txt", "a3.txt", "b.txt", "c.txt"}));
        QCOMPARE(selectedNames(pane), (QStringList{"a1.txt", "a2.txt", "a3.txt"}));
        QVERIFY(pane.outlineView()->hasFocus());
        QCOMPARE(pane.state()->selectedCount(), 3);
    }

    // A further letter that leaves the matches as they were does not show the rows again: the
    // user's selection stays. A change of the matches selects the first row.
    void sameMatchesKeepTheSelection()
    {
        const auto window = show(folderWith({"report-a.txt", "report-b.txt", "other.txt"}));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 3));
        QVERIFY(typeFilter(pane, "rep"));
        QCOMPARE(selectedNames(pane), QStringList{"report-a.txt"});
        pane.outlineView()->selectionModel()->select(
            rowNamed(pane, "report-b.txt"),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QSignalSpy reset(pane.outlineModel(), &QAbstractItemModel::layoutChanged);
        typeText(pane.filterBar()->field(), "o");
        QCOMPARE(reset.size(), 0);
        QCOMPARE(selectedNames(pane), QStringList{"report-b.txt"});

        typeText(pane.filterBar()->field(), "rt-b");
        QCOMPARE(topNames(pane), QStringList{"report-b.txt"});
        QCOMPARE(selectedNames(pane), QStringList{"report-b.txt"});
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Backspace);
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Backspace);
        QCOMPARE(topNames(pane), (QStringList{"report-a.txt", "report-b.txt"}));
        QCOMPARE(selectedNames(pane), QStringList{"report-a.txt"});
        // Deleting the whole text shows the whole list, the filter still open.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(pane.filterBar()->field(), Qt::Key_Backspace);
        QCOMPARE(pane.state()->filterText(), QString());
        QVERIFY(pane.state()->isFiltering());
        QCOMPARE(topNames(pane).size(), 3);
        QCOMPARE(pane.filterBar()->countText(), QString());
        QVERIFY(pane.statusBar()->text().startsWith(QStringLiteral("3 項目 / 1 項目を選択中")));
    }

    // Only the top level is filtered: an expanded folder whose name matches shows all of its
    // items, and stays expanded while the filter changes around it.
    void expandedFolderShowsAllItsItems()
    {
        const QString folder = folderWith({"notes.txt"});
        QVERIFY(QDir().mkpath(folder + "/docs"));
        QVERIFY(makeFile(folder + "/docs/alpha.txt"));
        QVERIFY(makeFile(folder + "/docs/beta.txt"));
        const auto window = show(folder);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 2));
        pane.outlineView()->expand(rowNamed(pane, "docs"));
        QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "docs")), 2);

        QVERIFY(typeFilter(pane, "do"));
        QCOMPARE(topNames(pane), QStringList{"docs"});
        const QModelIndex docs = rowNamed(pane, "docs");
        QVERIFY(pane.outlineView()->isExpanded(docs));
        QCOMPARE(pane.outlineModel()->rowCount(docs), 2);

        typeText(pane.filterBar()->field(), "x");
        QCOMPARE(topNames(pane), QStringList{});
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Escape);
        QCOMPARE(sorted(topNames(pane)), (QStringList{"docs", "notes.txt"}));
    }

    // A folder whose top level has not been read has no rows to filter.
    void unreadFolderShowsNoRows()
    {
        const QString folder = folderWith({"a.txt"});
        auto never = std::make_shared<QPromise<FileBrowserViewController::ReadResult>>();
        never->start();
        const auto window = show(folder, [never](const QUrl &, bool) { return never->future(); });
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(typeFilter(pane, "a"));
        QCOMPARE(pane.outlineModel()->rowCount(), 0);
        QCOMPARE(pane.state()->visibleCount(), 0);
        QCOMPARE(pane.filterBar()->countText(), QStringLiteral("0 / 0 項目"));
        window->host.close();
        never->addResult(FileBrowserViewController::ReadResult(QList<FileEntry>{}));
        never->finish();
    }

    // A reload of the folder filters the new entries; one that leaves the matches as they were
    // keeps the selection.
    void reloadFiltersTheNewEntries()
    {
        const QString folder = folderWith({"plan-a.txt", "plan-b.txt", "zeta.txt"});
        const auto window = show(folder);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 3));
        QVERIFY(typeFilter(pane, "plan"));
        pane.outlineView()->selectionModel()->select(
            rowNamed(pane, "plan-b.txt"),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QVERIFY(makeFile(folder + "/other.txt"));
        QSignalSpy loaded(&pane, &FileBrowserViewController::rootLoaded);
        pane.loadRoot();
        QVERIFY(loaded.wait());
        QCOMPARE(topNames(pane), (QStringList{"plan-a.txt", "plan-b.txt"}));
        QCOMPARE(selectedNames(pane), QStringList{"plan-b.txt"});
        QCOMPARE(pane.state()->itemCount(), 4);
        QCOMPARE(pane.filterBar()->countText(), QStringLiteral("2 / 4 項目"));

        QVERIFY(makeFile(folder + "/plan-c.txt"));
        QVERIFY(QFile::remove(folder + "/plan-a.txt"));
        pane.loadRoot();
        QTRY_COMPARE(topNames(pane), (QStringList{"plan-b.txt", "plan-c.txt"}));
        QCOMPARE(pane.filterBar()->countText(), QStringLiteral("2 / 4 項目"));
    }

    // A re-read that fails leaves no rows, and the filter counts none.
    void failedReloadEmptiesTheFilteredList()
    {
        const QString folder = folderWith({"plan-a.txt", "plan-b.txt", "zeta.txt"});
        auto fails = std::make_shared<bool>(false);
        const auto window = show(folder, [fails](const QUrl &url, bool includeHidden) {
            if (*fails) {
                return QtFuture::makeReadyFuture(
                    FileBrowserViewController::ReadResult(FileError(EIO, url.toLocalFile())));
            }
            return DirectoryReader::readInBackground(url, includeHidden);
        });
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 3));
        QVERIFY(typeFilter(pane, "plan"));
        QCOMPARE(pane.filterBar()->countText(), QStringLiteral("2 / 3 項目"));

        *fails = true;
        pane.loadRoot();
        QTRY_VERIFY(pane.state()->error().has_value());
        QCOMPARE(pane.outlineModel()->rowCount(), 0);
        QCOMPARE(pane.state()->visibleCount(), 0);
        QCOMPARE(pane.filterBar()->countText(), QStringLiteral("0 / 0 項目"));
    }

    // The filtered rows follow a change of the shared sort, as the whole list does.
    void sortChangeReordersTheFilteredRows()
    {
        const auto window = show(folderWith({"a-x.txt", "b-x.txt", "c-x.txt", "d.txt"}));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 4));
        QVERIFY(typeFilter(pane, "-x"));
        QCOMPARE(topNames(pane), (QStringList{"a-x.txt", "b-x.txt", "c-x.txt"}));
        Preferences::setSort(FileSort{FileSortKey::name, false});
        QCOMPARE(topNames(pane), (QStringList{"c-x.txt", "b-x.txt", "a-x.txt"}));
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Escape);
        QCOMPARE(topNames(pane), (QStringList{"d.txt", "c-x.txt", "b-x.txt", "a-x.txt"}));
    }

    // Going to another folder ends the filter and leaves the focus where it is.
    void navigationEndsTheFilter()
    {
        const QString first = folderWith({"one.txt", "two.txt"});
        const QString second = folderWith({"three.txt"});
        const auto window = show(first);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 2));
        QVERIFY(typeFilter(pane, "one"));
        pane.navigate(QUrl::fromLocalFile(second), std::nullopt, true);
        QVERIFY(!pane.state()->isFiltering());
        QCOMPARE(pane.state()->filterText(), QString());
        QVERIFY(!pane.filterBar()->isVisible());
        QVERIFY(waitForRows(pane, 1));
        QCOMPARE(topNames(pane), QStringList{"three.txt"});
    }

    // A letter added to the text compares the new text only with the names the shorter one kept;
    // any other change of the text looks at every name again. The rows are those of the whole
    // text either way.
    void typingOnComparesOnlyEarlierMatches_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("backspaces");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<qsizetype>("examined");
        // Four of the seven names hold an "a"; three fold to a name that starts with "カ".
        QTest::newRow("a letter added") << "al" << 0 << QStringList{"Alps.md", "alpha.txt"}
                                        << qsizetype(4);
        QTest::newRow("a capital added") << "aL" << 0 << QStringList{"Alps.md", "alpha.txt"}
                                         << qsizetype(4);
        QTest::newRow("kana added") << "カラ" << 0 << QStringList{"ガラス.txt", "ｶﾗｵｹ.txt"}
                                    << qsizetype(3);
        QTest::newRow("a letter taken back")
            << "alp" << 1 << QStringList{"Alps.md", "alpha.txt"} << qsizetype(7);
    }

    void typingOnComparesOnlyEarlierMatches()
    {
        QFETCH(QString, typed);
        QFETCH(int, backspaces);
        QFETCH(QStringList, shown);
        QFETCH(qsizetype, examined);
        const auto window = show(folderWith({"alpha.txt", "Alps.md", "beta.txt", "gamma.txt",
                                             "ガラス.txt", "カメラ.txt", "ｶﾗｵｹ.txt"}));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 7));
        QVERIFY(typeFilter(pane, typed));
        for (int i = 0; i < backspaces; ++i)
            QTest::keyClick(pane.filterBar()->field(), Qt::Key_Backspace);
        QCOMPARE(sorted(topNames(pane)), sorted(shown));
        QCOMPARE(pane.filterNamesExamined(), examined);
    }

    // The names of a long folder are folded on a background pool; the first letters typed are
    // then filtered as soon as they are.
    void longFolderIsFilteredToo()
    {
        QList<QByteArray> names;
        for (int i = 0; i < 2500; ++i)
            names.append(QStringLiteral("ファイル%1.txt").arg(i, 4, 10, QLatin1Char('0')).toUtf8());
        const auto window = show(folderWith(names));
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        QVERIFY(waitForRows(pane, 2500));
        QSignalSpy applied(&pane, &FileBrowserViewController::filterApplied);
        QVERIFY(typeFilter(pane, "ﾌｧｲﾙ２４９"));
        QTRY_COMPARE(topNames(pane), (QStringList{"ファイル2490.txt", "ファイル2491.txt", "ファイル2492.txt",
                                                  "ファイル2493.txt", "ファイル2494.txt", "ファイル2495.txt",
                                                  "ファイル2496.txt", "ファイル2497.txt", "ファイル2498.txt",
                                                  "ファイル2499.txt"}));
        QVERIFY(!applied.isEmpty());
        QCOMPARE(selectedNames(pane), QStringList{"ファイル2490.txt"});
    }
};

TOVREL_TEST_GUI_MAIN(tst_FilterBarView)
#include "tst_FilterBarView.moc"
