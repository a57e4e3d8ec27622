#include "TestEnvironment.h"

#include "palette/CommandUsage.h"
#include "palette/FolderHistory.h"
#include "platform/DefaultsStore.h"
#include "settings/HistorySettingsView.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

// The History tab against a folder history in its own SQLite file and real folders.
class tst_HistorySettingsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FolderHistory> m_history;

    DefaultsStore *defaults() const { return DefaultsStore::suite(QStringLiteral("history-tab")); }

    QString visitNew(const QString &name)
    {
        const QString path = m_dir->filePath(name);
        QDir().mkpath(path);
        m_history->visit(QUrl::fromLocalFile(path), QDateTime::currentDateTimeUtc());
        return path;
    }

    static QString countText(int count)
    {
        return QString::number(count) + QStringLiteral(" 件のフォルダを覚えています。");
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root()
                                                + QStringLiteral("/history-XXXXXX"));
        m_history = std::make_unique<FolderHistory>(m_dir->filePath(QStringLiteral("h.sqlite")));
        defaults()->remove(CommandUsage::settingsKey);
    }

    void cleanup()
    {
        // The history has written what was queued before the folder it writes into goes.
        m_history.reset();
        m_dir.reset();
    }

    // The folder buttons on a history of `folders`, `gone` of which were deleted from disk.
    void folderButtons_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("gone");
        QTest::addColumn<bool>("clears");
        QTest::newRow("empty, remove missing") << 0 << 0 << false;
        QTest::newRow("empty, clear") << 0 << 0 << true;
        QTest::newRow("remove missing") << 4 << 2 << false;
        QTest::newRow("remove missing, none gone") << 3 << 0 << false;
        QTest::newRow("clear") << 3 << 1 << true;
    }

    void folderButtons()
    {
        QFETCH(int, folders);
        QFETCH(int, gone);
        QFETCH(bool, clears);
        QStringList paths;
        for (int i = 0; i < folders; ++i)
            paths.append(visitNew(QStringLiteral("folder %1").arg(i)));
        for (int i = 0; i < gone; ++i)
            QVERIFY(QDir(paths.at(i)).removeRecursively());

        HistorySettingsView view(m_history.get(), defaults());
        // Counted in the background: the number shows once the history has been read.
        QCoro::waitFor(m_history->settle());
        QTRY_COMPARE(view.countLabel()->text(), countText(folders));

        QSignalSpy counted(&view, &HistorySettingsView::folderCountChanged);
        (clears ? view.clearButton() : view.removeMissingButton())->click();
        QVERIFY(counted.count() > 0 || counted.wait());
        const int left = clears ? 0 : folders - gone;
        QCOMPARE(view.folderCount(), left);
        QCOMPARE(view.countLabel()->text(), countText(left));
        const QList<FolderHistory::Entry> entries = QCoro::waitFor(m_history->entries());
        QCOMPARE(int(entries.size()), left);
        for (const FolderHistory::Entry &entry : entries)
            QVERIFY2(QDir(entry.path).exists(), qPrintable(entry.path));
    }

    // Visits made while the tab is shown leave the number as it was.
    void visitsDoNotChangeTheNumber()
    {
        visitNew(QStringLiteral("a"));
        HistorySettingsView view(m_history.get(), defaults());
        visitNew(QStringLiteral("b"));
        QCoro::waitFor(m_history->settle());
        QTRY_COMPARE(view.countLabel()->text(), countText(1));
        QCOMPARE(QCoro::waitFor(m_history->entries()).size(), 2);
        QCOMPARE(view.countLabel()->text(), countText(1));
    }

    // The settings window keeps its tabs: each showing of the tab counts the folders visited
    // since, whether the tab is chosen again, the window opened again, or the window, still
    // open, brought back to the front after the user was in another window.
    void showingAgainCountsAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab chosen again") << "tab";
        QTest::newRow("window opened again") << "window";
        QTest::newRow("window brought back to the front") << "front";
    }

    void showingAgainCountsAgain()
    {
        QFETCH(QString, how);
        visitNew(QStringLiteral("a"));
        QTabWidget window;
        auto *other = new QWidget;
        auto *view = new HistorySettingsView(m_history.get(), defaults());
        window.addTab(view, QStringLiteral("履歴"));
        window.addTab(other, QStringLiteral("一般"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCoro::waitFor(m_history->settle());
        QTRY_COMPARE(view->countLabel()->text(), countText(1));

        QWidget browser; // where the user goes meanwhile
        if (how == QLatin1String("tab")) {
            window.setCurrentWidget(other);
        } else if (how == QLatin1String("window")) {
            window.hide();
        } else {
            browser.show();
            browser.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&browser));
        }
        QTRY_VERIFY(how == QLatin1String("front") ? !window.isActiveWindow() : !view->isVisible());
        visitNew(QStringLiteral("b"));
        visitNew(QStringLiteral("c"));
        QCoro::waitFor(m_history->settle());
        QCOMPARE(view->countLabel()->text(), countText(1));

        if (how == QLatin1String("tab")) {
            window.setCurrentWidget(view);
        } else if (how == QLatin1String("window")) {
            window.show();
        } else {
            QVERIFY(view->isVisible());
            window.raise();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
        }
        QTRY_VERIFY(view->isVisible());
        QTRY_COMPARE(view->countLabel()->text(), countText(3));

        // Cleared while shown: none, and so it stays when shown again.
        view->clearButton()->click();
        QCOMPARE(view->countLabel()->text(), countText(0));
        QSignalSpy counted(view, &HistorySettingsView::folderCountChanged);
        window.setCurrentWidget(other);
        window.setCurrentWidget(view);
        QTRY_VERIFY(!counted.isEmpty());
        QCOMPARE(view->countLabel()->text(), countText(0));
    }

    // The two buttons that clear a record for good are drawn as destructive, with a red title;
    // dropping the folders that are gone is not.
    void clearingButtonsLookDestructive_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("destructive");
        QTest::newRow("clear the history") << "履歴をすべて消す" << true;
        QTest::newRow("clear the command use") << "使用履歴を消す" << true;
        QTest::newRow("drop missing folders") << "消えたフォルダを履歴から外す" << false;
    }

    void clearingButtonsLookDestructive()
    {
        QFETCH(QString, title);
        QFETCH(bool, destructive);
        HistorySettingsView view(m_history.get(), defaults());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : view.findChildren<QAbstractButton *>()) {
            if (candidate->text() == title)
                button = candidate;
        }
        QVERIFY(button);
        const QImage image = button->grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor color = image.pixelColor(x, y);
                if (color.red() > 150 && color.green() < 90 && color.blue() < 90)
                    ++red;
            }
        }
        QCOMPARE(red > 10, destructive);
    }

    // Clearing the command use removes the setting and says so; a second press writes nothing.
    void clearingCommandUse()
    {
        defaults()->setValue(CommandUsage::settingsKey,
                             QVariantMap{{QStringLiteral("sortBy:|名前"), QVariantList{3.0, 1e9}}});
        visitNew(QStringLiteral("kept"));
        HistorySettingsView view(m_history.get(), defaults());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.clearedLabel()->isVisible());

        view.clearUsageButton()->click();
        QVERIFY(!defaults()->contains(CommandUsage::settingsKey));
        QVERIFY(view.clearedLabel()->isVisible());
        QCOMPARE(view.clearedLabel()->text(), QStringLiteral("消しました。"));
        // The folder history is another record.
        QCOMPARE(QCoro::waitFor(m_history->entries()).size(), 1);

        QSignalSpy written(defaults(), &DefaultsStore::valueChanged);
        view.clearUsageButton()->click();
        QCOMPARE(written.count(), 0);
        QVERIFY(view.clearedLabel()->isVisible());
    }
};

TOVREL_TEST_GUI_MAIN(tst_HistorySettingsView)
#include "tst_HistorySettingsView.moc"
