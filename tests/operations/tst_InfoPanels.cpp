#include "PoolGate.h"
#include "TestEnvironment.h"

#include "operations/InfoPanels.h"
#include "operations/InfoView.h"
#include "platform/ThreadPools.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include <cstdio>
#include <unistd.h>

namespace
{

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Where a panel of this size sits when centred, before its cascade offset.
QPoint centredOrigin(const QSize &size)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area).topLeft();
}

} // namespace

class tst_InfoPanels : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QList<QUrl> makeFiles(int count)
    {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            const QString path = m_dir->filePath(QStringLiteral("item%1.txt").arg(i));
            if (!writeFile(path))
                return {};
            urls.append(QUrl::fromLocalFile(path));
        }
        return urls;
    }

    static QWidget *panel(const QUrl &url)
    {
        return InfoPanels::panels().value(InfoView::pathOf(url));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        InfoPanels::resetForTesting();
        ThreadPools::userInitiated()->waitForDone();
        ThreadPools::utility()->waitForDone();
        QCoreApplication::processEvents();
        m_dir.reset();
    }

    void opensOnePanelPerItemCascaded()
    {
        const QList<QUrl> urls = makeFiles(3);
        QCOMPARE(urls.size(), 3);
        InfoPanels::show(urls);

        QCOMPARE(InfoPanels::panels().size(), 3);
        const QPoint origin = centredOrigin(panel(urls[0])->size());
        for (int i = 0; i < 3; ++i) {
            QWidget *p = panel(urls[i]);
            QVERIFY(p);
            QVERIFY(p->isVisible());
            QVERIFY(p->windowFlags() & Qt::Tool);
            QCOMPARE(p->windowTitle(), QStringLiteral("item%1.txt の情報").arg(i));
            QCOMPARE(p->pos(), origin + QPoint(24 * i, 24 * i));
            InfoView *view = InfoPanels::view(p);
            QVERIFY(view);
            QCOMPARE(view->url(), urls[i]);
            QTRY_VERIFY(view->isLoaded());
            QCOMPARE(p->width(), InfoView::width);
        }
    }

    void elevenItemsOpenTenPanels()
    {
        const QList<QUrl> urls = makeFiles(11);
        QCOMPARE(urls.size(), 11);
        InfoPanels::show(urls);
        QCOMPARE(InfoPanels::panels().size(), 10);
        QVERIFY(panel(urls[9]));
        QVERIFY(!panel(urls[10]));
    }

    void openPanelIsOnlyRaisedAndStillCountsInTheCascade()
    {
        const QList<QUrl> urls = makeFiles(2);
        InfoPanels::show({urls[0]});
        QPointer<QWidget> first = panel(urls[0]);
        QVERIFY(first);
        InfoView *firstView = InfoPanels::view(first);
        QTRY_VERIFY(firstView->isLoaded());
        const QPoint firstPos = first->pos();

        InfoPanels::show({urls[0], urls[1]});
        QCOMPARE(InfoPanels::panels().size(), 2);
        QCOMPARE(panel(urls[0]), first.data());
        QCOMPARE(InfoPanels::view(first), firstView);
        QCOMPARE(first->pos(), firstPos);
        QWidget *second = panel(urls[1]);
        QVERIFY(second);
        QCOMPARE(second->pos(), centredOrigin(second->size()) + QPoint(24, 24));
    }

    void closedPanelIsReplacedByAFreshOne()
    {
        const QList<QUrl> urls = makeFiles(1);
        InfoPanels::show(urls);
        QPointer<QWidget> old = panel(urls[0]);
        QVERIFY(old);
        QTRY_VERIFY(InfoPanels::view(old)->isLoaded());
        old->move(old->pos() + QPoint(50, 50));
        QVERIFY(old->close());
        // A closed panel goes, and the table forgets it.
        QTRY_VERIFY(!old);
        QVERIFY(InfoPanels::panels().isEmpty());

        // Fresh details: the item changed while the panel was closed.
        QFile file(urls[0].toLocalFile());
        QVERIFY(file.open(QIODevice::Append));
        file.write("more");
        file.close();

        InfoPanels::show(urls);
        QWidget *fresh = panel(urls[0]);
        QVERIFY(fresh);
        QVERIFY(fresh != old.data());
        QVERIFY(fresh->isVisible());
        QCOMPARE(fresh->pos(), centredOrigin(fresh->size()));
        InfoView *view = InfoPanels::view(fresh);
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->rows().first().value, QStringLiteral("5 バイト（5 バイト）"));
    }

    // Escape and Ctrl+W close the panel as its close button does: it goes, and the table forgets
    // it.
    void keysCloseThePanel_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("inValue"); // a selectable value has the focus
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape) << false;
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W) << false;
        QTest::newRow("Escape in a value") << QKeySequence(Qt::Key_Escape) << true;
        QTest::newRow("Ctrl+W in a value") << QKeySequence(Qt::CTRL | Qt::Key_W) << true;
    }

    void keysCloseThePanel()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(bool, inValue);
        const QList<QUrl> urls = makeFiles(1);
        InfoPanels::show(urls);
        QPointer<QWidget> p = panel(urls[0]);
        QVERIFY(p);
        QVERIFY(QTest::qWaitForWindowActive(p));
        InfoView *view = InfoPanels::view(p);
        QTRY_VERIFY(view->isLoaded());
        QWidget *target = p;
        if (inValue) {
            QTRY_VERIFY(!view->findChildren<QTextEdit *>().isEmpty()
                        && view->findChildren<QTextEdit *>().first()->isVisible());
            target = view->findChildren<QTextEdit *>().first();
            target->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), target);
        }
        QTest::keySequence(target, keys);
        QTRY_VERIFY(!p);
        QVERIFY(InfoPanels::panels().isEmpty());
    }

    // A session that looks at many items one after another keeps only the panels still open:
    // each closed one is deleted with its view, whether it had read its item or was still
    // counting a folder's contents (the count that comes back later finds nothing to update).
    void closedPanelsAreDeleted()
    {
        // Folders, whose totals wait at the gate until every panel of a round has closed.
        auto gate = std::make_shared<QSemaphore>();
        InfoView::setFolderTotalsForTesting([gate](const QString &) {
            gate->acquire();
            return InfoView::FolderTotals{1, 1};
        });
        const auto restore = qScopeGuard([gate] {
            gate->release(1000);
            InfoView::setFolderTotalsForTesting({});
        });
        const int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            QList<QUrl> urls;
            for (int i = 0; i < InfoPanels::maximumPanels; ++i) {
                const QString folder = m_dir->filePath(QStringLiteral("r%1-%2").arg(round).arg(i));
                QVERIFY(QDir().mkpath(folder));
                urls.append(QUrl::fromLocalFile(folder));
            }
            InfoPanels::show(urls);
            QCOMPARE(InfoPanels::panels().size(), InfoPanels::maximumPanels);
            QList<QPointer<QWidget>> shown;
            QList<QPointer<InfoView>> views;
            for (const QUrl &url : std::as_const(urls)) {
                shown.append(panel(url));
                views.append(InfoPanels::view(panel(url)));
                QVERIFY(views.last());
                // The details are read; the folder's total still waits.
                QTRY_VERIFY(views.last()->isLoaded());
                QVERIFY(!views.last()->folderSize());
            }
            for (QWidget *p : std::as_const(shown))
                QVERIFY(p->close());
            for (int i = 0; i < shown.size(); ++i) {
                QTRY_VERIFY(!shown.at(i));
                QVERIFY(!views.at(i));
            }
            QVERIFY(InfoPanels::panels().isEmpty());
            // The totals come back to views that are gone.
            gate->release(InfoPanels::maximumPanels);
            ThreadPools::utility()->waitForDone();
            QCoreApplication::processEvents();
        }
        QVERIFY(InfoPanels::panels().isEmpty());
    }

    // A value longer than its cell wraps, and its row grows with it: the whole location, the
    // whole link destination and the time after the date stay in sight.
    void rowsGrowWithTheirText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("destination");
        const QString words = QStringLiteral("a folder with a rather long name");
        QTest::newRow("words") << QStringList(4, words).join('/') << QStringList(3, words).join('/');
        QTest::newRow("one long word")
            << QStringList(4, QStringLiteral("Verylongfoldernamewithoutanyspaces")).join('/')
            << QStringLiteral("../") + QString(120, u'x');
        QTest::newRow("Japanese") << QStringList(3, QStringLiteral("とても長い名前のフォルダーですよ")).join('/')
                                  << QStringList(2, QStringLiteral("リンク先のとても長いフォルダー名")).join('/');
    }

    void rowsGrowWithTheirText()
    {
        QFETCH(QString, folder);
        QFETCH(QString, destination);
        const QString parent = m_dir->filePath(folder);
        QVERIFY(QDir().mkpath(parent));
        const QString item = parent + QStringLiteral("/link");
        QCOMPARE(::symlink(QFile::encodeName(destination).constData(),
                           QFile::encodeName(item).constData()),
                 0);
        const QUrl url = QUrl::fromLocalFile(item);
        InfoPanels::show({url});
        QWidget *p = panel(url);
        QVERIFY(p);
        InfoView *view = InfoPanels::view(p);
        QTRY_VERIFY(view->isLoaded());
        QTRY_COMPARE(view->rows().size(), 7);

        // The widget that shows a value, whatever kind of text widget it is.
        const auto valueCell = [view](const QString &text) -> QWidget * {
            for (QWidget *cell : view->findChildren<QWidget *>()) {
                const auto *label = qobject_cast<QLabel *>(cell);
                const auto *edit = qobject_cast<QTextEdit *>(cell);
                if (cell->isVisible()
                    && ((label && label->text() == text) || (edit && edit->toPlainText() == text)))
                    return cell;
            }
            return nullptr;
        };
        const int lineHeight = view->fontMetrics().lineSpacing();
        for (const InfoView::Row &row : view->rows()) {
            QTRY_VERIFY2(valueCell(row.value), qPrintable(row.label));
            QWidget *cell = valueCell(row.value);
            const QRect inView(cell->mapTo(view, QPoint(0, 0)), cell->size());
            // Within the panel, with every line of its text.
            QTRY_VERIFY2(QRect(QPoint(0, 0), p->size()).contains(inView.translated(view->pos())),
                         qPrintable(row.label));
            QVERIFY2(inView.right() < view->QWidget::width(), qPrintable(row.label));
            QVERIFY2(cell->height() >= cell->heightForWidth(cell->width()), qPrintable(row.label));
            if (row.label == QStringLiteral("場所") || row.label == QStringLiteral("リンク先"))
                QVERIFY2(cell->height() > lineHeight, qPrintable(row.label));
        }
    }

    // However long its values, the panel shows every one of them whole: it grows with them up to
    // the screen's free area and stays on it, and past that its content scrolls.
    void everyValueShowsWhole_data()
    {
        QTest::addColumn<int>("depth");              // folders of a long name above the item
        QTest::addColumn<int>("destinationWords");   // words of the link's destination
        QTest::addColumn<bool>("tallerThanTheScreen");
        QTest::newRow("a path of many lines") << 8 << 4 << false;
        QTest::newRow("more than the screen holds") << 2 << 600 << true;
    }

    void everyValueShowsWhole()
    {
        QFETCH(int, depth);
        QFETCH(int, destinationWords);
        QFETCH(bool, tallerThanTheScreen);
        QString parent = m_dir->path();
        for (int i = 0; i < depth; ++i)
            parent += QStringLiteral("/a folder with a rather long name %1").arg(i);
        QVERIFY(QDir().mkpath(parent));
        const QString item = parent + QStringLiteral("/link");
        const QString destination = QStringList(destinationWords, QStringLiteral("far")).join('/');
        QCOMPARE(::symlink(QFile::encodeName(destination).constData(),
                           QFile::encodeName(item).constData()),
                 0);
        const QUrl url = QUrl::fromLocalFile(item);
        InfoPanels::show({url});
        QWidget *p = panel(url);
        QVERIFY(p);
        InfoView *view = InfoPanels::view(p);
        QTRY_VERIFY(view->isLoaded());
        QTRY_COMPARE(view->rows().size(), 7);
        QCOMPARE(view->pathText(), item);

        // On the screen, with the whole content in reach (once the panel has followed it).
        const QRect free = p->screen()->availableGeometry();
        auto *area = p->findChild<QScrollArea *>();
        const auto contentHeight = [view] { return view->heightForWidth(view->QWidget::width()); };
        const auto reach = [p, area] {
            return area ? area->viewport()->height() + area->verticalScrollBar()->maximum()
                        : p->height();
        };
        QTRY_VERIFY(free.contains(p->frameGeometry()));
        QTRY_VERIFY(view->height() >= contentHeight());
        QTRY_VERIFY(reach() >= contentHeight());
        QTRY_COMPARE(contentHeight() > p->height(), tallerThanTheScreen);

        // Each value and the path, with every line of their text.
        QStringList texts{item};
        for (const InfoView::Row &row : view->rows())
            texts.append(row.value);
        for (const QString &text : std::as_const(texts)) {
            QWidget *cell = nullptr;
            for (QWidget *candidate : view->findChildren<QWidget *>()) {
                const auto *label = qobject_cast<QLabel *>(candidate);
                const auto *edit = qobject_cast<QTextEdit *>(candidate);
                if ((label && label->text() == text) || (edit && edit->toPlainText() == text))
                    cell = candidate;
            }
            QVERIFY2(cell, qPrintable(text));
            QTRY_VERIFY2(cell->height() >= cell->heightForWidth(cell->width()), qPrintable(text));
            QVERIFY2(cell->mapTo(view, QPoint(cell->width(), 0)).x() <= view->QWidget::width(),
                     qPrintable(text));
        }
    }

    void urlsOfOnePathShareOnePanel()
    {
        const QString folder = m_dir->filePath("Folder");
        QVERIFY(QDir().mkpath(folder));
        InfoPanels::show({QUrl::fromLocalFile(folder)});
        QWidget *first = panel(QUrl::fromLocalFile(folder));
        QVERIFY(first);
        InfoPanels::show({QUrl::fromLocalFile(folder + "/")});
        QCOMPARE(InfoPanels::panels().size(), 1);
        QCOMPARE(panel(QUrl::fromLocalFile(folder + "/")), first);
        QCOMPARE(first->windowTitle(), "Folder の情報");
    }

    void vanishedItemStillGetsAPanel()
    {
        const QUrl url = QUrl::fromLocalFile(m_dir->filePath("gone"));
        InfoPanels::show({url});
        QWidget *p = panel(url);
        QVERIFY(p);
        InfoView *view = InfoPanels::view(p);
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->rows().size(), 6);
        QCOMPARE(view->kindText(), QString());
    }

    // Another program renames, moves, replaces or removes the item while its panel is open (a
    // shell's mv, rm, an editor's save): the panel follows the item itself, by its identity,
    // and shows and copies where it is now; once the item is nowhere, the panel says so and
    // copies nothing. The copy button, pressed right after the change, copies where the item is
    // then, not where the panel last saw it.
    void panelFollowsItsItem_data()
    {
        QTest::addColumn<QString>("item");  // made under the test folder ("/" ends a folder)
        QTest::addColumn<QString>("change"); // what the other program does
        QTest::addColumn<QString>("after");  // where the item is then; empty: nowhere

        QTest::newRow("renamed") << "notes.txt" << "rename notes.txt renamed.txt" << "renamed.txt";
        QTest::newRow("renamed to a name of two lines")
            << "notes.txt"
            << "rename notes.txt a_name_long_enough_to_take_a_second_line_in_the_panel.txt"
            << "a_name_long_enough_to_take_a_second_line_in_the_panel.txt";
        QTest::newRow("moved to a folder beside it")
            << "notes.txt" << "rename notes.txt beside/notes.txt" << "beside/notes.txt";
        QTest::newRow("its folder renamed")
            << "inner/notes.txt" << "rename inner outer" << "outer/notes.txt";
        QTest::newRow("a folder renamed") << "album/" << "rename album photos" << "photos";
        QTest::newRow("saved in its place by a new file")
            << "notes.txt" << "replace notes.txt" << "notes.txt";
        QTest::newRow("removed") << "notes.txt" << "remove notes.txt" << "";
    }

    void panelFollowsItsItem()
    {
        QFETCH(QString, item);
        QFETCH(QString, change);
        QFETCH(QString, after);
        const auto at = [this](const QString &relative) { return m_dir->filePath(relative); };
        QVERIFY(QDir().mkpath(at("beside")));
        QVERIFY(QDir().mkpath(at("inner")));
        QString itemPath = at(item);
        if (item.endsWith(u'/')) {
            itemPath.chop(1);
            QVERIFY(QDir().mkpath(itemPath));
        } else {
            QVERIFY(writeFile(itemPath));
        }
        const QString gone = QStringLiteral("この項目は見つかりません。削除されたか、ほかの場所に移動されています。");

        InfoPanels::show({QUrl::fromLocalFile(itemPath)});
        QWidget *p = panel(QUrl::fromLocalFile(itemPath));
        QVERIFY(p);
        InfoView *view = InfoPanels::view(p);
        QTRY_VERIFY(view->isLoaded());
        const auto noticeShows = [view, &gone] {
            for (QLabel *label : view->findChildren<QLabel *>()) {
                if (label->text() == gone && label->isVisible())
                    return true;
            }
            return false;
        };
        QVERIFY(!noticeShows());
        auto *copy = view->findChild<QPushButton *>();
        QVERIFY(copy);

        // As a shell would: rename(2), unlink(2), or a new file renamed over the old one.
        const QStringList words = change.split(u' ');
        if (words[0] == QLatin1String("rename")) {
            QCOMPARE(std::rename(QFile::encodeName(at(words[1])).constData(),
                                 QFile::encodeName(at(words[2])).constData()),
                     0);
        } else if (words[0] == QLatin1String("remove")) {
            QCOMPARE(::unlink(QFile::encodeName(at(words[1])).constData()), 0);
        } else if (words[0] == QLatin1String("replace")) {
            QFile saved(at(words[1] + ".new"));
            QVERIFY(saved.open(QIODevice::WriteOnly));
            QCOMPARE(saved.write("saved again"), 11);
            saved.close();
            QCOMPARE(std::rename(QFile::encodeName(saved.fileName()).constData(),
                                 QFile::encodeName(at(words[1])).constData()),
                     0);
        }
        // At once, before the panel has heard of it.
        QGuiApplication::clipboard()->setText("before");
        copy->click();

        if (after.isEmpty()) {
            QTRY_VERIFY(noticeShows());
            QVERIFY(!copy->isEnabled());
            // Its size is no longer known, which is not a size of zero.
            QTRY_COMPARE(view->rows().value(0).value, QStringLiteral("--"));
            QCOMPARE(view->rows().value(0).label, QStringLiteral("サイズ"));
            ThreadPools::userInitiated()->waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(QGuiApplication::clipboard()->text(), "before");
            // Where it was is still shown, for what it is worth.
            QCOMPARE(view->pathText(), itemPath);
            return;
        }
        const QString now = at(after);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), now);
        QTRY_COMPARE(view->pathText(), now);
        QCOMPARE(view->nameText(), QFileInfo(now).fileName());
        // The new path shows whole, on as many lines as it takes.
        auto *pathCell = [view, &now]() -> QTextEdit * {
            for (QTextEdit *edit : view->findChildren<QTextEdit *>()) {
                if (edit->toPlainText() == now)
                    return edit;
            }
            return nullptr;
        }();
        QVERIFY(pathCell);
        QTRY_VERIFY(pathCell->height() >= pathCell->heightForWidth(pathCell->width()));
        const QString title = QFileInfo(now).fileName() + QStringLiteral(" の情報");
        QTRY_COMPARE(p->windowTitle(), title);
        QVERIFY(!noticeShows());
        QVERIFY(copy->isEnabled());
        if (change.startsWith(QLatin1String("replace"))) {
            QTRY_VERIFY(view->rows().value(0).value.endsWith(QStringLiteral("（11 バイト）")));
        }
        // Asked for at its new path, the item's panel comes to the front: no second panel.
        InfoPanels::show({QUrl::fromLocalFile(now)});
        QCOMPARE(InfoPanels::panels().size(), 1);
        QCOMPARE(panel(QUrl::fromLocalFile(now)), p);
        // A later change is followed from the new place too, and so is one made there before the
        // watch of the place the panel found it in next is in place (held back here).
        PoolGate watchesWait(ThreadPools::utility());
        QCOMPARE(std::rename(QFile::encodeName(now).constData(),
                             QFile::encodeName(now + "-again").constData()),
                 0);
        QTRY_COMPARE(view->pathText(), now + "-again");
        QCOMPARE(std::rename(QFile::encodeName(now + "-again").constData(),
                             QFile::encodeName(now + "-thrice").constData()),
                 0);
        watchesWait.release();
        QTRY_COMPARE(view->pathText(), now + "-thrice");
        QGuiApplication::clipboard()->setText("before");
        copy->click();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), now + "-thrice");
    }

    void nonFileLocationsAreIgnored()
    {
        const QString tag = QStringLiteral("tovrel-tag:///0F0E0D0C-0000-0000-0000-000000000000");
        InfoPanels::show({QUrl(tag)});
        QVERIFY(InfoPanels::panels().isEmpty());
    }
};

TOVREL_TEST_GUI_MAIN(tst_InfoPanels)
#include "tst_InfoPanels.moc"
