/*
 * Drives a TagManagerView over a real TagStore and checks its rows, footer, alerts and the saved
 * file. storeWith writes a library into a temporary folder and opens a store on it; a test then
 * builds the view on that store, works its widgets as a user would, and compares the rows with the
 * store. Alerts go to a handler set by init, which records them in m_alerts and returns m_answer,
 * so a test sets the answer before the click that asks.
 */
#include "TestEnvironment.h"

#include "model/ColorText.h"
#include "platform/AlertPresenter.h"
#include "tags/TagLibrary.h"
#include "tags/TagManagerRow.h"
#include "tags/TagManagerView.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace
{

QStringList rowNames(const TagManagerView &view)
{
    // Keeps the order of the view's rows, so a comparison with a list checks the order as well as
    // the names.
    QStringList names;
    for (const TagManagerRow *row : view.rows())
        names.append(row->tag().name);
    return names;
}

TagManagerRow *rowNamed(const TagManagerView &view, const QString &name)
{
    // Matches the full name exactly, case included. The tests use the result without a null check,
    // so the name must be one the view shows at that moment.
    for (TagManagerRow *row : view.rows()) {
        if (row->tag().name == name)
            return row;
    }
    return nullptr;
}

QStringList names(const QList<Tag> &tags)
{
    QStringList result;
    for (const Tag &tag : tags)
        result.append(tag.name);
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty bytes as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The footer's resting text; a refusal takes its place until a later rename succeeds.
const QString caption = QStringLiteral(
    "名前を変えると、下の階層のタグの名前もいっしょに変わります。タグを削除すると、下の階層のタグも削除し、付けていた項目からも外します。");

} // namespace

// Qt Test runs init before and cleanup after each test function and each data row, so no folder,
// alert or answer carries over.
class tst_TagManagerView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Copies of the alerts asked since init, oldest first.
    QList<AlertPresenter::Alert> m_alerts;
    // The button index handed back for an alert. In the delete question 0 deletes and 1 cancels;
    // -1 names no button and stands until a test chooses.
    int m_answer = -1;

    QString tagsPath() const { return m_dir->filePath(QStringLiteral("tags.json")); }

    std::unique_ptr<TagStore> storeWith(const QStringList &tagNames)
    {
        // The favourites tag always goes in first, so a store has one tag more than the names
        // given: none gives 1, four give 5.
        QList<Tag> tags{Tag{TagStore::favoritesID, TagStore::favoritesName,
                            TagStore::favoritesColor}};
        for (const QString &name : tagNames)
            tags.append(Tag{QUuid::createUuid(), name, QStringLiteral("#34C759")});
        QFile file(tagsPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(TagLibrary{tags, {}, true}.toJson());
        // Closed before the store opens the same path, so that no bytes are still waiting in this
        // object's buffer.
        file.close();
        return std::make_unique<TagStore>(tagsPath());
    }

    QUrl item(const QString &name) const
    {
        return QUrl::fromLocalFile(m_dir->filePath(name));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Real empty files, so that the items tagged in the tests exist on disk.
        for (const char *name : {"x", "y", "z"}) {
            QFile file(m_dir->filePath(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_alerts.clear();
        m_answer = -1;
        // m_answer is read when an alert comes, not when the handler is set, so one test can
        // cancel first and confirm later.
        AlertPresenter::setHandler([this](const AlertPresenter::Alert &alert, QObject *) {
            m_alerts.append(alert);
            return m_answer;
        });
    }

    // The handler captures this test object, so it must not stay installed after the test.
    void cleanup() { AlertPresenter::setHandler({}); }

    void addingCreatesMissingLevelsAndEmptiesTheField()
    {
        // Declared before the view, which is handed a plain pointer to it, so that the store is
        // destroyed last.
        auto store = storeWith({});
        TagManagerView view(store.get());
        QVERIFY(!view.addButton()->isEnabled());
        // One text makes two tags: the spaces around the slash are dropped, and the level above
        // does not exist yet.
        view.newNameField()->insert(QStringLiteral("仕事 / 案件A"));
        QVERIFY(view.addButton()->isEnabled());
        QTest::keyClick(view.newNameField(), Qt::Key_Return);

        QCOMPARE(rowNames(view),
                 (QStringList{TagStore::favoritesName, "仕事", "仕事/案件A"}));
        QCOMPARE(view.newNameField()->text(), QString());
        TagManagerRow *leaf = rowNamed(view, "仕事/案件A");
        QCOMPARE(leaf->nameField()->text(), QStringLiteral("仕事/案件A")); // the full name
        // The inset grows by 14 for each level above the tag: 0 at the root, 14 here, 28 for a
        // name of three levels.
        QCOMPARE(leaf->nameInset(), 14);
        QCOMPARE(rowNamed(view, "仕事")->nameInset(), 0);
        QVERIFY(store->tag(QStringLiteral("仕事"))->color != store->tag(QStringLiteral("仕事/案件A"))->color);

        // An existing name in other case creates nothing and still empties the field.
        view.newNameField()->insert(QStringLiteral("仕事/案件a"));
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        QCOMPARE(store->tags().size(), 3);
        QCOMPARE(view.newNameField()->text(), QString());
    }

    void unusableNewNameDisablesAdding()
    {
        auto store = storeWith({});
        TagManagerView view(store.get());
        // Each level is blank once trimmed, so no name is left. Return has to respect the disabled
        // button too: the text stays and no tag is made.
        QTest::keyClicks(view.newNameField(), QStringLiteral(" / /  "));
        QVERIFY(!view.addButton()->isEnabled());
        QTest::keyClick(view.newNameField(), Qt::Key_Return);
        QCOMPARE(view.newNameField()->text(), QStringLiteral(" / /  "));
        QCOMPARE(store->tags().size(), 1);
    }

    void renamingToATakenNameIsRefusedAndChangesNothing()
    {
        auto store = storeWith({"Work", "Home"});
        TagManagerView view(store.get());
        QCOMPARE(view.footer()->text(), caption);
        // Taken before the attempt. The flush further down forces out a pending write, so equal
        // bytes show that the refusal saved no change.
        const QByteArray before = readFile(tagsPath());
        const QList<Tag> tagsBefore = store->tags();

        TagManagerRow *home = rowNamed(view, "Home");
        // Differs from the tag "Work" in case alone, which is enough for the name to be taken.
        home->nameField()->setText(QStringLiteral("WORK"));
        QTest::keyClick(home->nameField(), Qt::Key_Return);

        const QString refusal = QStringLiteral(
            "「WORK」には変えられません（同じ名前のタグがあるか、名前が空です）。");
        QCOMPARE(view.message(), refusal);
        QCOMPARE(view.footer()->text(), refusal);
        QCOMPARE(view.footer()->palette().color(QPalette::WindowText), QColor(0xFF, 0x95, 0x00));
        QCOMPARE(home->nameField()->text(), QStringLiteral("Home"));
        QCOMPARE(store->tags(), tagsBefore);
        store->flush();
        QCOMPARE(readFile(tagsPath()), before);

        // A successful rename in another row brings the caption back.
        TagManagerRow *work = rowNamed(view, "Work");
        work->nameField()->setText(QStringLiteral("Office"));
        QTest::keyClick(work->nameField(), Qt::Key_Return);
        QCOMPARE(view.message(), QString());
        QCOMPARE(view.footer()->text(), caption);
        QVERIFY(store->tag(QStringLiteral("Office")));
    }

    void renamingUnderANewParentMovesTheBranch()
    {
        auto store = storeWith({"a", "a/c", "z"});
        TagManagerView view(store.get());
        TagManagerRow *a = rowNamed(view, "a");
        TagManagerRow *child = rowNamed(view, "a/c");
        a->nameField()->setText(QStringLiteral("b/a"));
        QTest::keyClick(a->nameField(), Qt::Key_Return);

        // The stored order is now favourites, b/a, b/a/c, z, b, since the missing parent is
        // appended. The view lists roots in stored order with their branches below them, so z
        // comes before b.
        QCOMPARE(rowNames(view), (QStringList{TagStore::favoritesName, "z", "b", "b/a", "b/a/c"}));
        QCOMPARE(rowNamed(view, "b/a"), a); // rows are kept per tag
        QCOMPARE(rowNamed(view, "b/a/c"), child);
        QCOMPARE(child->nameField()->text(), QStringLiteral("b/a/c"));
        QCOMPARE(child->nameInset(), 28);
    }

    void editedTextStaysUntilTheNameChanges()
    {
        auto store = storeWith({"a", "b"});
        TagManagerView view(store.get());
        TagManagerRow *a = rowNamed(view, "a");
        a->nameField()->setText(QStringLiteral("half typed"));
        store->createTag(QStringLiteral("c")); // unrelated change: the text stays
        QCOMPARE(a->nameField()->text(), QStringLiteral("half typed"));
        store->renameTag(a->tag().id, QStringLiteral("renamed"));
        QCOMPARE(a->nameField()->text(), QStringLiteral("renamed"));
    }

    void deletingAsksFirstAndRemovesTheBranchFromItems()
    {
        auto store = storeWith({"a", "a/b", "a/b/c", "other"});
        const QUuid a = store->tag(QStringLiteral("a"))->id;
        const QUuid ab = store->tag(QStringLiteral("a/b"))->id;
        const QUuid abc = store->tag(QStringLiteral("a/b/c"))->id;
        const QUuid other = store->tag(QStringLiteral("other"))->id;
        // x hangs on a/b/c and y on a/b, so the row of "a" counts 2 although no item carries "a"
        // itself.
        store->assign(abc, {item("x")});
        store->assign(ab, {item("y")});
        store->assign(other, {item("y"), item("z")});
        TagManagerView view(store.get());
        QCOMPARE(rowNamed(view, "a")->countLabel()->text(), QStringLiteral("2 項目"));

        // Cancelled: nothing changes.
        m_answer = 1;
        QTest::mouseClick(rowNamed(view, "a/b")->deleteButton(), Qt::LeftButton);
        QCOMPARE(m_alerts.size(), 1);
        // A reference into m_alerts, to be read before the next click appends another alert and
        // may move the elements.
        const AlertPresenter::Alert &asked = m_alerts.first();
        QCOMPARE(asked.title, QStringLiteral("タグ「a/b」を削除しますか？"));
        QCOMPARE(asked.message, QStringLiteral(
            "下の階層のタグも削除し、付けていた項目からも外します。ファイル自体は消えません。"));
        QCOMPARE(asked.buttons.first().text, QStringLiteral("削除"));
        QCOMPARE(asked.buttons.first().role, AlertPresenter::Button::Role::destructive);
        QCOMPARE(asked.cancelIndex(), 1);
        QCOMPARE(store->tags().size(), 5);

        // Confirmed: a/b and a/b/c go, from the list and from every item.
        m_answer = 0;
        QTest::mouseClick(rowNamed(view, "a/b")->deleteButton(), Qt::LeftButton);
        QCOMPARE(m_alerts.size(), 2);
        QCOMPARE(rowNames(view), (QStringList{TagStore::favoritesName, "a", "other"}));
        QVERIFY(store->explicitTags(item("x")).isEmpty());
        // y carried a/b and other; the deletion takes the first alone.
        QCOMPARE(names(store->explicitTags(item("y"))), QStringList{QStringLiteral("other")});
        QCOMPARE(rowNamed(view, "a")->countLabel()->text(), QStringLiteral("0 項目"));
        QCOMPARE(rowNamed(view, "other")->countLabel()->text(), QStringLiteral("2 項目"));
        QVERIFY(store->tag(a));
        QVERIFY(!store->tag(ab) && !store->tag(abc));
    }

    // A row's item count is drawn in the secondary colour, clearly lighter than the names, in
    // the light and in the dark appearance.
    void countsAreSecondaryText_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void countsAreSecondaryText()
    {
        QFETCH(bool, dark);
        // The application palette is shared by the whole process, so the guard puts it back even
        // when a failed check returns early.
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        QPalette palette = before;
        const QColor text = dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x10, 0x10, 0x10);
        const QColor base = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xFF, 0xFF, 0xFF);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
            palette.setColor(role, text);
        palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, base);
        QApplication::setPalette(palette);

        auto store = storeWith({"a"});
        store->assign(store->tag(QStringLiteral("a"))->id, {item("x"), item("y")});
        TagManagerView view(store.get());
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel *count = rowNamed(view, "a")->countLabel();
        QCOMPARE(count->text(), QStringLiteral("2 項目"));

        // How far the strongest pixel of the drawn text stands from the background, against
        // how far the text colour does.
        const QImage image = count->grab().toImage();
        const QColor background = image.pixelColor(0, 0);
        // The sum of the three channel differences, from 0 to 765. In the light row the text
        // colour stands 3 * 239 = 717 from the background, so the count must stay below 537; the
        // grey 0x80 gives 381.
        const auto distance = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
        };
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                strongest = std::max(strongest, distance(image.pixelColor(x, y), background));
        }
        // Without this lower bound a blank label would pass the check below.
        QVERIFY2(strongest > 60, "no text drawn");
        QVERIFY2(strongest < distance(text, background) * 3 / 4, qPrintable(QString::number(strongest)));
    }

    void deletingTheFavoritesTagLeavesIt()
    {
        auto store = storeWith({});
        TagManagerView view(store.get());
        // Even a confirmed deletion leaves the favourites tag: the alert is asked, the store keeps
        // the tag and the footer shows no refusal.
        m_answer = 0;
        QTest::mouseClick(rowNamed(view, TagStore::favoritesName)->deleteButton(), Qt::LeftButton);
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(store->tag(TagStore::favoritesID));
        QCOMPARE(view.message(), QString());
    }

    void colourWellStoresEachPickAtOnce()
    {
        auto store = storeWith({"a"});
        TagManagerView view(store.get());
        TagManagerRow *row = rowNamed(view, "a");
        QTest::mouseClick(row->colorWell(), Qt::LeftButton);
        QColorDialog *dialog = row->colorDialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->testOption(QColorDialog::ShowAlphaChannel));
        QCOMPARE(dialog->currentColor(), QColor(0x34, 0xC7, 0x59));

        // The dialog is still open here, so the store must take the colour on the change itself
        // and not when the dialog closes.
        dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
        QCOMPARE(store->tag(QStringLiteral("a"))->color, QStringLiteral("#123456"));
        dialog->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
        QCOMPARE(store->tag(QStringLiteral("a"))->color, QStringLiteral("#ABCDEF"));
        store->flush();
        QVERIFY(readFile(tagsPath()).contains("#ABCDEF"));
        dialog->close();
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
TOVREL_TEST_GUI_MAIN(tst_TagManagerView)
#include "tst_TagManagerView.moc"
