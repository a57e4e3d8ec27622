#include "FileEntries.h"
#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Theme.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileColumn.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "platform/DefaultsStore.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTemporaryDir>

namespace
{

const QColor accent(0x0A, 0x84, 0xFF);

QColor blended(const QColor &over, const QColor &under, double alpha)
{
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                      std::abs(a.blue() - b.blue())});
}

QByteArray describe(const QColor &color)
{
    return color.name().toUtf8();
}

} // namespace

// How the list draws its rows: the selection in the theme's accent colour, opaque while the list
// has the focus and faint otherwise, as a rounded shape inset from the row's edges; the current
// row without a selection draws nothing of its own.
class tst_FileOutlineView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QTemporaryDir m_tree; // sub/deep.txt, sub/inner/deeper.txt, other.txt

    // The row of "sub/inner/deeper.txt" in a pane, through the rows of its folders.
    static QModelIndex rowAt(const FileBrowserViewController &pane, const QString &path)
    {
        QModelIndex row;
        for (const QString &name : path.split(u'/')) {
            row = rowNamed(pane, name, row);
            if (!row.isValid())
                break;
        }
        return row;
    }

    static QStringList selectedPaths(const FileBrowserViewController &pane, const QString &root)
    {
        QStringList paths;
        for (const QUrl &url : pane.selectedURLs())
            paths.append(QDir(root).relativeFilePath(url.toLocalFile()));
        return paths;
    }

    // Two panes side by side in one active window, as in a split: the selection is in the left
    // one, the focus in the left or the right list.
    struct Window
    {
        QWidget host;
        FileBrowserViewController *left;
        FileBrowserViewController *right;
    };

    std::unique_ptr<Window> makeWindow(bool leftFocused)
    {
        auto window = std::make_unique<Window>();
        auto *layout = new QHBoxLayout(&window->host);
        window->left = new FileBrowserViewController(QUrl::fromLocalFile(m_dir.path()));
        window->right = new FileBrowserViewController(QUrl::fromLocalFile(m_dir.path()));
        layout->addWidget(window->left);
        layout->addWidget(window->right);
        window->host.resize(1400, 400);
        window->host.show();
        window->host.activateWindow();
        if (!QTest::qWaitForWindowActive(&window->host))
            return nullptr;
        FileOutlineView *focused = (leftFocused ? window->left : window->right)->outlineView();
        focused->setFocus(Qt::OtherFocusReason);
        if (!QTest::qWaitFor([&] { return focused->hasFocus(); }))
            return nullptr;
        if (!QTest::qWaitFor([&] { return window->left->outlineModel()->rowCount() == 4; }))
            return nullptr;
        return window;
    }

    static QModelIndex row(FileBrowserViewController *pane, const QString &name)
    {
        return rowNamed(*pane, name);
    }

    static QColor rowBackground(const FileOutlineView *view, const QModelIndex &index)
    {
        return view->palette().color(index.row() % 2 ? QPalette::AlternateBase : QPalette::Base);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char *name : {"a.txt", "b.txt", "c.txt", "tagged.txt"}) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Theme::shared()->setAccentHex(accent.name(QColor::HexRgb).toUpper());
        QVERIFY(m_tree.isValid());
        QVERIFY(QDir().mkpath(m_tree.filePath("sub/inner")));
        for (const char *name : {"sub/deep.txt", "sub/inner/deeper.txt", "other.txt"}) {
            QFile file(m_tree.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // The selection is the selected rows on screen: a folder that collapses takes the rows below
    // it out of the selection, however it collapses. What stays selected is what still shows,
    // or the folder itself when nothing else does, and the count and the commands act on that.
    void collapsingKeepsTheSelectionOnScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("expected");

        for (const char *how : {"disclosure triangle", "Left key", "collapse()", "collapseAll()"}) {
            QTest::addRow("%s: an item inside", how)
                << how << QStringList{"sub/deep.txt"} << QStringList{"sub"};
            QTest::addRow("%s: an item two folders down", how)
                << how << QStringList{"sub/inner/deeper.txt"} << QStringList{"sub"};
            QTest::addRow("%s: an item inside and one outside", how)
                << how << QStringList{"sub/deep.txt", "other.txt"} << QStringList{"other.txt"};
        }
        QTest::newRow("vim h on the folder, an item inside selected too")
            << "h" << QStringList{"sub", "sub/deep.txt"} << QStringList{"sub"};
    }

    void collapsingKeepsTheSelectionOnScreen()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, expected);
        AppDefaults::store()->setBool(QStringLiteral("vimKeyBindings"), how == QLatin1String("h"));
        QWidget host;
        auto *layout = new QHBoxLayout(&host);
        auto *pane = new FileBrowserViewController(QUrl::fromLocalFile(m_tree.path()));
        layout->addWidget(pane);
        host.resize(900, 400);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        FileOutlineView *view = pane->outlineView();
        view->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(pane->outlineModel()->rowCount(), 2);
        view->expand(rowAt(*pane, "sub"));
        QTRY_COMPARE(pane->outlineModel()->rowCount(rowAt(*pane, "sub")), 2);
        view->expand(rowAt(*pane, "sub/inner"));
        QTRY_COMPARE(pane->outlineModel()->rowCount(rowAt(*pane, "sub/inner")), 1);
        for (const QString &path : selected) {
            view->selectionModel()->setCurrentIndex(
                rowAt(*pane, path), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QCOMPARE(pane->state()->selectedCount(), selected.size());

        const QModelIndex sub = rowAt(*pane, "sub");
        if (how == QLatin1String("disclosure triangle")) {
            const QRect row = view->visualRect(sub);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              QPoint(row.left() - view->indentation() / 2, row.center().y()));
        } else if (how == QLatin1String("Left key")) {
            view->selectionModel()->setCurrentIndex(sub, QItemSelectionModel::NoUpdate);
            QTest::keyClick(view, Qt::Key_Left);
        } else if (how == QLatin1String("collapse()")) {
            view->collapse(sub);
        } else if (how == QLatin1String("collapseAll()")) {
            view->collapseAll();
        } else {
            QTest::keyClick(view, Qt::Key_H);
        }
        QVERIFY(!view->isExpanded(sub));

        QCOMPARE(selectedPaths(*pane, m_tree.path()), expected);
        QCOMPARE(pane->state()->selectedCount(), expected.size());
        QVERIFY(!view->currentIndex().isValid() || view->visualRect(view->currentIndex()).isValid());
        // A command acts on what shows selected: the paths copied are those.
        QApplication::clipboard()->clear();
        pane->performAction(QStringLiteral("copyPath:"), nullptr);
        QStringList copied;
        for (const QString &path : expected)
            copied.append(m_tree.filePath(path));
        QTRY_COMPARE(QApplication::clipboard()->text(), copied.join(u'\n'));
        AppDefaults::store()->remove(QStringLiteral("vimKeyBindings"));
    }

    // Select All takes every row on screen and no other: the rows of an expanded folder in their
    // place, none below a collapsed one (also where a folder inside it is still expanded). A
    // command reads them in the order shown.
    void selectAllTakesTheRowsShown_data()
    {
        QTest::addColumn<QStringList>("expanding"); // in turn; "-sub" collapses sub again
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("no folder expanded") << QStringList{} << QStringList{"other.txt", "sub"};
        QTest::newRow("a folder expanded")
            << QStringList{"sub"} << QStringList{"other.txt", "sub", "sub/deep.txt", "sub/inner"};
        QTest::newRow("a folder inside it expanded too")
            << QStringList{"sub", "sub/inner"}
            << QStringList{"other.txt", "sub", "sub/deep.txt", "sub/inner", "sub/inner/deeper.txt"};
        QTest::newRow("the outer folder collapsed again, the inner one still expanded")
            << QStringList{"sub", "sub/inner", "-sub"} << QStringList{"other.txt", "sub"};
    }

    void selectAllTakesTheRowsShown()
    {
        QFETCH(QStringList, expanding);
        QFETCH(QStringList, expected);
        FileBrowserViewController pane(QUrl::fromLocalFile(m_tree.path()));
        pane.resize(900, 400);
        pane.show();
        FileOutlineView *view = pane.outlineView();
        QTRY_COMPARE(pane.outlineModel()->rowCount(), 2);
        for (const QString &folder : expanding) {
            if (folder.startsWith(u'-')) {
                view->collapse(rowAt(pane, folder.mid(1)));
                continue;
            }
            const QModelIndex row = rowAt(pane, folder);
            QVERIFY(row.isValid());
            view->expand(row);
            QTRY_VERIFY(pane.outlineModel()->rowCount(rowAt(pane, folder)) > 0);
        }

        view->selectAll();
        QCOMPARE(selectedPaths(pane, m_tree.path()), expected);
        QCOMPARE(pane.state()->selectedCount(), expected.size());
    }

    // Select All asks the model only for the rows it must: the first and the last of each
    // folder shown, and its folders, whether they are expanded. A long folder's files are not
    // visited one by one.
    void selectAllVisitsNoFileInBetween()
    {
        class Asked : public FileOutlineModel
        {
        public:
            QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
            {
                if (recording)
                    rows.append({row, parent});
                return FileOutlineModel::index(row, column, parent);
            }
            bool recording = false;
            mutable QList<std::pair<int, QPersistentModelIndex>> rows;
        };
        // /r: 300 files with a folder at rows 100 and 200; the first holds a file and a folder
        // with a file, both expanded; the second has been read and is collapsed.
        const auto root = FileNode::make(fileEntry("/r", true));
        QList<FileEntry> top;
        for (int i = 0; i < 300; ++i) {
            const bool folder = i == 100 || i == 200;
            top.append(fileEntry(QStringLiteral("/r/%1").arg(i, 3, 10, QLatin1Char('0')), folder));
        }
        root->setChildren(top, {});
        const FileNode::Pointer open = root->children->at(100);
        open->setChildren({fileEntry("/r/100/a"), fileEntry("/r/100/b", true)}, {});
        open->children->at(1)->setChildren({fileEntry("/r/100/b/c")}, {});
        root->children->at(200)->setChildren({fileEntry("/r/200/d")}, {});
        Asked model;
        model.setRoot(root);
        FileOutlineView view;
        view.setModel(&model);
        // As the pane sets its list.
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setUniformRowHeights(true);
        view.resize(600, 400);
        view.show();
        view.expand(model.indexOf(open.get()));
        view.expand(model.indexOf(open->children->at(1).get()));

        model.recording = true;
        view.selectAll();
        model.recording = false;
        QCOMPARE(view.selectionModel()->selectedRows().size(), 300 + 2 + 1);
        for (const auto &[row, parent] : std::as_const(model.rows)) {
            const QModelIndex asked = model.index(row, 0, parent);
            QVERIFY(asked.isValid());
            const bool end = row == 0 || row == model.rowCount(parent) - 1;
            QVERIFY2(end || model.hasChildren(asked),
                     qPrintable(model.node(asked)->entry.url.toLocalFile()));
        }
    }

    void selectionLook_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<double>("alpha"); // of the accent over the row's background
        QTest::newRow("list with the focus: opaque") << true << 1.0;
        QTest::newRow("list without the focus: faint") << false << 0.22;
    }

    void selectionLook()
    {
        QFETCH(bool, focused);
        QFETCH(double, alpha);
        const auto window = makeWindow(focused);
        QVERIFY(window);
        FileBrowserViewController *pane = window->left;
        FileOutlineView *view = pane->outlineView();
        const QModelIndex selected = row(pane, "a.txt");
        const QModelIndex current = row(pane, "c.txt");
        view->selectionModel()->select(selected, QItemSelectionModel::ClearAndSelect
                                                     | QItemSelectionModel::Rows);
        view->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);

        const QImage image = view->viewport()->grab().toImage();
        const int right = view->viewport()->width() - 20; // the empty tags column
        const int y = view->visualRect(selected).center().y();
        const QColor fill = image.pixelColor(right, y);
        const QColor expected = blended(accent, rowBackground(view, selected), alpha);
        QVERIFY2(distance(fill, expected) <= 3,
                 QByteArray(describe(fill) + " instead of " + describe(expected)));
        // Inset from the row's edges: its leading edge and its top line keep the row's colour.
        const QColor edge = image.pixelColor(1, y);
        QVERIFY2(distance(edge, rowBackground(view, selected)) <= 3, describe(edge));
        const QColor top = image.pixelColor(right, view->visualRect(selected).top());
        QVERIFY2(distance(top, rowBackground(view, selected)) <= 3, describe(top));

        // The current row, not selected, shows no fill of its own, with or without the focus.
        const int currentY = view->visualRect(current).center().y();
        for (int x : {1, 10, right}) { // the leading edge, before the icon, the empty tags column
            const QColor plain = image.pixelColor(x, currentY);
            QVERIFY2(distance(plain, rowBackground(view, current)) <= 3,
                     QByteArray(describe(plain) + " at " + QByteArray::number(x)));
        }
    }

    // A tag dot in the accent's own colour stays visible on a selected row.
    void tagDotOnASelectedRow_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("list with the focus") << true;
        QTest::newRow("list without the focus") << false;
    }

    void tagDotOnASelectedRow()
    {
        QFETCH(bool, focused);
        const auto tag = TagStore::shared()->tag(QStringLiteral("Blue"))
                             ? TagStore::shared()->tag(QStringLiteral("Blue"))
                             : TagStore::shared()->createTag(QStringLiteral("Blue"));
        QVERIFY(tag);
        TagStore::shared()->setColor(tag->id, accent.name(QColor::HexRgb).toUpper());
        TagStore::shared()->assign(tag->id, {QUrl::fromLocalFile(m_dir.filePath("tagged.txt"))});
        const auto window = makeWindow(focused);
        QVERIFY(window);
        FileBrowserViewController *pane = window->left;
        FileOutlineView *view = pane->outlineView();
        const QModelIndex tagged = row(pane, "tagged.txt");
        view->selectionModel()->select(tagged, QItemSelectionModel::ClearAndSelect
                                                   | QItemSelectionModel::Rows);

        const QImage image = view->viewport()->grab().toImage();
        const QRect rowRect = view->visualRect(tagged);
        const int y = rowRect.center().y();
        const QColor fill = image.pixelColor(view->viewport()->width() - 20, y);
        // The dot is the first thing in the tags cell.
        QHeaderView *header = view->header();
        const int start = header->sectionViewportPosition(int(FileColumn::tags));
        const int dotWidth = QFontMetrics(view->font()).horizontalAdvance(QStringLiteral("●"));
        int strongest = 0;
        for (int x = start; x <= start + 10 + dotWidth; ++x) {
            for (int dy = -5; dy <= 5; ++dy)
                strongest = std::max(strongest, distance(image.pixelColor(x, y + dy), fill));
        }
        QVERIFY2(strongest >= 60,
                 QByteArray(QByteArray::number(strongest) + " against " + describe(fill)));
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileOutlineView)

#include "tst_FileOutlineView.moc"
