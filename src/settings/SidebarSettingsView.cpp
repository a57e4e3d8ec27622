/*
 * Shows the sidebar's sections as rows that can be dragged into a new order, hidden, renamed or
 * removed, and offers ways to add more. The user's actions go to the store or to a prompt, not to
 * the rows: the store's signals then cause the rows to be rebuilt or their boxes updated. So row
 * order mirrors the store's section order, and a row index can be used as a section index. A drag
 * carries section ids, which are turned back into offsets at the moment of the drop. Widgets in a
 * row are found again by object name.
 */
#include "SidebarSettingsView.h"

#include "platform/ShownText.h"
#include "platform/SystemSymbol.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarSection.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace
{
// The dragged rows travel as the ids of their sections, so a drop acts on the sections that were
// picked up even when the list changed in between.
const QString kRowsMimeType = QStringLiteral("application/x-tovrel.settings-sidebar-sections");

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later. The return after it covers a value outside the listed kinds with an empty name.
QString symbolName(const SidebarSection &section)
{
    switch (section.kind()) {
    case SidebarSection::Kind::favorites:
        return QStringLiteral("star");
    case SidebarSection::Kind::tags:
        return QStringLiteral("tag");
    case SidebarSection::Kind::locations:
        return QStringLiteral("externaldrive");
    case SidebarSection::Kind::tag:
        return QStringLiteral("tag.fill");
    case SidebarSection::Kind::custom:
        return QStringLiteral("rectangle.stack");
    }
    return QString();
}

// The label is created without a parent; the layout it is added to gives it one. `scale`
// multiplies the default point size, so 0.85 turns a 10 point font into 8.5 points.
QLabel *secondaryText(const QString &text, qreal scale)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The button shows only an icon, so `help` serves as both its tooltip and its accessible name.
// `name` becomes the object name that removeButton(), renameButton() and deleteButton() search
// for, so the two places must change together.
QToolButton *rowButton(const QString &symbol, const QString &help, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(SystemSymbol(symbol, help).icon());
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// The section list. Its own drag carries section ids; a drop is handed to the tab, which asks the
// store to move the sections, and the list follows the store: the view never moves rows itself.
class SectionList : public QListWidget
{
public:
    SectionList(std::function<void(const QStringList &, int)> drop, QWidget *parent)
        : QListWidget(parent)
        , m_drop(std::move(drop))
    {
        // One row is dragged at a time, though the drag data and the drop handler both work with a
        // list of ids.
        setSelectionMode(QAbstractItemView::SingleSelection);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
    }

    // Where a drop at `pos` goes: before the row under it, after it in the row's lower half, at
    // the end below the last row.
    int destination(const QPoint &pos) const
    {
        // The result is a gap between rows, from 0 to count(), counted with the dragged row still
        // in place. For row 2 covering y 60 to 89 the centre is 74: a drop at 70 gives 2, a drop
        // at 80 gives 3.
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return count();
        return pos.y() > visualRect(index).center().y() ? index.row() + 1 : index.row();
    }

protected:
    // The view checks a drag against this list, so rows of other lists and plain text are not
    // taken as sections.
    QStringList mimeTypes() const override { return {kRowsMimeType}; }

    // Ids are separated by a newline, which dropEvent() splits on, so an id must not contain one.
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override
    {
        QStringList ids;
        for (const QListWidgetItem *item : items)
            ids.append(item->data(Qt::UserRole).toString());
        auto *dragged = new QMimeData;
        dragged->setData(kRowsMimeType, ids.join(u'\n').toUtf8());
        return dragged;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    void dropEvent(QDropEvent *event) override
    {
        if (!event->mimeData()->hasFormat(kRowsMimeType)) {
            event->ignore();
            return;
        }
        // Skipping empty parts makes empty data an empty list instead of a list with one empty id.
        const QStringList ids = QString::fromUtf8(event->mimeData()->data(kRowsMimeType))
                                    .split(u'\n', Qt::SkipEmptyParts);
        const int to = destination(event->position().toPoint());
        // Taken as done but as a copy, so the view does not remove the dragged rows itself.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The base class's dropEvent() is not called, so its closing work is done here: ending the
        // scrolling at the edges, leaving the dragging state and repainting to erase the drop
        // indicator.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
        // Runs last because the handler can lead to the list being cleared and refilled; the ids
        // and the destination were read before that.
        m_drop(ids, to);
    }

private:
    std::function<void(const QStringList &, int)> m_drop;
};
} // namespace

// Both stores are used without a null check, here and in later signal handlers, so they must be
// valid and outlive the view. Signals are connected only after the widgets their handlers touch
// exist.
SidebarSettingsView::SidebarSettingsView(SidebarStore *store, TagStore *tags, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_tags(tags)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(secondaryText(
        QStringLiteral("セクションはドラッグで並べ替えられます。チェックを外すと隠れます。タグを1つのセク"
                       "ションとして置いたり、自分でセクションを作ったりできます。"),
        0.95));

    m_list = new SectionList(
        [this](const QStringList &ids, int to) {
            QList<int> offsets;
            for (const QString &id : ids) {
                const std::optional<SidebarSection> section = SidebarSection::fromID(id);
                // Looks the section up in the store's present order. An id that cannot be read, or
                // whose section has gone since the drag began, gives -1 and is skipped; if none is
                // left, nothing moves. With three sections, dragging the last to the top calls
                // moveRows({2}, 0).
                const qsizetype offset = section ? m_store->sections().indexOf(*section) : -1;
                if (offset >= 0)
                    offsets.append(int(offset));
            }
            if (!offsets.isEmpty())
                moveRows(offsets, to);
        },
        this);
    m_list->setAccessibleName(QStringLiteral("セクション"));
    layout->addWidget(m_list, 1);

    auto *controls = new QHBoxLayout;
    m_addTagSection = new QToolButton;
    m_addTagSection->setText(QStringLiteral("タグのセクションを追加"));
    m_addTagSection->setPopupMode(QToolButton::InstantPopup);
    m_addTagSection->setMenu(new QMenu(m_addTagSection));
    controls->addWidget(m_addTagSection);
    m_create = new QPushButton(QStringLiteral("セクションを作る…"));
    connect(m_create, &QAbstractButton::clicked, this,
            [this] { SidebarPrompts::createSection(std::optional<SidebarSection>(), m_store); });
    controls->addWidget(m_create);
    controls->addStretch();
    m_reset = new QPushButton(QStringLiteral("元に戻す"));
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_store->resetSections(); });
    controls->addWidget(m_reset);
    layout->addLayout(controls);

    layout->addWidget(secondaryText(
        QStringLiteral("お気に入りは「お気に入り」のタグが付いた項目の一覧です。自分で作るセクションは、タ"
                       "グ・フォルダ・ファイルをまとめる見出しで、項目には何も付きません。お気に入りと自"
                       "分で作ったセクションにはタグも置けます（1つのタグは1か所だけ）。中の順番や置き場"
                       "所はサイドバーでドラッグして変えられます。"),
        0.85));

    // The menu offers only tags that have no section yet, so a change of the sections changes it
    // as well as the rows.
    connect(m_store, &SidebarStore::sectionsChanged, this, [this] {
        rebuildRows();
        rebuildTagMenu();
    });
    // Hiding a section updates the boxes in place, so the checkbox that is just reporting its
    // toggle is not replaced.
    connect(m_store, &SidebarStore::hiddenSectionsChanged, this, &SidebarSettingsView::showHidden);
    // A custom section's title is its name; a tag section's title is its tag's name.
    connect(m_store, &SidebarStore::customSectionsChanged, this, &SidebarSettingsView::rebuildRows);
    connect(m_tags, &TagStore::tagsChanged, this, [this] {
        rebuildRows();
        rebuildTagMenu();
    });
    rebuildRows();
    rebuildTagMenu();
}

// Leaves the list as it is; the new order appears when the store emits sectionsChanged.
void SidebarSettingsView::moveRows(const QList<int> &offsets, int to)
{
    m_store->moveSections(offsets, to);
}

// Makes one row per section, in the store's order, which showHidden() and the drop handler rely
// on. Since all rows are replaced, the selection is lost on each call.
void SidebarSettingsView::rebuildRows()
{
    // Rows are replaced while one of their buttons may be reporting its click: the list deletes
    // the old row widgets later, once that report is over.
    m_list->clear();
    for (const SidebarSection &section : m_store->sections()) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, section.id());
        // The row is drawn by its widget; this is its name for a screen reader.
        item->setData(Qt::AccessibleTextRole, section.title(*m_tags, *m_store));
        // Without Qt::ItemIsDropEnabled the drop indicator appears above or below a row instead of
        // on it, in line with what destination() returns.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);

        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(6, 2, 6, 2);
        auto *handle = new QLabel;
        handle->setPixmap(SystemSymbol(QStringLiteral("line.3.horizontal"), QString())
                              .icon()
                              .pixmap(QSize(16, 16), QIcon::Disabled));
        rowLayout->addWidget(handle);

        const QString title = section.title(*m_tags, *m_store);
        auto *toggle = new QCheckBox(ShownText::menuText(title));
        toggle->setObjectName(QStringLiteral("toggle"));
        toggle->setIcon(SystemSymbol(symbolName(section), title).icon());
        // Set before the signal is connected, so showing the stored state does not write it back
        // to the store.
        toggle->setChecked(!m_store->hiddenSections().contains(section.id()));
        // The store keeps what is hidden while the box shows what is visible, hence the negation.
        // The section is captured by value, so the handler does not depend on the row's index or
        // on the loop variable.
        connect(toggle, &QCheckBox::toggled, this,
                [this, section](bool shown) { m_store->setSection(section, !shown); });
        rowLayout->addWidget(toggle);
        rowLayout->addStretch();

        const QUuid uuid = section.uuid();
        // Only tag and custom sections get buttons. Taking away a tag's section goes straight to
        // the store, while renaming or deleting a custom one goes through SidebarPrompts.
        if (section.kind() == SidebarSection::Kind::tag) {
            auto *remove = rowButton(QStringLiteral("minus.circle"),
                                     QStringLiteral("このタグのセクションを外す"),
                                     QStringLiteral("remove"));
            connect(remove, &QAbstractButton::clicked, this,
                    [this, uuid] { m_store->removeTagSection(uuid); });
            rowLayout->addWidget(remove);
        } else if (section.kind() == SidebarSection::Kind::custom) {
            auto *rename = rowButton(QStringLiteral("pencil"), QStringLiteral("名前を変更"),
                                     QStringLiteral("rename"));
            connect(rename, &QAbstractButton::clicked, this,
                    [this, uuid] { SidebarPrompts::renameSection(uuid, m_store); });
            rowLayout->addWidget(rename);
            // Named "delete", not "remove", so removeButton() gives null for a custom section's
            // row.
            auto *remove = rowButton(QStringLiteral("minus.circle"),
                                     QStringLiteral("このセクションを削除"),
                                     QStringLiteral("delete"));
            connect(remove, &QAbstractButton::clicked, this,
                    [this, uuid] { SidebarPrompts::deleteSection(uuid, m_store); });
            rowLayout->addWidget(remove);
        }
        // The list does not size an item by its widget, so the hint is copied, and only once the
        // row has all its children. setItemWidget() then hands the row over to the list.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
}

// Pairs row and section by index and stops at the shorter of the two, so it stays within bounds if
// the list and the store differ in length.
void SidebarSettingsView::showHidden()
{
    const QList<SidebarSection> &sections = m_store->sections();
    for (int row = 0; row < m_list->count() && row < sections.size(); ++row) {
        QCheckBox *box = toggle(row);
        const bool shown = !m_store->hiddenSections().contains(sections.at(row).id());
        if (box && box->isChecked() != shown) {
            // The store already holds this; showing it must not write it again.
            const QSignalBlocker blocker(box);
            box->setChecked(shown);
        }
    }
}

// Fills the menu with the tags that can still be added, in the order of sortedTags().
void SidebarSettingsView::rebuildTagMenu()
{
    QMenu *menu = m_addTagSection->menu();
    menu->clear();
    for (const Tag &tag : m_tags->sortedTags()) {
        if (m_store->sections().contains(SidebarSection::tag(tag.id)))
            continue;
        // The action runs long after the loop has ended, so it captures a copy of the id instead
        // of the reference `tag`.
        const QUuid id = tag.id;
        menu->addAction(ShownText::menuText(tag.name), this,
                        [this, id] { m_store->addTagSection(id, std::optional<SidebarSection>()); });
    }
    // With a section for every tag, or no tags at all, the menu is empty and the button is
    // disabled instead of opening nothing.
    m_addTagSection->setEnabled(!menu->isEmpty());
}

// A row outside the list has no item and gives null, which the finders below pass on to their
// caller.
QWidget *SidebarSettingsView::rowWidget(int row) const
{
    return m_list->itemWidget(m_list->item(row));
}

QCheckBox *SidebarSettingsView::toggle(int row) const
{
    QWidget *widget = rowWidget(row);
    return widget ? widget->findChild<QCheckBox *>(QStringLiteral("toggle")) : nullptr;
}

// Null for rows that are not a tag's section.
QAbstractButton *SidebarSettingsView::removeButton(int row) const
{
    QWidget *widget = rowWidget(row);
    return widget ? widget->findChild<QAbstractButton *>(QStringLiteral("remove")) : nullptr;
}

// Null unless the row is a custom section; the same holds for deleteButton().
QAbstractButton *SidebarSettingsView::renameButton(int row) const
{
    QWidget *widget = rowWidget(row);
    return widget ? widget->findChild<QAbstractButton *>(QStringLiteral("rename")) : nullptr;
}

QAbstractButton *SidebarSettingsView::deleteButton(int row) const
{
    QWidget *widget = rowWidget(row);
    return widget ? widget->findChild<QAbstractButton *>(QStringLiteral("delete")) : nullptr;
}
