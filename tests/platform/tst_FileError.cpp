/*
 * Provokes failing folder listings and builds errors by hand, then checks the sentence each one
 * gives the user. FileSystem::list reports failure by throwing a FileError, which keeps the errno
 * value in code and turns it into text in description(). Codes with a sentence of their own are
 * compared word for word. A code without one must give a general Japanese sentence with the
 * number, followed by the system's text.
 */
#include "TestEnvironment.h"

#include "platform/FileError.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

// A failed file-system call reads as a Japanese sentence, never as the system's English text.
class tst_FileError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedListingIsToldInJapanese_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("missing folder") << "missing" << ENOENT << "項目が見つかりません。";
        QTest::newRow("a file in place of a folder") << "file" << ENOTDIR << "フォルダではありません。";
        QTest::newRow("links that point at each other")
            << "loop" << ELOOP << "シンボリックリンクが多すぎるか、循環しています。";
        QTest::newRow("name longer than the file system allows")
            << "long" << ENAMETOOLONG << "名前が長すぎます。";
    }

    // The fixture's name is both the path to list and the choice of what to set up. "missing" has
    // no branch, so nothing is made at its path.
    void failedListingIsToldInJapanese()
    {
        QFETCH(QString, fixture);
        QFETCH(int, code);
        QFETCH(QString, sentence);
        QTemporaryDir dir;
        QString path = dir.filePath(fixture);
        if (fixture == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (fixture == QLatin1String("loop")) {
            // Each link has the other as its target, so following either one never arrives and the
            // system gives up with ELOOP.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("other")), path));
            QVERIFY(QFile::link(path, dir.filePath(QStringLiteral("other"))));
        } else if (fixture == QLatin1String("long")) {
            // Nothing is created: 300 bytes exceed the 255 that common Linux file systems allow
            // for a name, so the lookup itself fails.
            path = dir.filePath(QString(300, u'a'));
        }
        // QFAIL returns from the test, so a listing that wrongly succeeds cannot slip past the
        // catch block.
        try {
            FileSystem::list(path);
            QFAIL("the listing succeeded");
        } catch (const FileError &error) {
            QCOMPARE(error.code, code);
            QCOMPARE(error.description(), sentence);
        }
    }

    void commonCodesHaveSentences_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("permission") << EACCES << "アクセス権がありません。";
        QTest::newRow("not permitted") << EPERM << "この操作は許可されていません。";
        QTest::newRow("full disk") << ENOSPC << "ディスクの空き領域が足りません。";
        QTest::newRow("quota") << EDQUOT << "ディスクの使用量の上限（クォータ）を超えています。";
        QTest::newRow("read-only volume") << EROFS << "読み出し専用のボリュームには書き込めません。";
        QTest::newRow("input/output") << EIO << "ディスクの読み書き中にエラーが起きました。";
        QTest::newRow("busy") << EBUSY << "項目は使用中です。";
        QTest::newRow("folder not empty") << ENOTEMPTY << "フォルダが空ではありません。";
    }

    void commonCodesHaveSentences()
    {
        QFETCH(int, code);
        QFETCH(QString, sentence);
        // The path is made up and need not exist, because the sentence depends on the code alone.
        QCOMPARE(FileError(code, QStringLiteral("/tmp/x")).description(), sentence);
    }

    // A code without a sentence still begins in Japanese; the system's words only follow.
    void otherCodesGiveTheSystemTextLast()
    {
        const QString text = FileError(EPROTO, QString()).description();
        const QString head = QStringLiteral("予期しないエラーが起きました（エラー番号 %1）。").arg(EPROTO);
        QVERIFY2(text.startsWith(head), qPrintable(text));
        // Comparing the whole remainder shows that nothing stands between the Japanese sentence
        // and the system's words, or after them.
        QCOMPARE(text.mid(head.size()), QString::fromLocal8Bit(std::strerror(EPROTO)));
    }
};

TOVREL_TEST_MAIN(tst_FileError)
#include "tst_FileError.moc"
