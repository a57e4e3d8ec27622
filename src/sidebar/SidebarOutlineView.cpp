/*
 * Flattens the expanded part of the tree into a list of rows and a hash from row to place, both
 * filled lazily by rowsShown(). Expanding or collapsing a row only drops that cache, while a
 * change of the model's rows also raises the generation, through rowsChanged(). Call setModel() on
 * this class rather than the base, since it connects those signals.
 */
#include "SidebarOutlineView.h"

#include "sidebar/SidebarModel.h"
#include "sidebar/SidebarOutlineAccessible.h"

SidebarOutlineView::SidebarOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    SidebarOutlineAccessible::install();
    setAccessibleName(QStringLiteral("サイドバー"));
    connect(this, &QTreeView::expanded, this, [this] { forgetRowsShown(); });
    connect(this, &QTreeView::collapsed, this, [this] { forgetRowsShown(); });
}

void SidebarOutlineView::setModel(QAbstractItemModel *model)
{
    // Done before the base class swaps models, while model() still returns the old one; otherwise
    // an old model that lives on would keep invalidating this view.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTreeView::setModel(model);
    // Runs for a null model too, so the old model's rows are forgotten and rowsShown() becomes
    // empty.
    rowsChanged();
    if (!model)
        return;
    // Any change of the rows moves the places of the rows after it, and may take indexes away.
    const auto changed = [this] { rowsChanged(); };
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
}

SidebarRowDelegate *SidebarOutlineView::rowDelegate() const
{
    return qobject_cast<SidebarRowDelegate *>(itemDelegate());
}

QList<SidebarRowDelegate::Button> SidebarOutlineView::buttons(const QModelIndex &row) const
{
    QList<SidebarRowDelegate::Button> result;
    if (!row.isValid())
        return result;
    if (row.data(SidebarModel::AddButtonRole).toBool())
        result.append(SidebarRowDelegate::Button::add);
    if (row.data(SidebarModel::EjectableRole).toBool())
        result.append(SidebarRowDelegate::Button::eject);
    if (row.data(SidebarModel::MoreButtonRole).toBool())
        result.append(SidebarRowDelegate::Button::more);
    return result;
}

const QList<QPersistentModelIndex> &SidebarOutlineView::rowsShown() const
{
    if (m_rowsShownValid)
        return m_rowsShown;
    m_rowsShown.clear();
    m_places.clear();
    QAbstractItemModel *model = this->model();
    if (model) {
        // Depth first, as the view lays its rows out; a collapsed row's rows are not shown.
        const std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            const int count = model->rowCount(parent);
            for (int row = 0; row < count; ++row) {
                if (isRowHidden(row, parent))
                    continue;
                const QModelIndex index = model->index(row, 0, parent);
                // The size before the append is the row's place: with A expanded over A1 and A2,
                // then B, the places are A 0, A1 1, A2 2, B 3. A hidden row takes no place, nor do
                // the rows below it.
                m_places.insert(index, int(m_rowsShown.size()));
                m_rowsShown.append(index);
                if (isExpanded(index))
                    walk(index);
            }
        };
        walk(rootIndex());
    }
    m_rowsShownValid = true;
    return m_rowsShown;
}

int SidebarOutlineView::placeOf(const QModelIndex &row) const
{
    // Called for its effect: it refills m_places if the cache was dropped.
    rowsShown();
    // Only column 0 is in the hash, so another column's index is mapped to it first. An invalid or
    // unshown row gives -1.
    return m_places.value(row.siblingAtColumn(0), -1);
}
