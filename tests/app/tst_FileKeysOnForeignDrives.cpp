// The file keys on drives formatted for other systems, as they are mounted here: exFAT through
// FUSE and NTFS through ntfs-3g, whose rename cannot be told not to replace. Each key is pressed
// in the browser window's list as the user presses it, and the folder on disk is compared after
// each with what it must hold then: the item where the user asked, nothing replaced, and nothing
// left behind.

#include "ByteNames.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "palette/PaletteController.h"
#include "palette/PaletteItem.h"
#include "palette/PaletteModel.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/UndoManager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <limits>
#include <memory>

#include <unistd.h>

namespace
{

using Lines = QList<QByteArray>;
using States = QList<Lines>;

// Long enough for a FUSE drive on a loaded machine.
constexpr int patience = 20000;

// Everything below `folder` as ByteNames::tree gives it, an archive's bytes left out.
Lines tree(const QByteArray &folder)
{
    Lines lines = ByteNames::tree(folder);
    for (QByteArray &line : lines) {
        if (line.startsWith("pack.zip = "))
            line = "pack.zip = (archive)";
    }
    return lines;
}

// Makes the items of a row's folder as ByteNames::makeTree does, and for "pack.zip" an archive
// holding the file inside.txt.
bool make(const QByteArray &folder, const Lines &lines)
{
    for (const QByteArray &line : lines) {
        if (line != "pack.zip") {
            if (!ByteNames::makeTree(folder, {line}))
                return false;
        } else {
            const QByteArray inside = folder + "/inside.txt";
            if (!ByteNames::writeFile(inside, "inside"))
                return false;
            QProcess zip;
            zip.setWorkingDirectory(FileSystem::decodePath(folder));
            zip.start(QStringLiteral("/usr/bin/zip"),
                      {QStringLiteral("-q"), QStringLiteral("pack.zip"),
                       QStringLiteral("inside.txt")});
            if (!zip.waitForFinished(patience) || zip.exitCode() != 0
                || ::unlink(inside.constData()) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

class tst_FileKeysOnForeignDrives : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir; // the drives' images and mount points
    QHash<QString, QString> m_mounted;    // mount point by kind, mounted on first use
    std::unique_ptr<AppDelegate> m_delegate;
    BrowserWindowController *m_window = nullptr; // owned by m_delegate
    FileBrowserViewController *m_browser = nullptr;
    QStringList m_alerts;
    int m_showDelay = 0;

    // The drive of the kind `kind`, mounted as a disk of another system is mounted here:
    // "exFAT" through FUSE with dmask=0000,fmask=0022; "NTFS" through ntfs-3g as it mounts by
    // default (every item 0777, links kept), or "NTFS, 0755" with umask=022, where an archive
    // may be unpacked (a folder every user may write on a drive that holds links takes no tool's
    // work, see WorkFolder). Empty when it cannot be mounted here.
    QString drive(const QString &kind)
    {
        if (m_mounted.contains(kind))
            return m_mounted.value(kind);
        const QString point =
            m_dir->path() + QStringLiteral("/drive ") + QString::number(m_mounted.size());
        const QString image = point + QStringLiteral(".img");
        if (!ByteNames::makeFolder(FileSystem::encodePath(point)))
            return {};
        bool mounted = false;
        if (kind == QLatin1String("exFAT"))
            mounted = MountNamespace::makeExfatImage(image)
                && MountNamespace::mountExfatImage(image, point,
                                                   QStringLiteral("dmask=0000,fmask=0022"));
        else
            mounted = MountNamespace::mountNtfsImage(image, point,
                                                     kind == QLatin1String("NTFS")
                                                         ? QString()
                                                         : QStringLiteral("umask=022"));
        if (!mounted)
            return {};
        m_mounted.insert(kind, point);
        return point;
    }

    static QUrl url(const QByteArray &path)
    {
        return QUrl::fromLocalFile(FileSystem::decodePath(path));
    }

    // Shows `folder` in the pane, `chosen` in it selected, the list holding the keyboard.
    bool show(const QByteArray &folder, const QByteArray &chosen)
    {
        m_browser->navigate(url(folder), QList<QUrl>(), true);
        if (!QTest::qWaitFor(
                [&] {
                    return !m_browser->state()->isLoading()
                        && m_browser->state()->history().current == url(folder)
                        && (chosen.isEmpty() || m_browser->outlineModel()->rowCount() > 0);
                },
                patience))
            return false;
        if (!chosen.isEmpty()) {
            m_browser->select({url(folder + '/' + chosen)});
            if (m_browser->selectedURLs() != QList<QUrl>{url(folder + '/' + chosen)})
                return false;
        }
        FileOutlineView *list = m_browser->outlineView();
        list->setFocus();
        return QTest::qWaitFor([list] { return list->hasFocus(); });
    }

    bool offers(const char *action) const
    {
        return ActionRouter::validate(m_delegate->mainMenu()->item(QString::fromLatin1(action)));
    }

    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *keyboard = QApplication::focusWidget();
        QVERIFY(keyboard);
        QTest::keyClick(keyboard, key, modifiers);
    }

    // One of a row's steps, as the user takes it.
    void take(const QString &step, const QByteArray &folder)
    {
        if (step.startsWith(QLatin1String("F2 "))) {
            // The field opens with the name's stem chosen: what is typed takes its place.
            press(Qt::Key_F2);
            QTRY_VERIFY(m_browser->renameField() && m_browser->renameField()->hasFocus());
            QSignalSpy finished(m_browser, &FileBrowserViewController::renameFinished);
            QTest::keyClicks(m_browser->renameField(), step.mid(3));
            QTest::keyClick(m_browser->renameField(), Qt::Key_Return);
            // The rename reaches the drive on a pool: its alert or its undo step comes after.
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), patience);
        } else if (step == QLatin1String("Ctrl+X")) {
            press(Qt::Key_X, Qt::ControlModifier);
        } else if (step == QLatin1String("Ctrl+V in sub")) {
            QVERIFY(show(folder + "/sub", QByteArray()));
            press(Qt::Key_V, Qt::ControlModifier);
        } else if (step == QLatin1String("Ctrl+Backspace")) {
            press(Qt::Key_Backspace, Qt::ControlModifier);
        } else if (step == QLatin1String("expand")) {
            // From the command palette, the keyboard's way to a command without a key.
            press(Qt::Key_K, Qt::ControlModifier);
            PaletteController *palette = PaletteController::shared();
            QTRY_VERIFY(palette->isPanelVisible());
            PaletteTextField *field = palette->view()->searchField();
            QTRY_COMPARE(QApplication::focusWidget(), field);
            QTest::keyClicks(field, QStringLiteral(">expand"));
            QTRY_VERIFY(!palette->model()->isSearchPending());
            const QString expand = QStringLiteral("expandArchive:");
            for (qsizetype down = 0; palette->model()->selectedItem()
                 && palette->model()->selectedItem()->action != expand
                 && down < palette->model()->items().size();
                 ++down)
                QTest::keyClick(field, Qt::Key_Down);
            QVERIFY(palette->model()->selectedItem());
            QCOMPARE(palette->model()->selectedItem()->action, expand);
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(!palette->isPanelVisible());
        } else if (step == QLatin1String("Ctrl+Z")) {
            QTRY_VERIFY_WITH_TIMEOUT(offers("undo:"), patience);
            press(Qt::Key_Z, Qt::ControlModifier);
        } else if (step == QLatin1String("Ctrl+Shift+Z")) {
            QTRY_VERIFY_WITH_TIMEOUT(offers("redo:"), patience);
            press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QFAIL(qPrintable(step));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root()
                                                + QStringLiteral("/f-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // The operations panel stays away: the test platform lets a panel shown take the
        // activation, and the window's keys go only to the active window.
        OperationsPanelController *operations = OperationsPanelController::shared();
        m_showDelay = operations->showDelay();
        operations->setShowDelayForTesting(std::numeric_limits<int>::max());
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->applicationDidFinishLaunching();
        // (Launching puts the message boxes in place: the script comes after it.)
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.message.isEmpty()
                                ? request.alert.title
                                : request.alert.title + QStringLiteral(" / ")
                                    + request.alert.message);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        m_window = m_delegate->openWindow(
            AppDelegate::onePathLayout(QUrl::fromLocalFile(m_dir->path())));
        QVERIFY(QTest::qWaitForWindowActive(m_window->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(m_window->panes()->active());
        QVERIFY(pane);
        m_browser = pane->browser();
    }

    void cleanupTestCase()
    {
        AlertPresenter::setResponder({});
        if (m_window)
            m_window->close();
        m_delegate.reset();
        OperationsPanelController::shared()->setShowDelayForTesting(m_showDelay);
        for (const QString &mounted : std::as_const(m_mounted))
            MountNamespace::unmount(mounted);
    }

    void init()
    {
        m_alerts.clear();
        // Undo and Redo take back only what the row did.
        FileOperationManager::shared()->undoManager()->removeAllActions();
    }

    void keysPutTheItemWhereAsked_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<Lines>("before");
        QTest::addColumn<QByteArray>("chosen"); // selected in the list
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<States>("states"); // the folder after each step
        QTest::addColumn<QStringList>("alerts");

        const Lines start{"c.txt = c", "sub/"};
        const Lines renamed{"e.txt = c", "sub/"};
        const Lines otherCase{"C.txt = c", "sub/"};
        const Lines moved{"sub/", "sub/c.txt = c"};
        const Lines trashed{"sub/"};
        const Lines taken{"c.txt = c", "d.txt = d", "sub/"};
        const Lines archive{"pack.zip = (archive)"};
        const Lines expanded{"inside.txt = inside", "pack.zip = (archive)"};
        for (const char *kind : {"exFAT", "NTFS"}) {
            const QString drive = QString::fromLatin1(kind);
            QTest::addRow("%s: rename (F2)", kind)
                << drive << start << QByteArray("c.txt") << QStringList{"F2 e"} << States{renamed}
                << QStringList();
            // exFAT ignores letter case: the new name answers with the item itself.
            QTest::addRow("%s: rename to another letter case, then undo, then redo", kind)
                << drive << start << QByteArray("c.txt")
                << QStringList{"F2 C", "Ctrl+Z", "Ctrl+Shift+Z"}
                << States{otherCase, start, otherCase} << QStringList();
            QTest::addRow("%s: rename onto a name that is taken", kind)
                << drive << taken << QByteArray("c.txt") << QStringList{"F2 d"} << States{taken}
                << QStringList{QStringLiteral("「d.txt」という名前はすでに使われています。"
                                              "別の名前を選んでください。")};
            QTest::addRow("%s: move (Ctrl+X, Ctrl+V into a folder)", kind)
                << drive << start << QByteArray("c.txt")
                << QStringList{"Ctrl+X", "Ctrl+V in sub"} << States{start, moved}
                << QStringList();
            QTest::addRow("%s: move to the Trash, then undo", kind)
                << drive << start << QByteArray("c.txt")
                << QStringList{"Ctrl+Backspace", "Ctrl+Z"} << States{trashed, start}
                << QStringList();
            QTest::addRow("%s: expand, then undo, then redo", kind)
                << (drive == QLatin1String("NTFS") ? QStringLiteral("NTFS, 0755") : drive)
                << Lines{"pack.zip"} << QByteArray("pack.zip")
                << QStringList{"expand", "Ctrl+Z", "Ctrl+Shift+Z"}
                << States{expanded, archive, expanded} << QStringList();
        }
    }

    void keysPutTheItemWhereAsked()
    {
        QFETCH(QString, drive);
        QFETCH(Lines, before);
        QFETCH(QByteArray, chosen);
        QFETCH(QStringList, steps);
        QFETCH(States, states);
        QFETCH(QStringList, alerts);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString mounted = this->drive(drive);
        QVERIFY2(!mounted.isEmpty(),
                 "the drive could not be mounted (exfat-fuse, exfatprogs and ntfs-3g installed?)");
        const QByteArray folder = FileSystem::encodePath(mounted) + "/row";
        QVERIFY(ByteNames::makeFolder(folder));
        const auto cleanup = qScopeGuard([this, folder] {
            m_browser->navigate(QUrl::fromLocalFile(m_dir->path()), QList<QUrl>(), true);
            ByteNames::removeTree(folder);
        });
        QVERIFY(make(folder, before));
        QVERIFY(show(folder, chosen));

        for (qsizetype step = 0; step < steps.size(); ++step) {
            take(steps.at(step), folder);
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(tree(folder), states.at(step), patience);
        }
        // Every operation has ended, none left anything behind, and the drive's Trash holds
        // nothing that was put back.
        QTRY_VERIFY_WITH_TIMEOUT(
            OperationsPanelController::shared()->store()->operations().isEmpty(), patience);
        QCOMPARE(tree(folder), states.last());
        const QByteArray trash = FileSystem::encodePath(mounted) + "/.Trash-"
            + QByteArray::number(::getuid()) + "/files";
        QCOMPARE(ByteNames::namesOnDisk(trash), Lines());
        QCOMPARE(m_alerts, alerts);
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_FileKeysOnForeignDrives, QApplication)
#include "tst_FileKeysOnForeignDrives.moc"
