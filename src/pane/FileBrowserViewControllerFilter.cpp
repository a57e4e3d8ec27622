// The name filter: the bar under the path bar, and the top level narrowed to the names that
// contain the typed text.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "FilterBarView.h"
#include "model/NameFilter.h"
#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"
#include "platform/ThreadPools.h"

#include <QFuture>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <utility>

FileBrowserViewController::FoldedNames
FileBrowserViewController::foldNames(const QStringList &names)
{
    // Names as the list shows them, folded; any thread.
    FoldedNames folded;
    folded.starts.reserve(size_t(names.size()) + 1);
    for (const QString &name : names) {
        folded.text += NameFilter::folded(FileSystem::displayName(name));
        folded.text += QChar(0);
        folded.starts.push_back(folded.text.size());
    }
    return folded;
}

std::vector<qsizetype> FileBrowserViewController::matchingRows(const FilterIndex &index,
                                                               const QString &needle)
{
    const QStringView text(index.names.text);
    const std::vector<qsizetype> &starts = index.names.starts;
    const qsizetype count = qsizetype(index.nodes.size());
    std::vector<qsizetype> rows;
    if (needle.contains(QChar(0)))
        return rows; // no name holds one
    if (needle.isEmpty()) {
        rows.resize(size_t(count));
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        return rows;
    }
    // One search over all the names, from each hit on to the next name.
    qsizetype from = 0;
    qsizetype found;
    while ((found = text.indexOf(needle, from)) >= 0) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), found);
        rows.push_back(qsizetype(next - starts.begin()) - 1);
        from = *next;
    }
    return rows;
}

QWidget *FileBrowserViewController::loadFilterBar()
{
    QPointer<FileBrowserViewController> self(this);
    m_filterBar = new FilterBarView(
        m_state,
        [self](const QString &text) {
            if (!self)
                return;
            // Typing narrows the list to what the user looks for and selects its first row
            // (also once a long folder's names are folded): a choice of rows, as typing a name
            // to jump to it is, also when it lands on the rows that were selected already.
            self->m_outlineView->noteUserChoice();
            self->m_state->setFilterText(text);
            self->applyFilter();
        },
        [self](bool clear) {
            if (self)
                self->endFilter(clear, true);
        },
        this);
    m_filterBar->setFixedHeight(0);
    m_filterBar->hide();
    return m_filterBar;
}

void FileBrowserViewController::beginFilter()
{
    if (onActivate)
        onActivate();
    if (!m_filterBar)
        return;
    m_state->setIsFiltering(true); // a filter still on keeps its text
    m_filterBar->setFixedHeight(FilterBarView::shownHeight);
    m_filterBar->show();
    // Folding a long folder's names starts now, so that they are ready for the first key.
    prepareFilterIndex();
    if (window()->isVisible())
        m_filterBar->focusField();
}

bool FileBrowserViewController::prepareFilterIndex()
{
    static const std::vector<FileNode::Pointer> none;
    const std::vector<FileNode::Pointer> &children = m_root->children ? *m_root->children : none;
    if (m_filterIndex.nodes == children)
        return true;
    if (qsizetype(children.size()) < backgroundSortThreshold) {
        QStringList names;
        names.reserve(qsizetype(children.size()));
        for (const FileNode::Pointer &child : children)
            names.append(child->entry.name);
        ++m_filterIndexGeneration; // a fold of other children still running is out of date
        m_filterIndexFolding.clear();
        m_filterIndex = {children, foldNames(names), {}, std::nullopt};
        return true;
    }
    if (m_filterIndexFolding != children) {
        m_filterIndexFolding = children;
        runFilterIndex(children);
    }
    return false;
}

QCoro::Task<> FileBrowserViewController::runFilterIndex(std::vector<FileNode::Pointer> nodes)
{
    const quint64 generation = ++m_filterIndexGeneration;
    // The names are folded in a few parts at once, so that a folder of 100,000 names is ready
    // about as soon as the first key is typed.
    const qsizetype count = qsizetype(nodes.size());
    const qsizetype partCount = std::clamp(QThread::idealThreadCount(), 1, 4);
    const qsizetype partSize = std::max<qsizetype>(1, (count + partCount - 1) / partCount);
    std::vector<QFuture<FoldedNames>> parts;
    for (qsizetype start = 0; start < count; start += partSize) {
        const qsizetype end = std::min(count, start + partSize);
        QStringList names;
        names.reserve(end - start);
        for (qsizetype i = start; i < end; ++i)
            names.append(nodes[size_t(i)]->entry.name);
        parts.push_back(ThreadPools::run(ThreadPools::userInitiated(),
                                         [names = std::move(names)] { return foldNames(names); }));
    }
    QPointer<FileBrowserViewController> self(this);
    FoldedNames folded;
    folded.starts.reserve(size_t(count) + 1);
    for (QFuture<FoldedNames> &part : parts) {
        const FoldedNames partFolded = co_await part;
        const qsizetype offset = folded.text.size();
        folded.text += partFolded.text;
        for (auto start = partFolded.starts.begin() + 1; start != partFolded.starts.end(); ++start)
            folded.starts.push_back(offset + *start);
    }
    if (!self || generation != m_filterIndexGeneration)
        co_return; // the filter ended, or other children are folded now
    m_filterIndexFolding.clear();
    m_filterIndex = {std::move(nodes), std::move(folded), {}, std::nullopt};
    if (m_state->isFiltering())
        applyFilter();
}

void FileBrowserViewController::applyFilter()
{
    const QString text = m_state->filterText();
    const std::optional<std::vector<FileNode::Pointer>> &old = m_model->topLevel();
    std::optional<std::vector<FileNode::Pointer>> rows;
    qint64 visible = m_state->itemCount();
    if (!text.isEmpty()) {
        // A long folder's names are folded in the background first; the filter then runs again.
        if (!prepareFilterIndex())
            return;
        const QString needle = NameFilter::folded(text);
        FilterIndex &index = m_filterIndex;
        std::vector<qsizetype> matched;
        if (index.lastMatches && needle.contains(index.lastNeedle)) {
            // A text that grew: only the rows the shorter one kept can still match.
            m_filterNamesExamined = qsizetype(index.lastMatches->size());
            const QStringView names(index.names.text);
            for (const qsizetype row : std::as_const(*index.lastMatches)) {
                const qsizetype start = index.names.starts[size_t(row)];
                const qsizetype end = index.names.starts[size_t(row) + 1] - 1;
                if (names.mid(start, end - start).contains(needle))
                    matched.push_back(row);
            }
        } else {
            m_filterNamesExamined = qsizetype(index.nodes.size());
            matched = matchingRows(index, needle);
        }
        std::vector<FileNode::Pointer> matches;
        matches.reserve(matched.size());
        for (const qsizetype row : matched)
            matches.push_back(index.nodes[size_t(row)]);
        index.lastNeedle = needle;
        index.lastMatches = std::move(matched);
        visible = qint64(matches.size());
        rows = std::move(matches);
    }
    if (m_state->visibleCount() != visible)
        m_state->setVisibleCount(visible);
    // The first match is selected for a text typed; a read of the folder under the same text
    // leaves the row the user chose among the matches (gone with its item, nothing is chosen).
    const bool typed = text != std::exchange(m_filterShownText, text);
    // The same rows are not shown again, so the user's selection among them stays.
    if (old == rows) {
        Q_EMIT filterApplied();
        return;
    }
    if (!text.isEmpty() && typed) {
        // The first match is selected below whatever was selected: what the change would keep of
        // a long selection need not be taken through it. Nothing is said of this step: the views
        // draw everything again after the change, and the pane counts its selection then.
        const QSignalBlocker quiet(m_outlineView->selectionModel());
        m_outlineView->selectionModel()->clearSelection();
    }
    m_model->setTopLevel(std::move(rows));
    if (!text.isEmpty() && typed && m_model->rowCount() > 0)
        selectRow(m_model->index(0, 0));
    Q_EMIT filterApplied();
}

void FileBrowserViewController::endFilter(bool clear, bool focus)
{
    if (!clear && !m_state->filterText().isEmpty()) {
        if (focus)
            KeyboardFocus::give(m_outlineView);
        return;
    }
    m_state->setFilterText(QString());
    m_state->setIsFiltering(false);
    m_filterShownText.clear();
    // The rows shown stay selected through the change back to the whole list.
    if (m_model->topLevel())
        m_model->setTopLevel(std::nullopt);
    if (m_state->visibleCount() != m_state->itemCount())
        m_state->setVisibleCount(m_state->itemCount());
    ++m_filterIndexGeneration;
    m_filterIndex = {};
    m_filterIndexFolding.clear();
    if (m_filterBar) {
        m_filterBar->setFixedHeight(0);
        m_filterBar->hide();
    }
    if (const QModelIndex first = firstSelectedRow(); first.isValid())
        m_outlineView->scrollTo(first);
    if (focus)
        KeyboardFocus::give(m_outlineView);
}
