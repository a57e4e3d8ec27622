// Rows dragged within one pane's list, as the user drags them: a real drag on an X display of the
// test's own, begun by pressing a row and moving the pointer, moved over the target and dropped
// there. The offscreen platform runs no drag at all.

#include "PaneRows.h"
#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/AlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace
{

QStringList names(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class tst_FileBrowserDragging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AlertPresenter::setResponder({}); }

    // The drag begins on rows of the shown folder, where nothing would be dropped: moving on
    // over a subfolder row of the same list highlights it, and the drop moves the items into it.
    // Onto itself, into its own subfolder, or back into the shown folder, nothing is offered.
    void dragWithinTheList_data()
    {
        QTest::addColumn<QStringList>("dragged"); // rows selected, the first one pressed
        QTest::addColumn<QString>("onto");        // a row's name, or "" for below the rows
        QTest::addColumn<QString>("highlighted"); // the row highlighted over it, "" for none
        QTest::addColumn<QStringList>("top");     // the shown folder afterwards
        QTest::addColumn<QStringList>("inSub");   // sub afterwards
        const QStringList all{"b.txt", "file.txt", "sub", "zother"};
        QTest::newRow("a file onto a subfolder row")
            << QStringList{"file.txt"} << "sub" << "sub" << QStringList{"b.txt", "sub", "zother"}
            << QStringList{"file.txt", "inner"};
        QTest::newRow("two files onto a subfolder row")
            << QStringList{"file.txt", "b.txt"} << "sub" << "sub"
            << QStringList{"sub", "zother"} << QStringList{"b.txt", "file.txt", "inner"};
        QTest::newRow("a folder onto another folder's row")
            << QStringList{"sub"} << "zother" << "zother"
            << QStringList{"b.txt", "file.txt", "zother"} << QStringList();
        QTest::newRow("a folder onto itself")
            << QStringList{"sub"} << "sub" << QString() << all << QStringList{"inner"};
        QTest::newRow("a file onto another file's row, its own folder")
            << QStringList{"file.txt"} << "b.txt" << QString() << all << QStringList{"inner"};
        QTest::newRow("a file below the rows, its own folder")
            << QStringList{"file.txt"} << QString() << QString() << all << QStringList{"inner"};
    }

    void dragWithinTheList()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QString, onto);
        QFETCH(QString, highlighted);
        QFETCH(QStringList, top);
        QFETCH(QStringList, inSub);
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/drag-XXXXXX"));
        QVERIFY(QDir().mkpath(dir.filePath("sub/inner")));
        QVERIFY(QDir().mkpath(dir.filePath("zother")));
        for (const char *name : {"file.txt", "b.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_COMPARE(pane.outlineModel()->rowCount(), 4);
        FileOutlineView *view = pane.outlineView();
        QWidget *viewport = view->viewport();
        QList<QUrl> selected;
        for (const QString &name : std::as_const(dragged))
            selected.append(QUrl::fromLocalFile(dir.filePath(name)));
        pane.select(selected);
        QCOMPARE(pane.selectedNodes().size(), dragged.size());

        const QPoint from = view->visualRect(rowNamed(pane, dragged.first())).center();
        const QPoint to = onto.isEmpty() ? QPoint(from.x(), viewport->height() - 10)
                                         : view->visualRect(rowNamed(pane, onto)).center();
        QModelIndex shownOver;
        bool overList = false;
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, from + QPoint(0, 1));
        // Once the drag runs (in its own event loop) it moves over the target, step by step as
        // a pointer does, and drops there.
        QTimer::singleShot(0, viewport, [&] {
            const int steps = 6;
            for (int step = 1; step <= steps; ++step)
                QTest::mouseMove(viewport, from + (to - from) * step / steps);
            shownOver = view->dropRow();
            overList = view->dropsOnList();
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        });
        QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 4));

        QCOMPARE(shownOver.isValid() ? pane.outlineModel()->node(shownOver)->entry.name : QString(),
                 highlighted);
        QVERIFY(!overList);
        QTRY_COMPARE(names(dir.path()), top);
        QTRY_COMPARE(names(dir.filePath("sub")), inSub);
        // The drag is over: nothing stays highlighted.
        QVERIFY(!view->dropRow().isValid());
    }
};

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    VirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_FileBrowserDragging tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_FileBrowserDragging.moc"
