#include "SelectedRows.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace
{

std::function<void(qsizetype)> &gatherHook()
{
    static std::function<void(qsizetype)> hook;
    return hook;
}

// Rows `top` to `bottom` of one folder, all of them wholly selected.
struct Span
{
    QModelIndex parent;
    int top = 0;
    int bottom = 0;
};

// Whether row `rowA` below the folder at `a` comes before row `rowB` below the folder at `b`,
// the folders given by their tree positions. A folder's row comes before the rows inside it.
bool before(const QList<int> &a, int rowA, const QList<int> &b, int rowB)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i);
    }
    if (a.size() == b.size())
        return rowA < rowB;
    if (a.size() < b.size())
        return rowA <= b.at(common); // equal: row A holds B's folder
    return a.at(common) < rowB;
}

} // namespace

QHash<QModelIndex, std::vector<std::pair<int, int>>> SelectedRows::byFolder(const QItemSelectionModel *selection)
{
    QHash<QModelIndex, std::vector<std::pair<int, int>>> spans;
    const QAbstractItemModel *model = selection ? selection->model() : nullptr;
    if (!model)
        return spans;
    // A range across a part of the columns leaves the row to the selection model, which
    // decides with the other ranges; a view that selects rows never makes one.
    QSet<std::pair<QModelIndex, int>> partial;
    const QItemSelection ranges = selection->selection();
    for (const QItemSelectionRange &range : ranges) {
        if (!range.isValid())
            continue;
        const QModelIndex parent = range.parent();
        if (range.left() <= 0 && range.right() >= model->columnCount(parent) - 1) {
            spans[parent].emplace_back(range.top(), range.bottom());
        } else {
            for (int row = range.top(); row <= range.bottom(); ++row)
                partial.insert({parent, row});
        }
    }
    for (const auto &[parent, row] : std::as_const(partial)) {
        if (selection->isRowSelected(row, parent))
            spans[parent].emplace_back(row, row);
    }
    for (auto &rows : spans) {
        std::sort(rows.begin(), rows.end());
        std::vector<std::pair<int, int>> merged;
        merged.reserve(rows.size());
        for (const auto &span : rows) {
            if (!merged.empty() && span.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        rows = std::move(merged);
    }
    return spans;
}

QList<int> SelectedRows::treePosition(QModelIndex index)
{
    QList<int> rows;
    for (; index.isValid(); index = index.parent())
        rows.prepend(index.row());
    return rows;
}

qsizetype SelectedRows::count(const QItemSelectionModel *selection)
{
    qsizetype rows = 0;
    for (const auto &spans : byFolder(selection)) {
        for (const auto &[top, bottom] : spans)
            rows += bottom - top + 1;
    }
    return rows;
}

std::vector<SelectedRows::Run> SelectedRows::runsInShownOrder(const QItemSelectionModel *selection)
{
    std::vector<Run> ordered;
    const auto folders = byFolder(selection);
    if (folders.isEmpty())
        return ordered;

    // Each folder's place once; spans sorted by the place of their first row.
    std::vector<QList<int>> positions;
    positions.reserve(size_t(folders.size()));
    struct Placed
    {
        Span span;
        const QList<int> *position;
    };
    std::vector<Placed> spans;
    qsizetype total = 0;
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder)
        positions.push_back(treePosition(folder.key()));
    size_t folderIndex = 0;
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder, ++folderIndex) {
        for (const auto &[top, bottom] : folder.value())
            spans.push_back({{folder.key(), top, bottom}, &positions[folderIndex]});
    }
    std::sort(spans.begin(), spans.end(), [](const Placed &a, const Placed &b) {
        return before(*a.position, a.span.top, *b.position, b.span.top);
    });

    // A span's rows are interrupted by the spans inside its expanded folders: the spans begun
    // and not yet through wait on a stack, the innermost on top, whose next rows always come
    // before those of the spans under it. The rows of the top span that come before the next
    // span are its first ones (before() holds for a row and then for none after it), found by
    // halving rather than row by row.
    std::vector<Placed> open;
    const auto emitBefore = [&](const Placed *next) {
        while (!open.empty()) {
            Placed &top = open.back();
            int last = top.span.bottom;
            if (next) {
                last = top.span.top - 1;
                for (int low = top.span.top, high = top.span.bottom; low <= high;) {
                    const int middle = low + (high - low) / 2;
                    if (before(*top.position, middle, *next->position, next->span.top)) {
                        last = middle;
                        low = middle + 1;
                    } else {
                        high = middle - 1;
                    }
                }
            }
            if (last >= top.span.top) {
                ordered.push_back({top.span.parent, top.span.top, last});
                total += last - top.span.top + 1;
                top.span.top = last + 1;
            }
            if (top.span.top <= top.span.bottom)
                return;
            open.pop_back();
        }
    };
    for (const Placed &span : spans) {
        emitBefore(&span);
        open.push_back(span);
    }
    emitBefore(nullptr);
    if (gatherHook())
        gatherHook()(total);
    return ordered;
}

QModelIndexList SelectedRows::inShownOrder(const QItemSelectionModel *selection)
{
    QModelIndexList ordered;
    const std::vector<Run> runs = runsInShownOrder(selection);
    if (runs.empty())
        return ordered;
    const QAbstractItemModel *model = selection->model();
    qsizetype total = 0;
    for (const Run &run : runs)
        total += run.last - run.first + 1;
    ordered.reserve(total);
    for (const Run &run : runs) {
        for (int row = run.first; row <= run.last; ++row)
            ordered.append(model->index(row, 0, run.parent));
    }
    return ordered;
}

void SelectedRows::setGatherHookForTesting(std::function<void(qsizetype rows)> hook)
{
    gatherHook() = std::move(hook);
}

void SelectedRows::append(QItemSelection &selection, const QModelIndex &row, int lastColumn)
{
    if (!selection.isEmpty()) {
        const QItemSelectionRange &last = selection.constLast();
        if (last.parent() == row.parent() && last.bottom() + 1 == row.row() && last.left() == 0
            && last.right() == lastColumn) {
            const QItemSelectionRange widened(last.topLeft(), row.siblingAtColumn(lastColumn));
            selection.last() = widened;
            return;
        }
    }
    selection.append(QItemSelectionRange(row.siblingAtColumn(0), row.siblingAtColumn(lastColumn)));
}
