/*
 * Drives the bulk rename view with key presses, clicks and options, and checks the preview it
 * shows and the names it hands over. The preview is worked out off the main thread, so a test
 * changes the rule, waits with settled(), and then reads the table through cell() and shadeOf().
 * Views from makeView() only record cancel and apply in m_cancels and m_applied, so no file is
 * renamed there. The tests that go through beginSheet() run the whole sheet, and their results are
 * looked up on disk. Some tests hold the thread pool with a PoolGate, to act while a preview is
 * still due.
 */
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "operations/BulkRenameView.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeView>

using Pair = FileOperationManager::RenamePair;
using Options = BulkRenameOptions;

// Lets the options travel in a QVariant, which the test tables need: addColumn<Options>() and
// QFETCH(Options, ...) name this same type through its alias.
Q_DECLARE_METATYPE(BulkRenameOptions)

namespace
{
// How the new name of a row is drawn: red for a problem, secondary for a name that stays as it is,
// primary for one that changes. shadeOf() works it out from the colour.
enum class Shade
{
    primary,
    secondary,
    red,
};

// Sets no mode, so it relies on Options::initial() standing in the mode that uses find and
// replacement.
Options replacing(const QString &find, const QString &replacement)
{
    Options options = Options::initial();
    options.find = find;
    options.replacement = replacement;
    return options;
}

// Switches the mode as well, since pattern and template_ count for regular expressions and not for
// the plain replacement of replacing().
Options matching(const QString &pattern, const QString &replacementTemplate)
{
    Options options = Options::initial();
    options.mode = Options::Mode::regex;
    options.pattern = pattern;
    options.template_ = replacementTemplate;
    return options;
}

// Start, step and digits stay as Options::initial() gives them; the rows below rely on that being
// 1, 1 and 2, so that "img_" yields img_01, img_02, img_03.
Options numbering(const QString &prefix)
{
    Options options = Options::initial();
    options.mode = Options::Mode::sequence;
    options.prefix = prefix;
    return options;
}
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table of rows for the
// slot of the same name, which then runs once per row.
class tst_BulkRenameView : public QObject
{
    Q_OBJECT

private:
    // A new folder for each run, set by init(); replacing the pointer deletes the folder of the
    // run before with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_cancels = 0;
    // One entry for each call of the apply callback, holding the whole list it was given, so that
    // a second call shows as a second entry and is not merged into the first.
    QList<QList<Pair>> m_applied;

    QString path(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    // Makes empty files, as only their names matter here. A failing QVERIFY leaves just this
    // function: the test is marked as failed, but its caller goes on.
    void makeFiles(const QStringList &names)
    {
        for (const QString &name : names) {
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // Keeps the order of the names, which is the order of the rows and of the numbering. The files
    // need not exist: only the URLs are built.
    QList<BulkRename::Item> items(const QStringList &names) const
    {
        QList<BulkRename::Item> list;
        for (const QString &name : names)
            list.append({url(name), false});
        return list;
    }

    // Both callbacks hold this test object and write to its members, so a view must not outlive
    // it. Applying ends in m_applied, and nothing on disk changes.
    std::unique_ptr<BulkRenameView> makeView(const QStringList &names,
                                             const Options &options = Options::initial())
    {
        return std::make_unique<BulkRenameView>(
            items(names), [this] { ++m_cancels; },
            [this](const QList<Pair> &pairs) { m_applied.append(pairs); }, options);
    }

    // The preview of the options as they stand has come: the list shows it.
    static bool settled(const BulkRenameView &view)
    {
        // Waiting runs the event loop, without which a result sent to the main thread could not
        // arrive. It returns as soon as the preview is current, and gives false after 30 seconds,
        // so callers check it with QVERIFY.
        return QTest::qWaitFor([&view] { return view.isPreviewCurrent(); }, 30000);
    }

    // Reads the model behind the table and not the painted text. Column 0 holds the name before,
    // column 1 the name after.
    static QVariant cell(const BulkRenameView &view, int row, int column,
                         int role = Qt::DisplayRole)
    {
        const QAbstractItemModel *model = view.table()->model();
        return model->data(model->index(row, column), role);
    }

    // Colours compare with their alpha, so only the opaque red counts as red. Of the others, any
    // translucency means secondary and full opacity means primary.
    static Shade shadeOf(const BulkRenameView &view, int row)
    {
        const QColor color = cell(view, row, 1, Qt::ForegroundRole).value<QColor>();
        if (color == QColor(255, 59, 48))
            return Shade::red;
        return color.alpha() < 255 ? Shade::secondary : Shade::primary;
    }

private Q_SLOTS:
    // Runs before each test and before each row of a table. All the tests share one object, so
    // counts left from an earlier row would otherwise be taken for this one's.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_cancels = 0;
        m_applied.clear();
    }

    // What the table, the summary and the apply button show for a rule.
    void previewFollowsTheRule_data()
    {
        QTest::addColumn<QStringList>("present");  // everything in the folder
        QTest::addColumn<QStringList>("selected"); // the items of the sheet
        QTest::addColumn<Options>("options");
        QTest::addColumn<QStringList>("newNames");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("applies");

        const QString none;
        // Names that stay as they are raise no problem, yet with 0 changes there is nothing to
        // apply and the button stays disabled.
        QTest::newRow("as opened: nothing changes")
            << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt", "b.txt"} << Options::initial()
            << QStringList{"a.txt", "b.txt"} << QStringList{none, none}
            << "0 項目の名前が変わります。" << false;
        // The summary counts changed names and not items: a.txt and ab.txt change, b.txt has no
        // "a", so it says 2 of the 3.
        QTest::newRow("replace changes some")
            << QStringList{"a.txt", "b.txt", "ab.txt"} << QStringList{"a.txt", "b.txt", "ab.txt"}
            << replacing("a", "x") << QStringList{"x.txt", "b.txt", "xb.txt"}
            << QStringList{none, none, none} << "2 項目の名前が変わります。" << true;
        // "(" opens a group that is never closed. The fault lies in the rule and not in one name,
        // so each of the three rows carries the problem and keeps its old name.
        QTest::newRow("invalid regular expression on every row")
            << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << matching("(", "x")
            << QStringList{"a", "b", "c"}
            << QStringList{"正規表現が正しくありません。", "正規表現が正しくありません。",
                           "正規表現が正しくありません。"}
            << "3 項目は変更できません。規則を直してください。" << false;
        // b.txt becomes a.txt, the name the first item keeps. Only the row that changes is marked,
        // but that one problem is enough to disable the button for the whole sheet.
        QTest::newRow("one clash among good rows")
            << QStringList{"a.txt", "b.txt", "c1.txt"} << QStringList{"a.txt", "b.txt", "c1.txt"}
            << replacing("b", "a") << QStringList{"a.txt", "a.txt", "c1.txt"}
            << QStringList{none, "ほかの項目と同じ名前になります。", none}
            << "1 項目は変更できません。規則を直してください。" << false;
        QTest::newRow("hidden entry of the folder is a name present")
            << QStringList{"x", ".x"} << QStringList{"x"} << replacing("x", ".x")
            << QStringList{".x"} << QStringList{"同じ名前の項目がすでにあります。"}
            << "1 項目は変更できません。規則を直してください。" << false;
        // The names differ only in case: b.txt is refused because B.txt is there, even on a file
        // system that would hold both.
        QTest::newRow("unselected item in another case is a name present")
            << QStringList{"a.txt", "B.txt"} << QStringList{"a.txt"} << replacing("a", "b")
            << QStringList{"b.txt"} << QStringList{"同じ名前の項目がすでにあります。"}
            << "1 項目は変更できません。規則を直してください。" << false;
        // A.txt matches a.txt when case is ignored, but a.txt is the item being renamed and so is
        // not in its own way. Changing only the case of a name stays possible.
        QTest::newRow("selected names are not names present")
            << QStringList{"a.txt", "b.txt"} << QStringList{"a.txt"} << replacing("a", "A")
            << QStringList{"A.txt"} << QStringList{none} << "1 項目の名前が変わります。" << true;
        // The number takes the place of the name before the extension, in the order of the items;
        // "z" has no extension and gets none.
        QTest::newRow("numbering")
            << QStringList{"x.jpg", "y.png", "z"} << QStringList{"x.jpg", "y.png", "z"}
            << numbering("img_") << QStringList{"img_01.jpg", "img_02.png", "img_03"}
            << QStringList{none, none, none} << "3 項目の名前が変わります。" << true;
    }

    void previewFollowsTheRule()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, selected);
        QFETCH(Options, options);
        QFETCH(QStringList, newNames);
        QFETCH(QStringList, problems);
        QFETCH(QString, summary);
        QFETCH(bool, applies);
        // The files come before the views, since what else stands in the folder decides whether a
        // new name is taken.
        makeFiles(present);

        // Edited after opening, as the user would, and given at opening: the same outcome.
        auto edited = makeView(selected);
        // Set while the preview of the initial options may still be on its way; settled() then has
        // to wait for the one of these options.
        edited->setOptions(options);
        auto opened = makeView(selected, options);
        for (BulkRenameView *view : {edited.get(), opened.get()}) {
            QVERIFY(settled(*view));
            QCOMPARE(view->table()->model()->rowCount(), selected.size());
            for (int row = 0; row < selected.size(); ++row) {
                QCOMPARE(cell(*view, row, 0).toString(), selected.at(row));
                QCOMPARE(cell(*view, row, 1).toString(), newNames.at(row));
                QCOMPARE(cell(*view, row, 1, BulkRenameView::problemRole).toString(),
                         problems.at(row));
                // The problem is asked first: with an invalid pattern the names stay the same too,
                // and those rows must be red and not secondary.
                const Shade expected = !problems.at(row).isEmpty()  ? Shade::red
                                       : newNames.at(row) == selected.at(row) ? Shade::secondary
                                                                              : Shade::primary;
                QCOMPARE(shadeOf(*view, row), expected);
            }
            QCOMPARE(view->summaryText(), summary);
            QCOMPARE(view->applyButton()->isEnabled(), applies);
        }

        // Applying hands over only the changed names, in item order, and only when allowed.
        QTest::mouseClick(edited->applyButton(), Qt::LeftButton);
        // Both views write to m_applied, but only the edited one is clicked, so there is one entry
        // at most. For "replace changes some" it holds a.txt to x.txt and ab.txt to xb.txt,
        // without b.txt. A disabled button takes no click, so then the list stays empty.
        QList<QList<Pair>> expected;
        if (applies) {
            QList<Pair> pairs;
            for (int row = 0; row < selected.size(); ++row) {
                if (newNames.at(row) != selected.at(row))
                    pairs.append({url(selected.at(row)), newNames.at(row)});
            }
            expected.append(pairs);
        }
        QCOMPARE(m_applied, expected);
    }

    // A line that holds Japanese is taller than the font's own (the fallback font that draws it
    // has a larger ascent and descent): the "_" at the end of such a name still shows whole, in
    // both columns.
    void underscoresOfJapaneseNamesShowWhole_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::newRow("変更前") << 0 << QStringLiteral("写真の一覧表");
        QTest::newRow("変更後") << 1 << QStringLiteral("写真の一覧表");
        QTest::newRow("変更後, with letters") << 1 << QStringLiteral("report 報告書");
    }

    // Counts the pixels that the "_" changes in the grabbed cell and in a free drawing with the
    // table's font, then compares the two counts. Colours play no part, only whether a pixel
    // differs.
    void underscoresOfJapaneseNamesShowWhole()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        // The ink of the "_" alone: the cell with it, less the cell without it.
        const auto cell = [&](const QString &shown) {
            // The file exists before the view opens. Each call builds a view of the same size, so
            // that the two grabbed cells can be compared pixel by pixel.
            makeFiles({shown});
            auto view = makeView({shown});
            view->resize(620, 520);
            view->show();
            settled(*view);
            QTreeView *table = view->table();
            // visualRect() is in the coordinates of the viewport, so the grab has to be taken from
            // the viewport; from the table itself the header would shift it.
            const QRect rect = table->visualRect(table->model()->index(0, column));
            return table->viewport()->grab(rect).toImage();
        };
        // Gives -1 for images of different sizes, which cannot be compared; as a count of shown
        // pixels this fails the last check, since whole is above 0 by then.
        const auto differing = [](const QImage &a, const QImage &b) {
            if (a.size() != b.size())
                return -1;
            int count = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x)
                    count += a.pixel(x, y) != b.pixel(x, y);
            }
            return count;
        };
        const int shown = differing(cell(name + u'_'), cell(name));

        // The same, drawn with nothing in its way.
        const auto free = [&](const QString &text) {
            // The baseline at y = 100 of 200 leaves about 100 pixels above and below the text, so
            // neither ascent nor descent is cut off.
            QImage image(600, 200, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(makeView({name})->table()->font());
            painter.setPen(Qt::black);
            painter.drawText(QPoint(10, 100), text);
            return image;
        };
        const int whole = differing(free(name + u'_'), free(name));
        // Without this check, a "_" that left no ink in either drawing would pass the next one, as
        // 0 >= 0.
        QVERIFY(whole > 0);
        // Nine tenths in whole numbers: with 40 pixels in the free drawing, 36 in the cell are
        // enough (360 >= 360) and 35 are not.
        QVERIFY2(shown * 10 >= whole * 9, qPrintable(QStringLiteral("%1 of %2 pixels of the _ shown")
                                                          .arg(shown)
                                                          .arg(whole)));
    }

    void titleCountsTheItems_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("one") << 1 << "1 項目の名前を変更";
        QTest::newRow("twelve") << 12 << "12 項目の名前を変更";
    }

    // The title depends on the number of items alone, so no files are made and no preview is
    // waited for.
    void titleCountsTheItems()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QString::number(i));
        QCOMPARE(makeView(names)->titleText(), title);
    }

    void typingUpdatesThePreviewAndModesKeepTheirFields()
    {
        makeFiles({"photo.jpg"});
        auto view = makeView({"photo.jpg"});
        view->show();
        // The fields and mode buttons are found by object name, so renaming them in the view
        // breaks these tests.
        auto *find = view->findChild<QLineEdit *>(QStringLiteral("find"));
        auto *replacement = view->findChild<QLineEdit *>(QStringLiteral("replacement"));
        QTest::keyClicks(find, QStringLiteral("photo"));
        QTest::keyClicks(replacement, QStringLiteral("pic"));
        QVERIFY(settled(*view));
        QCOMPARE(cell(*view, 0, 1).toString(), QStringLiteral("pic.jpg"));
        QCOMPARE(view->summaryText(), QStringLiteral("1 項目の名前が変わります。"));
        QVERIFY(view->applyButton()->isEnabled());

        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("mode-sequence")),
                          Qt::LeftButton);
        // The options follow the click at once, while the list needs a new preview: the mode is
        // checked before settled(), the cell after it.
        QCOMPARE(view->options().mode, Options::Mode::sequence);
        QVERIFY(settled(*view));
        // With an empty prefix the number alone replaces "photo", and the extension stays.
        QCOMPARE(cell(*view, 0, 1).toString(), QStringLiteral("01.jpg"));
        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("mode-replace")),
                          Qt::LeftButton);
        // Going through another mode and back must lose nothing, neither in the options nor in the
        // text field, and the preview must return to the replaced name.
        QCOMPARE(view->options().find, QStringLiteral("photo"));
        QCOMPARE(view->options().replacement, QStringLiteral("pic"));
        QCOMPARE(find->text(), QStringLiteral("photo"));
        QVERIFY(settled(*view));
        QCOMPARE(cell(*view, 0, 1).toString(), QStringLiteral("pic.jpg"));
    }

    void steppersStayInTheirRanges_data()
    {
        QTest::addColumn<QString>("stepper");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("start") << "start" << 0 << 99999;
        QTest::newRow("step") << "step" << 1 << 100;
        QTest::newRow("digits") << "digits" << 1 << 6;
    }

    // Setting the end value shows that the range reaches it, and one step further shows that it
    // stops there. For digits, a maximum of 5 would leave 5 after setValue(6), and a maximum of 7
    // would let the step reach 7; both fail against 6.
    void steppersStayInTheirRanges()
    {
        QFETCH(QString, stepper);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        auto view = makeView({"a"}, numbering(QString()));
        auto *box = view->findChild<QSpinBox *>(stepper);
        QVERIFY(box);
        box->setValue(highest);
        box->stepBy(1);
        QCOMPARE(box->value(), highest);
        box->setValue(lowest);
        box->stepBy(-1);
        QCOMPARE(box->value(), lowest);
        // text() includes the box's prefix, so this also checks that nothing follows the number
        // and that it is not padded.
        QCOMPARE(box->text(), box->prefix() + QString::number(lowest));
        const Options &options = view->options();
        // The last value set was the lowest, and the options must hold it already, with no preview
        // waited for. qint64 gives the three fields one type to compare in.
        const qint64 shown = stepper == QLatin1String("start")  ? options.start
                             : stepper == QLatin1String("step") ? options.step
                                                                : options.digits;
        QCOMPARE(shown, qint64(lowest));
    }

    void keysCancelAndApply_data()
    {
        QTest::addColumn<Options>("options");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<int>("applies");
        QTest::newRow("Escape cancels") << replacing("a", "b") << int(Qt::Key_Escape) << 1 << 0;
        QTest::newRow("Return applies when enabled")
            << replacing("a", "b") << int(Qt::Key_Return) << 0 << 1;
        QTest::newRow("Return does nothing when nothing changes")
            << Options::initial() << int(Qt::Key_Return) << 0 << 0;
        // The broken pattern disables applying, so Return must not get past the button's state.
        QTest::newRow("Return does nothing with a problem")
            << matching("(", QString()) << int(Qt::Key_Return) << 0 << 0;
    }

    void keysCancelAndApply()
    {
        QFETCH(Options, options);
        QFETCH(int, key);
        QFETCH(int, cancels);
        QFETCH(int, applies);
        makeFiles({"a"});
        auto view = makeView({"a"}, options);
        view->show();
        // With the preview settled, Return is answered by what is shown; a Return given earlier is
        // the subject of applyWaitsForThePreviewOfTheRule().
        QVERIFY(settled(*view));
        // From inside a text field, where the keys usually come from.
        auto *find = view->findChild<QLineEdit *>(QStringLiteral("find"));
        QTest::keyClick(find, Qt::Key(key));
        QCOMPARE(m_cancels, cancels);
        QCOMPARE(m_applied.size(), applies);
    }

    void otherNamesListsTheFolderWithoutTheItems()
    {
        // The hidden file must be listed, and the folder "sub" must be left out because it is one
        // of the items. A folder that does not exist gives an empty set.
        makeFiles({"a", "b", ".hidden", "c"});
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
        const auto list = items({"a", "sub"});
        QCOMPARE(BulkRenameView::otherNames(list, QUrl::fromLocalFile(m_dir->path())),
                 (QSet<QString>{"b", ".hidden", "c"}));
        QCOMPARE(BulkRenameView::otherNames(list, url("missing")), QSet<QString>());
    }

    // The pane's entry point: a window-modal sheet of 620 × 520 on the pane's window; cancel
    // ends it, apply ends it, renames on disk and reports the new locations.
    void sheetRunsTheRename()
    {
        makeFiles({"a.txt", "b.txt"});
        QWidget window;
        window.show();
        QList<QList<QUrl>> reported;
        const auto report = [&reported](const QList<QUrl> &locations) {
            reported.append(locations);
        };

        // The dialog deletes itself once it has ended, so the QPointer turning null is how the
        // test sees the end. The window stands for the pane as well here.
        QPointer<QDialog> cancelled =
            BulkRenameView::beginSheet(items({"a.txt"}), &window, &window, report);
        QVERIFY(cancelled);
        QCOMPARE(cancelled->windowModality(), Qt::WindowModal);
        QCOMPARE(cancelled->size(), QSize(620, 520));
        auto *view = cancelled->findChild<BulkRenameView *>();
        QCOMPARE(view->options(), Options::initial());
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!cancelled);

        QPointer<QDialog> escaped =
            BulkRenameView::beginSheet(items({"a.txt"}), &window, &window, report);
        QTest::keyClick(escaped->findChild<QLineEdit *>(QStringLiteral("find")), Qt::Key_Escape);
        QTRY_VERIFY(!escaped);
        // Both ways of leaving, the button and Escape, must end the sheet without a report.
        QVERIFY(reported.isEmpty());

        QPointer<QDialog> sheet =
            BulkRenameView::beginSheet(items({"a.txt", "b.txt"}), &window, &window, report);
        view = sheet->findChild<BulkRenameView *>();
        view->setOptions(replacing(".txt", ".md"));
        QVERIFY(settled(*view));
        QVERIFY(view->applyButton()->isEnabled() == false); // the extension is left alone
        Options withExtension = replacing(".txt", ".md");
        withExtension.includeExtension = true;
        view->setOptions(withExtension);
        QVERIFY(settled(*view));
        QTest::mouseClick(view->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        // The moves run on the pool: the rename reports once they are made.
        QTRY_COMPARE(reported, (QList<QList<QUrl>>{{url("a.md"), url("b.md")}}));
        QVERIFY(QFile::exists(path("a.md")) && QFile::exists(path("b.md")));
        QVERIFY(!QFile::exists(path("a.txt")));
        // The undo group closes with the turn of the event loop, so one turn has to pass before
        // the name of the step is read.
        QCoreApplication::processEvents();
        QCOMPARE(FileOperationManager::shared()->undoManager()->undoActionName(),
                 QStringLiteral("名前の変更"));
    }

    // The sheet opens with the keyboard in the rule's first field: what the user types at once
    // writes the rule.
    void sheetOpensWithTheKeyboardInTheRule()
    {
        makeFiles({"photo.jpg"});
        QWidget window;
        window.show();
        QPointer<QDialog> sheet =
            BulkRenameView::beginSheet(items({"photo.jpg"}), &window, &window, {});
        QVERIFY(sheet);
        // A failing check returns early, and the sheet must end then too. Being declared after the
        // window, the guard runs before the window is destroyed.
        const auto end = qScopeGuard([&] { BulkRenameView::endSheet(sheet); });
        // QApplication::focusWidget() speaks of the active window only, so the sheet has to be
        // active before its focus can be checked.
        QTRY_VERIFY(sheet->isActiveWindow());
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(sheet->findChild<QLineEdit *>(QStringLiteral("find"))));
        // The keys go to whatever has the focus and not to a field looked up by name; that is what
        // shows where a user's typing would land.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("photo"));
        const BulkRenameView *view = sheet->findChild<BulkRenameView *>();
        QCOMPARE(view->options().find, QStringLiteral("photo"));
    }

    // The sheet lives only as long as the pane that opened it: when the pane goes, the sheet
    // ends, and an Apply still on its way renames nothing.
    void sheetGoesWithItsPane_data()
    {
        QTest::addColumn<bool>("applyOnItsWay");
        QTest::newRow("the pane goes") << false;
        QTest::newRow("an Apply on its way as the pane goes") << true;
    }

    void sheetGoesWithItsPane()
    {
        QFETCH(bool, applyOnItsWay);
        makeFiles({"a.txt"});
        QWidget window;
        window.show();
        // A plain object apart from the window, so that the pane can go while the window under the
        // sheet stays.
        auto pane = std::make_unique<QObject>();
        QList<QList<QUrl>> reported;
        QPointer<QDialog> sheet = BulkRenameView::beginSheet(
            items({"a.txt"}), &window, pane.get(),
            [&reported](const QList<QUrl> &locations) { reported.append(locations); });
        QVERIFY(sheet);
        const QPointer<BulkRenameView> view = sheet->findChild<BulkRenameView *>();
        Options withExtension = replacing(".txt", ".md");
        withExtension.includeExtension = true;
        view->setOptions(withExtension);
        QVERIFY(settled(*view));
        // Makes sure that Apply would rename a.txt to a.md at this point; otherwise finding the
        // file unchanged would prove nothing.
        QVERIFY(view->canApply());

        pane.reset();
        if (applyOnItsWay) {
            // The sheet ends through the event loop and not within reset(), so the view still
            // exists here, and apply() falls between the end of the pane and that of the sheet.
            QVERIFY(view);
            view->apply();
        }
        QTRY_VERIFY(!sheet);
        QVERIFY(QFile::exists(path("a.txt")));
        QVERIFY(!QFile::exists(path("a.md")));
        QVERIFY(reported.isEmpty());
    }

    // A key typed over a long selection answers at once: the preview is worked out off the main
    // thread (here the pool is held, so it cannot have been) and shows once it has come, and
    // only the preview of the text as it stands ever shows.
    void aKeyOverALongSelectionAnswersAtOnce()
    {
        const int count = 30000;
        QStringList names;
        // Padded to five digits, the names run from "photo 00000.jpg" to "photo 29999.jpg". None
        // is made on disk, as the preview needs only the items.
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("photo %1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        auto view = makeView(names);
        view->show();
        QVERIFY(settled(*view));
        QSignalSpy shown(view.get(), &BulkRenameView::previewShown);
        auto *find = view->findChild<QLineEdit *>(QStringLiteral("find"));
        auto *replacement = view->findChild<QLineEdit *>(QStringLiteral("replacement"));
        // The replacement goes in first, while find is empty, so this preview changes no name and
        // its summary still counts 0.
        QTest::keyClicks(replacement, QStringLiteral("p"));
        QVERIFY(settled(*view));
        // Drops the signals of the previews so far, so that the count below covers only what the
        // two keys in find bring about.
        shown.clear();

        auto pool = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        QTest::keyClicks(find, QStringLiteral("ph"));
        // The keys have been taken; the list still shows the preview before them.
        QCOMPARE(find->text(), QStringLiteral("ph"));
        QVERIFY(!view->isPreviewCurrent());
        // The old preview stays whole while the new one is due: the rows and the summary both
        // belong to the rule before the keys.
        QCOMPARE(cell(*view, 0, 1).toString(), names.first());
        QCOMPARE(view->summaryText(), QStringLiteral("0 項目の名前が変わります。"));

        pool->release();
        QVERIFY(settled(*view));
        QCOMPARE(shown.size(), 1); // the preview of "p" never showed
        QCOMPARE(view->table()->model()->rowCount(), count);
        // "ph" becomes "p", so "photo" turns into "poto"; the last row is checked too, as the
        // preview must cover the whole selection.
        QCOMPARE(cell(*view, 0, 1).toString(), QStringLiteral("poto 00000.jpg"));
        QCOMPARE(cell(*view, count - 1, 1).toString(), QStringLiteral("poto 29999.jpg"));
        QCOMPARE(view->summaryText(), QStringLiteral("30000 項目の名前が変わります。"));
        QVERIFY(view->canApply());
    }

    // 名前を変更 (or Return) given before the preview of the rule as it stands has come waits
    // for it: the rename is that preview's, and only when that preview allows it; the preview
    // shown before never renames.
    void applyWaitsForThePreviewOfTheRule_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("steps"); // with the pool held, until "release"
        QTest::addColumn<QStringList>("renamed"); // the name before, the name after

        // The "b" is added to the "a" already in find, so the rule becomes "ab" to "x": ab.txt
        // turns into x.txt and cd.txt stays. The preview still on show would have given xb.txt.
        QTest::newRow("Return: renamed by the rule as typed")
            << QStringList{"ab.txt", "cd.txt"}
            << QStringList{"type find b", "Return", "release"}
            << QStringList{"ab.txt", "x.txt"};
        QTest::newRow("the button: renamed by the rule as typed")
            << QStringList{"ab.txt", "cd.txt"}
            << QStringList{"type find b", "click", "release"}
            << QStringList{"ab.txt", "x.txt"};
        // With the "x" erased, "a" is replaced by nothing: ab.txt would become b.txt, the name of
        // the other item. The Return given before this is known must come to nothing.
        QTest::newRow("a rule that turns out to clash renames nothing")
            << QStringList{"ab.txt", "b.txt"}
            << QStringList{"erase replacement", "Return", "release"} << QStringList{};
        // The key after Return changes the rule that was asked for, so the waiting request is
        // dropped, although the new rule, "ab" to "xy", could be applied.
        QTest::newRow("typing after Return: nothing until asked again")
            << QStringList{"ab.txt", "cd.txt"}
            << QStringList{"type find b", "Return", "type replacement y", "release"}
            << QStringList{};
        QTest::newRow("Escape after Return renames nothing")
            << QStringList{"ab.txt", "cd.txt"}
            << QStringList{"type find b", "Return", "Escape", "release"} << QStringList{};
    }

    void applyWaitsForThePreviewOfTheRule()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, renamed);
        makeFiles(names);
        // As the sheet stands before the steps, it would rename ab.txt to xb.txt.
        auto view = makeView(names, replacing("a", "x"));
        view->show();
        QVERIFY(settled(*view));
        // The click in the second row needs an enabled button, and the rows that rename nothing
        // mean something only if a rename was possible beforehand.
        QVERIFY(view->canApply());
        QVERIFY(view->applyButton()->isEnabled());

        auto *find = view->findChild<QLineEdit *>(QStringLiteral("find"));
        auto *replacement = view->findChild<QLineEdit *>(QStringLiteral("replacement"));
        // From here no new preview can come until "release", so each step before it meets a
        // preview that is out of date once the rule is edited.
        auto pool = std::make_unique<PoolGate>(ThreadPools::userInitiated());
        // The steps are matched by their exact words; one spelled otherwise would be passed over
        // without an error, so a new kind of step needs a branch here.
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("type find b"))
                QTest::keyClick(find, Qt::Key_B);
            else if (step == QLatin1String("type replacement y"))
                QTest::keyClick(replacement, Qt::Key_Y);
            else if (step == QLatin1String("erase replacement"))
                QTest::keyClick(replacement, Qt::Key_Backspace);
            else if (step == QLatin1String("Return"))
                QTest::keyClick(find, Qt::Key_Return);
            else if (step == QLatin1String("Escape"))
                QTest::keyClick(find, Qt::Key_Escape);
            else if (step == QLatin1String("click"))
                QTest::mouseClick(view->applyButton(), Qt::LeftButton);
            else if (step == QLatin1String("release"))
                pool->release();
            // While the pool is held, a call of the apply callback could only come from the old
            // preview, so it must not happen after any step.
            if (step != QLatin1String("release"))
                QVERIFY(m_applied.isEmpty());
        }
        QVERIFY(settled(*view));
        // Gives an apply queued behind the new preview its turn, so that both a due rename and an
        // unwanted one are recorded before the comparison.
        QCoreApplication::processEvents();
        QList<QList<Pair>> expected;
        if (!renamed.isEmpty())
            expected.append({{url(renamed.at(0)), renamed.at(1)}});
        QCOMPARE(m_applied, expected);
    }
};

TOVREL_TEST_GUI_MAIN(tst_BulkRenameView)
#include "tst_BulkRenameView.moc"
