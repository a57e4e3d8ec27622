#include "TestEnvironment.h"

#include "operations/InfoPanels.h"
#include "operations/InfoView.h"
#include "platform/ThreadPools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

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
        // Closing only hides it; the table keeps it.
        QVERIFY(old);
        QVERIFY(!old->isVisible());
        QCOMPARE(panel(urls[0]), old.data());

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
        QTRY_VERIFY(!old);
        InfoView *view = InfoPanels::view(fresh);
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->rows().first().value, QStringLiteral("5 バイト（5 バイト）"));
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

    void nonFileLocationsAreIgnored()
    {
        const QString tag = QStringLiteral("tovrel-tag:///0F0E0D0C-0000-0000-0000-000000000000");
        InfoPanels::show({QUrl(tag)});
        QVERIFY(InfoPanels::panels().isEmpty());
    }
};

TOVREL_TEST_GUI_MAIN(tst_InfoPanels)
#include "tst_InfoPanels.moc"
