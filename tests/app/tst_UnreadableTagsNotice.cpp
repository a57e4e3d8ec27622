// What the user is told at the start when the tag file could not be read in full: once, naming
// what was left out and where the file as it was is kept.

#include "TestEnvironment.h"

#include "app/UnreadableTagsNotice.h"
#include "platform/AlertPresenter.h"
#include "tags/TagStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

namespace
{

// JSON written with single quotes, which need no escapes here.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

} // namespace

class tst_UnreadableTagsNotice : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<AlertPresenter::Alert> m_told;

    QString tagsPath() const { return m_dir->filePath("Tovrel/tags.json"); }

    void write(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(m_dir->filePath("Tovrel")));
        QFile file(tagsPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Tells what `store` has to tell and waits until it is done.
    void tell(TagStore &store)
    {
        bool done = false;
        auto telling = [&]() -> QCoro::Task<> {
            co_await UnreadableTagsNotice::tell(&store, [] { return nullptr; });
            done = true;
        };
        telling();
        QTRY_VERIFY(done);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_told.clear();
        AlertPresenter::setHandler([this](const AlertPresenter::Alert &alert, QObject *) {
            m_told.append(alert);
            return 0;
        });
    }

    void cleanup() { AlertPresenter::setHandler({}); }

    void aDamagedFileIsToldOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("a record left out")
            << json("{'items':[null,{'path':'/a','tagIDs':5}],'tags':[]}")
            << "タグのファイル「tags.json」の一部を読み取れませんでした。"
            << QStringList{"項目 2 件", "読み取れたタグと項目はそのまま使えます。"};
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("{\"items\":[{\"path\":\"/\xFF\",\"tagIDs\":[]}],\"tags\":[]}")
            << "タグのファイル「tags.json」の一部を読み取れませんでした。"
            << QStringList{"UTF-8 でないバイトを含むテキスト 1 個"};
        QTest::newRow("nothing usable") << QByteArray("{\"tags\": [")
                                        << "タグのファイル「tags.json」を読み取れませんでした。"
                                        << QStringList{"新しいタグの一覧で始めます。"};
    }

    void aDamagedFileIsToldOnce()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QStringList, said);
        write(bytes);
        {
            TagStore store(tagsPath());
            tell(store);
        }
        QCOMPARE(m_told.size(), 1);
        const QStringList aside =
            QDir(m_dir->filePath("Tovrel")).entryList({"tags.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(m_told.first().title, title);
        for (const QString &part : said)
            QVERIFY2(m_told.first().message.contains(part), qPrintable(m_told.first().message));
        QVERIFY2(m_told.first().message.contains("「" + aside.first() + "」として同じフォルダに残しました"),
                 qPrintable(m_told.first().message));

        // The next start reads what was written in its place, and says nothing.
        TagStore next(tagsPath());
        tell(next);
        QCOMPARE(m_told.size(), 1);
    }

    void aReadableFileIsNotTold()
    {
        TagStore store(tagsPath()); // no file: a fresh start
        tell(store);
        TagStore again(tagsPath());
        tell(again);
        QVERIFY(m_told.isEmpty());
    }
};

TOVREL_TEST_GUI_MAIN(tst_UnreadableTagsNotice)
#include "tst_UnreadableTagsNotice.moc"
