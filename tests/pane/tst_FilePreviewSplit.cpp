// The preview beside a pane's list and the Quick Look panel, over real folders: which selection
// shows the preview, the pin of a file opened from outside, the divider's share, the commands,
// and the panel following the list.

#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "platform/ActionResponder.h"
#include "platform/DefaultsStore.h"
#include "preview/FilePreviewController.h"
#include "preview/QuickLookPanel.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QPdfView>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>

namespace
{
// Image files: previewable without starting the web engine.
const QStringList fixtureFiles = {"a.png", "b.png", "c.ts", "d.txt"};

// Moves a split's divider as a drag of its handle does.
struct DividerDrag : QSplitter
{
    static void to(QSplitter *split, int position)
    {
        (split->*(&DividerDrag::moveSplitter))(position, 1);
    }
};
} // namespace

class tst_FilePreviewSplit : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FileBrowserViewController> m_pane;

    QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_dir->filePath(name)); }

    // Selects the top-level rows with these names (none clears the selection).
    void select(const QStringList &names)
    {
        FileOutlineModel *model = m_pane->outlineModel();
        QItemSelection selection;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (names.contains(model->node(index)->entry.name))
                selection.select(index, index);
        }
        QItemSelectionModel *selectionModel = m_pane->outlineView()->selectionModel();
        selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Keys move from the first selected row, as after a click on it.
        if (!selection.isEmpty())
            selectionModel->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
    }

    QString selectedName() const
    {
        const QList<FileNode *> nodes = m_pane->selectedNodes();
        return nodes.size() == 1 ? nodes.first()->entry.name : QString();
    }

    void perform(const QString &action)
    {
        QAction item;
        ActionResponder *commands = m_pane->previewCommands();
        QVERIFY(commands->respondsToAction(action));
        QVERIFY(commands->validateAction(action, &item));
        commands->performAction(action, &item);
    }

    QSplitter *split() const
    {
        return m_pane->findChild<QSplitter *>();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        for (const QString &name : fixtureFiles) {
            QFile file(m_dir->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        QVERIFY(QDir(m_dir->path()).mkdir("folder"));
        QVERIFY(QFile::link(m_dir->filePath("a.png"), m_dir->filePath("link.png")));
        AppDefaults::store()->remove(QStringLiteral("markdownPreview"));
        AppDefaults::store()->remove(QStringLiteral("markdownPreviewFraction"));
        m_pane = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(m_dir->path()));
        m_pane->resize(1000, 500);
        m_pane->show();
        QTRY_COMPARE(m_pane->outlineModel()->rowCount(), fixtureFiles.size() + 2);
    }

    void cleanup()
    {
        if (QuickLookPanel::sharedExists())
            QuickLookPanel::shared()->orderOut();
        m_pane.reset();
    }

    void selectionDecides_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<bool>("shown");

        QTest::newRow("one image") << QStringList{"a.png"} << true;
        QTest::newRow("a folder") << QStringList{"folder"} << false;
        QTest::newRow("two files") << QStringList{"a.png", "b.png"} << false;
        QTest::newRow("TypeScript source") << QStringList{"c.ts"} << false;
        QTest::newRow("plain text") << QStringList{"d.txt"} << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }

    void selectionDecides()
    {
        QFETCH(QStringList, selection);
        QFETCH(bool, shown);
        // Shown first, so that hiding is seen too.
        select({"b.png"});
        QVERIFY(m_pane->isFilePreviewVisible());
        select(selection);
        QCOMPARE(m_pane->isFilePreviewVisible(), shown);
        QCOMPARE(m_pane->filePreview()->shownURL().has_value(), shown);
        if (shown)
            QCOMPARE(*m_pane->filePreview()->shownURL(), url(selection.first()));
    }

    // Setting off: the pinned file shows until another single file is selected, an empty
    // selection keeps the pin, and the pin also matches the file reached through a link.
    void pinnedFile_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::newRow("the file") << "a.png";
        QTest::newRow("a link to it") << "link.png";
    }

    void pinnedFile()
    {
        QFETCH(QString, pinned);
        Preferences::setFilePreview(false);
        m_pane->setPinnedPreviewURL(url(pinned));
        select({"a.png"});
        QVERIFY(m_pane->isFilePreviewVisible());
        select({});
        QVERIFY(m_pane->pinnedPreviewURL().has_value());
        select({"b.png"});
        QVERIFY(!m_pane->isFilePreviewVisible());
        QVERIFY(!m_pane->pinnedPreviewURL().has_value());
        select({"a.png"});
        QVERIFY(!m_pane->isFilePreviewVisible());
    }

    void dividerShareIsRemembered()
    {
        // Wide enough that each side's minimum lies past the bounds of a stored share.
        m_pane->resize(6000, 500);
        select({"a.png"});
        QSplitter *splitter = split();
        QVERIFY(m_pane->isFilePreviewVisible());
        const int width = splitter->width();
        // A fresh setup gives the preview half the width.
        QVERIFY(qAbs(splitter->sizes().at(1) - width / 2) <= splitter->handleWidth() + 1);

        // A drag within the bounds is stored; one past them (a preview of 96 % or 4 %) is not,
        // and the list and the preview keep their minimum widths.
        DividerDrag::to(splitter, int(width * 0.7));
        const double stored = Preferences::filePreviewFraction();
        QVERIFY2(qAbs(stored - 0.3) < 0.02, qPrintable(QString::number(stored)));
        DividerDrag::to(splitter, int(width * 0.02));
        QVERIFY(splitter->sizes().at(0) >= FileBrowserViewController::listMinimumWidth);
        QCOMPARE(Preferences::filePreviewFraction(), stored);
        DividerDrag::to(splitter, width);
        QVERIFY(splitter->sizes().at(1) >= FileBrowserViewController::previewMinimumWidth);
        QCOMPARE(Preferences::filePreviewFraction(), stored);

        // The next time the preview opens it takes the stored share.
        select({"folder"});
        QVERIFY(!m_pane->isFilePreviewVisible());
        select({"b.png"});
        QVERIFY(qAbs(splitter->sizes().at(1) - int(width * stored)) <= splitter->handleWidth() + 2);
    }

    void closeButtonTurnsTheSettingOff()
    {
        select({"a.png"});
        QToolButton *close = m_pane->filePreview()->headerButton(QStringLiteral("closePreview:"));
        QVERIFY(close);
        close->click();
        QVERIFY(!Preferences::filePreview());
        QVERIFY(!m_pane->isFilePreviewVisible());
        QVERIFY(!m_pane->filePreview()->shownURL());
    }

    void toggleCommandReachesEveryPane()
    {
        FileBrowserViewController other(QUrl::fromLocalFile(m_dir->path()));
        QTRY_COMPARE(other.outlineModel()->rowCount(), fixtureFiles.size() + 2);
        select({"a.png"});
        QVERIFY(m_pane->isFilePreviewVisible());
        perform(QStringLiteral("toggleFilePreview:"));
        QVERIFY(!Preferences::filePreview());
        QVERIFY(!m_pane->isFilePreviewVisible());
        QAction item;
        m_pane->previewCommands()->validateAction(QStringLiteral("toggleFilePreview:"), &item);
        QVERIFY(!item.isChecked());
        perform(QStringLiteral("toggleFilePreview:"));
        QVERIFY(m_pane->isFilePreviewVisible());
        // The zoom commands wait for a page or a PDF.
        QVERIFY(!m_pane->previewCommands()->validateAction(QStringLiteral("zoomInPreview:"), &item));
    }

    // A file opened from outside is pinned in the preview; the preview command closes it, with
    // the setting on or off, and shows it checked while it shows.
    void previewCommandClosesAPinnedFile_data()
    {
        QTest::addColumn<bool>("settingOn");
        QTest::newRow("setting on") << true;
        QTest::newRow("setting off") << false;
    }

    void previewCommandClosesAPinnedFile()
    {
        QFETCH(bool, settingOn);
        Preferences::setFilePreview(settingOn);
        m_pane->setPinnedPreviewURL(url("a.png"));
        select({"a.png"});
        QVERIFY(m_pane->isFilePreviewVisible());
        const auto checked = [&] {
            QAction item;
            m_pane->previewCommands()->validateAction(QStringLiteral("toggleFilePreview:"), &item);
            return item.isChecked();
        };
        QVERIFY(checked());
        perform(QStringLiteral("toggleFilePreview:"));
        QVERIFY(!m_pane->isFilePreviewVisible());
        QVERIFY(!Preferences::filePreview());
        QVERIFY(!checked());
        // On again, for the selection as it stands.
        perform(QStringLiteral("toggleFilePreview:"));
        QVERIFY(Preferences::filePreview());
        QVERIFY(m_pane->isFilePreviewVisible());
        QVERIFY(checked());
    }

    void quickLookFollowsTheList()
    {
        QuickLookPanel *panel = QuickLookPanel::shared();
        // Nothing selected and the panel closed: nothing happens.
        select({});
        m_pane->toggleQuickLook();
        QVERIFY(!panel->isVisible());

        select({"a.png"});
        m_pane->toggleQuickLook();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->dataSource(), m_pane.get());
        QCOMPARE(panel->items(), QList<QUrl>{url("a.png")});
        QCOMPARE(panel->preview()->shownURL(), std::optional<QUrl>(url("a.png")));

        // Keys pressed in the panel move the list's selection, and the panel follows.
        QTest::keyClick(panel, Qt::Key_Down);
        QCOMPARE(selectedName(), QStringLiteral("b.png"));
        QCOMPARE(panel->items(), QList<QUrl>{url("b.png")});
        // Also when a viewer inside the panel that takes arrows itself has the focus.
        QTest::keyClick(panel->preview()->visibleContent(), Qt::Key_Up);
        QCOMPARE(selectedName(), QStringLiteral("a.png"));
        QCOMPARE(panel->items(), QList<QUrl>{url("a.png")});

        // Emptied selection: the panel stays open with nothing, and the command can close it.
        select({});
        QVERIFY(panel->isVisible());
        QVERIFY(panel->items().isEmpty());
        QAction item;
        QVERIFY(m_pane->previewCommands()->validateAction(QStringLiteral("toggleQuickLook:"), &item));

        // Space in the panel goes to the list, whose Space closes it.
        select({"a.png"});
        QTest::keyClick(panel, Qt::Key_Space);
        QVERIFY(!panel->isVisible());
    }

    // The panel opens out of the item's icon when its row is in view, and without a zoom when
    // the row is scrolled away; either way it ends at its own size.
    void quickLookZoomsFromTheIcon()
    {
        QuickLookPanel *panel = QuickLookPanel::shared();
        select({"b.png"});
        const QModelIndex row = m_pane->outlineView()->selectionModel()->selectedRows().first();
        const QRect cell = m_pane->outlineView()->visualRect(row);
        m_pane->toggleQuickLook();
        QVERIFY(panel->isVisible());
        const QRect from = panel->zoomedFrom();
        QCOMPARE(from.size(), QSize(16, 16));
        const QRect viewOnScreen(m_pane->outlineView()->viewport()->mapToGlobal(QPoint(0, 0)),
                                 m_pane->outlineView()->viewport()->size());
        QVERIFY(viewOnScreen.contains(from));
        QCOMPARE(from.center().y(),
                 m_pane->outlineView()->viewport()->mapToGlobal(cell.center()).y());
        panel->orderOut();
        const QSize size = panel->size();
        QVERIFY(size.width() > 100 && size.height() > 100);

        // Scrolled out of view: no frame, no zoom.
        for (int i = 0; i < 60; ++i) {
            QFile more(m_dir->filePath(QStringLiteral("z%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY(more.open(QIODevice::WriteOnly));
        }
        QTRY_COMPARE(m_pane->outlineModel()->rowCount(), fixtureFiles.size() + 2 + 60);
        select({"a.png"});
        m_pane->outlineView()->scrollToBottom();
        QTRY_VERIFY(!m_pane->outlineView()->viewport()->rect().intersects(
            m_pane->outlineView()->visualRect(m_pane->outlineModel()->index(0, 0))));
        QCOMPARE(m_pane->previewSourceFrame(url("a.png")), QRect());
        m_pane->toggleQuickLook();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->zoomedFrom(), QRect());
        QCOMPARE(panel->size(), size);
        panel->orderOut();
    }

    // A second pane's command closes the panel the first pane opened; the next opens it there.
    void quickLookMovesBetweenPanes()
    {
        FileBrowserViewController other(QUrl::fromLocalFile(m_dir->path()));
        other.show();
        QTRY_COMPARE(other.outlineModel()->rowCount(), fixtureFiles.size() + 2);
        QuickLookPanel *panel = QuickLookPanel::shared();
        select({"a.png"});
        m_pane->toggleQuickLook();
        QVERIFY(panel->isVisible());
        other.outlineView()->selectionModel()->select(
            other.outlineModel()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        other.toggleQuickLook();
        QVERIFY(!panel->isVisible());
        other.toggleQuickLook();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->dataSource(), &other);
        QCOMPARE(panel->items().size(), 1);

        // The open panel follows the focus to a list, and shows that list's selection.
        select({"b.png"});
        m_pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pane.get()));
        m_pane->outlineView()->setFocus();
        QTRY_COMPARE(panel->dataSource(), m_pane.get());
        QCOMPARE(panel->items(), QList<QUrl>{url("b.png")});
        panel->orderOut();
    }
};

TOVREL_TEST_GUI_MAIN(tst_FilePreviewSplit)
#include "tst_FilePreviewSplit.moc"
