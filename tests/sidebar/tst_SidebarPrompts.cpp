// The sidebar's naming and confirmation prompts, answered by a scripted runner: what each asks,
// what it hands to the stores, and the alerts of a refused tag name and a failed eject.

#include "SidebarFixture.h"

#include "platform/AlertPresenter.h"
#include "sidebar/SidebarPrompts.h"

#include <QApplication>
#include <QCoroTask>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace SidebarFixture;

// Drives the naming and confirmation prompts against stores built on a fixture folder, and checks
// the questions, the alerts and what the stores hold afterwards. Before each test a recording
// runner and a recording alert handler are put in place; a test queues its replies with answer(),
// calls a prompt function, then reads m_asked, m_alerts and the stores. Replies must be queued
// before that call, because the runner takes them while the prompt function is running. One test
// takes the runner out again and presses keys in the real modal dialog.
class tst_SidebarPrompts : public QObject
{
    Q_OBJECT

    QList<SidebarPrompts::Prompt> m_asked;
    QList<SidebarPrompts::Answer> m_answers; // taken in order; none left: cancelled
    QList<AlertPresenter::Alert> m_alerts;

    // Replaces the queue rather than adding to it, so a reply left over from an earlier step is
    // dropped.
    void answer(const QList<SidebarPrompts::Answer> &answers) { m_answers = answers; }

private Q_SLOTS:
    void init()
    {
        m_asked.clear();
        m_answers.clear();
        m_alerts.clear();
        // The runner records the prompt before it replies, so a cancelled question still counts in
        // m_asked.
        SidebarPrompts::setRunner([this](const SidebarPrompts::Prompt &prompt) {
            m_asked.append(prompt);
            return m_answers.isEmpty() ? SidebarPrompts::Answer{} : m_answers.takeFirst();
        });
        AlertPresenter::setHandler([this](const AlertPresenter::Alert &alert, QObject *) {
            m_alerts.append(alert);
            return 0;
        });
    }

    // Qt Test calls this after a failed test too. Both lambdas capture this object, so they must
    // not stay installed beyond the test.
    void cleanup()
    {
        SidebarPrompts::setRunner({});
        AlertPresenter::setHandler({});
    }

    void createTag_data()
    {
        QTest::addColumn<bool>("underWork");
        QTest::addColumn<bool>("placing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("title");
        // Full path of the tag, parents included, as the lookup by name expects it.
        QTest::addColumn<QString>("made");   // the tag asked for; empty: none
        QTest::addColumn<QString>("placed"); // the tag placed in the section; empty: none

        QTest::newRow("under a parent") << true << false << "案件A" << "「仕事」の下にタグを作る"
                                        << "仕事/案件A" << "";
        QTest::newRow("two levels under a parent")
            << true << false << "x/y" << "「仕事」の下にタグを作る" << "仕事/x/y" << "";
        // An empty name falls back to the parent, so the tag that lands in the section is 仕事
        // itself.
        QTest::newRow("empty under a parent, placed: the parent")
            << true << true << "" << "「仕事」の下にタグを作る" << "仕事" << "仕事";
        // The spaces around the name are dropped: " 趣味 " gives the tag 趣味.
        QTest::newRow("top level") << false << false << " 趣味 " << "タグを作る" << "趣味" << "";
        QTest::newRow("placed") << false << true << "趣味" << "タグを作ってここに置く" << "趣味"
                                << "趣味";
        // Space and tab trim to nothing and there is no parent to fall back to, so neither a tag
        // nor an item may appear.
        QTest::newRow("blank, placed: nothing") << false << true << " \t" << "タグを作ってここに置く"
                                                << "" << "";
    }

    void createTag()
    {
        QFETCH(bool, underWork);
        QFETCH(bool, placing);
        QFETCH(QString, typed);
        QFETCH(QString, title);
        QFETCH(QString, made);
        QFETCH(QString, placed);

        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const auto work = folder.tags()->createTag(QStringLiteral("仕事"));
        const SidebarSection section = *store->createSection(QStringLiteral("S"), std::nullopt);
        // Counted after 仕事 is made, so the row that makes nothing must find exactly this number
        // again.
        const qsizetype tagsBefore = folder.tags()->tags().size();

        answer({{true, typed}});
        // The parent and the section are both optional: without a parent the tag is made at the
        // top level, without a section it is placed nowhere.
        SidebarPrompts::createTag(underWork ? work : std::nullopt, folder.tags(),
                                  placing ? std::optional(section) : std::nullopt, store.get());
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().title, title);
        QCOMPARE(m_asked.first().message, QStringLiteral("/ で区切ると階層になります（例: 仕事/案件A）。"));
        QCOMPARE(m_asked.first().placeholder, QStringLiteral("タグの名前"));
        QCOMPARE(m_asked.first().confirmTitle, QStringLiteral("作成"));
        if (made.isEmpty())
            QCOMPARE(folder.tags()->tags().size(), tagsBefore);
        else
            QVERIFY(folder.tags()->tag(made));
        const QList<SidebarItem> items = store->items(section);
        if (placed.isEmpty()) {
            QVERIFY(items.isEmpty());
        } else {
            QCOMPARE(items.size(), 1);
            // In the rows that place a tag, made and placed are the same name, so the check above
            // has already ended the test if that tag is missing.
            QCOMPARE(items.first().tagID, std::optional(folder.tags()->tag(placed)->id));
        }
        // Nothing becomes a section of its own or is given to a file.
        QCOMPARE(store->sections().size(), 4);
    }

    void refusedTagNameIsTold()
    {
        Folder folder;
        auto work = folder.tags()->createTag(QStringLiteral("Work"));
        folder.tags()->createTag(QStringLiteral("Home"));
        // Differs from the existing "Home" only in case, which is enough for the name to count as
        // taken.
        answer({{true, QStringLiteral("home")}});
        SidebarPrompts::renameTag(*work, folder.tags());
        QCOMPARE(m_asked.first().fieldText, QStringLiteral("Work"));
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QStringLiteral("「home」には変えられません。"));
        QCOMPARE(m_alerts.first().message, QStringLiteral("同じ名前のタグがあるか、名前が空です。"));
        // Looked up by id, since the name is the very thing that may have changed.
        QCOMPARE(folder.tags()->tag(work->id)->name, QStringLiteral("Work"));

        answer({{true, QStringLiteral("Job")}});
        SidebarPrompts::renameTag(*work, folder.tags());
        // Still the one alert from the refused name: a rename that succeeds adds none.
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(folder.tags()->tag(work->id)->name, QStringLiteral("Job"));
    }

    void deleteAsksOnlyWhenSomethingGoes()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const QUuid empty = store->createSection(QStringLiteral("Empty"), std::nullopt)->uuid();
        const QUuid full = store->createSection(QStringLiteral("Full"), std::nullopt)->uuid();
        // The subsection is what gives "Full" content, and so what makes its deletion ask first.
        store->createSubsection(QStringLiteral("Sub"), full);

        SidebarPrompts::deleteSection(empty, store.get());
        QVERIFY(m_asked.isEmpty());
        QVERIFY(!store->customSection(empty));

        // No reply is queued, so the runner returns a default Answer and the section has to
        // survive.
        SidebarPrompts::deleteSection(full, store.get()); // cancelled
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked.first().title, QStringLiteral("セクション「Full」を削除しますか？"));
        QVERIFY(!m_asked.first().hasField);
        QVERIFY(!m_asked.first().isDestructive);
        QVERIFY(store->customSection(full));
        answer({{true, {}}});
        SidebarPrompts::deleteSection(full, store.get());
        QVERIFY(store->customSections().isEmpty());

        // Nothing named: nothing shown.
        SidebarPrompts::deleteSection(uuid('Z'), store.get());
        // No section of this store has this id. The count stays at two, both from "Full": once
        // cancelled, once confirmed.
        SidebarPrompts::renameSection(uuid('Z'), store.get());
        QCOMPARE(m_asked.size(), 2);

        const auto tag = folder.tags()->createTag(QStringLiteral("Red"));
        SidebarPrompts::deleteTag(*tag, folder.tags());
        // Deleting a tag is marked destructive, unlike deleting a section above.
        QVERIFY(m_asked.last().isDestructive);
        QVERIFY(folder.tags()->tag(tag->id));
        answer({{true, {}}});
        SidebarPrompts::deleteTag(*tag, folder.tags());
        QVERIFY(!folder.tags()->tag(tag->id));
    }

    void createSectionAndPlace()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const QString a = folder.folder("a");
        const QString b = folder.folder("b");
        // b stands before a on purpose: the check on the new section's items then tells the given
        // order from a sorted one.
        const QList<QUrl> urls{QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)};

        // U+3000, the ideographic space, counts as blank too, so even a confirmed prompt makes no
        // section.
        answer({{true, QStringLiteral(" \u3000")}});
        SidebarPrompts::createSection(urls, store.get());
        QVERIFY(store->customSections().isEmpty());
        QCOMPARE(m_asked.first().title, QStringLiteral("セクションを作って置く"));

        answer({{true, QStringLiteral("Work")}});
        SidebarPrompts::createSection(urls, store.get());
        QCOMPARE(store->customSections().size(), 1);
        // A copy taken now: its name stays "Work" through the rename below, so later steps use
        // only its id.
        const CustomSidebarSection made = store->customSections().first();
        QCOMPARE(ids(made.items), (QStringList{b, a}));
        QCOMPARE(store->sections().last(), SidebarSection::custom(made.id));

        answer({{true, QStringLiteral("Before")}});
        // The section passed here sets the position: the new one is expected at index 1, whereas
        // "Work", made without a position, went to the end.
        SidebarPrompts::createSection(std::optional(SidebarSection::tags()), store.get());
        QCOMPARE(store->sections().at(1).isCustom(), true);

        answer({{true, QStringLiteral("資料")}});
        SidebarPrompts::createSubsection(made.id, store.get());
        QCOMPARE(m_asked.last().title, QStringLiteral("「Work」の中にサブセクションを作る"));
        // The two folders and the new subsection, which comes last and is known by its sectionID.
        QCOMPARE(store->items(SidebarSection::custom(made.id)).size(), 3);
        QVERIFY(store->items(SidebarSection::custom(made.id)).last().sectionID);

        answer({{true, QStringLiteral("Job")}});
        SidebarPrompts::renameSection(made.id, store.get());
        QCOMPARE(m_asked.last().fieldText, QStringLiteral("Work"));
        QCOMPARE(store->customSection(made.id)->name, QStringLiteral("Job"));
    }

    void renameItemShowsBothNames()
    {
        Folder folder;
        folder.defaults()->setValue(QStringLiteral("sidebarFavorites"), QVariantList());
        auto store = folder.makeStore();
        const QString a = folder.folder("alpha");
        store->addFavorite(QUrl::fromLocalFile(a));
        store->renameItem(a, SidebarSection::favorites(), QStringLiteral("Mine"));

        // Confirmed with empty text, which is not the same as cancelling: the custom name "Mine"
        // is removed and the item shows its folder name "alpha" again.
        answer({{true, QString()}});
        SidebarPrompts::renameItem(store->favorites().first(), SidebarSection::favorites(),
                                   store.get());
        QCOMPARE(m_asked.first().fieldText, QStringLiteral("Mine"));
        QCOMPARE(m_asked.first().placeholder, QStringLiteral("alpha"));
        QCOMPARE(store->favorites().first().name, QStringLiteral("alpha"));
        QVERIFY(!store->favorites().first().customName);
    }

    void theDefaultRunnerAsksInAModalDialog_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Return confirms") << int(Qt::Key_Return) << true;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << false;
    }

    void theDefaultRunnerAsksInAModalDialog()
    {
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        // init() has installed the scripted runner; an empty one brings back the default that
        // opens a dialog.
        SidebarPrompts::setRunner({});
        SidebarPrompts::Prompt prompt;
        prompt.title = QStringLiteral("セクションを作る");
        prompt.message = QStringLiteral("説明");
        prompt.hasField = true;
        prompt.fieldText = QStringLiteral("元");
        prompt.placeholder = QStringLiteral("セクションの名前");
        prompt.confirmTitle = QStringLiteral("作成");

        // Collected here and compared after run() returns: a failing QCOMPARE inside the lambda
        // would leave only the lambda, with the dialog still open and no key pressed to close it.
        QStringList seen;
        // Acts once the dialog is up: typing goes to the field at once.
        std::function<void()> act = [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                // The dialog is not up yet, so try again in 10 ms. The lambda reaches itself
                // through act, which stays alive because run() has not returned.
                QTimer::singleShot(10, act);
                return;
            }
            // The window manager's part: the dialog becomes the active window.
            if (!dialog->isActiveWindow())
                QApplication::setActiveWindow(dialog);
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("promptField"));
            seen << field->text() << field->placeholderText();
            seen << (QApplication::focusWidget() == field ? "focus in the field"
                                                          : "focus elsewhere");
            // A star marks the default button, the one Return presses.
            for (const QPushButton *button : dialog->findChildren<QPushButton *>())
                seen << button->text() + (button->isDefault() ? "*" : "");
            // Keys go to whatever has the focus, as a user's would. The selected "元" is replaced,
            // leaving " 2"; without the selection the old text would remain beside it.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" 2"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        };
        // Must be queued before run(), which blocks until the dialog closes; the dialog's own
        // event loop then fires the timer.
        QTimer::singleShot(0, act);
        const SidebarPrompts::Answer answer = SidebarPrompts::run(prompt);
        QCOMPARE(seen, (QStringList{"元", "セクションの名前", "focus in the field", "作成*",
                                    "キャンセル"}));
        QCOMPARE(answer.confirmed, confirmed);
        // The initial text comes selected, so typing replaces it; the text is handed on as typed.
        if (confirmed)
            QCOMPARE(answer.text, QStringLiteral(" 2"));
    }

    void failedEjectIsTold()
    {
        Folder folder;
        auto store = folder.makeStore();
        SidebarItem volume;
        // An ordinary folder flagged as ejectable by hand, so the eject fails without any real
        // medium.
        volume.url = QUrl::fromLocalFile(folder.folder("not-a-volume"));
        volume.name = QStringLiteral("not-a-volume");
        volume.isEjectable = true;
        // eject() is a coroutine; waitFor keeps an event loop running until it has finished, so
        // the alert is there to check.
        QCoro::waitFor(SidebarPrompts::eject(volume, store.get()));
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.first().title, QStringLiteral("「not-a-volume」を取り出せませんでした。"));
        // Only required to say something, as the wording of the reason is not fixed here.
        QVERIFY(!m_alerts.first().message.trimmed().isEmpty());
        // The failed eject must leave the folder itself in place.
        QVERIFY(QFileInfo(volume.url.toLocalFile()).isDir());
    }
};

TOVREL_TEST_GUI_MAIN(tst_SidebarPrompts)
#include "tst_SidebarPrompts.moc"
