// The pane's view tree, the outline's settings and columns, the fitted name column and the saved
// column layout.

#include "FileBrowserViewController.h"

#include "FileCellDelegate.h"
#include "FileCellView.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "FileSelectionModel.h"
#include "FilePreviewController.h"
#include "PaneBackgroundView.h"
#include "PaneMessageView.h"
#include "PaneNoticeView.h"
#include "PathBarView.h"
#include "StatusBarView.h"
#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "platform/DefaultsStore.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

const QString FileBrowserViewController::columnAutosaveName = QStringLiteral("tovrel.FileList");

namespace
{

// Column widths include the 10 between cells that each cell keeps inside itself.
constexpr int cellSpacing = 10;
constexpr int indentation = 14;

int initialWidth(FileColumn column)
{
    switch (column) {
    case FileColumn::name:
        return 320;
    case FileColumn::dateModified:
        return 150;
    case FileColumn::size:
        return 80;
    case FileColumn::kind:
        return 140;
    case FileColumn::tags:
        return 150;
    }
    return 100;
}

// The narrowest a column may be, spacing left out: its stated minimum, or the room its widest
// value takes in the list's font, whichever is more, so that no date or size is ever cut.
int columnMinimumWidth(FileColumn column, const QFont &font)
{
    const int stated = column == FileColumn::name ? 120 : 50;
    return std::max(stated, FileCellView::valueWidth(column, font));
}

// Holds the list, inset by 10 on either side, and the message laid exactly over it.
class ListContainer : public QWidget
{
public:
    explicit ListContainer(QWidget *parent)
        : QWidget(parent)
    {
    }
    QWidget *list = nullptr;
    QWidget *message = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const QRect area = rect().adjusted(10, 0, -10, 0);
        if (list)
            list->setGeometry(area);
        if (message)
            message->setGeometry(area);
    }
};

} // namespace

void FileBrowserViewController::loadView()
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_model = new FileOutlineModel(this);
    m_outlineView = new FileOutlineView;
    m_cellDelegate = new FileCellDelegate(this);
    m_filePreview = std::make_unique<FilePreviewController>(this);

    m_pathBar = new PathBarView(m_state, pathBarActions(), this);
    m_pathBar->setFixedHeight(30);
    m_statusBar = new StatusBarView(m_state, this);
    m_statusBar->setFixedHeight(24);

    auto *container = new ListContainer(this);
    m_listContainer = container;
    m_messageHost = new PaneMessageView(m_state, container);
    m_messageHost->hide();
    configureOutlineView();
    m_outlineView->setParent(container);
    container->list = m_outlineView;
    container->message = m_messageHost;
    m_messageHost->raise();

    m_contentSplit = new QSplitter(Qt::Horizontal, this);
    m_contentSplit->setHandleWidth(1);
    m_contentSplit->setChildrenCollapsible(false);
    m_contentSplit->addWidget(container);
    // The preview enters the split only when a preview is shown.

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pathBar);
    layout->addWidget(loadFilterBar());
    layout->addWidget(new PaneNoticeView(m_state, this));
    layout->addWidget(m_contentSplit, 1);
    layout->addWidget(m_statusBar);
    configureFilePreview();
    configureQuickLook();

    m_saveColumnsTimer.setSingleShot(true);
    m_saveColumnsTimer.setInterval(300);
    connect(&m_saveColumnsTimer, &QTimer::timeout, this, [this] {
        // The user's widths are saved, not the ones this pane squeezes them to while it is
        // narrow: another pane, or this one made wider, gets them back.
        // Nor are the columns it leaves out for want of room hidden for good.
        QHeaderView *header = m_outlineView->header();
        QList<int> shown;
        {
            const QSignalBlocker quiet(header);
            for (int section : std::as_const(m_squeezedOut))
                header->setSectionHidden(section, false);
            for (int section = 0; section < header->count(); ++section) {
                shown.append(header->sectionSize(section));
                const int wanted = m_columnWidths.value(section);
                if (!header->isSectionHidden(section) && wanted > 0 && wanted != shown.last())
                    header->resizeSection(section, wanted);
            }
        }
        const QByteArray state = header->saveState();
        {
            const QSignalBlocker quiet(header);
            for (int section = 0; section < header->count(); ++section) {
                if (!header->isSectionHidden(section) && header->sectionSize(section) != shown.at(section))
                    header->resizeSection(section, shown.at(section));
            }
            for (int section : std::as_const(m_squeezedOut))
                header->setSectionHidden(section, true);
        }
        AppDefaults::store()->setValue(columnAutosaveName, state);
    });
}

void FileBrowserViewController::configureOutlineView()
{
    FileOutlineView *view = m_outlineView;
    view->setModel(m_model);
    // A long selection goes through sorts and filters in one pass (see FileSelectionModel.h).
    QItemSelectionModel *standardSelection = view->selectionModel();
    view->setSelectionModel(new FileSelectionModel(m_model, view));
    delete standardSelection;
    view->setItemDelegate(m_cellDelegate);
    QPointer<FileBrowserViewController> self(this);
    m_cellDelegate->configureCell = [self](FileCellView &cell, FileNode &node) {
        if (self)
            self->configureCell(cell, node);
        else
            cell.configure(node, std::nullopt, {}, std::nullopt, false);
    };
    m_model->onFetch = [self](FileNode *node) {
        if (self)
            self->load(node);
    };
    m_model->accessibleText = [self](const QModelIndex &index) {
        const FileCellView *cell = self ? self->m_cellDelegate->configuredCell(index) : nullptr;
        return cell ? cell->accessibilityLabel : QString();
    };

    view->setAlternatingRowColors(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setUniformRowHeights(true);
    view->setIndentation(indentation);
    view->setRootIsDecorated(true);
    // The current row draws no mark of its own: only the selection shows (ThemedRowView).
    view->setAllColumnsShowFocus(false);
    view->setExpandsOnDoubleClick(false);
    view->setSortingEnabled(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The smallest minimum of all; each column's own is kept by columnDidResize().
    header->setMinimumSectionSize(50 + cellSpacing);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (FileColumn column : allFileColumns())
        header->resizeSection(int(column), initialWidth(column) + cellSpacing);
    restoreColumnLayout();
    for (int section = 0; section < header->count(); ++section)
        m_columnWidths.append(header->isSectionHidden(section) ? 0 : header->sectionSize(section));
    applySortToHeader();
    view->viewport()->installEventFilter(this);

    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            &FileBrowserViewController::showHeaderMenu);
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            &FileBrowserViewController::sortIndicatorChanged);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int) { columnDidResize(logical); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumnLayoutSoon(); });
    connect(view, &QAbstractItemView::doubleClicked, this,
            &FileBrowserViewController::rowDoubleClicked);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileBrowserViewController::selectionDidChange);
    // The selection model follows model resets and layout changes (rows filtered out, items gone
    // from a re-read folder) without a selectionChanged; selection counts come from it.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            &FileBrowserViewController::selectionDidChange);
    connect(m_model, &QAbstractItemModel::layoutChanged, this,
            &FileBrowserViewController::selectionDidChange);

    view->onFocus = [self] {
        if (self && self->onActivate)
            self->onActivate();
    };
    view->onTab = [self] {
        if (self && self->onSwitchPane)
            self->onSwitchPane();
    };
    view->onMiddleClick = [self](const QModelIndex &row) {
        if (self)
            self->rowMiddleClicked(row);
    };
    installListKeys();
    installDragAndDrop();
}

void FileBrowserViewController::restoreColumnLayout()
{
    QHeaderView *header = m_outlineView->header();
    const auto saved = AppDefaults::store()->dataValue(columnAutosaveName);
    if (saved && header->restoreState(*saved)) {
        // A layout saved by another version may lack a column or hide the name column.
        header->setSectionHidden(int(FileColumn::name), false);
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::Interactive);
        for (FileColumn column : allFileColumns()) {
            const int minimum = columnMinimumWidth(column, m_outlineView->font()) + cellSpacing;
            if (header->sectionSize(int(column)) < minimum)
                header->resizeSection(int(column), minimum);
        }
    }
}

void FileBrowserViewController::saveColumnLayoutSoon()
{
    m_saveColumnsTimer.start();
}

void FileBrowserViewController::applySortToHeader()
{
    const FileSort sort = Preferences::sort();
    const auto column = fileColumnFromString(toString(sort.key));
    m_isApplyingSort = true;
    m_outlineView->header()->setSortIndicator(column ? int(*column) : 0,
                                              sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_isApplyingSort = false;
}

bool FileBrowserViewController::isColumnShown(FileColumn column) const
{
    const int section = int(column);
    return !m_outlineView->header()->isSectionHidden(section) || m_squeezedOut.contains(section);
}

void FileBrowserViewController::fitNameColumn()
{
    QHeaderView *header = m_outlineView->header();
    const int name = int(FileColumn::name);
    const int width = m_outlineView->viewport()->width();
    if (width <= 0 || name >= header->count())
        return;
    while (m_columnWidths.size() < header->count())
        m_columnWidths.append(0);

    // The columns the user shows besides the names, from left to right as they stand.
    QList<int> others;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int section = header->logicalIndex(visual);
        if (section != name && section >= 0 && isColumnShown(FileColumn(section)))
            others.append(section);
    }
    const QFont font = m_outlineView->font();
    const auto minimumOf = [&font](int section) {
        return columnMinimumWidth(allFileColumns().at(section), font) + cellSpacing;
    };
    // A list too narrow for the names and every other column at its minimum does not scroll
    // sideways: the rightmost columns leave it until the rest fit, and come back when it widens.
    const int nameMinimum = minimumOf(int(FileColumn::name));
    int least = 0;
    for (int section : std::as_const(others))
        least += minimumOf(section);
    QSet<int> squeezed;
    while (!others.isEmpty() && nameMinimum + least > width) {
        least -= minimumOf(others.last());
        squeezed.insert(others.takeLast());
    }

    int wanted = 0;
    for (int section : std::as_const(others)) {
        if (m_columnWidths.at(section) <= 0) // shown again: the width it had
            m_columnWidths[section] = header->sectionSize(section);
        wanted += m_columnWidths.at(section);
    }

    // The room the others may take while the name column keeps its first width.
    const int room = width - (initialWidth(FileColumn::name) + cellSpacing);
    QList<int> widths;
    int given = 0;
    for (int section : std::as_const(others)) {
        const int minimum = minimumOf(section);
        const int own = std::max(m_columnWidths.at(section), minimum);
        int size = own;
        if (room <= least) {
            size = minimum;
        } else if (room < wanted) {
            // Each gives way in proportion to what it has above its minimum.
            size = minimum + int(qint64(own - minimum) * (room - least) / std::max(1, wanted - least));
        }
        widths.append(size);
        given += size;
    }
    const int target = std::max(width - given, nameMinimum);

    m_isFittingColumns = true;
    const QSet<int> before = std::exchange(m_squeezedOut, squeezed);
    for (int section : before) {
        if (!squeezed.contains(section))
            header->setSectionHidden(section, false);
    }
    for (int section : squeezed) {
        if (!before.contains(section))
            header->setSectionHidden(section, true);
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        if (header->sectionSize(others.at(i)) != widths.at(i))
            header->resizeSection(others.at(i), widths.at(i));
    }
    if (header->sectionSize(name) != target)
        header->resizeSection(name, target);
    m_isFittingColumns = false;
}

void FileBrowserViewController::columnDidResize(int logicalIndex)
{
    if (m_isFittingColumns)
        return;
    saveColumnLayoutSoon();
    QHeaderView *header = m_outlineView->header();
    // The header knows one minimum for all its sections, the smallest; each column's own is kept
    // here, also while its edge is being dragged: below it, a date or a size would be cut.
    if (logicalIndex >= 0 && logicalIndex < allFileColumns().size()) {
        const int minimum
            = columnMinimumWidth(allFileColumns().at(logicalIndex), m_outlineView->font())
            + cellSpacing;
        if (!header->isSectionHidden(logicalIndex) && header->sectionSize(logicalIndex) < minimum)
            header->resizeSection(logicalIndex, minimum);
    }
    // A width the user gives the name column by hand stays until the next fit.
    if (logicalIndex == int(FileColumn::name))
        return;
    if (logicalIndex >= 0 && logicalIndex < header->count() && !header->isSectionHidden(logicalIndex)) {
        while (m_columnWidths.size() <= logicalIndex)
            m_columnWidths.append(0);
        m_columnWidths[logicalIndex] = header->sectionSize(logicalIndex);
    }
    fitNameColumn();
}

void FileBrowserViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

bool FileBrowserViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The Menu key or Shift+F10 on the list.
    if (watched == m_outlineView && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        showKeyboardContextMenu();
        return true;
    }
    // The list's visible area changed size (window, split, a scroller shown or hidden), or its
    // font did, and with it the room each column's values take.
    if (watched == m_outlineView->viewport()
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitNameColumn();
    return QWidget::eventFilter(watched, event);
}

void FileBrowserViewController::showHeaderMenu(const QPoint &position)
{
    QMenu menu(this);
    QHeaderView *header = m_outlineView->header();
    for (FileColumn column : allFileColumns()) {
        if (column == FileColumn::name)
            continue;
        QAction *action = menu.addAction(FileCellView::title(column));
        action->setCheckable(true);
        action->setChecked(isColumnShown(column));
        action->setData(toString(column));
        connect(action, &QAction::triggered, this, [this, column] { toggleColumn(column); });
    }
    menu.exec(header->mapToGlobal(position));
}

void FileBrowserViewController::toggleColumn(FileColumn column)
{
    if (column == FileColumn::name)
        return;
    QHeaderView *header = m_outlineView->header();
    const int section = int(column);
    const bool show = !isColumnShown(column);
    // A column the list left out for want of room is hidden by the user now.
    m_squeezedOut.remove(section);
    header->setSectionHidden(section, !show);
    fitNameColumn();
    saveColumnLayoutSoon();
}

QWidget *FileBrowserViewController::messageHost() const
{
    return m_messageHost;
}
